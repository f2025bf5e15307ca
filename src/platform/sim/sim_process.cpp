/*
** DOS's process services on the test machine: vectors, break checking and
** the end of the program, each counted as a DOS call.
*/
#include "sim_internal.h"

#include "platform/pc_model/vector_table.h"

static std::string VectorName(uint8_t number) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string{digits[number >> 4], digits[number & 15]};
}

FarVector DosGetVector(uint8_t number) {
  SimCountCall(FN_GET_VECTOR, VectorName(number), 0);
  return VectorTable[number];
}

void DosSetVector(uint8_t number, FarVector vector) {
  SimCountCall(FN_SET_VECTOR, VectorName(number), 0);
  VectorTable[number] = vector;
}

uint8_t DosGetBreakCheck() {
  SimCountCall(FN_BREAK_CHECK, "get", 0);
  return Sim().breakCheck ? 1 : 0;
}

void DosSetBreakCheck(uint8_t on) {
  SimCountCall(FN_BREAK_CHECK, "set", 0);
  Sim().breakCheck = on != 0;
}

void DosTerminate(uint8_t returnCode) {
  SimCountCall(FN_TERMINATE, "", 0);
  SimEndRun(returnCode, false);
}

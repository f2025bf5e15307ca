/*
** DOS 5.0's process services that every host platform gives alike, the
** Linux program and the web page: the version, the break flag, the vectors
** read from the process's own table, the memory block and the stack.  What
** differs stands with each platform: a vector set (on Linux, 23h is also
** SIGINT's handler) and the end of the process (its way out).
*/
#include "platform/host/host_drive.h"
#include "platform/pc_model/vector_table.h"
#include "platform/platform.h"

static bool BreakCheck;

enum { MEMORY_PARAGRAPHS = 0x8000 };

uint16_t DosVersion() {
  return HOST_DOS_VERSION;
}
uint8_t DosGetBreakCheck() {
  return BreakCheck ? 1 : 0;
}
void DosSetBreakCheck(uint8_t on) {
  BreakCheck = on != 0;
}
FarVector DosGetVector(uint8_t number) {
  return VectorTable[number];
}

DosResult DosResizeBlock(uint16_t, uint16_t paragraphs, uint16_t *largest) {
  *largest = MEMORY_PARAGRAPHS;
  if (paragraphs > MEMORY_PARAGRAPHS) return -DE_NOT_ENOUGH_MEMORY;
  return 0;
}

uint16_t StackSpace() {
  return 0xFFFF;
}

/*
** DOS 5.0's process services that are the page's own; the others are every
** host's (platform/host/dos_process.cpp).  Vectors are the process's own
** table, as on Linux; there are no signals, so the Ctrl-C exit is only
** kept, and the divide fault comes from the compiler's check
** (web_faults.cpp).
*/
#include "platform/host/host.h"
#include "platform/pc_model/vector_table.h"

void DosSetVector(uint8_t number, FarVector vector) {
  VectorTable[number] = vector;
}
void DosTerminate(uint8_t returnCode) {
  HostExit(returnCode);
}
void DosTerminateOldStyle() {
  HostExit(0);
}

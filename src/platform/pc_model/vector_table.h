/*
** Interrupt vectors on a stand-in for the PC.  A vector is a far pointer as
** DOS gives it; a vector made by HandlerVector enters a C++ handler.  The
** default vectors stand for DOS's and the BIOS's own handlers.
*/
#ifndef JOINPAK_VECTOR_TABLE_H
#define JOINPAK_VECTOR_TABLE_H

#include "platform/platform.h"

extern FarVector VectorTable[256];

void ResetVectorTable();
FarVector DefaultVector(uint8_t number);
/* The handler vector `number` enters, or null for DOS's or the BIOS's own. */
InterruptHandler HandlerOn(uint8_t number);

/* What DOS does on a critical error: it enters the handler on vector 24h
** with the flags of the failing call.  Returns the handler's answer (a
** handler that leaves the call does not come back), or `ownAnswer` when
** vector 24h is DOS's own handler. */
uint8_t EnterCriticalHandler(uint8_t number, bool write, int drive, bool notDisk,
                             uint16_t deviceAttribute, uint16_t dosVersion, uint8_t ownAnswer);

#endif

/*
** Handlers the start puts on DOS's and the processor's interrupts.
*/
#ifndef JOINPAK_CRITICAL_H
#define JOINPAK_CRITICAL_H

#include "platform/platform.h"

#include <cstdint>

uint8_t CriticalErrorHandler(InterruptFrame *frame); /* INT 24h */
uint8_t DivideFaultHandler(InterruptFrame *frame);   /* INT 00h */
uint8_t OverflowTrapHandler(InterruptFrame *frame);  /* INT 04h */
uint8_t BreakHandler(InterruptFrame *frame);         /* INT 23h: returns at once */

/* The run-time error a critical error becomes. */
uint8_t CriticalErrorCode(uint8_t errorNumber, bool onDisk, bool sharingViolation);

void ResetCriticalErrorState();

/* The handle a service is closing at this moment, and the number of the
** channel entry it belongs to (null for a handle without a channel): the
** files service sets it around each close, and a critical error met in the
** close closes the handle again and frees the entry. */
struct ClosingHandle {
  int32_t handle; /* -1: none */
  uint8_t *channelNumber;
};
extern ClosingHandle HandleBeingClosed;

inline void NoteHandleBeingClosed(int32_t handle, uint8_t *channelNumber) {
  HandleBeingClosed.handle = handle;
  HandleBeingClosed.channelNumber = channelNumber;
}

#endif

/*
** Places of code on a system without segments.
**
** The offset from the start of the executable's image does not change with
** address-space randomisation, so one call site gives one place on every
** run.  It is shown as a segment of 1000h (plus what does not fit in 16
** bits) and the low 16 bits.
*/
#include "platform/platform.h"

extern "C" char __executable_start;

void DescribeCodeAddress(const void *address, uint16_t *segment, uint16_t *offset) {
  uintptr_t delta = (uintptr_t)address - (uintptr_t)&__executable_start;
  *segment = (uint16_t)(0x1000 + (delta >> 16));
  *offset = (uint16_t)delta;
}

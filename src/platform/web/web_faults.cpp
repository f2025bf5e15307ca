/*
** Faults in WebAssembly.  A division by zero does not trap into a handler
** there: wasm itself ends the module.  The compiler checks every division
** of ours instead (-fsanitize=integer-divide-by-zero, no recovery), and its
** check lands here, where the processor's fault would enter vector 00h.
** Any other trap ends the run in the page's hands (web_library.js).
**
** A place of code: wasm has no code addresses the program can see.  A
** division's place is its check's own record, and a service's the address
** of its name (compiler.h): one value per division and per service, the
** same on every run of one build, shown as segment 1000h (plus what does
** not fit in 16 bits) and the low 16 bits.  The call's real place would
** need the engine's stack traces turned into offsets on every service
** entry, which more than doubles a run's time.
*/
#include "platform/web/web.h"

#include "platform/host/diagnostic.h"
#include "platform/pc_model/vector_table.h"
#include "platform/platform.h"

#include <cstdlib>
#include <emscripten.h>
#include <unistd.h>

void DescribeCodeAddress(const void *address, uint16_t *segment, uint16_t *offset) {
  uintptr_t place = (uintptr_t)address;
  *segment = (uint16_t)(0x1000 + (place >> 16));
  *offset = (uint16_t)place;
}

void WebStopByFault(const char *what) {
  DiagnosticNoteBegin();
  DiagnosticAppend("the page stopped the run: ");
  DiagnosticAppend(what);
  DiagnosticWrite(STDERR_FILENO, false);
  exit(255);
}

[[noreturn]] static void DivideFault(const void *place) {
  InterruptHandler handler = HandlerOn(INT_DIVIDE_FAULT);
  if (!handler) WebStopByFault("a division by zero");
  InterruptFrame frame = {};
  frame.number = INT_DIVIDE_FAULT;
  DescribeCodeAddress(place, &frame.faultSegment, &frame.faultOffset);
  handler(&frame); /* raises "Division by zero" and ends the program */
  WebStopByFault("a division by zero");
}

/* The compiler's check of a division, with its record of the place. */
extern "C" void __ubsan_handle_divrem_overflow(void *place, void *, void *) {
  DivideFault(place);
}
extern "C" void __ubsan_handle_divrem_overflow_abort(void *place, void *, void *) {
  DivideFault(place);
}

/* What the tests make happen inside the program while it waits, as the
** Linux tests send it a signal: 0 a division by zero in our code, 1 a
** trap that no handler takes. */
extern "C" EMSCRIPTEN_KEEPALIVE void WebFault(int kind) {
  if (kind == 0) {
    volatile int zero = 0;
    // cppcheck-suppress zerodiv
    volatile int quotient = 1 / zero; /* the fault asked for */
    (void)quotient;
  }
  __builtin_trap();
}

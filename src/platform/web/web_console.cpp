/*
** DOS's console in WebAssembly.  In the page, the PC's text memory is the
** screen (web_screen.cpp), and the bytes the page sends for the keys are
** decoded into the BIOS queue, the swap and the end key taken out, as on
** Linux (typed_keys.cpp).  In the stream mode what DOS writes is standard
** output, buffered, and the keys are the bytes of standard input.
**
** The program gives the thread back while it waits for a key, and during a
** copy every PAUSE_INTERVAL_MS, so that the page draws the counters and a
** Stop is seen; each pause costs the unwinding of the stack (Asyncify).
*/
#include "platform/host/host.h"
#include "platform/host/host_keys.h"
#include "platform/host/typed_keys.h"
#include "platform/web/web.h"

#include <emscripten.h>
#include <unistd.h>

bool GivesKeys; /* the page's keys */

/* A pause every PAUSE_INTERVAL_MS, the clock read every CALLS_PER_CLOCK
** screen changes and bytes written (a copied record makes a dozen). */
enum { PAUSE_INTERVAL_MS = 30, CALLS_PER_CLOCK = 32 };

static TypedKeys Typed;
static bool ProgramActed = true; /* the screen changed since the keys were last found empty */
static double LastPause;

void WebConsoleStart() {
  DrawsScreen = isatty(1);
  GivesKeys = isatty(0);
  LastPause = emscripten_get_now();
}

/* -------------------------------------------------------- DOS output */

void DosDirectOutput(uint8_t character) {
  WatchForEndKey();
  if (DrawsScreen) {
    ModelTeletype(character);
    return;
  }
  WebStdoutByte(character);
}

/* --------------------------------------------------------------- keys */

static void TakeInput() {
  Typed.length += web_take_input(Typed.bytes + Typed.length, sizeof Typed.bytes - Typed.length);
}

static const HostKeyAnswers Answers = {HostEndByKey, TerminalShowDiskSets};

/* Moves decoded keys into the BIOS queue; returns how many.  The page
** sends each key's bytes at once, so what is there is whole. */
static int DecodeInput() {
  return PushTypedKeys(&Typed, true, Answers);
}

/* The BIOS queue is empty and the program asks for a key; one that asks
** again with nothing shown in between is waiting for one, as the disk
** prompt does when it polls, and gives the thread back until a key comes. */
void WebKeyboardIdle(bool mustWait) {
  bool waiting = mustWait || !ScreenChangedSinceAsked();
  for (;;) {
    SendPendingOutput();
    if (!GivesKeys) return;
    TakeInput();
    if (waiting && Typed.length == 0) {
      web_wait_input();
      LastPause = emscripten_get_now();
      TakeInput();
    }
    int pushed = DecodeInput();
    if (pushed > 0 || !mustWait) return;
  }
}

/* During a copy: now and then the page draws and takes its events, and
** only the end key acts; the other keys stay in order for the program. */
static void LookForEndKey() {
  static unsigned calls;
  if (++calls % CALLS_PER_CLOCK != 0) return; /* the clock is a call into the page */
  double now = emscripten_get_now();
  if (now - LastPause < PAUSE_INTERVAL_MS) return;
  web_present();
  web_yield();
  LastPause = emscripten_get_now();
  TakeInput();
  EndIfEndKeyTyped(Typed, true, HostEndByKey);
}

void WatchForEndKey() {
  if (GivesKeys) LookForEndKey();
}

void TerminalFlushInput() {
  ModelKeyFlush();
  Typed.length = 0; /* what was typed before is dropped, as the terminal's buffer is */
  while (web_take_input(Typed.bytes, sizeof Typed.bytes) > 0) {
  }
}

void WebVideoChanged(bool) {
  ProgramActed = true;
  WatchForEndKey();
}

bool ScreenChangedSinceAsked() {
  bool changed = ProgramActed;
  ProgramActed = false;
  return changed;
}

/*
** DOS's console in WebAssembly.  In the page, the PC's text memory is the
** screen (web_screen.cpp), and the bytes the page sends for the keys go
** through the host's key decoder into the BIOS queue, the swap and the end
** key taken out as on Linux.  In the stream mode what DOS writes is
** standard output, buffered, and the keys are the bytes of standard input.
**
** The program gives the thread back while it waits for a key, and during a
** copy every PAUSE_INTERVAL_MS, so that the page draws the counters and a
** Stop is seen; each pause costs the unwinding of the stack (Asyncify).
*/
#include "platform/host/host.h"
#include "platform/host/host_keys.h"
#include "platform/web/web.h"

#include <cstdlib>
#include <cstring>
#include <emscripten.h>
#include <unistd.h>

bool GivesKeys; /* the page's keys */

/* A pause every PAUSE_INTERVAL_MS, the clock read every CALLS_PER_CLOCK
** screen changes and bytes written (a copied record makes a dozen). */
enum { PAUSE_INTERVAL_MS = 30, CALLS_PER_CLOCK = 32 };

static uint8_t Input[256];
static size_t InputLength;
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
  InputLength += web_take_input(Input + InputLength, sizeof Input - InputLength);
}

static bool IsEndKey(uint16_t key) {
  return key == KEY_CTRL_F9 || key == KEY_SHIFT_F9;
}

/* Moves decoded keys into the BIOS queue; returns how many.  The page
** sends each key's bytes at once, so what is there is whole. */
static int DecodeInput() {
  int pushed = 0;
  size_t used = 0;
  while (used < InputLength && ModelKeysWaiting() < 15) {
    uint16_t key = 0;
    size_t taken = DecodeKey(Input + used, InputLength - used, true, &key);
    if (taken == 0) break;
    used += taken;
    if (IsEndKey(key)) HostEndByKey(key);
    if (IsDiskSwapKey(key)) {
      SwapDisks(); /* the host's key, never the program's */
      TerminalShowDiskSets();
      continue;
    }
    if (key != 0xFFFF && ModelKeyPush(key)) ++pushed;
  }
  memmove(Input, Input + used, InputLength - used);
  InputLength -= used;
  return pushed;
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
    if (waiting && InputLength == 0) {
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
  for (size_t used = 0; used < InputLength;) {
    uint16_t key = 0;
    size_t taken = DecodeKey(Input + used, InputLength - used, true, &key);
    if (taken == 0) break;
    if (IsEndKey(key)) HostEndByKey(key);
    used += taken;
  }
}

void WatchForEndKey() {
  if (GivesKeys) LookForEndKey();
}

void TerminalFlushInput() {
  ModelKeyFlush();
  InputLength = 0; /* what was typed before is dropped, as the terminal's buffer is */
  while (web_take_input(Input, sizeof Input) > 0) {
  }
}

uint8_t DosFlushAndInput(uint8_t function) {
  SendPendingOutput();
  TerminalFlushInput();
  if (function != FN_INPUT_WITHOUT_ECHO) return 0;
  if (!GivesKeys) {
    uint8_t byte = 0;
    return read(0, &byte, 1) == 1 ? byte : 0;
  }
  return (uint8_t)KeyboardRead(false);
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

/*
** DOS's console on the terminal: the bytes DOS writes to it (06h, and
** handle 1 when it is the terminal), a standard output that is not the
** terminal, buffered, and the terminal's keys fed to the BIOS keyboard
** queue.  The drawing of the screen is host_terminal.cpp's.
*/
#include "host.h"

#include "platform/host/cp437.h"
#include "platform/host/host_keys.h"
#include "platform/host/typed_keys.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

static TypedKeys Typed;

/* -------------------------------------------------------- DOS output */

/* A byte DOS writes to the console (06h, or handle 1 on the terminal). */
static void TerminalConsoleByte(uint8_t byte) {
  if (TerminalIsDrawn()) {
    ModelTeletype(byte);
    if (byte == 7) TerminalEmit("\a", 1);
    return;
  }
  if (byte == 7 || byte == 8 || byte == 10 || byte == 13) {
    char c = (char)byte;
    TerminalEmit(&c, 1);
    return;
  }
  char glyph[4];
  size_t length = Cp437ToUtf8(byte, glyph);
  TerminalEmit(glyph, length);
}

void DosDirectOutput(uint8_t character) {
  WatchForEndKey();
  if (TerminalDrawsScreen())
    TerminalConsoleByte(character);
  else
    StdoutByte(character);
}

/* --------------------------------------------------------------- keys */

/* Takes what the terminal has typed, waiting up to `timeoutMs` for it (-1:
** until a key or a signal comes).  A resize that comes just before the
** wait still ends it: SIGWINCH stays blocked until ppoll takes it.  A full
** buffer takes nothing more until it is decoded: a read of no bytes would
** answer 0, which is the end of the input. */
static void ReadInput(int timeoutMs) {
  if (Typed.length == sizeof Typed.bytes) return;
  struct pollfd p = {0, POLLIN, 0};
  int ready = 0;
  if (timeoutMs < 0) {
    sigset_t resize, before;
    sigemptyset(&resize);
    sigaddset(&resize, SIGWINCH);
    sigprocmask(SIG_BLOCK, &resize, &before);
    if (!TerminalResizePending()) ready = ppoll(&p, 1, nullptr, &before);
    sigprocmask(SIG_SETMASK, &before, nullptr);
  } else {
    ready = poll(&p, 1, timeoutMs);
  }
  if (ready <= 0) return;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    if (!(p.revents & POLLIN)) HostExit(RETURN_AFTER_REPORT); /* the terminal is gone */
  }
  ssize_t n = read(0, Typed.bytes + Typed.length, sizeof Typed.bytes - Typed.length);
  if (n > 0) Typed.length += (size_t)n;
  if (n == 0) HostExit(RETURN_AFTER_REPORT);
}

static const HostKeyAnswers Answers = {HostEndByKey, TerminalShowDiskSets};

/* Moves decoded keys into the BIOS queue; returns how many. */
static int DecodeInput(bool final) {
  return PushTypedKeys(&Typed, final, Answers);
}

/* The BIOS queue is empty and the program asks for a key.  A program that
** asks again with nothing shown in between is waiting for one, as the disk
** prompt does when it polls: the process then sleeps in the kernel until a
** key, a signal or a resize comes, and a waiting prompt costs nothing. */
void ConsoleKeyboardIdle(bool mustWait) {
  bool waiting = mustWait || !ScreenChangedSinceAsked();
  for (;;) {
    SendPendingOutput(); /* also the screen again after a resize */
    if (!TerminalGivesKeys()) {
      if (mustWait) poll(nullptr, 0, 100); /* no keyboard: nothing will come */
      return;
    }
    ReadInput(waiting ? -1 : 0);
    int pushed = DecodeInput(false);
    if (pushed == 0 && Typed.length > 0) {
      ReadInput(30); /* the rest of an escape sequence, or a lone Escape */
      pushed = DecodeInput(false);
      if (pushed == 0) pushed = DecodeInput(true);
    }
    if (pushed > 0 || !mustWait) return;
  }
}

/* Only the end key acts now, at most every few milliseconds: the keys
** before it and after it stay in order for the program, and a swap key
** still waits for the next prompt. */
static void LookForEndKey() {
  enum { WATCH_INTERVAL_NS = 15 * 1000 * 1000 };
  static struct timespec last;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if ((now.tv_sec - last.tv_sec) * 1000000000L + (now.tv_nsec - last.tv_nsec) < WATCH_INTERVAL_NS)
    return;
  last = now;
  ReadInput(0);
  EndIfEndKeyTyped(Typed, false, HostEndByKey);
}

void WatchForEndKey() {
  if (TerminalGivesKeys()) LookForEndKey();
}

/* The display has changed: drawn on the terminal, and the end key looked
** for, as during a copy the program asks for no key. */
void ConsoleVideoChanged(bool content) {
  WatchForEndKey();
  TerminalVideoChanged(content);
}

void TerminalFlushInput() {
  ModelKeyFlush();
  Typed.length = 0;
  if (TerminalGivesKeys()) tcflush(0, TCIFLUSH);
}

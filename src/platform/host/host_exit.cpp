/*
** The one way out of the process, whatever ends it: the disk library's
** helpers ended, what waits to be shown sent, the terminal given back, and
** the lines on standard error after it.  A signal's way out waits for
** nothing that does not come at once.
*/
#include "host.h"

#include "platform/disk/disk_poll.h"
#include "platform/host/diagnostic.h"
#include "platform/host/host_keys.h"

#include <csignal>
#include <cstdlib>
#include <unistd.h>

enum {
  /* How long a way out by a signal waits for an output that takes nothing. */
  LEAVING_PATIENCE_MS = 100
};

/* How the process ends. */
enum Leaving { AT_THE_END, BY_THE_END_KEY, BY_A_SIGNAL };

/* Everything the process holds that must not outlive it, given back. */
static void GiveBack(Leaving how) {
  DiskEndHelpers();
  if (how == BY_A_SIGNAL) {
    HostGiveBackBySignal();
    return;
  }
  SendPendingOutput();
  TerminalRestore();
}

void HostGiveBackBySignal() {
  TerminalLeaveBySignal();
  StdoutSendOnLeaving(LEAVING_PATIENCE_MS);
}

void HostLeaveBySignal() {
  GiveBack(BY_A_SIGNAL);
}

void HostExit(int code) {
  GiveBack(AT_THE_END);
  bool reported = code == RETURN_AFTER_REPORT;
  if (DiagnosticWillWrite(reported) && isatty(STDERR_FILENO)) TerminalStartLine(false);
  DiagnosticWrite(STDERR_FILENO, reported);
  exit(code);
}

/* Ctrl+F9, as DOSBox ends with it; Shift+F9 where the desktop takes it. */
void HostEndByKey(uint16_t key) {
  GiveBack(BY_THE_END_KEY);
  TerminalStartLine(true); /* the run stopped wherever the cursor was */
  DiagnosticNoteBegin();
  DiagnosticAppend(key == KEY_SHIFT_F9 ? "ended by Shift+F9" : "ended by Ctrl+F9");
  DiagnosticWrite(STDERR_FILENO, false);
  exit(128 + SIGINT);
}

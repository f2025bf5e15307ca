/*
** The one way out of the process in WebAssembly, whatever ends it: what
** waits to be shown sent, the page's title given back, and the lines on
** standard error after it.  It stands below the console, which ends the
** run by the end key, as the Linux program's way out does (host_exit.cpp):
** the start of the process, which runs the program, is not called back.
*/
#include "platform/host/diagnostic.h"
#include "platform/host/host.h"
#include "platform/host/host_keys.h"
#include "platform/web/web.h"

#include <cstdlib>
#include <unistd.h>

void HostExit(int code) {
  SendPendingOutput();
  WebRestoreTitle();
  DiagnosticWrite(STDERR_FILENO, code == RETURN_AFTER_REPORT);
  exit(code);
}

/* Ctrl+F9 or Shift+F9, the page's Stop. */
void HostEndByKey(uint16_t key) {
  SendPendingOutput();
  WebRestoreTitle();
  DiagnosticNoteBegin();
  DiagnosticAppend(key == KEY_SHIFT_F9 ? "ended by Shift+F9" : "ended by Ctrl+F9");
  DiagnosticWrite(STDERR_FILENO, false);
  exit(130); /* as an interrupted program ends */
}

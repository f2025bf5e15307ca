/*
** The lines the Linux program writes to standard error beside the report,
** in the form Unix tools use ("joinpak: <line>"), once the terminal has
** been given back.  The report itself stays as the program makes it; these
** lines only say what DOS cannot: which host file, and the host's reason.
**
** Two kinds of line:
**   the cause   at most one, pending, explaining the failure of the DOS
**               call that was made last.  Written only when the run ends
**               with a report (return code 255).
**   notes       up to NOTE_LINES, each written at any end: a warning after
**               a complete join, where the keys ran out.
**
** Who keeps the cause true: the DOS file services begin one where a call
** fails (DiagnosticBegin and appends), and clear it (DiagnosticClear) when
** a lookup, open, create, read or write starts, so that a cause always
** belongs to the last such call.  A more precise cause found deeper in the
** call (what an image is when it is not FAT) is begun there first; the
** general one then sees DiagnosticPending() and leaves it.  A lookup that
** finds nothing drops its cause at once: that is the wrong disk, which no
** report follows.  Closes, seeks and the other calls leave the cause
** alone, since the end closes files after a failure.
**
** Appends go to the line begun last; after DiagnosticClear they go
** nowhere until the next begin.  A line is cut at LINE_BYTES, and bytes a
** terminal would act on (control characters) are written as '?', since
** host file names can hold anything.
*/
#ifndef JOINPAK_DIAGNOSTIC_H
#define JOINPAK_DIAGNOSTIC_H

#include <cstdint>

enum { DIAGNOSTIC_LINE_BYTES = 480, DIAGNOSTIC_NOTE_LINES = 3 };

/* Starts a new pending cause line, replacing any earlier one. */
void DiagnosticBegin();
/* Appends to the line begun last. */
void DiagnosticAppend(const char *text);
void DiagnosticAppendNumber(uint32_t n);
/* Drops a pending cause (not the notes). */
void DiagnosticClear();
/* Whether a cause is pending. */
bool DiagnosticPending();
/* Starts a new note line; a note with the same text as an earlier one is
** written once. */
void DiagnosticNoteBegin();
/* Whether DiagnosticWrite would write anything. */
bool DiagnosticWillWrite(bool reported);
/* Writes "joinpak: <line>\n" to `fd` for the cause (when `reported`) and
** for every note, and forgets them.  Async-signal-safe. */
void DiagnosticWrite(int fd, bool reported);

/* ---- the DOS file services' side (host_dos.cpp) ----
** A call names what it works on when it starts; a failure inside it then
** begins the cause "<DOS name> (<host path>): <reason>", unless a more
** precise one is already pending. */

/* A lookup, open or create of `dosName` on the disk `hostPath` (null: a
** drive that is not mapped) starts: the cause is cleared. */
void DiagnosticCallStart(const char *dosName, const char *hostPath);
/* A read, write or close on a handle starts; `keep` leaves the cause (a
** close after a failure).  A handle that names nothing (a standard one)
** begins no cause. */
void DiagnosticCallOnHandle(int handle, bool keep);
/* The call failed for `reason`. */
void DiagnosticCallFailed(const char *reason);
/* The host's reason for an errno, a DOS error code, a critical error. */
const char *DiagnosticErrnoReason(int error);
const char *DiagnosticDosErrorReason(uint16_t error);
const char *DiagnosticCriticalReason(uint8_t number);
/* The open or create that started last made `handle` on host descriptor
** `fd` (-1: none), for writing when `write`: the handle keeps its names,
** and a file written keeps its length from before. */
void DiagnosticHandleOpened(int handle, int fd, bool write);
/* Where a handle's file position goes, so that no call is made to ask. */
void DiagnosticHandleSeek(int handle, uint32_t offset);
void DiagnosticHandleMoved(int handle, int32_t moved, bool write);
/* The handle is being closed: a file written that is still longer than
** what this run wrote into it gets a note. */
void DiagnosticHandleClosing(int handle);

#endif

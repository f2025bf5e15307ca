/*
** What the disk library's long work lets its caller do meanwhile.  A
** decode of a large archive, or a wait for the child that reads a floppy
** archive, may take seconds; the program around the library must still see
** its own keys (the end key) and end at once when it has to.  The library
** knows nothing of the terminal: the caller sets a function at its start,
** and the library calls it inside every loop and wait that may last, at
** least every DISK_POLL_INTERVAL_MS.  The function may end the process
** (exit); before it does, and on every other way out (a signal's handler),
** the caller calls DiskEndHelpers, so that no process of the library
** outlives the run.
*/
#ifndef JOINPAK_DISK_POLL_H
#define JOINPAK_DISK_POLL_H

enum { DISK_POLL_INTERVAL_MS = 20 };

typedef void (*DiskPollFunction)();

/* Sets the function the library calls during its long work (null: none). */
void DiskSetPoll(DiskPollFunction poll);
/* Calls it, if one is set.  Cheap: may be called for every block decoded. */
void DiskPoll();

/* Ends and reaps every process the library has started that is still
** running (the floppy archive's child).  Async-signal-safe; safe to call
** more than once. */
void DiskEndHelpers();

/* For the library itself: the process it has just started, that
** DiskEndHelpers would end, and its end once the library has reaped it. */
void DiskHelperStarted(int pid);
void DiskHelperReaped();

#endif

/*
** The Linux stand-in for DOS and the PC: what its parts share.  Each part
** calls only parts above it in this map (scripts/include_loops.py holds the
** floors; scripts/call_loops.py reads them off the calls):
**
**   cp437.cpp          the PC's code page and Unicode (cp437.h)
**   diagnostic.cpp     the lines on standard error that name a file and a reason
**   host_keys.cpp      terminal input decoded to PC key codes (host_keys.h)
**   host_stdout.cpp    standard output when it is not the terminal, buffered
**   host_drive.cpp     what the kinds of drive share: handles, errno table,
**                      failing a call (host_drive.h, their table of methods)
**   disk_set.cpp       several disks for one drive, the swap, the title's text
**   drive_*.cpp        one kind of drive each: directories, FAT volumes
**   dos_process.cpp    DOS's process services every host gives alike (also
**                      the web page's, src/platform/web/)
**   typed_keys.cpp     the keys typed on a console decoded, the host's own
**                      acted on (typed_keys.h; also the web page's)
**   host_terminal.cpp  the terminal taken and given back, the screen and the
**                      title drawn on it
**   host_exit.cpp      the one way out of the process
**   host_console.cpp   DOS's console output, the keys, the end key
**   host_dos.cpp       DOS's file services: the entry points
**   host_process.cpp   DOS's process services that are Linux's own, the signals
**   host_main.cpp      the command line and the start
**
** The disks themselves (FAT volumes, the sources of their sectors, what a
** file is, archives and floppy archive formats) are read by the disk
** library below, src/platform/disk/, which knows nothing of this folder.
*/
#ifndef JOINPAK_HOST_H
#define JOINPAK_HOST_H

#include "platform/disk/disk_layers.h"
#include "platform/pc_model/pc_model.h"
#include "platform/platform.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct stat;

/* ---- standard output (host_stdout.cpp) ---- */

/* Writes `data` from `*sent` to `length`, counting what each write took in
** `*sent` at once.  A descriptor that takes nothing for now is waited for,
** at most `patienceMs` (-1: as long as it takes).  False when not all of
** it could be written. */
bool WriteAll(int fd, const void *data, volatile size_t *sent, size_t length, int patienceMs);
/* Sends what standard output buffers. */
void StdoutFlush();
/* A byte for a standard output that is not the terminal, for every byte DOS
** writes there: the buffer is the module's own, seen here only for this.
** The byte is stored before it is counted: a signal that ends the program
** sends what is counted. */
enum { STDOUT_BUFFER_BYTES = 4096 };
extern uint8_t StdoutBuffer[STDOUT_BUFFER_BYTES];
extern volatile size_t StdoutLength;
inline void StdoutByte(uint8_t byte) {
  if (StdoutLength == STDOUT_BUFFER_BYTES) StdoutFlush();
  StdoutBuffer[StdoutLength] = byte;
  std::atomic_signal_fence(std::memory_order_release);
  StdoutLength = StdoutLength + 1;
}
/* What standard output buffers, on the way out by a signal: waits at most
** `patienceMs`.  Async-signal-safe. */
void StdoutSendOnLeaving(int patienceMs);

/* ---- disk sets (disk_set.cpp) ---- */

/* The disk in a drive for one DOS call, found once and passed down: the
** name its drive's variable gives it (valid until the next FindDiskInDrive),
** the volume chosen on it (the image of an archive, the offset after "@@"
** that ends the name, the file's name being the `pathLength` bytes before
** it), and its place in the drive's set. */
struct DiskInDrive {
  int drive;
  const char *given; /* null: a drive that is not mapped */
  size_t pathLength;
  bool offsetValid; /* false: the offset after "@@" is not a sector's start */
  VolumeChoice choice;
  unsigned member; /* the name of the variable it is */
  unsigned index, count;
  bool directory; /* its name was a directory when it was last seen */
};
/* A disk that is a name alone, with no volume chosen on it. */
void DiskNamed(const char *given, DiskInDrive *disk);
/* The disk in a mapped drive; false for a drive that is not mapped. */
bool FindDiskInDrive(int drive, DiskInDrive *disk);
/* What the disk's file is now (null: nothing is there), as a call found
** it: a name whose file has changed is told again. */
void DiskSetSaw(const DiskInDrive &disk, const struct stat *status);
/* Takes the disk sets at their first disks. */
void DiskSetStart();
/* The host's own keys that put the next disk of each set in. */
bool IsDiskSwapKey(uint16_t key);
void SwapDisks();
/* A key is read from a pipe or a file at a prompt: the next disk of each
** set goes in first, as the person at the drive would put it in. */
void DiskSetBeforePipedKey();
/* A lookup found its file: a disk prompt is over. */
void DiskSetLookupFound();
/* The keys from a pipe or a file ended at a prompt: a note says which. */
void DiskSetKeysEnded();
/* Which disk is in which drive, for the terminal's title: "A: disk 2 of 3,
** disk2.img" for each drive with a set, as much as fits in `size` bytes
** with its NUL.  Returns its length (0: no drive has a set). */
size_t DiskSetTitle(char *text, size_t size);

/* ---- the terminal (host_terminal.cpp) ---- */

/* Chooses the display from the terminal's size and takes the terminal into
** raw mode.  False, with a message, when the terminal is too small. */
bool TerminalStart(ModelMachine *machine, char *message, size_t size);
/* Whether standard input is the terminal, which then gives the keys; set
** once by TerminalStart, and read for every byte DOS writes (the end key is
** looked for only then). */
extern bool GivesKeys;
inline bool TerminalGivesKeys() {
  return GivesKeys;
}
/* Whether the screen is drawn on the terminal; not on one that takes no
** escape sequences, which gets the screen's texts as a byte stream.  Set
** once by TerminalStart, and read for every byte DOS writes. */
extern bool DrawsScreen;
inline bool TerminalDrawsScreen() {
  return DrawsScreen;
}
/* Sends all output that waits, the screen's changes and what standard
** output buffers: before the program waits for input, and at its end. */
void SendPendingOutput();
/* Gives the terminal back: its settings, cursor, colours, title.  Waits for
** the terminal to take them. */
void TerminalRestore();
/* The same on the way out by a signal; waits for nothing that does not come
** at once.  Async-signal-safe. */
void TerminalLeaveBySignal();
/* After the terminal was given back: starts a new line where the screen
** left its cursor elsewhere, so that lines written after it stand alone;
** `belowTheScreen`: below the screen's last row, wherever the cursor is. */
void TerminalStartLine(bool belowTheScreen);
/* Takes the terminal again after the process was stopped and continued. */
void TerminalResume();
/* The terminal changed its size: the next drawing sends the whole screen
** (the text mode stays as chosen at start).  Async-signal-safe. */
void TerminalResized();
/* Whether the terminal shows the program's screen at this moment. */
bool TerminalIsDrawn();
/* Draws what changed on the screen; `force` ignores the rate limit. */
void TerminalPresent(bool force);
/* Something the PC's display shows has changed (the PC model's hook, by
** way of the console). */
void TerminalVideoChanged(bool content);
/* Bytes for the terminal, sent with the next drawing or flush. */
void TerminalEmit(const char *bytes, size_t length);
/* A resize has come that the next drawing has not yet met. */
bool TerminalResizePending();
/* Whether the screen changed since the last time this was asked. */
bool ScreenChangedSinceAsked();
/* Writes to the terminal straight away, past what waits to be drawn,
** through its description that never blocks (see WriteAll).
** Async-signal-safe. */
bool TerminalWrite(const char *data, size_t length, int patienceMs);
/* The disk sets have changed: the title says which disk is in which drive
** now (the terminal's own title is pushed first, and given back on every
** way out). */
void TerminalShowDiskSets();

/* ---- the way out (host_exit.cpp) ---- */

/* Gives the terminal back and ends the process; safe to call more than once. */
[[noreturn]] void HostExit(int code);
/* The end key was pressed: the terminal given back, the output left as it
** is, a line on standard error, and the return code of an interrupted
** program. */
[[noreturn]] void HostEndByKey(uint16_t key);
/* A signal ends the process: the library's helpers ended, the terminal and
** what standard output buffers given back; the caller then lets the signal
** take its course.  Async-signal-safe. */
void HostLeaveBySignal();
/* A signal stops the process: the terminal and what standard output
** buffers given back, nothing ended.  Async-signal-safe. */
void HostGiveBackBySignal();

/* ---- DOS's console on the terminal (host_console.cpp) ---- */

/* Drops keys typed so far. */
void TerminalFlushInput();
/* Looks for the end key among what the terminal has typed while the
** program asks for no key, keeping every other key for later; only when
** the keys come from the terminal, so that a run with keys from a pipe
** pays nothing for it per byte written. */
void WatchForEndKey();
/* The PC model's hooks: the program asks for a key and none waits; the
** display has changed. */
void ConsoleKeyboardIdle(bool mustWait);
void ConsoleVideoChanged(bool content);

/* ---- DOS (host_dos.cpp, host_process.cpp) ---- */

/* What DOS's file services ask of the console of the platform they run
** on, which stands above them (the terminal on Linux, the page in
** WebAssembly): standard input and output are the console's, and so is
** the title that says which disk is in which drive. */
struct DosConsole {
  /* A byte written to standard output (handle 1), as DOS's 06h writes it. */
  void (*writeByte)(uint8_t character);
  /* Sends what waits to be shown, before a key is read from a pipe or a
  ** file: whoever feeds the input sees all that was written first. */
  void (*sendPendingOutput)();
  /* The disk sets have changed. */
  void (*showDiskSets)();
  /* Drops the keys typed so far. */
  void (*flushInput)();
  /* Standard input gives the keys (read from the BIOS queue then), and the
  ** screen is drawn (standard output is then the console device); as the
  ** console found them when it started. */
  bool givesKeys;
  bool drawsScreen;
};
/* Opens the standard handles and takes the disk sets at their first
** disks, on the platform's console once it has started. */
void HostDosStart(const DosConsole &console);
/* Puts the process's handlers on the signals, before the terminal is
** touched. */
void InstallSignals();

#endif

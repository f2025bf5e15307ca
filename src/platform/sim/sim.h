/*
** The test machine: a PC with DOS, simulated in the test process.
**
** Drives hold swappable disks; a disk is a tree of directory entries with
** attributes, kept in their order.  Faults are armed against the n-th DOS
** call (as SQLite's test VFS arms its faults): a critical error of a kind, a
** DOS error code, a short write.  A test prepares the machine, runs the
** whole program with SimRun and looks at the result: return code, files,
** screen, the bytes of a redirected standard output, what was given back.
**
** Test code only: this header uses the C++ library freely.
*/
#ifndef JOINPAK_SIM_H
#define JOINPAK_SIM_H

#include "platform/pc_model/pc_model.h"
#include "platform/pc_model/pc_model_readback.h" /* for the tests */

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct SimNode {
  std::string name; /* as the directory holds it, e.g. "VQUAD1.QD" */
  uint8_t attributes = 0x20;
  std::vector<uint8_t> data;
  std::vector<std::shared_ptr<SimNode>> children; /* for a directory */
  bool IsDirectory() const { return (attributes & 0x10) != 0; }
};

struct SimDisk {
  SimNode root;
  bool writeProtected = false;
  bool unknownMedia = false; /* DOS cannot read its format */
  bool directoryFull = false;
  uint64_t bytesFree = 1ull << 40;

  SimDisk() { root.attributes = 0x10; }
  /* Adds a file (directories on its path are made), last in its directory. */
  SimNode &AddFile(const std::string &path, std::vector<uint8_t> data, uint8_t attributes = 0x20);
  SimNode &AddDirectory(const std::string &path);
  SimNode *Find(const std::string &path);
};

typedef std::shared_ptr<SimDisk> SimDiskRef;
SimDiskRef NewDisk();

struct SimDrive {
  bool exists = false;
  SimDiskRef disk;              /* none: drive not ready */
  std::string currentDirectory; /* without drive and leading backslash */
};

enum SimFaultKind {
  FAULT_NOT_READY,     /* critical error 2 */
  FAULT_WRITE_PROTECT, /* critical error 0 */
  FAULT_UNKNOWN_MEDIA, /* critical error 7 */
  FAULT_READ_ERROR,    /* critical error 0Bh, read fault */
  FAULT_WRITE_ERROR,   /* critical error 0Ah, write fault */
  FAULT_DISK_FULL,     /* the write takes `bytesTaken` bytes, then no more */
  FAULT_CRITICAL,      /* a critical error as given by the fields below */
  FAULT_DOS_ERROR,     /* the call fails with `dosError`; 0 makes it succeed */
  FAULT_DIVIDE,        /* the processor's divide fault during the call */
  FAULT_OVERFLOW       /* the overflow trap during the call */
};

/* Which calls a fault counts, by DOS function; 0 counts every DOS call. */
struct SimFault {
  SimFaultKind kind = FAULT_NOT_READY;
  int atCall = 1; /* fires on the n-th counted call, 1-based */
  uint8_t function = 0;
  bool persistent = false; /* keeps firing on every later counted call */
  uint16_t dosError = 0;
  uint16_t extendedError = 0; /* what 59h answers afterwards; 0: the DOS error itself, or
                              ** 13h + the number of a critical error */
  uint16_t bytesTaken = 1000;
  uint16_t faultSegment = 0x1A2B, faultOffset = 0x0123; /* the place the processor gives */
  uint8_t criticalNumber = 0;                           /* FAULT_CRITICAL */
  bool notDisk = false;
  uint16_t deviceAttribute = 0;
  int hits = 0;
  int counted = 0;
};

/* One step of the user's side, taken when the program finds the keyboard
** empty: a key arrives, or something is done first (a disk swapped). */
struct SimStep {
  uint16_t key = 0; /* BIOS key word: scan code high, character low */
  std::function<void()> action;
};
SimStep Key(uint16_t key);
SimStep Do(std::function<void()> action);
SimStep InsertDisk(char drive, SimDiskRef disk);

/* Common BIOS key words. */
enum : uint16_t {
  KEY_ENTER = 0x1C0D,
  KEY_ESCAPE = 0x011B,
  KEY_A = 0x1E61,
  KEY_CTRL_C = 0x2E03,
  KEY_CTRL_BREAK = 0x0000,
  KEY_F1 = 0x3B00,
  KEY_UP = 0x4800,
  KEY_GREY_UP = 0x48E0,
  KEY_F11 = 0x8500,
  KEY_ALT_X = 0x2D00
};

struct SimCall {
  uint8_t function;
  std::string detail; /* path, handle, drive, or vector number in hex (35h, 25h) */
  unsigned canMeet;   /* bit (1 << kind) for each fault kind the call can meet */
  unsigned argument;  /* 3Dh: the access code; 3Ch: the attribute; 4Eh: the attribute mask */
  bool Meets(SimFaultKind kind) const { return (canMeet >> kind) & 1; }
};

struct SimMachine {
  SimDrive drives[26];
  uint8_t currentDrive = 2; /* C */
  uint8_t dosMajor = 6, dosMinor = 22;
  ModelMachine pc = ModelStandardMachine();
  std::string commandTail;
  bool breakCheck = false;
  uint16_t stackSpace = 0xE000;
  unsigned maxHandles = 20;

  /* Standard handles: the console, or a file's bytes. */
  bool stdinRedirected = false;
  std::vector<uint8_t> stdinBytes;
  bool stdoutRedirected = false;
  bool stdoutToNul = false;

  std::vector<uint16_t> typeAhead; /* in the BIOS queue at start */
  std::vector<SimStep> script;     /* what the user does while the program waits */
  std::vector<SimFault> faults;
  uint8_t defaultCriticalAnswer = 3; /* DOS's own handler: the user says fail */

  /* What DOS left on the start page (rows of text, attribute below). */
  std::vector<std::string> startScreen;
  uint8_t startAttribute = 0x07;
  /* Called after each change the display shows: content, or only the
  ** cursor or page.  It may look at the model; it must not run the program. */
  std::function<void(bool content)> onVideoChange;
};

/* What SimResult's returnCode holds when the run did not end with a return
** code of its own (DosTerminate's 0 to 255). */
enum SimEnd {
  SIM_HUNG = -1,              /* waited for a key nobody gives */
  SIM_OLD_STYLE_END = -2,     /* DOS 1.x's end, which keeps no code */
  SIM_ABORTED = -3,           /* a critical error answered with Abort */
  SIM_DOS_CRITICAL_END = -4,  /* no handler of its own: DOS's ended it */
  SIM_DOS_CTRL_BREAK_END = -5 /* no Ctrl-C handler of its own: DOS's exit */
};

struct SimResult {
  int returnCode = SIM_HUNG; /* or a SimEnd */
  bool hung = false;
  std::string stdoutBytes;
  std::string consoleOutput;               /* what went to the screen through DOS (06h) */
  std::vector<std::string> screen;         /* rows of the active page, trailing blanks cut */
  uint8_t cursorRow = 0, cursorColumn = 0; /* 1-based */
  bool cursorVisible = false;
  unsigned dosCalls = 0;
  unsigned openHandles = 0;
  bool vectorsRestored = false;
  bool breakCheck = false;
  bool criticalHandlerInstalled = false;
  unsigned keysLeft = 0;
  std::vector<SimCall> calls;
};

/* The machine the next run uses; SimReset gives a fresh one: drive A with
** no disk, drive C with an empty disk and the root as current directory. */
SimMachine &Sim();
void SimReset();
SimDrive &Drive(char letter);

/* Runs the whole program on the machine; returns when it ends. */
SimResult SimRun();

/* The attribute bytes of the active page, row by row. */
std::vector<std::string> SimScreenAttributes();

#endif

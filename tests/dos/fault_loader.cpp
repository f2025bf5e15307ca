/*
** FAULTS.COM: runs a DOS program (the shipped JOINPAK.COM, unchanged) with
** INT 21h hooked, so that a test meets the critical errors and the divide
** fault that DOSBox never raises and a real DOS raises only for real
** hardware, in every build of the program alike.
**
**   FAULTS [/E] [/W] program [tail]
**
** The program gets `tail` as its command tail, the blank before it kept.
** With /W the tail fills all 127 bytes DOS keeps for it, with blanks before
** `tail` and no carriage return after it, as no command line can give it:
** the program's own bytes come right after it in its segment.
**
** Without /E the program runs once, and its calls ask for their fault by
** a path (or drive D:), so that a test picks one with the command tail or
** the current directory:
**
**   call             asked for by                      critical error raised
**   36h free space   drive D: (the tail D:)            not ready, on a disk
**   3Ch create       a path through \F3C\ (the output) write protect
**   3Dh open         a path through \F3D\ (a piece)    unknown media
**   3Eh close        a handle opened through \F3E\     write fault
**   3Fh read         a handle opened through \F3F\     read fault
**   40h write        a handle opened through \F40\     unknown unit
**   4Eh find first   \NOTREADY\  not ready, on a block device that the flags
**                                do not call a disk (only the attribute does)
**                    \DEVICE\    not ready, on a character device
**                    \PROTECT\   write protect, on a disk write
**                    \DIVIDE\    a division by zero (no critical error)
**
** A handle's fault is raised once; the close that the handler then makes
** goes through.  A handler that answers instead of leaving the call is
** taken as "ignore", and the call goes on.
**
** With /E the program runs once without a fault, counting its disk calls,
** and then again with a critical error on a disk at its n-th disk call,
** for every n outside the copy loops and near them, and every 11th inside
** (each run costs as much as the join up to its fault); the error number
** goes in turn through not ready, write protect, unknown media, read fault
** and write fault.  Before each run VORLAN.QD1
** is deleted from the current directory and standard input is rewound,
** so that each run takes the same way up to its fault.
**
** C:\FAULTS.TXT gets, for a single run:
**   CHILD ssss         the segment the program ran at
**   RC n               its return code (also this program's)
**   INT24 c ax di at   how many critical errors its handler was told of,
**                      and AX, DI and the device attribute of the last
** and with /E one line for the good run and one for each faulted one:
**   GOOD calls rc ssss
**   AT n fn rc ssss fired number|report line
** (fn: the function of the n-th disk call; fired: 1 when the fault came;
** number: the critical error's; the report line as the screen shows it).
*/
#include <cstdint>

#include "platform/platform.h"

extern "C" {
[[noreturn]] void DosMain();
void HookInt21();
void Shim24();
extern uint32_t OldInt21, ProgramInt24;
extern uint16_t RaiseAx, RaiseDi, NoteSlot, CallerDs, CallerIp, CallerCs;
extern uint16_t DeviceHeader[9];
extern uint16_t Seen[4];
uint32_t SavedEsp;

/* The registers as HookInt21 saved them, lowest address first. */
struct HookFrame {
  uint16_t fs, es;
  uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;
};
uint8_t HookDecide(HookFrame *frame);
}

enum { PASS, RAISE, DIVIDE, NOTE, SUBST };

static uint16_t OwnSegment() {
  uint16_t own;
  asm volatile("movw %%cs, %0" : "=r"(own));
  return own;
}

/* ------------------------------------------------------------ the hook */

/* What the runs and the hook share is volatile: the compiler sees no call
** of the hook, only DOS's EXEC, and would keep none of it in memory. */
static volatile bool Armed, EveryMode, WideTail;
static volatile uint16_t ChildSegment;

/* The path at the caller's DS:DX, cut at 127 characters. */
static char Path[128];

static void TakePath(uint16_t offset) {
  uint16_t i = 0;
  for (; i + 1u < sizeof Path; ++i) {
    Path[i] = (char)FarPeekByte(CallerDs, (uint16_t)(offset + i));
    if (Path[i] == 0) break;
  }
  Path[i] = 0;
}

static bool Names(const char *directory) {
  for (const char *p = Path; *p != 0; ++p) {
    const char *a = p, *b = directory;
    while (*b != 0 && *a == *b) {
      ++a;
      ++b;
    }
    if (*b == 0) return true;
  }
  return false;
}

static const uint8_t Allowed = CF_FAIL_ALLOWED | CF_RETRY_ALLOWED | CF_IGNORE_ALLOWED;

static uint8_t Raise(uint8_t flags, uint8_t number, uint16_t attribute) {
  DeviceHeader[2] = attribute;
  RaiseAx = (uint16_t)(flags << 8);
  RaiseDi = number;
  return RAISE;
}

/* The handles whose next close, read or write meets its fault. */
enum { FAULT_CLOSE, FAULT_READ, FAULT_WRITE, FAULT_KINDS };
static uint16_t FaultyHandle[FAULT_KINDS] = {0xFFFF, 0xFFFF, 0xFFFF};
static uint16_t OpenedHandle = 0xFFFF;

/* Whether `handle` is the one marked for `kind`; the mark is used up. */
static bool FaultDue(int kind, uint16_t handle) {
  if (FaultyHandle[kind] != handle) return false;
  FaultyHandle[kind] = 0xFFFF;
  return true;
}

/* An open whose handle was kept last time is marked now. */
static void MarkOpened() {
  if (OpenedHandle == 0xFFFF) return;
  if (Names("\\F3E\\")) FaultyHandle[FAULT_CLOSE] = OpenedHandle;
  if (Names("\\F3F\\")) FaultyHandle[FAULT_READ] = OpenedHandle;
  if (Names("\\F40\\")) FaultyHandle[FAULT_WRITE] = OpenedHandle;
  OpenedHandle = 0xFFFF;
}

static uint8_t ByPath(uint8_t function, HookFrame *frame) {
  uint16_t bx = (uint16_t)frame->ebx, dx = (uint16_t)frame->edx;
  MarkOpened();
  switch (function) {
  case 0x36:
    if ((dx & 0xFF) == 4) return Raise(Allowed, CE_NOT_READY, 0);
    return PASS;
  case 0x3C:
    TakePath(dx);
    if (Names("\\F3C\\")) return Raise(Allowed | CF_WRITE, CE_WRITE_PROTECT, 0);
    return PASS;
  case 0x3D:
    TakePath(dx);
    if (Names("\\F3D\\")) return Raise(Allowed, CE_UNKNOWN_MEDIA, 0);
    if (!Names("\\F3E\\") && !Names("\\F3F\\") && !Names("\\F40\\")) return PASS;
    NoteSlot = (uint16_t)(uintptr_t)&OpenedHandle;
    return NOTE;
  case 0x3E:
    if (FaultDue(FAULT_CLOSE, bx)) return Raise(Allowed | CF_WRITE, CE_WRITE_FAULT, 0);
    return PASS;
  case 0x3F:
    if (FaultDue(FAULT_READ, bx)) return Raise(Allowed, CE_READ_FAULT, 0);
    return PASS;
  case 0x40:
    if (FaultDue(FAULT_WRITE, bx)) return Raise(Allowed | CF_WRITE, CE_UNKNOWN_UNIT, 0);
    return PASS;
  case 0x4E:
    TakePath(dx);
    if (Names("\\NOTREADY\\")) return Raise(Allowed | CF_NOT_DISK, CE_NOT_READY, 0x0080);
    if (Names("\\DEVICE\\")) return Raise(Allowed | CF_NOT_DISK, CE_NOT_READY, 0x8000);
    if (Names("\\PROTECT\\")) return Raise(Allowed | CF_WRITE, CE_WRITE_PROTECT, 0);
    if (Names("\\DIVIDE\\")) return DIVIDE;
    return PASS;
  default: return PASS;
  }
}

/* The calls that reach a disk, where DOS may meet a critical error. */
static bool IsDiskCall(uint8_t function) {
  switch (function) {
  case 0x36:
  case 0x39:
  case 0x3A:
  case 0x3C:
  case 0x3D:
  case 0x3E:
  case 0x3F:
  case 0x40:
  case 0x41:
  case 0x43:
  case 0x47:
  case 0x4E:
  case 0x4F:
  case 0x56:
  case 0x5A:
  case 0x5B:
  case 0x6C: return true;
  default: return false;
  }
}

enum { MAX_CALLS = 3000 };
static volatile uint8_t GoodCalls[MAX_CALLS];
static volatile uint16_t DiskCalls;
static volatile uint16_t FaultAt;
static volatile uint8_t FiredAt, FiredNumber;
static volatile bool Recording;

static uint8_t AtCount(uint8_t function) {
  if (!IsDiskCall(function)) return PASS;
  ++DiskCalls;
  if (Recording && DiskCalls <= MAX_CALLS) GoodCalls[DiskCalls - 1] = function;
  if (DiskCalls != FaultAt) return PASS;
  static const uint8_t Numbers[] = {CE_NOT_READY, CE_WRITE_PROTECT, CE_UNKNOWN_MEDIA, CE_READ_FAULT,
                                    CE_WRITE_FAULT};
  FiredAt = function;
  FiredNumber = Numbers[FaultAt % sizeof Numbers];
  bool write = function == 0x40 || function == 0x3C || function == 0x3E || function == 0x41;
  return Raise((uint8_t)(Allowed | (write ? CF_WRITE : 0)), FiredNumber, 0);
}

uint8_t HookDecide(HookFrame *frame) {
  if (!Armed || CallerCs == OwnSegment()) return PASS;
  if (ChildSegment == 0) ChildSegment = CallerCs;
  uint16_t ax = (uint16_t)frame->eax;
  uint8_t function = (uint8_t)(ax >> 8);
  if (function == 0x25 && (ax & 0xFF) == 0x24) {
    ProgramInt24 = ((uint32_t)CallerDs << 16) | (uint16_t)frame->edx;
    return SUBST;
  }
  return EveryMode ? AtCount(function) : ByPath(function, frame);
}

/* ------------------------------------------------------------ DOS calls */

static uint16_t Dos(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx, bool *failed) {
  bool carry;
  asm volatile("int $0x21" : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx), "=@ccc"(carry) : : "memory");
  if (carry && failed) *failed = true;
  return ax;
}

static uint16_t Near(const void *p) {
  return (uint16_t)(uintptr_t)p;
}

[[noreturn]] static void Exit(uint8_t code) {
  asm volatile("int $0x21" : : "a"((uint16_t)(0x4C00 | code)) : "memory");
  __builtin_unreachable();
}

static void Say(const char *text) {
  for (; *text; ++text)
    Dos(0x0200, 0, 0, (uint8_t)*text, nullptr);
}

struct ExecBlock {
  uint16_t environment;
  uint16_t tailOffset, tailSegment;
  uint16_t fcb1Offset, fcb1Segment;
  uint16_t fcb2Offset, fcb2Segment;
};

static char ProgramPath[80];
static uint8_t Tail[128];
static uint8_t BlankFcb[37];
static ExecBlock Block;

/* EXEC (4B00h) of ProgramPath; DOS 2 keeps neither SS nor SP. Returns the
** program's return code, or -1 when DOS refused to run it. */
static int RunProgram() {
  Block.environment = 0;
  Block.tailOffset = Near(Tail);
  Block.fcb1Offset = Block.fcb2Offset = Near(BlankFcb);
  Block.tailSegment = Block.fcb1Segment = Block.fcb2Segment = OwnSegment();
  for (int i = 1; i < 12; ++i)
    BlankFcb[i] = ' ';
  uint8_t refused;
  asm volatile("pushl %%ebp\n\t"
               "pushw %%ds\n\t"
               "pushw %%es\n\t"
               "movl %%esp, %%cs:SavedEsp\n\t"
               "int $0x21\n\t"
               "setc %%cl\n\t"
               "movw %%cs, %%bx\n\t"
               "movw %%bx, %%ss\n\t"
               "movl %%cs:SavedEsp, %%esp\n\t"
               "popw %%es\n\t"
               "popw %%ds\n\t"
               "popl %%ebp"
               : "=c"(refused)
               : "a"((uint16_t)0x4B00), "d"(Near(ProgramPath)), "b"(Near(&Block))
               : "esi", "edi", "memory", "cc");
  if (refused) return -1;
  return Dos(0x4D00, 0, 0, 0, nullptr) & 0xFF;
}

/* --------------------------------------------------------------- the log */

static const char LogName[] = "C:\\FAULTS.TXT";
static char Line[160];
static uint16_t LineLength;

static void Put(char c) {
  if (LineLength < sizeof Line) Line[LineLength++] = c;
}

static void PutText(const char *text) {
  for (; *text; ++text)
    Put(*text);
}

static void PutHex(uint16_t value) {
  static const char Hex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4)
    Put(Hex[(value >> shift) & 15]);
}

static void PutNumber(uint16_t value) {
  char digits[6];
  int n = 0;
  do {
    digits[n++] = (char)('0' + value % 10);
    value = (uint16_t)(value / 10);
  } while (value != 0);
  while (n > 0)
    Put(digits[--n]);
}

/* Appends Line and a line end to the log. */
static void LogLine() {
  Put('\r');
  Put('\n');
  bool failed = false;
  uint16_t handle = Dos(0x3D01, 0, 0, Near(LogName), &failed);
  if (failed) return;
  Dos(0x4202, handle, 0, 0, nullptr);
  Dos(0x4000, handle, LineLength, Near(Line), nullptr);
  Dos(0x3E00, handle, 0, 0, nullptr);
  LineLength = 0;
}

/* The screen row that holds the report, as the screen shows it. */
static void PutReportRow() {
  uint16_t columns = (uint16_t)(FarPeekByte(0x40, 0x4A) | FarPeekByte(0x40, 0x4B) << 8);
  uint16_t start = (uint16_t)(FarPeekByte(0x40, 0x4E) | FarPeekByte(0x40, 0x4F) << 8);
  uint16_t segment = FarPeekByte(0x40, 0x49) == 7 ? 0xB000 : 0xB800;
  uint16_t rows = (uint16_t)(FarPeekByte(0x40, 0x84) + 1);
  if (columns > 132 || rows < 25 || rows > 60) return;
  static const char Mark[] = " at address ";
  for (uint16_t r = 0; r < rows; ++r) {
    char row[133];
    for (uint16_t c = 0; c < columns; ++c)
      row[c] = (char)FarPeekByte(segment, (uint16_t)(start + 2 * (r * columns + c)));
    row[columns] = 0;
    for (uint16_t c = 0; c + sizeof Mark - 1 <= columns; ++c) {
      uint16_t k = 0;
      while (Mark[k] != 0 && row[c + k] == Mark[k])
        ++k;
      if (Mark[k] != 0) continue;
      uint16_t end = columns;
      while (end > 0 && row[end - 1] == ' ')
        --end;
      for (uint16_t i = 0; i < end; ++i)
        Put(row[i]);
      return;
    }
  }
}

/* ------------------------------------------------------------ the runs */

static int RunArmed() {
  ChildSegment = 0;
  Seen[0] = 0;
  Armed = true;
  int rc = RunProgram();
  Armed = false;
  return rc;
}

/* A blank page and the cursor at its top, so that the report row found
** after a run is that run's. */
static void ClearScreen() {
  uint16_t ax = 0x0600, bx = 0x0700, cx = 0, dx = 0x184F;
  asm volatile("pushl %%ebp\n\t"
               "int $0x10\n\t"
               "movw $0x0200, %%ax\n\t"
               "xorw %%bx, %%bx\n\t"
               "xorw %%dx, %%dx\n\t"
               "int $0x10\n\t"
               "popl %%ebp"
               : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
               :
               : "memory", "cc");
}

static void Prepare() {
  static const char Output[] = "VORLAN.QD1";
  ClearScreen();
  Dos(0x4100, 0, 0, Near(Output), nullptr);
  Dos(0x4200, 0, 0, 0, nullptr); /* standard input back to its start */
}

/* Whether the n-th disk call (1-based) of the good run gets a fault. */
static bool Chosen(uint16_t n, uint16_t calls) {
  const uint16_t near = 6;
  auto copying = [](uint8_t function) { return function == 0x3F || function == 0x40; };
  if (!copying(GoodCalls[n - 1]) || n % 11 == 0) return true;
  for (uint16_t k = n > near ? (uint16_t)(n - near) : 1; k <= n + near && k <= calls; ++k)
    if (!copying(GoodCalls[k - 1])) return true;
  return false;
}

static uint8_t EveryCall() {
  Recording = true;
  DiskCalls = 0;
  FaultAt = 0;
  Prepare();
  int rc = RunArmed();
  Recording = false;
  uint16_t calls = DiskCalls;
  PutText("GOOD ");
  PutNumber(calls);
  Put(' ');
  PutNumber((uint16_t)rc);
  Put(' ');
  PutHex(ChildSegment);
  LogLine();
  if (rc != 0 || calls > MAX_CALLS) return 1;
  for (uint16_t n = 1; n <= calls; ++n) {
    if (!Chosen(n, calls)) continue;
    DiskCalls = 0;
    FaultAt = n;
    FiredAt = 0;
    Prepare();
    rc = RunArmed();
    PutText("AT ");
    PutNumber(n);
    Put(' ');
    PutHex(GoodCalls[n - 1]);
    Put(' ');
    PutNumber((uint16_t)rc);
    Put(' ');
    PutHex(ChildSegment);
    Put(' ');
    Put(FiredAt == GoodCalls[n - 1] ? '1' : '0');
    Put(' ');
    PutNumber(FiredNumber);
    Put('|');
    PutReportRow();
    LogLine();
  }
  return 0;
}

static uint8_t Once() {
  int rc = RunArmed();
  PutText("CHILD ");
  PutHex(ChildSegment);
  LogLine();
  PutText("RC ");
  PutNumber((uint16_t)(rc & 0xFFFF));
  LogLine();
  PutText("INT24");
  for (uint16_t word : Seen) {
    Put(' ');
    PutHex(word);
  }
  LogLine();
  return rc < 0 ? 1 : (uint8_t)rc;
}

/* The tail: options, the program's path, and the rest for the program. */
static bool ReadTail() {
  uint8_t length = FarPeekByte(OwnSegment(), 0x80);
  uint16_t i = 0x81, end = (uint16_t)(0x81 + length);
  auto skipBlanks = [&] {
    while (i < end && FarPeekByte(OwnSegment(), i) == ' ')
      ++i;
  };
  skipBlanks();
  while (i + 1 < end && FarPeekByte(OwnSegment(), i) == '/') {
    uint8_t option = FarPeekByte(OwnSegment(), (uint16_t)(i + 1)) | 0x20;
    if (option == 'e')
      EveryMode = true;
    else if (option == 'w')
      WideTail = true;
    else
      break;
    i = (uint16_t)(i + 2);
    skipBlanks();
  }
  uint16_t n = 0;
  while (i < end && FarPeekByte(OwnSegment(), i) != ' ' && n + 1u < sizeof ProgramPath)
    ProgramPath[n++] = (char)FarPeekByte(OwnSegment(), i++);
  ProgramPath[n] = 0;
  uint16_t t = 0;
  while (i < end && t < 126)
    Tail[1 + t++] = FarPeekByte(OwnSegment(), i++);
  Tail[0] = (uint8_t)t;
  Tail[1 + t] = '\r';
  if (WideTail) { /* right-aligned in the 127 bytes, and no carriage return */
    enum { WHOLE = sizeof Tail - 1 };
    for (uint16_t k = 0; k < t; ++k)
      Tail[WHOLE - k] = Tail[t - k];
    for (uint16_t k = 1; k <= WHOLE - t; ++k)
      Tail[k] = ' ';
    Tail[0] = WHOLE;
  }
  return n > 0;
}

void DosMain() {
  if (!ReadTail()) {
    Say("FAULTS [/E] [/W] program [tail]\r\n");
    Exit(1);
  }
  /* Keep this segment only, so that the program has memory to run in. */
  asm volatile("int $0x21" : : "a"((uint16_t)0x4A00), "b"((uint16_t)0x1000) : "memory", "cc");
  bool failed = false;
  uint16_t log = Dos(0x3C00, 0, 0, Near(LogName), &failed);
  if (failed)
    Say("FAULTS: cannot create C:\\FAULTS.TXT\r\n");
  else
    Dos(0x3E00, log, 0, 0, nullptr);

  uint16_t segment, offset;
  asm volatile("pushw %%es\n\t"
               "int $0x21\n\t"
               "movw %%es, %w0\n\t"
               "popw %%es"
               : "=r"(segment), "=b"(offset)
               : "a"((uint16_t)0x3521)
               : "memory");
  OldInt21 = ((uint32_t)segment << 16) | offset;
  Dos(0x2521, 0, 0, Near((const void *)HookInt21), nullptr);
  uint8_t rc = EveryMode ? EveryCall() : Once();
  asm volatile("pushw %%ds\n\t"
               "movw %w1, %%ds\n\t"
               "int $0x21\n\t"
               "popw %%ds"
               :
               : "a"((uint16_t)0x2521), "r"(segment), "d"(offset)
               : "memory");
  Exit(rc);
}

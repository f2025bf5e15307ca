/*
** The one seam between JOINPAK and the machine it runs on.
**
** Every DOS, BIOS, text-memory, port and interrupt-vector service that the
** system needs is one plain function here, named after the interrupt it
** stands for: Dos* for INT 21h, Video* for INT 10h, Keyboard* for INT 16h,
** Far* and Port* for memory outside the data segment and for I/O ports.  Exactly
** one implementation is linked: host/ (Linux), sim/ (the test machine) or
** dos/ (real mode).  Nothing here decides policy; the core does.
**
** Return channel (as in the DOS kernel itself): a DosResult of 0 or more is
** the answer (a handle, a byte count); a negative one is minus the DOS error
** number that DOS would have put in AX with the carry set.
**
** Critical errors: a call that meets a failing device does not return an
** error for it.  It enters the handler that vector 24h points at, passing
** what DOS passes (an InterruptFrame).  When vector 24h is not the
** system's handler, the call fails with DE_FAIL_ON_CRITICAL, as DOS does
** when told to fail; the system's handler answers only "ignore", after
** which the call goes on as if the transfer had worked, or "fail" while the
** program is ending.
**
** A call that can raise may not return.  The system's handler normally
** leaves the failing call for good, by a jump back into the service that
** made it, and a processor fault's handler ends the run by a jump as well.
** Nothing runs on the way out, so an implementation holds nothing across
** a raise (an open host descriptor, a count to undo) that only its own
** return would give back: it gives it back before it raises.
**
** The names have C linkage, so that a test build can put its own function
** in front of one by the linker's --wrap.
*/
#ifndef JOINPAK_PLATFORM_H
#define JOINPAK_PLATFORM_H

#include "compiler.h"

#include <cstddef>
#include <cstdint>

extern "C" {

/* DOS's upper case of a byte in a name or a command tail: a to z become A
** to Z, every other byte stays as it is (code page letters too). */
inline uint8_t UpperAscii(uint8_t c) {
  return c >= 'a' && c <= 'z' ? (uint8_t)(c - ('a' - 'A')) : c;
}

/* ------------------------------------------------ the one call upwards */

/* The program's entry, which the platform calls once it has set up the
** process as DOS would have.  It is the only call from a platform into the
** system; everything else goes from the system down to the calls below.
** It never returns: the program ends with DosTerminate. */
NO_RETURN void StartProgram();

typedef int32_t DosResult;
typedef uint32_t FarVector; /* segment in the high word, offset in the low one */

/* The return codes the program hands to DOS: 0 after a normal end, 255
** after an error report (or any other end that must not pass for a join). */
enum { RETURN_NORMAL = 0, RETURN_AFTER_REPORT = 255 };

/* Drive numbers as the DOS calls that take one count them: 0 the current
** drive, 1 A, 2 B and so on.  Function 36h gives FFFFh for a drive that
** does not exist. */
enum { DRIVE_CURRENT = 0, DRIVE_A = 1 };
enum { FREE_SPACE_NO_DRIVE = 0xFFFF };

/* DOS error numbers (INT 21h AX with carry set). */
enum {
  DE_INVALID_FUNCTION = 1,
  DE_FILE_NOT_FOUND = 2,
  DE_PATH_NOT_FOUND = 3,
  DE_TOO_MANY_OPEN_FILES = 4,
  DE_ACCESS_DENIED = 5,
  DE_INVALID_HANDLE = 6,
  DE_ARENA_TRASHED = 7,
  DE_NOT_ENOUGH_MEMORY = 8,
  DE_INVALID_BLOCK = 9,
  DE_INVALID_DRIVE = 15,
  DE_NO_MORE_FILES = 18,
  DE_SHARING_VIOLATION = 0x20,
  DE_LOCK_VIOLATION = 0x21,
  DE_CANNOT_MAKE_ENTRY = 0x52, /* extended error: the directory is full */
  DE_FAIL_ON_CRITICAL = 0x53
};

/* Critical-error numbers: the low byte of DI when INT 24h is entered. */
enum {
  CE_WRITE_PROTECT = 0,
  CE_UNKNOWN_UNIT = 1,
  CE_NOT_READY = 2,
  CE_UNKNOWN_COMMAND = 3,
  CE_DATA_ERROR = 4,
  CE_BAD_REQUEST = 5,
  CE_SEEK_ERROR = 6,
  CE_UNKNOWN_MEDIA = 7,
  CE_SECTOR_NOT_FOUND = 8,
  CE_OUT_OF_PAPER = 9,
  CE_WRITE_FAULT = 10,
  CE_READ_FAULT = 11,
  CE_GENERAL_FAILURE = 12
};

/* Bits of AH when INT 24h is entered, and the answers a handler gives in AL. */
enum {
  CF_WRITE = 0x01,         /* the failing operation was a write */
  CF_FAIL_ALLOWED = 0x08,  /* DOS 3.1 and later */
  CF_RETRY_ALLOWED = 0x10, /* */
  CF_IGNORE_ALLOWED = 0x20,
  CF_NOT_DISK = 0x80 /* clear: a disk error; set: look at the device attribute */
};
enum { CA_IGNORE = 0, CA_RETRY = 1, CA_ABORT = 2, CA_FAIL = 3 };
/* Bit 7 of the attribute word in the device header DOS passes with INT 24h:
** an error that DOS does not mark as a disk error counts as one with it. */
enum { DEVICE_ATTRIBUTE_COUNTS_AS_DISK = 0x0080 };

/* Device information bits (INT 21h 4400h, DX), and the words DOS gives for
** its own devices. */
enum {
  DI_CONSOLE_INPUT = 0x01,
  DI_CONSOLE_OUTPUT = 0x02,
  DI_NUL = 0x04,
  DI_CHARACTER_DEVICE = 0x80,
  DI_CONSOLE_WORD = 0x80D3, /* CON: character device, console in and out, special */
  DI_NUL_WORD = 0x8084,     /* NUL */
  DI_DEVICE_WORD = 0x8080   /* any other character device */
};

/* Access modes of an open (INT 21h 3Dh, AL). */
enum { OPEN_READ = 0, OPEN_WRITE = 1, OPEN_READ_WRITE = 2 };

/* Directory entry attributes, as in a FAT directory and a find-first mask. */
enum {
  FA_READ_ONLY = 0x01,
  FA_HIDDEN = 0x02,
  FA_SYSTEM = 0x04,
  FA_VOLUME = 0x08,
  FA_DIRECTORY = 0x10,
  FA_ARCHIVE = 0x20
};

/* Layout of the disk transfer area that find-first fills. */
enum { DTA_SIZE = 43, DTA_ATTRIBUTE = 21, DTA_FILE_SIZE = 26, DTA_NAME = 30 };

/* INT 21h function numbers (AH): what the DOS platform asks for, and what a
** stand-in counts its calls by. */
enum {
  FN_DIRECT_OUTPUT = 0x06,
  FN_FLUSH_AND_INPUT = 0x0C,
  FN_RESET_DISKS = 0x0D,
  FN_CURRENT_DRIVE = 0x19,
  FN_SET_TRANSFER_AREA = 0x1A,
  FN_SET_VECTOR = 0x25,
  FN_VERSION = 0x30,
  FN_BREAK_CHECK = 0x33,
  FN_GET_VECTOR = 0x35,
  FN_FREE_SPACE = 0x36,
  FN_CREATE = 0x3C,
  FN_OPEN = 0x3D,
  FN_CLOSE = 0x3E,
  FN_READ = 0x3F,
  FN_WRITE = 0x40,
  FN_SEEK = 0x42,
  FN_DEVICE_INFO = 0x44,
  FN_CURRENT_DIRECTORY = 0x47,
  FN_RESIZE_BLOCK = 0x4A,
  FN_TERMINATE = 0x4C,
  FN_FIND_FIRST = 0x4E,
  FN_EXTENDED_ERROR = 0x59
};
/* The input function 0Ch runs after emptying the buffer (AL). */
enum { FN_NO_INPUT = 0x00, FN_INPUT_WITHOUT_ECHO = 0x07 };

/* Interrupt vectors. */
enum {
  INT_DIVIDE_FAULT = 0x00,
  INT_OVERFLOW_TRAP = 0x04,
  INT_VIDEO = 0x10,
  INT_KEYBOARD = 0x16,
  INT_DOS = 0x21,
  INT_CTRL_C_EXIT = 0x23,
  INT_CRITICAL_ERROR = 0x24
};

/* The program segment prefix: the word of the top of memory, and the
** command tail (its length, then up to COMMAND_TAIL_MAX bytes and a CR). */
enum {
  PSP_MEMORY_TOP = 0x02,
  PSP_TAIL_LENGTH = 0x80,
  PSP_COMMAND_TAIL = 0x81,
  COMMAND_TAIL_MAX = 126
};

/* Segments of the PC that the system reads or writes. */
enum {
  SEG_BIOS_DATA = 0x0040,
  SEG_MONO_TEXT = 0xB000,
  SEG_COLOUR_TEXT = 0xB800,
  SEG_ROM_BIOS = 0xF000
};

/* Offsets in the BIOS data area (SEG_BIOS_DATA). */
enum {
  BDA_EQUIPMENT = 0x10, /* word; bits 4-5 the initial video mode */
  BDA_KEYBOARD_HEAD = 0x1A,
  BDA_MODE = 0x49,
  BDA_COLUMNS = 0x4A,    /* word */
  BDA_PAGE_SIZE = 0x4C,  /* word, bytes */
  BDA_PAGE_START = 0x4E, /* word */
  BDA_CURSORS = 0x50,    /* a word per page: row high, column low */
  BDA_SHAPE_END = 0x60,
  BDA_SHAPE_START = 0x61,
  BDA_ACTIVE_PAGE = 0x62,
  BDA_CRTC_PORT = 0x63, /* word */
  BDA_ROWS_LESS_ONE = 0x84,
  BDA_CHAR_HEIGHT = 0x85,
  BDA_KEYBOARD_FLAGS_3 = 0x96
};
enum {
  EQUIPMENT_VIDEO_MASK = 0x30, /* of BDA_EQUIPMENT */
  EQUIPMENT_VIDEO_MONO = 0x30,
  KEYBOARD_ENHANCED_PRESENT = 0x10 /* of BDA_KEYBOARD_FLAGS_3 */
};

/* The machine model byte at SEG_ROM_BIOS:ROM_MODEL_BYTE, and its values. */
enum { ROM_MODEL_BYTE = 0xFFFE };
enum { MODEL_PC = 0xFF, MODEL_PCJR = 0xFD, MODEL_PC_AT = 0xFC };

/* I/O ports. */
enum {
  PORT_PIC_MASK = 0x21,    /* the first interrupt controller's mask register */
  PORT_CGA_STATUS = 0x3DA, /* the colour adapter's status register */
  PORT_MONO_CRTC = 0x3B4,  /* CRT controllers' index registers */
  PORT_COLOUR_CRTC = 0x3D4
};
enum {
  PIC_MASK_CASCADE = 0x04,   /* IRQ 2, where a PC/AT's second controller comes in */
  CGA_STATUS_RETRACE = 0x01, /* horizontal or vertical retrace: memory may be written */
  CGA_STATUS_VERTICAL = 0x08 /* vertical retrace */
};

/* ---------------------------------------------------------------- INT 21h */

void DosDirectOutput(uint8_t character);                          /* 06h */
uint8_t DosFlushAndInput(uint8_t function);                       /* 0Ch: AL = 07h or 00h */
void DosResetDisks();                                             /* 0Dh */
uint8_t DosCurrentDrive();                                        /* 19h: 0 is A */
void DosSetTransferArea(void *area);                              /* 1Ah */
void DosSetVector(uint8_t number, FarVector vector);              /* 25h */
uint16_t DosVersion();                                            /* 30h: AL major, AH minor */
uint8_t DosGetBreakCheck();                                       /* 3300h */
void DosSetBreakCheck(uint8_t on);                                /* 3301h */
FarVector DosGetVector(uint8_t number);                           /* 35h */
uint16_t DosFreeSpace(uint8_t drive);                             /* 36h: DRIVE_A is A; AX */
DosResult DosCreate(const char *path, uint16_t attribute);        /* 3Ch */
DosResult DosOpen(const char *path, uint8_t access);              /* 3Dh: OPEN_* */
DosResult DosClose(uint16_t handle);                              /* 3Eh */
DosResult DosRead(uint16_t handle, void *buffer, uint16_t count); /* 3Fh */
DosResult DosWrite(uint16_t handle, const void *buffer, uint16_t count); /* 40h */
DosResult DosSeek(uint16_t handle, uint32_t offset);                     /* 4200h: from the start */
DosResult DosDeviceInfo(uint16_t handle);                                /* 4400h: DX */
DosResult DosCurrentDirectory(uint8_t drive, char *buffer64);            /* 47h: 1 is A */
DosResult DosResizeBlock(uint16_t segment, uint16_t paragraphs, uint16_t *largest); /* 4Ah */
NO_RETURN void DosTerminate(uint8_t returnCode);                                    /* 4Ch */
DosResult DosFindFirst(const char *pattern, uint16_t attributes); /* 4Eh, into the current area */
uint16_t DosExtendedError();                                      /* 59h: AX */

/* The terminate call at offset 0 of the program segment prefix (INT 20h),
** the only way out under DOS 1.x, which keeps no return code. */
NO_RETURN void DosTerminateOldStyle();

/* ------------------------------------------------ interrupts and vectors */

/* What a handler entered through a vector is told.  For INT 24h: ax (AH the
** CF_* flags, AL the drive), di (low byte the CE_* number) and the attribute
** word of the device header DOS passes.  For INT 00h and 04h: the place the
** processor gives with the fault. */
struct InterruptFrame {
  uint8_t number;
  uint16_t ax;
  uint16_t di;
  uint16_t deviceAttribute;
  uint16_t faultSegment;
  uint16_t faultOffset;
};

/* A handler's result is the answer in AL (INT 24h only). */
typedef uint8_t (*InterruptHandler)(InterruptFrame *frame);

/* The vector that, once set with DosSetVector, makes interrupt `number`
** enter `handler`.  Available for 00h, 04h, 23h and 24h. */
FarVector HandlerVector(uint8_t number, InterruptHandler handler);

void InterruptsOff();
void InterruptsOn();

/* ------------------------------------------------------ memory and ports */

uint16_t ProgramSegment(); /* segment of the program segment prefix */
uint8_t FarPeekByte(uint16_t segment, uint16_t offset);
uint16_t FarPeekWord(uint16_t segment, uint16_t offset);
void FarPokeByte(uint16_t segment, uint16_t offset, uint8_t value);
void FarPokeWord(uint16_t segment, uint16_t offset, uint16_t value);
/* Stores `count` words from `offset` on: each of `characters` with
** `attribute` as its high byte, the cells of a run of text. */
void FarPokeCells(uint16_t segment, uint16_t offset, const char *characters, uint16_t count,
                  uint8_t attribute);
uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

/* Bytes the stack can still grow by before it meets the program's data. */
uint16_t StackSpace();

/* Where a return address lies, as DOS would show it: segment and offset.
** Systems without segments give a fixed segment and an offset that is the
** same for the same call site on every run. */
void DescribeCodeAddress(const void *address, uint16_t *segment, uint16_t *offset);

/* ---------------------------------------------------------------- INT 10h */

void VideoSetMode(uint8_t mode);                                        /* 00h */
void VideoSetCursorShape(uint8_t startLine, uint8_t endLine);           /* 01h */
void VideoSetCursorPosition(uint8_t page, uint8_t row, uint8_t column); /* 02h, 0-based */
void VideoGetCursor(uint8_t page, uint8_t *row, uint8_t *column, uint8_t *startLine,
                    uint8_t *endLine); /* 03h */
void VideoSelectPage(uint8_t page);    /* 05h */
void VideoScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                   uint8_t right); /* 06h, 0 lines blanks */
void VideoWriteCharacters(uint8_t page, uint8_t character, uint8_t attribute,
                          uint16_t count);                          /* 09h */
void VideoGetState(uint8_t *mode, uint8_t *columns, uint8_t *page); /* 0Fh */
void VideoSetPalette(const uint8_t *registers17);                   /* 1002h: 16 + border */
uint8_t VideoFontRows();                                            /* 1130h: DL, 0 if no answer */
bool VideoEgaInfo(uint8_t *monochrome, uint8_t *switches);          /* 12h/10h */
bool VideoDisplayCode(uint8_t *displayCode);                        /* 1Bh: active display */

/* ---------------------------------------------------------------- INT 16h */

/* 01h/11h: whether a key waits, and which (left in the queue). */
bool KeyboardPeek(bool enhanced, uint16_t *key);
/* 00h/10h: the next key, scan code in the high byte; waits for one. */
uint16_t KeyboardRead(bool enhanced);

} /* extern "C" */

#endif

/*
** The PC's text memory drawn on the user's terminal, and the terminal's
** keys fed to the BIOS keyboard queue.
**
** The terminal is a second copy of the screen: a shadow of what it shows is
** kept, and only cells that differ are sent, each run with one cursor move,
** colours only when they change, everything in one write.  No alternate
** screen is used, and nothing is cleared at the end: the finished screen
** stays in the terminal as DOS leaves it.  Autowrap is off while the
** program runs, so that writing the last cell never scrolls.
**
** The terminal is taken over only when the program first draws; until then
** what DOS writes goes to the terminal as it is, where its cursor stands.
*/
#include "host.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

static bool DrawsScreen; /* standard output is a terminal */
static bool GivesKeys;   /* standard input is a terminal */
static struct termios SavedSettings;
static bool SettingsSaved;
static volatile sig_atomic_t RawMode;
static volatile sig_atomic_t Drawing;    /* the terminal shows our screen */
static volatile sig_atomic_t WasDrawing; /* it did, until the terminal was given back */
static volatile sig_atomic_t Resized;    /* what the terminal shows is not to be trusted */

enum { MAX_ROWS = 50, MAX_COLUMNS = 80, PRESENT_INTERVAL_NS = 15 * 1000 * 1000 };

static uint8_t Shadow[MAX_ROWS * MAX_COLUMNS * 2];
static bool ShadowValid;
static int ShadowRows, ShadowColumns;
static int SentRow = -1, SentColumn = -1; /* where the terminal's cursor is; -1: unknown */
static int SentAttribute = -1;
static int CursorShown = -1;
static struct timespec LastPresent;

static char Out[32768];
static size_t OutLength;
static uint8_t StdoutBuffer[4096];
static size_t StdoutLength;

static uint8_t Input[256];
static size_t InputLength;

static void TerminalPresent(bool force);

bool TerminalGivesKeys() {
  return GivesKeys;
}

static void WriteAll(int fd, const void *data, size_t length) {
  const char *p = static_cast<const char *>(data);
  while (length > 0) {
    ssize_t n = write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return; /* a terminal that went away takes nothing more */
    p += n;
    length -= (size_t)n;
  }
}

static void FlushOut() {
  WriteAll(1, Out, OutLength);
  OutLength = 0;
}

static void Emit(const char *bytes, size_t length) {
  if (OutLength + length > sizeof Out) FlushOut();
  memcpy(Out + OutLength, bytes, length);
  OutLength += length;
}

static void EmitText(const char *text) {
  Emit(text, strlen(text));
}

/* ------------------------------------------------------------- start */

/* Keys one by one as they are typed, without echo, signals or flow control;
** output exactly as written.  The terminal's own settings are kept to be
** given back. */
static void EnterRawMode() {
  struct termios raw = SavedSettings;
  raw.c_iflag &=
      ~(tcflag_t)(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~(tcflag_t)OPOST;
  raw.c_lflag &= ~(tcflag_t)(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSANOW, &raw) == 0) RawMode = 1;
}

bool TerminalStart(ModelMachine *machine, char *message, size_t size) {
  DrawsScreen = isatty(1);
  GivesKeys = isatty(0);
  if (DrawsScreen) {
    struct winsize ws = {};
    int rows = 25, columns = 80;
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
      rows = ws.ws_row;
      columns = ws.ws_col;
    }
    ModelDisplay &d = machine->display;
    if (columns >= 80 && rows >= 25) {
      d.mode = 3;
      d.rows = rows >= 50 ? 50 : rows >= 43 ? 43 : 25;
    } else if (columns >= 40 && rows >= 25) {
      d.mode = 1;
      d.rows = 25;
    } else {
      snprintf(message, size,
               "joinpak: the terminal has %d columns and %d rows; the screen needs at least 40 "
               "columns and 25 rows (80 x 25 is best)",
               columns, rows);
      return false;
    }
  }
  if (GivesKeys && tcgetattr(0, &SavedSettings) == 0) {
    SettingsSaved = true;
    EnterRawMode();
  }
  return true;
}

void TerminalRestore() {
  if (RawMode) {
    tcsetattr(0, TCSANOW, &SavedSettings);
    RawMode = 0;
  }
  if (Drawing) {
    static const char Reset[] = "\033[0m\033[?7h\033[?25h";
    WriteAll(1, Reset, sizeof Reset - 1);
    Drawing = 0;
    WasDrawing = 1;
  }
  DiskSetTitleRestore();
}

void TerminalResume() {
  if (SettingsSaved && !RawMode) EnterRawMode();
  DiskSetTitleShow();
  /* Whatever the terminal shows now, the screen is drawn again, at once. */
  ShadowValid = false;
  if (WasDrawing) {
    Drawing = 1;
    WasDrawing = 0;
  }
  TerminalPresent(true);
}

/* ------------------------------------------------------------- drawing */

static void MoveTo(int row, int column) {
  if (row == SentRow && column == SentColumn) return;
  char sequence[16];
  int n;
  if (row == SentRow)
    n = snprintf(sequence, sizeof sequence, "\033[%dG", column + 1);
  else
    n = snprintf(sequence, sizeof sequence, "\033[%d;%dH", row + 1, column + 1);
  Emit(sequence, (size_t)n);
  SentRow = row;
  SentColumn = column;
}

/* PC colours in ANSI order: black, blue, green, cyan, red, magenta, brown, grey. */
static const int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

static void SetAttribute(int attribute) {
  if (attribute == SentAttribute) return;
  SentAttribute = attribute;
  if (attribute == 0x07) { /* light grey on black: the terminal's own colours */
    EmitText("\033[0m");
    return;
  }
  char sequence[32];
  int foreground = attribute & 0x0F, background = (attribute >> 4) & 0x07;
  int n = snprintf(sequence, sizeof sequence, "\033[0;%d;%d%sm",
                   (foreground & 8 ? 90 : 30) + AnsiColour[foreground & 7],
                   40 + AnsiColour[background], attribute & 0x80 ? ";5" : "");
  Emit(sequence, (size_t)n);
}

static void ShowCursor(bool shown) {
  if (CursorShown == (shown ? 1 : 0)) return;
  CursorShown = shown ? 1 : 0;
  EmitText(shown ? "\033[?25h" : "\033[?25l");
}

static void TakeTerminal(int rows, int columns) {
  EmitText("\033[?7l\033[0m\033[H\033[2J");
  for (int i = 0; i < rows * columns; ++i) {
    Shadow[2 * i] = ' ';
    Shadow[2 * i + 1] = 0x07;
  }
  ShadowRows = rows;
  ShadowColumns = columns;
  ShadowValid = true;
  SentRow = SentColumn = 0;
  SentAttribute = 0x07;
  CursorShown = -1;
  Drawing = 1;
}

/* A few unchanged cells before the next changed one on the same row are
** cheaper to send again than to step over with a cursor move. */
static void WriteThroughGap(const uint8_t *page, int row, int column) {
  enum { LONGEST_GAP = 4 };
  if (row != SentRow || SentColumn < 0 || column <= SentColumn || column - SentColumn > LONGEST_GAP)
    return;
  int start = SentColumn;
  for (int c = start; c < column; ++c) {
    int i = 2 * (row * ShadowColumns + c);
    if (page[i + 1] != SentAttribute || page[i] < 0x20 || page[i] >= 0x7F) return;
  }
  for (int c = start; c < column; ++c) {
    char byte = (char)page[2 * (row * ShadowColumns + c)];
    Emit(&byte, 1);
  }
  SentColumn = column;
}

/* Draws what changed; `force` ignores the rate limit. */
static void TerminalPresent(bool force) {
  if (!DrawsScreen || !Drawing) {
    FlushOut();
    return;
  }
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long elapsed =
      (now.tv_sec - LastPresent.tv_sec) * 1000000000L + (now.tv_nsec - LastPresent.tv_nsec);
  if (!force && elapsed < PRESENT_INTERVAL_NS) return;
  LastPresent = now;
  if (Resized) {
    Resized = 0;
    ShadowValid = false;
  }

  int rows = ModelRows(), columns = ModelColumns();
  if (rows > (int)MAX_ROWS) rows = MAX_ROWS;
  if (columns > (int)MAX_COLUMNS) columns = MAX_COLUMNS;
  if (!ShadowValid || rows != ShadowRows || columns != ShadowColumns) TakeTerminal(rows, columns);

  const uint8_t *page = ModelPageMemory();
  bool hidden = false;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      int i = 2 * (r * columns + c);
      if (page[i] == Shadow[i] && page[i + 1] == Shadow[i + 1]) continue;
      if (!hidden) { /* no cursor flying over the screen while it is drawn */
        ShowCursor(false);
        hidden = true;
      }
      WriteThroughGap(page, r, c);
      MoveTo(r, c);
      SetAttribute(page[i + 1]);
      char glyph[4];
      size_t length = Cp437ToUtf8(page[i], glyph);
      Emit(glyph, length);
      Shadow[i] = page[i];
      Shadow[i + 1] = page[i + 1];
      /* At the last column the terminal's cursor stays put. */
      SentColumn = c + 1 < columns ? c + 1 : -1;
    }
  }
  uint8_t row = 0, column = 0;
  bool visible = false;
  ModelCursor(&row, &column, &visible);
  if (visible) {
    MoveTo(row < rows ? row : rows - 1, column < columns ? column : columns - 1);
    ShowCursor(true);
  } else {
    ShowCursor(false);
  }
  FlushOut();
}

void TerminalResized() {
  Resized = 1;
}

void ModelVideoChanged(bool content) {
  if (!DrawsScreen) return;
  if (!Drawing) {
    if (!content) return; /* the terminal keeps what it shows until we draw */
    FlushOut();
    Drawing = 1;
    ShadowValid = false; /* the drawing below takes the terminal */
  }
  TerminalPresent(false);
}

/* -------------------------------------------------------- DOS output */

/* A byte DOS writes to the console (06h, or handle 1 on the terminal). */
static void TerminalConsoleByte(uint8_t byte) {
  if (Drawing) {
    ModelTeletype(byte);
    if (byte == 7) EmitText("\a");
    return;
  }
  if (byte == 7 || byte == 8 || byte == 10 || byte == 13) {
    char c = (char)byte;
    Emit(&c, 1);
    return;
  }
  char glyph[4];
  size_t length = Cp437ToUtf8(byte, glyph);
  Emit(glyph, length);
}

static void StdoutFlush() {
  WriteAll(1, StdoutBuffer, StdoutLength);
  StdoutLength = 0;
}

/* Output to a standard output that is not the terminal, buffered. */
static void StdoutByte(uint8_t byte) {
  if (StdoutLength == sizeof StdoutBuffer) StdoutFlush();
  StdoutBuffer[StdoutLength++] = byte;
}

void SendPendingOutput() {
  TerminalPresent(true);
  StdoutFlush();
}

void DosDirectOutput(uint8_t character) {
  if (DrawsScreen)
    TerminalConsoleByte(character);
  else
    StdoutByte(character);
}

/* --------------------------------------------------------------- keys */

static void ReadInput(int timeoutMs) {
  struct pollfd p = {0, POLLIN, 0};
  int ready = poll(&p, 1, timeoutMs);
  if (ready <= 0) return;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    if (!(p.revents & POLLIN)) HostExit(255); /* the terminal is gone */
  }
  ssize_t n = read(0, Input + InputLength, sizeof Input - InputLength);
  if (n > 0) InputLength += (size_t)n;
  if (n == 0) HostExit(255);
}

/* Moves decoded keys into the BIOS queue; returns how many. */
static int DecodeInput(bool final) {
  int pushed = 0;
  size_t used = 0;
  while (used < InputLength && ModelKeysWaiting() < 15) {
    uint16_t key = 0;
    size_t taken = DecodeKey(Input + used, InputLength - used, final, &key);
    if (taken == 0) break;
    used += taken;
    if (IsDiskSwapKey(key)) {
      SwapDisks(); /* the host's key, never the program's */
      continue;
    }
    if (key != 0xFFFF && ModelKeyPush(key)) ++pushed;
  }
  memmove(Input, Input + used, InputLength - used);
  InputLength -= used;
  return pushed;
}

void ModelKeyboardIdle(bool mustWait) {
  SendPendingOutput();
  if (!GivesKeys) {
    if (mustWait) poll(nullptr, 0, 100); /* no keyboard: nothing will come */
    return;
  }
  for (;;) {
    /* A short sleep in the kernel keeps a waiting prompt idle, and a key
    ** still ends it at once. */
    ReadInput(mustWait ? -1 : 20);
    int pushed = DecodeInput(false);
    if (pushed == 0 && InputLength > 0) {
      ReadInput(30); /* the rest of an escape sequence, or a lone Escape */
      pushed = DecodeInput(false);
      if (pushed == 0) pushed = DecodeInput(true);
    }
    if (pushed > 0 || !mustWait) return;
  }
}

void TerminalFlushInput() {
  ModelKeyFlush();
  InputLength = 0;
  if (GivesKeys) tcflush(0, TCIFLUSH);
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

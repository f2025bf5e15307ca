/*
** The user's terminal: taken at start and given back on every way out, and
** the PC's text memory drawn on it.  What DOS writes to the console and the
** keys are host_console.cpp's.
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
**
** A terminal with fewer rows than the text mode shows the mode's bottom
** rows, where the print position, the prompts and the report are, and one
** with fewer columns its left part, where the text is; a resize moves that
** view and draws it again.  Only a terminal too narrow for the text gets
** the 40-column mode.  A terminal that takes no escape
** sequences (TERM dumb or unset) is not drawn on: it gets the screen's
** texts as a redirected standard output would.
**
** Nothing on the way out waits for the terminal: its output goes through a
** description of its own that never blocks, and a terminal that takes
** nothing more (stopped, or nobody reading it) is passed over when a signal
** ends the program.
*/
#include "host.h"

#include "platform/host/cp437.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

bool DrawsScreen;           /* standard output is a terminal that takes escape sequences */
bool GivesKeys;             /* standard input is a terminal */
static int TerminalOut = 1; /* the terminal's output, not blocking when it could be opened so */
static struct termios SavedSettings;
static bool SettingsSaved;
static volatile sig_atomic_t RawMode;
static volatile sig_atomic_t Drawing;    /* the terminal shows our screen */
static volatile sig_atomic_t WasDrawing; /* it did, until the terminal was given back */
static volatile sig_atomic_t Resized;    /* what the terminal shows is not to be trusted */

enum {
  MAX_ROWS = 50,
  MAX_COLUMNS = 80,
  PRESENT_INTERVAL_NS = 15 * 1000 * 1000,
  /* The rows from the counters down to the mode's last row, which keep
  ** everything but the title in view, also after the final line end
  ** scrolls the screen up by one. */
  MIN_ROWS = 16,
  MIN_COLUMNS = 40,
  /* The 80-column screen's text ends in column 51 (the counters) and the
  ** cursor may stand one further: a terminal this wide shows the text of
  ** its left part whole.  Only the report can be longer. */
  MIN_WIDE_COLUMNS = 52,
  /* How long a way out by a signal waits for a terminal that takes nothing. */
  LEAVING_PATIENCE_MS = 100
};

static int TerminalRows = 25, TerminalColumns = 80;
static int ViewTop, ViewColumns; /* the first mode row the terminal shows; how many columns */

static uint8_t Shadow[MAX_ROWS * MAX_COLUMNS * 2];
static bool ShadowValid;
static int ShadowRows, ShadowColumns;
static int SentRow = -1, SentColumn = -1; /* where the terminal's cursor is; -1: unknown */
static int SentAttribute = -1;
static int CursorShown = -1;
static struct timespec LastPresent;

static char Out[32768];
static size_t OutLength;

/* The title that says which disk is in which drive: the title the terminal
** had is pushed on its title stack when ours is first shown and popped on
** every way out (xterm's CSI 22/23 t).  Made ready outside signal handlers. */
enum { TITLE_MAX = 512 };
static bool TitleWanted; /* standard output is a terminal that shows titles */
static char Title[TITLE_MAX];
static size_t TitleLength;
static volatile sig_atomic_t TitlePushed;
static bool ProgramActed = true; /* the screen changed since the keys were last found empty */

bool TerminalWrite(const char *data, size_t length, int patienceMs) {
  volatile size_t sent = 0;
  return WriteAll(TerminalOut, data, &sent, length, patienceMs);
}

void SendPendingOutput() {
  TerminalPresent(true);
  StdoutFlush();
}

/* ---------------------------------------------------------------- title */

/* A terminal that knows window titles: one the screen is drawn on, but not
** the Linux console, which has none. */
static bool TerminalHasTitle() {
  const char *term = getenv("TERM");
  return DrawsScreen && !(term && strcmp(term, "linux") == 0);
}

static void ShowTitle() {
  if (TitleLength == 0 || TitlePushed || !TitleWanted) return;
  static const char Push[] = "\033[22;0t";
  TerminalWrite(Push, sizeof Push - 1, -1);
  TitlePushed = 1;
  TerminalWrite(Title, TitleLength, -1);
}

static void RestoreTitle(int patienceMs) {
  if (!TitlePushed) return;
  TitlePushed = 0;
  static const char Pop[] = "\033[23;0t";
  TerminalWrite(Pop, sizeof Pop - 1, patienceMs);
}

void TerminalShowDiskSets() {
  static const char Start[] = "\033]2;";
  memcpy(Title, Start, sizeof Start - 1);
  size_t n = sizeof Start - 1;
  n += DiskSetTitle(Title + n, sizeof Title - n - 1);
  Title[n++] = '\a';
  bool shown = TitlePushed;
  TitleLength = n > sizeof Start ? n : 0;
  if (shown && TitleLength) TerminalWrite(Title, TitleLength, -1);
  ShowTitle();
}

static void FlushOut() {
  TerminalWrite(Out, OutLength, -1);
  OutLength = 0;
}

void TerminalEmit(const char *bytes, size_t length) {
  if (OutLength + length > sizeof Out) FlushOut();
  memcpy(Out + OutLength, bytes, length);
  OutLength += length;
}

static void EmitText(const char *text) {
  TerminalEmit(text, strlen(text));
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
  /* Marked first: a signal between the two finds the settings to give back. */
  RawMode = 1;
  if (tcsetattr(0, TCSANOW, &raw) != 0) RawMode = 0;
}

/* Whether the terminal is known to take escape sequences: not a dumb one,
** and not one of which nothing is known. */
static bool TakesEscapeSequences() {
  const char *name = getenv("TERM");
  return name && *name && strcmp(name, "dumb") != 0;
}

static void ReadTerminalSize() {
  struct winsize ws = {};
  if (ioctl(TerminalOut, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    TerminalRows = ws.ws_row;
    TerminalColumns = ws.ws_col;
  }
}

/* A description of the terminal of its own, so that its writes can be
** non-blocking without changing the one the shell shares. */
static void OpenTerminalOutput() {
  int fd = open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0 && isatty(fd))
    TerminalOut = fd;
  else if (fd >= 0)
    close(fd);
}

/* JOINPAK_COLUMNS=40 or 80 chooses the text mode's width; unset or empty,
** the terminal's width does.  0 for any other value. */
static int ChosenColumns(int columns) {
  const char *chosen = getenv("JOINPAK_COLUMNS");
  if (!chosen || !*chosen) return columns >= MIN_WIDE_COLUMNS ? 80 : 40;
  if (strcmp(chosen, "40") == 0) return 40;
  if (strcmp(chosen, "80") == 0) return 80;
  return 0;
}

bool TerminalStart(ModelMachine *machine, char *message, size_t size) {
  DrawsScreen = isatty(1) && TakesEscapeSequences();
  GivesKeys = isatty(0);
  TitleWanted = TerminalHasTitle();
  if (DrawsScreen) {
    OpenTerminalOutput();
    ReadTerminalSize();
    int rows = TerminalRows, columns = TerminalColumns;
    ModelDisplay &d = machine->display;
    if (columns < MIN_COLUMNS || rows < MIN_ROWS) {
      snprintf(message, size,
               "joinpak: the terminal has %d columns and %d rows; the screen needs at least %d "
               "columns and %d rows (80 x 25 shows all of it)",
               columns, rows, (int)MIN_COLUMNS, (int)MIN_ROWS);
      return false;
    }
    int width = ChosenColumns(columns);
    if (width == 0) {
      snprintf(message, size, "joinpak: JOINPAK_COLUMNS is '%.40s'; it may be 40 or 80",
               getenv("JOINPAK_COLUMNS"));
      return false;
    }
    d.mode = width == 80 ? 3 : 1;
    d.rows = width == 40 ? 25 : rows >= 50 ? 50 : rows >= 43 ? 43 : 25;
  }
  if (GivesKeys && tcgetattr(0, &SavedSettings) == 0) {
    SettingsSaved = true;
    EnterRawMode();
  }
  return true;
}

static const char ResetSequence[] = "\033[0m\033[?7h\033[?25h";

void TerminalRestore() {
  if (RawMode) {
    tcsetattr(0, TCSANOW, &SavedSettings);
    RawMode = 0;
  }
  if (Drawing) {
    TerminalWrite(ResetSequence, sizeof ResetSequence - 1, -1);
    Drawing = 0;
    WasDrawing = 1;
  }
  RestoreTitle(-1);
}

void TerminalLeaveBySignal() {
  if (RawMode) {
    tcsetattr(0, TCSANOW, &SavedSettings);
    RawMode = 0;
  }
  if (Drawing) {
    Drawing = 0;
    WasDrawing = 1;
    /* A terminal that takes nothing more has its waiting output dropped, so
    ** that the cursor and the colours still come back, and the way out does
    ** not wait for it. */
    if (!TerminalWrite(ResetSequence, sizeof ResetSequence - 1, LEAVING_PATIENCE_MS)) {
      tcflush(TerminalOut, TCOFLUSH);
      TerminalWrite(ResetSequence, sizeof ResetSequence - 1, 0);
    }
  }
  RestoreTitle(LEAVING_PATIENCE_MS);
}

void TerminalStartLine(bool belowTheScreen) {
  if (!WasDrawing) return;
  if (belowTheScreen && ShadowValid && ShadowRows > ViewTop) {
    /* The screen's last row, and a new line after it when it holds text. */
    int last = ShadowRows - 1;
    char sequence[16];
    int n = snprintf(sequence, sizeof sequence, "\033[%d;1H", last - ViewTop + 1);
    TerminalWrite(sequence, (size_t)n, -1);
    SentRow = last;
    SentColumn = 0;
    for (int c = 0; c < ShadowColumns; ++c)
      if (Shadow[2 * (last * ShadowColumns + c)] != ' ') SentColumn = -1;
  }
  if (SentColumn == 0) return;
  TerminalWrite("\r\n", 2, -1);
  SentColumn = 0;
}

void TerminalResume() {
  if (SettingsSaved && !RawMode) EnterRawMode();
  ShowTitle();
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
    n = snprintf(sequence, sizeof sequence, "\033[%d;%dH", row - ViewTop + 1, column + 1);
  TerminalEmit(sequence, (size_t)n);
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
  TerminalEmit(sequence, (size_t)n);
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
  SentRow = ViewTop; /* the terminal's home is the view's first row */
  SentColumn = 0;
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
    TerminalEmit(&byte, 1);
  }
  SentColumn = column;
}

/* Draws what changed; `force` ignores the rate limit. */
void TerminalPresent(bool force) {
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
    ReadTerminalSize();
    ShadowValid = false;
  }

  int rows = ModelRows(), columns = ModelColumns();
  if (rows > (int)MAX_ROWS) rows = MAX_ROWS;
  if (columns > (int)MAX_COLUMNS) columns = MAX_COLUMNS;
  /* The mode's bottom rows on a terminal with fewer, its left columns on a
  ** narrower one. */
  ViewTop = rows > TerminalRows ? rows - TerminalRows : 0;
  ViewColumns = columns < TerminalColumns ? columns : TerminalColumns;
  if (!ShadowValid || rows != ShadowRows || columns != ShadowColumns) TakeTerminal(rows, columns);

  const uint8_t *page = ModelPageMemory();
  bool hidden = false;
  for (int r = ViewTop; r < rows; ++r) {
    for (int c = 0; c < ViewColumns; ++c) {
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
      TerminalEmit(glyph, length);
      Shadow[i] = page[i];
      Shadow[i + 1] = page[i + 1];
      /* At the terminal's last column its cursor stays put. */
      SentColumn = c + 1 < TerminalColumns ? c + 1 : -1;
    }
  }
  uint8_t row = 0, column = 0;
  bool visible = false;
  ModelCursor(&row, &column, &visible);
  if (visible && row >= ViewTop && row < rows && column < ViewColumns) {
    MoveTo(row, column);
    ShowCursor(true);
  } else {
    ShowCursor(false); /* also a cursor outside the view */
  }
  FlushOut();
}

void TerminalResized() {
  Resized = 1;
}

void TerminalVideoChanged(bool content) {
  ProgramActed = true;
  if (!DrawsScreen) return;
  if (!Drawing) {
    if (!content) return; /* the terminal keeps what it shows until we draw */
    FlushOut();
    Drawing = 1;
    ShadowValid = false; /* the drawing below takes the terminal */
  }
  TerminalPresent(false);
}

bool TerminalIsDrawn() {
  return Drawing;
}

bool TerminalResizePending() {
  return Resized;
}

bool ScreenChangedSinceAsked() {
  bool changed = ProgramActed;
  ProgramActed = false;
  return changed;
}

/*
** The page's screen and title, and standard output in the stream mode: the
** PC's text memory is the screen, which the page reads (WebScreen) whenever
** the program gives the thread back; in the stream mode what DOS writes is
** standard output, buffered.  It stands below the console and the way out,
** which both send what waits here.
*/
#include "platform/host/cp437.h"
#include "platform/host/host.h"
#include "platform/web/web.h"

#include <cstdlib>
#include <cstring>
#include <emscripten.h>
#include <unistd.h>

bool DrawsScreen; /* the page's screen; false in the stream mode */

static uint8_t OutputBuffer[4096];
static size_t OutputLength;
static WebScreenState Screen;

bool TerminalIsDrawn() {
  return DrawsScreen;
}

const WebScreenState *WebScreen() {
  uint8_t row = 0, column = 0;
  bool visible = false;
  ModelCursor(&row, &column, &visible);
  Screen.cells = ModelPageMemory();
  Screen.rows = ModelRows();
  Screen.columns = ModelColumns();
  Screen.cursorRow = row;
  Screen.cursorColumn = column;
  Screen.cursorVisible = visible;
  return &Screen;
}

/* The glyph the screen shows for a byte of its text memory. */
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t WebGlyph(uint32_t byte) {
  return Cp437ToUnicode((uint8_t)byte);
}

bool TerminalWrite(const char *data, size_t length, int) {
  web_terminal(data, length);
  return true;
}

/* ---------------------------------------------------------------- title */

/* The page's title says which disk is in which drive, as a terminal's does:
** the title it had pushed when ours is first shown, popped at the end. */
static bool TitlePushed;

void TerminalShowDiskSets() {
  const char *term = getenv("TERM");
  if (!DrawsScreen || (term && strcmp(term, "linux") == 0)) return;
  static const char Start[] = "\033]2;";
  char title[512];
  memcpy(title, Start, sizeof Start - 1);
  size_t n = sizeof Start - 1;
  size_t text = DiskSetTitle(title + n, sizeof title - n - 1);
  if (text == 0) return;
  n += text;
  title[n++] = '\a';
  if (!TitlePushed) {
    static const char Push[] = "\033[22;0t";
    TerminalWrite(Push, sizeof Push - 1, -1);
    TitlePushed = true;
  }
  TerminalWrite(title, n, -1);
}

void WebRestoreTitle() {
  if (!TitlePushed) return;
  TitlePushed = false;
  static const char Pop[] = "\033[23;0t";
  TerminalWrite(Pop, sizeof Pop - 1, -1);
}

/* ---------------------------------------------------- standard output */

static void FlushStdout() {
  size_t sent = 0;
  while (sent < OutputLength) {
    ssize_t n = write(1, OutputBuffer + sent, OutputLength - sent);
    if (n <= 0) break;
    sent += (size_t)n;
  }
  OutputLength = 0;
}

void SendPendingOutput() {
  if (DrawsScreen) web_present();
  FlushStdout();
}

void WebStdoutByte(uint8_t character) {
  if (OutputLength == sizeof OutputBuffer) FlushStdout();
  OutputBuffer[OutputLength++] = character;
}

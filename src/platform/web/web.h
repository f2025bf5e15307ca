/*
** The web stand-in for the process, the console and the terminal: the
** same program in WebAssembly, on the host's DOS file services and disk
** sets, with drives that are files in emscripten's in-memory file system.
**
**   web_faults.cpp    the divide fault from the compiler's check, code places
**   web_screen.cpp    the page's screen and title, standard output in the stream mode
**   web_exit.cpp      the one way out of the process
**   web_console.cpp   DOS's console: the bytes written to it, the keys
**   web_process.cpp   DOS's process services that are the page's own
**   web_main.cpp      the process: command tail, the start
**   web_library.js    the page's side of the calls below (emscripten --js-library)
**
** It runs two ways, told apart as the Linux program tells them: when
** standard input and output are terminals (the page's), the screen is
** drawn in the page and the keys come from it; otherwise (the stream mode
** in node) the program's output and keys are byte streams, as on Linux with
** both redirected.
**
** The page runs the program on its own thread: a wait for a key, and a
** pause every few milliseconds of a copy, give the thread back to the page
** (emscripten's Asyncify) until the page has drawn and taken its events.
**
** Each part calls only parts above it in this map, and the host's parts it
** stands on (scripts/include_loops.py holds the floors; scripts/call_loops.py
** reads them off the calls of the web build's objects).
*/
#ifndef JOINPAK_WEB_H
#define JOINPAK_WEB_H

#include <cstddef>
#include <cstdint>

extern "C" {
/* The page's side (web_library.js). */
/* Draw the screen now (the page reads WebScreen()). */
void web_present();
/* Moves up to `size` typed bytes into `buffer`; returns how many. */
size_t web_take_input(uint8_t *buffer, size_t size);
/* Gives the thread back until a byte is typed. */
void web_wait_input();
/* Gives the thread back until the page has run its events. */
void web_yield();
/* Bytes for the terminal that are not the screen: its title. */
void web_terminal(const char *bytes, size_t length);

/* What the page reads to draw: the active page's cells and the cursor. */
struct WebScreenState {
  const uint8_t *cells; /* character, attribute; rows x columns */
  uint32_t rows;
  uint32_t columns;
  uint32_t cursorRow;
  uint32_t cursorColumn;
  uint32_t cursorVisible;
};
const WebScreenState *WebScreen();
}

/* A byte DOS writes to standard output in the stream mode, buffered. */
void WebStdoutByte(uint8_t character);

/* Tells the page's run from the stream mode, before the program starts. */
void WebConsoleStart();
/* The PC model's hooks: the program asks for a key and none waits; the
** display has changed. */
void WebKeyboardIdle(bool mustWait);
void WebVideoChanged(bool content);
/* The page's own title given back, at the end. */
void WebRestoreTitle();

/* The run ends for a fault the program has no handler for: a line on
** standard error, and the return code of a failure. */
[[noreturn]] void WebStopByFault(const char *what);

#endif

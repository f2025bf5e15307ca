/*
** State of the display that the screen's start, end and writes share.
** Internal to the console.
*/
#ifndef JOINPAK_SCREEN_STATE_H
#define JOINPAK_SCREEN_STATE_H

#include "platform/compiler.h"

#include <cstdint>

enum AdapterKind { KIND_MDA, KIND_CGA, KIND_EGA, KIND_VGA };

/* The text modes the console shows (INT 10h function 00h): 40 or 80
** columns, grey or colour (the odd mode), and the monochrome adapter's. */
enum {
  MODE_40_GREY = 0,
  MODE_80_GREY = 2,
  MODE_COLOUR = 1, /* added to a grey mode */
  MODE_LAST_COLOUR_TEXT = 3,
  MODE_MONOCHROME = 7,
  MODE_LAST_ODD_CHECKED = 11 /* a start mode up to here keeps its colour */
};
/* The sizes of text screen the console supports, and a page of each width. */
enum {
  COLUMNS_NARROW = 40,
  COLUMNS_WIDE = 80,
  ROWS_USUAL = 25,
  ROWS_EGA = 43,
  ROWS_VGA = 50,
  PAGE_SIZE_NARROW = 2048,
  PAGE_SIZE_WIDE = 4096
};
/* Display codes of INT 10h function 1A00h that name a monochrome display. */
enum { DCC_MDA = 0x01, DCC_EGA_MONO = 0x05, DCC_VGA_MONO = 0x07, DCC_MCGA_MONO = 0x0B };

enum {
  TEXT_ATTRIBUTE = 0x07,
  SHAPE_HIDDEN = 0x2707,
  SHAPE_SHOWN = 0x0707,
  SHAPE_SHOWN_MONO = 0x0C0C,
  NO_SHAPE_SENT = 0xFFFF /* no scan line goes beyond 1Fh */
};

extern uint8_t DisplayPage;
extern uint16_t TextSegment;
extern uint16_t PageOffset;
extern bool CursorVisible;
extern bool SnowWait; /* a CGA: store cells during horizontal retraces */
/* The display page's cursor word in the BIOS data area. */
extern uint16_t CursorWordOffset;
/* The cursor shape last sent to the BIOS, or NO_SHAPE_SENT. */
extern uint16_t ShapeSent;
extern bool ScreenUsed;

/* The work the first screen operation does before its own. */
void PrepareFirstScreenUse();
/* The tests that every screen operation makes, several per record copied,
** are inline; the work is not. */
inline ALWAYS_INLINE void PrepareScreen() {
  if (!ScreenUsed) PrepareFirstScreenUse();
}
void SendShapeToBios(uint16_t shape);
/* Sends a cursor shape unless it is the last one sent (or when forced). */
inline ALWAYS_INLINE void SendCursorShape(uint16_t shape, bool force) {
  if (force || shape != ShapeSent) SendShapeToBios(shape);
}
uint16_t ShownShape();

#endif

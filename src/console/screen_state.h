/*
** State of the display that the screen's start, end and writes share.
** Internal to the console.
*/
#ifndef JOINPAK_SCREEN_STATE_H
#define JOINPAK_SCREEN_STATE_H

#include "platform/compiler.h"

#include <cstdint>

enum AdapterKind { KIND_MDA, KIND_CGA, KIND_EGA, KIND_VGA };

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

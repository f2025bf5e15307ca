/*
** State of the display that the screen's start, end and writes share.
** Internal to the console.
*/
#ifndef JOINPAK_SCREEN_STATE_H
#define JOINPAK_SCREEN_STATE_H

#include <cstdint>

enum AdapterKind { KIND_MDA, KIND_CGA, KIND_EGA, KIND_VGA };

enum {
  TEXT_ATTRIBUTE = 0x07,
  SHAPE_HIDDEN = 0x2707,
  SHAPE_SHOWN = 0x0707,
  SHAPE_SHOWN_MONO = 0x0C0C
};

extern uint8_t DisplayPage;
extern uint16_t TextSegment;
extern uint16_t PageOffset;
extern bool CursorVisible;
extern bool SnowWait; /* a CGA: store cells during horizontal retraces */
/* The display page's cursor word in the BIOS data area. */
extern uint16_t CursorWordOffset;
/* The last shape sent to the BIOS is the hidden one. */
extern bool HiddenShapeIsSent;

/* The work the first screen operation does before its own. */
void PrepareScreen();
/* Sends a cursor shape unless it is the last one sent (or when forced). */
void SendCursorShape(uint16_t shape, bool force);
uint16_t ShownShape();

#endif

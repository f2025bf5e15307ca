/*
** The PC model's state that only the tests read back: memory, the BIOS
** data area, what the video services and the ports were asked to do.
*/
#ifndef JOINPAK_PC_MODEL_READBACK_H
#define JOINPAK_PC_MODEL_READBACK_H

#include <cstdint>

extern uint8_t ModelColourText[0x8000];
extern uint8_t ModelMonoText[0x8000];
extern uint8_t ModelBiosData[0x100];
extern uint8_t ModelPalette[17];
extern bool ModelPaletteLoaded;
extern uint8_t ModelPicMask;
extern int ModelInterruptsOffDepth;
extern unsigned ModelModeSets;
/* Bytes stored in a CGA's text memory while it was drawing the display (the
** status port last showed no retrace): each makes snow. */
extern unsigned ModelSnow;
/* Bells the teletype rang. */
extern unsigned ModelBeeps;
/* Scroll or clear windows that reached past the screen's last row or
** column.  This model trims them, as many BIOSes do; others do not, so the
** console must never ask for one. */
extern unsigned ModelScrollsBeyondTheScreen;

uint8_t ModelActivePage();
bool ModelIsMonochrome();
/* The size in bytes of a page. */
uint16_t ModelPageBytes();
/* Where the display shows the cursor (0-based): the CRTC's place, which only
** the BIOS's cursor position service on the active page, a page select and
** a mode set move.  Writing the BIOS's cursor word moves nothing. */
void ModelHardwareCursor(uint8_t *row, uint8_t *column);

#endif

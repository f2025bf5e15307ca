/*
** The BIOS video and keyboard services, memory outside the program's
** segment, and the I/O ports.
*/
#include "dos.h"

#include "platform/platform.h"

static void NO_INLINE CallVideo(BiosRegisters *r) {
  Int10(r);
}

static BiosRegisters Video(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  BiosRegisters r = {ax, bx, cx, dx};
  CallVideo(&r);
  return r;
}

static inline uint16_t Pair(uint8_t high, uint8_t low) {
  return (uint16_t)(((uint16_t)high << 8) | low);
}

/* ---------------------------------------------------------------- INT 10h */

void VideoSetMode(uint8_t mode) {
  Video(mode);
}

void VideoSetCursorShape(uint8_t startLine, uint8_t endLine) {
  Video(0x0100, 0, Pair(startLine, endLine));
}

/* Once per record copied (the counter's place), so without CallVideo. */
void VideoSetCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
  Int10Short(0x0200, Pair(page, 0), Pair(row, column));
}

void VideoGetCursor(uint8_t page, uint8_t *row, uint8_t *column, uint8_t *startLine,
                    uint8_t *endLine) {
  BiosRegisters r = Video(0x0300, Pair(page, 0));
  *row = (uint8_t)(r.dx >> 8);
  *column = (uint8_t)r.dx;
  *startLine = (uint8_t)(r.cx >> 8);
  *endLine = (uint8_t)r.cx;
}

void VideoSelectPage(uint8_t page) {
  Video(Pair(0x05, page));
}

void VideoScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                   uint8_t right) {
  Video(Pair(0x06, lines), Pair(attribute, 0), Pair(top, left), Pair(bottom, right));
}

void VideoWriteCharacters(uint8_t page, uint8_t character, uint8_t attribute, uint16_t count) {
  Video(Pair(0x09, character), Pair(page, attribute), count);
}

void VideoGetState(uint8_t *mode, uint8_t *columns, uint8_t *page) {
  BiosRegisters r = Video(0x0F00);
  *mode = (uint8_t)r.ax;
  *columns = (uint8_t)(r.ax >> 8);
  *page = (uint8_t)(r.bx >> 8);
}

/* ES:DX points at the table; ES is DS here. */
void VideoSetPalette(const uint8_t *registers17) {
  Video(0x1002, 0, 0, NearOffset(registers17));
}

/* A BIOS without 1130h leaves DL as it was: 0. */
uint8_t VideoFontRows() {
  return (uint8_t)Video(0x1130, 0, 0, 0).dx;
}

/* An EGA or VGA BIOS changes BL from 10h. */
bool VideoEgaInfo(uint8_t *monochrome, uint8_t *switches) {
  BiosRegisters r = Video(0x1200, 0x0010);
  if ((uint8_t)r.bx == 0x10) return false;
  *monochrome = (uint8_t)(r.bx >> 8);
  *switches = (uint8_t)r.cx;
  return true;
}

/* 1Bh fills 64 bytes of state at ES:DI and answers AL = 1Bh; the active
** display's combination code is at offset 25h. */
bool VideoDisplayCode(uint8_t *displayCode) {
  static uint8_t state[64];
  uint16_t ax = Int10WithDi(0x1B00, 0, NearOffset(state));
  if ((uint8_t)ax != 0x1B) return false;
  *displayCode = state[0x25];
  return true;
}

/* ---------------------------------------------------------------- INT 16h */

bool KeyboardPeek(bool enhanced, uint16_t *key) {
  uint16_t ax = enhanced ? 0x1100 : 0x0100;
  if (Int16Zero(&ax)) return false;
  *key = ax;
  return true;
}

uint16_t KeyboardRead(bool enhanced) {
  uint16_t ax = enhanced ? 0x1000 : 0x0000;
  return Int16(ax);
}

/* ------------------------------------------------------ memory and ports */

uint8_t FarPeekByte(uint16_t segment, uint16_t offset) {
  return PeekByte(segment, offset);
}

uint16_t FarPeekWord(uint16_t segment, uint16_t offset) {
  return PeekWord(segment, offset);
}

void FarPokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  PokeByte(segment, offset, value);
}

void FarPokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  PokeWord(segment, offset, value);
}

/* A run of text: the counter's digits are stored twice per record copied. */
void FarPokeCells(uint16_t segment, uint16_t offset, const char *characters, uint16_t count,
                  uint8_t attribute) {
  if (count == 0) return;
  StoreCells(segment, offset, NearOffset(characters), count, attribute);
}

uint8_t PortIn(uint16_t port) {
  return InByte(port);
}

void PortOut(uint16_t port, uint8_t value) {
  OutByte(port, value);
}

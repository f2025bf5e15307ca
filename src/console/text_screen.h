/*
** The text screen: the display's text page, filled with one attribute, with
** the program's own print position, a hidden cursor and a scroll area of
** every row but the last.  Rows and columns are 1-based.
*/
#ifndef JOINPAK_TEXT_SCREEN_H
#define JOINPAK_TEXT_SCREEN_H

#include "runtime/text.h"

#include <cstdint>

struct ScreenPosition {
  uint8_t row;
  uint8_t column; /* up to ScreenColumns + 1: the row's last column is written */
};

extern uint8_t ScreenRows;
extern uint8_t ScreenColumns;
extern ScreenPosition PrintPosition;

/* A value of PlaceCursor that is left out. */
const int32_t NotGiven = 0x7FFFFFFF;

void StartConsole();
void RestoreConsole();

SERVICE_ENTRY_POINT void ClearScreen();
SERVICE_ENTRY_POINT void PlaceCursor(int32_t row, int32_t column, int32_t visibility);
SERVICE_ENTRY_POINT void WriteText(Text text);
SERVICE_ENTRY_POINT void WriteTextLine(Text text);
SERVICE_ENTRY_POINT void WriteNumber(int32_t value);

/* The text form of a written number: sign or blank, digits, one blank. */
Text NumberText(int32_t value);

/* Moves PrintPosition as a line end would, without scrolling: for text that
** reaches the display through DOS rather than through the console. */
void FollowLineEnd();

#endif

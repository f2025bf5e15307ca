/*
** The fit rule, for the screen and the redirected stream alike: an item that
** does not fit the rest of the row starts a new line first, unless it
** already stands at column 1.  Internal to the console.
*/
#ifndef JOINPAK_FIT_RULE_H
#define JOINPAK_FIT_RULE_H

#include <cstdint>

/* The columns left in a row of `columns` from `column` on.  Unsigned, as
** the lengths it is compared with are: a comparison of a 16-bit unsigned
** value with an int converts differently where int has 16 bits. */
inline uint16_t RoomInRow(uint8_t column, uint8_t columns) {
  return column > columns ? 0 : (uint16_t)(columns - column + 1);
}

inline bool StartsNewLine(uint8_t column, uint16_t length, uint8_t columns) {
  return length > RoomInRow(column, columns) && column != 1;
}

#endif

/*
** The texts of every message the system shows, by MessageId.
*/
#ifndef JOINPAK_MESSAGE_TABLE_H
#define JOINPAK_MESSAGE_TABLE_H

#include "text.h"

/* The table as stored: per entry the id (low byte first), the text, a NUL;
** an id of FFFFh ends it. */
extern const char *const MessageTable;

/* The text of a value: a high byte of 0 means error code 1000h + value; an
** id the table lacks gives the text of 10FFh. */
Text MessageText(uint16_t value);

#endif

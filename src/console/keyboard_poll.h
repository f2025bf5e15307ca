/*
** The keyboard poll: the next waiting key as a short text, never a wait.
*/
#ifndef JOINPAK_KEYBOARD_POLL_H
#define JOINPAK_KEYBOARD_POLL_H

#include "runtime/text.h"

/* Chooses the BIOS keyboard pair once, from the model byte and the BIOS
** keyboard flags. */
void ChooseKeyboardServices(uint8_t modelByte);

/* The empty text, one character, or 0 and a scan code. */
SERVICE_ENTRY_POINT Text PollKey();

#endif

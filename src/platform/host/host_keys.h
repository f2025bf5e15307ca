/*
** Terminal input decoded to PC key words (host_keys.cpp), and the host's
** own keys among them.
*/
#ifndef JOINPAK_HOST_KEYS_H
#define JOINPAK_HOST_KEYS_H

#include <cstddef>
#include <cstdint>

enum { KEY_SHIFT_F4 = 0x5700, KEY_CTRL_F4 = 0x6100, KEY_SHIFT_F9 = 0x5C00, KEY_CTRL_F9 = 0x6600 };
/* What a sequence that names no PC key decodes to. */
static const uint16_t NO_KEY = 0xFFFF;

/* Decodes the next key from `bytes`.  Returns how many bytes it took (0:
** more are needed), and the BIOS key word (scan code high) or NO_KEY for a
** sequence that names no PC key.  With `final`, a lone Escape is a key. */
size_t DecodeKey(const uint8_t *bytes, size_t length, bool final, uint16_t *key);

#endif

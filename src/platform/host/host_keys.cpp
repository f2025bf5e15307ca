/*
** Terminal input decoded to the key words a PC keyboard BIOS gives: the
** character in the low byte, the scan code in the high one, and 0 for the
** character of a function, cursor or editing key or an Alt combination.
**
** Terminals send those keys as escape sequences (xterm, VT220, rxvt and
** Linux console forms are all accepted); text comes as UTF-8 and goes back
** to code page 437.  A function key held with Shift, Ctrl or Alt gives the
** PC's own code of that combination (Ctrl+F4 is 6100h); other keys keep
** their plain codes.
*/
#include "platform/host/host_keys.h"

#include "platform/host/cp437.h"
#include "platform/platform.h"

#include <cstring>

/* US layout scan codes of the printable ASCII characters, from blank on. */
static const uint8_t PrintableScans[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33,
    0x0C, 0x34, 0x35,                                           /*  !"#$%&'()*+,-./ */
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, /* 0-9 */
    0x27, 0x27, 0x33, 0x0D, 0x34, 0x35, 0x03,                   /* :;<=>?@ */
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, /* A-Z */
    0x1A, 0x2B, 0x1B, 0x07, 0x0C, 0x29,                                           /* [\]^_` */
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, /* a-z */
    0x1A, 0x2B, 0x1B, 0x29,                                                       /* {|}~ */
};

static uint16_t ControlKey(uint8_t c) {
  switch (c) {
  case 0: return 0x0300;   /* Ctrl+2 */
  case 8: return 0x0E08;   /* Backspace (Ctrl+H) */
  case 9: return 0x0F09;   /* Tab */
  case 10: return 0x240A;  /* Ctrl+J */
  case 13: return 0x1C0D;  /* Enter */
  case 27: return 0x011B;  /* Escape */
  case 28: return 0x2B1C;  /* Ctrl+\ */
  case 29: return 0x1B1D;  /* Ctrl+] */
  case 30: return 0x071E;  /* Ctrl+6 */
  case 31: return 0x0C1F;  /* Ctrl+- */
  case 127: return 0x0E08; /* the terminal's Backspace */
  default: return (uint16_t)((PrintableScans['a' + c - 1 - 32] << 8) | c); /* Ctrl+letter */
  }
}

static uint16_t ExtendedKey(uint8_t scan) {
  return (uint16_t)(scan << 8);
}

/* The keys of "ESC [ n ~". */
static uint16_t TildeKey(int n) {
  switch (n) {
  case 1:
  case 7: return ExtendedKey(0x47); /* Home */
  case 2: return ExtendedKey(0x52); /* Insert */
  case 3: return ExtendedKey(0x53); /* Delete */
  case 4:
  case 8: return ExtendedKey(0x4F); /* End */
  case 5: return ExtendedKey(0x49); /* Page Up */
  case 6: return ExtendedKey(0x51); /* Page Down */
  case 11:
  case 12:
  case 13:
  case 14:
  case 15: return ExtendedKey((uint8_t)(0x3B + n - 11)); /* F1 to F5 */
  case 17:
  case 18:
  case 19:
  case 20:
  case 21: return ExtendedKey((uint8_t)(0x40 + n - 17)); /* F6 to F10 */
  case 23: return ExtendedKey(0x85);                     /* F11 */
  case 24: return ExtendedKey(0x86);                     /* F12 */
  case 25:
  case 26: return ExtendedKey((uint8_t)(0x56 + n - 25)); /* Shift+F3, F4 (Linux, rxvt) */
  case 28:
  case 29: return ExtendedKey((uint8_t)(0x58 + n - 28)); /* Shift+F5, F6 */
  case 31:
  case 32:
  case 33:
  case 34: return ExtendedKey((uint8_t)(0x5A + n - 31)); /* Shift+F7 to F10 */
  default: return NO_KEY;
  }
}

/* A plain function key held with the modifiers of an xterm parameter (1 +
** Shift 1, Alt 2, Ctrl 4): the PC gives Alt before Ctrl before Shift. */
static uint16_t WithModifiers(uint16_t key, int parameter) {
  if (key == NO_KEY || parameter < 2 || (key & 0xFF) != 0) return key;
  int bits = parameter - 1, scan = key >> 8;
  int shift = 0, control = 0, alt = 0, index = 0;
  if (scan >= 0x3B && scan <= 0x44) {
    index = scan - 0x3B;
    shift = 0x54, control = 0x5E, alt = 0x68;
  } else if (scan == 0x85 || scan == 0x86) {
    index = scan - 0x85;
    shift = 0x87, control = 0x89, alt = 0x8B;
  } else {
    return key;
  }
  if (bits & 2) return ExtendedKey((uint8_t)(alt + index));
  if (bits & 4) return ExtendedKey((uint8_t)(control + index));
  if (bits & 1) return ExtendedKey((uint8_t)(shift + index));
  return key;
}

/* The keys named by a final letter, after "ESC [" or "ESC O". */
static uint16_t LetterKey(uint8_t final) {
  switch (final) {
  case 'A': return ExtendedKey(0x48);
  case 'B': return ExtendedKey(0x50);
  case 'C': return ExtendedKey(0x4D);
  case 'D': return ExtendedKey(0x4B);
  case 'E': return ExtendedKey(0x4C); /* the keypad's 5 */
  case 'F': return ExtendedKey(0x4F);
  case 'H': return ExtendedKey(0x47);
  case 'M': return 0x1C0D; /* the keypad's Enter */
  case 'P':
  case 'Q':
  case 'R':
  case 'S': return ExtendedKey((uint8_t)(0x3B + final - 'P'));
  case 'Z': return ExtendedKey(0x0F); /* Shift+Tab */
  default: return NO_KEY;
  }
}

/* "ESC [ params final" and "ESC [ [ letter" (the Linux console's F1 to F5);
** rxvt ends a key held with Ctrl by '^' and one held with Shift by '$'. */
static size_t DecodeCsi(const uint8_t *b, size_t length, uint16_t *key) {
  if (length >= 3 && b[2] == '[') {
    if (length < 4) return 0;
    *key = (b[3] >= 'A' && b[3] <= 'E') ? ExtendedKey((uint8_t)(0x3B + b[3] - 'A')) : NO_KEY;
    return 4;
  }
  int parameters[2] = {-1, -1}, count = 0, value = -1;
  for (size_t i = 2; i < length; ++i) {
    uint8_t c = b[i];
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 9999) value = 9999;
      continue;
    }
    if (c == ';') {
      if (count < 2) parameters[count] = value;
      ++count;
      value = -1;
      continue;
    }
    if ((c >= 0x40 && c <= 0x7E) || c == '$') {
      if (count < 2) parameters[count] = value;
      bool tilde = c == '~' || c == '^' || c == '$';
      int modifiers = c == '^' ? 5 : c == '$' ? 2 : parameters[1];
      *key = WithModifiers(tilde ? TildeKey(parameters[0]) : LetterKey(c), modifiers);
      return i + 1;
    }
    if (c < 0x20 || c > 0x3F) { /* not a sequence after all */
      *key = NO_KEY;
      return i;
    }
  }
  return 0;
}

static size_t DecodeUtf8(const uint8_t *b, size_t length, bool final, uint16_t *key) {
  size_t need = (b[0] & 0xE0) == 0xC0   ? 2
                : (b[0] & 0xF0) == 0xE0 ? 3
                : (b[0] & 0xF8) == 0xF0 ? 4
                                        : 0;
  if (need == 0) {
    *key = NO_KEY;
    return 1;
  }
  if (length < need) {
    if (!final) return 0;
    *key = NO_KEY;
    return length;
  }
  uint32_t code = b[0] & (0x7F >> need);
  for (size_t i = 1; i < need; ++i) {
    if ((b[i] & 0xC0) != 0x80) {
      *key = NO_KEY;
      return i;
    }
    code = (code << 6) | (b[i] & 0x3F);
  }
  int byte = UnicodeToCp437(code);
  *key = byte < 0 ? NO_KEY : (uint16_t)byte;
  return need;
}

size_t DecodeKey(const uint8_t *bytes, size_t length, bool final, uint16_t *key) {
  if (length == 0) return 0;
  uint8_t c = bytes[0];
  if (c == 27) {
    if (length == 1) {
      if (!final) return 0;
      *key = 0x011B;
      return 1;
    }
    if (bytes[1] == '[') {
      size_t taken = DecodeCsi(bytes, length, key);
      if (taken == 0 && final) {
        *key = NO_KEY;
        return length;
      }
      return taken;
    }
    if (bytes[1] == 'O') {
      /* "ESC O 5 S": a modifier before the letter, as some terminals send it. */
      bool modified = length >= 3 && bytes[2] >= '2' && bytes[2] <= '8';
      if (length < (modified ? 4u : 3u)) {
        if (!final) return 0;
        *key = 0x011B;
        return 1;
      }
      *key = modified ? WithModifiers(LetterKey(bytes[3]), bytes[2] - '0') : LetterKey(bytes[2]);
      return modified ? 4 : 3;
    }
    /* Escape then a key: how terminals send Alt with that key. */
    uint8_t next = UpperAscii(bytes[1]);
    if (next > 32 && next < 127) {
      *key = ExtendedKey(PrintableScans[next - 32]);
      return 2;
    }
    *key = 0x011B;
    return 1;
  }
  if (c < 32 || c == 127) {
    *key = ControlKey(c);
    return 1;
  }
  if (c < 127) {
    *key = (uint16_t)((PrintableScans[c - 32] << 8) | c);
    return 1;
  }
  return DecodeUtf8(bytes, length, final, key);
}

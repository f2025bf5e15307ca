/*
** Texts: counted byte strings in the PC's code page.
**
** A Text is a view (bytes and a length); it may be empty.  A TextStore owns
** room for one text of up to TEXT_CAPACITY bytes, enough for any path this
** system builds (a drive prefix of a whole command tail and a piece's name).
*/
#ifndef JOINPAK_TEXT_H
#define JOINPAK_TEXT_H

#include "platform/compiler.h"

#include <cstddef>
#include <cstdint>

struct Text {
  const char *bytes;
  uint16_t length;
};

enum { TEXT_CAPACITY = 160 };

struct TextStore {
  uint16_t length;
  char bytes[TEXT_CAPACITY];
};

inline Text MakeText(const char *bytes, uint16_t length) {
  Text text;
  text.bytes = bytes;
  text.length = length;
  return text;
}

/* A text of a string literal, without its NUL; the second form
** initialises a table's member. */
#define LITERAL(s) MakeText((s), (uint16_t)(sizeof(s) - 1))
#define LITERAL_ENTRY(s)                                                                           \
  { (s), (uint16_t)(sizeof(s) - 1) }

extern const Text EmptyText;

inline Text TextOf(const TextStore &store) {
  return MakeText(store.bytes, store.length);
}
void SetText(TextStore &store, Text text);
void AppendText(TextStore &store, Text text);
bool TextsEqual(Text a, Text b);
/* Bytes up to the first NUL, at most `limit`. */
Text TextOfCString(const char *bytes, uint16_t limit);

void CopyBytes(void *to, const void *from, size_t count);
void FillBytes(void *to, uint8_t value, size_t count);

#endif

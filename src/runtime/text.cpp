/*
** Texts (see text.h).  The stores are fixed; a text that would not fit is
** cut at the store's end, which no path of this system reaches.
*/
#include "text.h"

const Text EmptyText = {"", 0};

/* The compiler's own block moves: on DOS a "rep movsb" or "rep stosb", where
** a byte loop cost some 16,000 instructions for each record that a short
** piece leaves to be filled with zeros. */
void CopyBytes(void *to, const void *from, size_t count) {
  COPY_MEMORY(to, from, count);
}

void FillBytes(void *to, uint8_t value, size_t count) {
  FILL_MEMORY(to, value, count);
}

void SetText(TextStore &store, Text text) {
  store.length = 0;
  AppendText(store, text);
}

void AppendText(TextStore &store, Text text) {
  uint16_t room = (uint16_t)(TEXT_CAPACITY - store.length);
  uint16_t n = text.length < room ? text.length : room;
  CopyBytes(store.bytes + store.length, text.bytes, n);
  store.length = (uint16_t)(store.length + n);
}

bool TextsEqual(Text a, Text b) {
  if (a.length != b.length) return false;
  for (uint16_t i = 0; i < a.length; ++i)
    if (a.bytes[i] != b.bytes[i]) return false;
  return true;
}

Text TextOfCString(const char *bytes, uint16_t limit) {
  uint16_t n = 0;
  while (n < limit && bytes[n] != 0)
    ++n;
  return MakeText(bytes, n);
}

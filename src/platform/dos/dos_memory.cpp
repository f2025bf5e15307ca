/*
** The memory functions g++ may call for a copy or a fill it does not do
** in line, even in a freestanding build.
*/
#include <cstddef>
#include <cstdint>

/* Keeps the loops below from being turned back into calls of themselves. */
#pragma GCC optimize("no-tree-loop-distribute-patterns")

extern "C" {
void *memcpy(void *to, const void *from, size_t count);
void *memmove(void *to, const void *from, size_t count);
void *memset(void *to, int value, size_t count);
int memcmp(const void *a, const void *b, size_t count);
}

void *memcpy(void *to, const void *from, size_t count) {
  void *start = to;
  asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
  return start;
}

void *memmove(void *to, const void *from, size_t count) {
  uint8_t *t = static_cast<uint8_t *>(to);
  const uint8_t *f = static_cast<const uint8_t *>(from);
  if (t <= f || t >= f + count) return memcpy(to, from, count);
  while (count-- > 0)
    t[count] = f[count];
  return to;
}

void *memset(void *to, int value, size_t count) {
  void *start = to;
  asm volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
  return start;
}

int memcmp(const void *a, const void *b, size_t count) {
  const uint8_t *p = static_cast<const uint8_t *>(a), *q = static_cast<const uint8_t *>(b);
  for (; count > 0; --count, ++p, ++q)
    if (*p != *q) return *p < *q ? -1 : 1;
  return 0;
}

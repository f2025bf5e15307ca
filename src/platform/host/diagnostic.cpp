/*
** The lines on standard error (diagnostic.h): fixed buffers, no heap, and
** write(2) alone at the end, so that a signal's way out may use it too.
*/
#include "platform/host/diagnostic.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

struct Line {
  char text[DIAGNOSTIC_LINE_BYTES];
  unsigned length;
  bool used;
};

Line Cause;
Line Notes[DIAGNOSTIC_NOTE_LINES];
unsigned NoteCount;
Line *Current; /* the line appends go to, or null */

void Start(Line *line) {
  line->length = 0;
  line->used = true;
  Current = line;
}

void WriteAllOf(int fd, const char *data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= (size_t)n;
  }
}

void WriteLine(int fd, const Line &line) {
  char out[DIAGNOSTIC_LINE_BYTES + 16];
  static const char Prefix[] = "joinpak: ";
  size_t n = sizeof Prefix - 1;
  memcpy(out, Prefix, n);
  memcpy(out + n, line.text, line.length);
  n += line.length;
  out[n++] = '\n';
  WriteAllOf(fd, out, n);
}

bool SameAsEarlierNote(unsigned index) {
  for (unsigned i = 0; i < index; ++i)
    if (Notes[i].length == Notes[index].length &&
        memcmp(Notes[i].text, Notes[index].text, Notes[i].length) == 0)
      return true;
  return false;
}

} // namespace

void DiagnosticBegin() {
  Start(&Cause);
}

void DiagnosticAppend(const char *text) {
  if (!Current) return;
  for (; *text && Current->length < sizeof Current->text; ++text) {
    unsigned char c = (unsigned char)*text;
    Current->text[Current->length++] = c < 0x20 || c == 0x7F ? '?' : (char)c;
  }
}

void DiagnosticAppendNumber(uint32_t n) {
  char digits[11];
  int at = (int)sizeof digits - 1;
  digits[at] = 0;
  do {
    digits[--at] = (char)('0' + n % 10);
    n /= 10;
  } while (n);
  DiagnosticAppend(digits + at);
}

void DiagnosticClear() {
  Cause.used = false;
  Current = nullptr;
}

bool DiagnosticPending() {
  return Cause.used;
}

void DiagnosticNoteBegin() {
  if (NoteCount == DIAGNOSTIC_NOTE_LINES) {
    Current = nullptr;
    return;
  }
  Start(&Notes[NoteCount++]);
}

bool DiagnosticWillWrite(bool reported) {
  return (reported && Cause.used) || NoteCount > 0;
}

void DiagnosticWrite(int fd, bool reported) {
  if (reported && Cause.used) WriteLine(fd, Cause);
  for (unsigned i = 0; i < NoteCount; ++i)
    if (!SameAsEarlierNote(i)) WriteLine(fd, Notes[i]);
  Cause.used = false;
  NoteCount = 0;
  Current = nullptr;
}

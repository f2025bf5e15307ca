/*
** Name rules of a DOS directory (see dos_names.h).
*/
#include "dos_names.h"

#include "platform/platform.h"

#include <cstring>

// The size must include the terminator, which the loop copies too: "AB" needs 3 bytes.
bool UpperCasePath(const char *path, char *upper, size_t size) {
  size_t length = strlen(path);
  if (length >= size) return false;
  for (size_t i = 0; i <= length; ++i)
    upper[i] = (char)UpperAscii((uint8_t)path[i]);
  return true;
}

// Components point into `path` and are not NUL-ended, so the path must outlive `parts` and each
// length must be used.
bool ParseDosPath(const char *path, DosPathParts *parts) {
  parts->drive = -1;
  parts->absolute = false;
  parts->count = 0;
  const char *p = path;
  if (p[0] != 0 && p[1] == ':') {
    uint8_t letter = UpperAscii((uint8_t)p[0]);
    parts->drive = letter - 'A';
    p += 2;
  }
  if (*p == '\\' || *p == '/') {
    parts->absolute = true;
    ++p;
  }
  // A bare root or drive such as "A:\" ends here with no components, whereas "A:\B\" gives "B" and
  // an empty one.
  if (*p == 0) return true;
  for (;;) {
    const char *start = p;
    while (*p != 0 && *p != '\\' && *p != '/')
      ++p;
    if (parts->count == DOS_PATH_MAX_COMPONENTS) return false;
    parts->component[parts->count] = start;
    parts->length[parts->count] = (size_t)(p - start);
    ++parts->count;
    if (*p == 0) return true;
    ++p;
  }
}

bool ToDirectoryForm(const char *component, size_t length, char form[11]) {
  memset(form, ' ', 11);
  size_t i = 0, n = 0;
  for (; i < length && component[i] != '.'; ++i) {
    if (component[i] == '*') {
      /* DOS ignores what follows an asterisk up to the dot: *H.DAT is *.DAT. */
      while (n < 8)
        form[n++] = '?';
      while (i + 1 < length && component[i + 1] != '.')
        ++i;
      continue;
    }
    if (n == 8) return false;
    form[n++] = component[i];
  }
  /* No directory entry begins with a blank, so a name part that does (a
  ** part of blanks alone among them) names nothing. */
  if (n == 0 || form[0] == ' ') return false;
  // Without a dot the extension stays blank, so "*" matches only entries that have none.
  if (i == length) return true;
  ++i; /* the dot */
  n = 8;
  for (; i < length; ++i) {
    if (component[i] == '.') return false;
    if (component[i] == '*') {
      while (n < 11)
        form[n++] = '?';
      break;
    }
    if (n == 11) return false;
    form[n++] = component[i];
  }
  return true;
}

// Only the pattern's '?' is a wildcard, and it matches a filling blank too, so "A?" finds both "A"
// and "AB".
bool DirectoryFormMatches(const char pattern[11], const char entry[11]) {
  for (int i = 0; i < 11; ++i)
    if (pattern[i] != '?' && pattern[i] != entry[i]) return false;
  return true;
}

// Only trailing blanks of each part are dropped, and a blank extension takes its dot with it.
void DisplayName(const char form[11], char name[13]) {
  int n = 0, end = 8;
  while (end > 0 && form[end - 1] == ' ')
    --end;
  for (int i = 0; i < end; ++i)
    name[n++] = form[i];
  int extEnd = 11;
  while (extEnd > 8 && form[extEnd - 1] == ' ')
    --extEnd;
  if (extEnd > 8) {
    name[n++] = '.';
    for (int i = 8; i < extEnd; ++i)
      name[n++] = form[i];
  }
  name[n] = 0;
}

bool IsDosNameCharacter(uint8_t c) {
  if (c < 32 || c >= 127) return false;
  // The range test above must come first: strchr would find a zero byte at the string's
  // terminator.
  return strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

// Wildcards are refused before the conversion, so the form never holds a '?' that could act as a
// pattern.
bool HostNameToDirectoryForm(const char *hostName, char form[11]) {
  size_t length = strlen(hostName);
  if (length == 0 || length > 12) return false;
  char upper[13];
  for (size_t i = 0; i < length; ++i) {
    uint8_t c = UpperAscii((uint8_t)hostName[i]);
    if (c != '.' && !IsDosNameCharacter(c)) return false;
    upper[i] = (char)c;
  }
  return ToDirectoryForm(upper, length, form);
}

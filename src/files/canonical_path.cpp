/*
** CanonicalPath: a file name made into the full path handed to DOS.
**
** The result is drive, colon, the directories and the name, upper case,
** each component cut to DOS's 8 and 3 characters the way DOS itself would
** read it, with "." and ".." resolved.  The current directory comes from
** DOS, so ".." may climb into it, but never above the root.
*/
#include "canonical_path.h"

#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/service.h"

static bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

static bool IsRefusedCharacter(uint8_t c) {
  if (c < 32) return true;
  switch (c) {
  case '"':
  case '+':
  case ',':
  case ':':
  case ';':
  case '<':
  case '=':
  case '>':
  case '[':
  case ']':
  case '|': return true;
  default: return false;
  }
}

namespace {
struct PathBuilder {
  char *out;
  uint16_t length;
};
} // namespace

static void Put(PathBuilder &path, char c) {
  if (path.length == FULL_PATH_MAX) RaiseRunTimeError(RTE_BAD_FILE_NAME);
  path.out[path.length++] = c;
}

/* DOS keeps a component's first 8 characters and the 3 after its dot. */
enum { NAME_LENGTH_MAX = 8, EXTENSION_LENGTH_MAX = 3 };

/* The state of the component being copied, counted afresh after each
** separator. */
namespace {
struct Component {
  uint16_t start;
  uint8_t nameLength;
  uint8_t extensionLength;
  uint8_t dots; /* leading dots, while the component holds nothing else */
  bool inExtension;
  bool dotsOnly;
};
} // namespace

static void BeginComponent(Component &component, uint16_t start) {
  component.start = start;
  component.nameLength = component.extensionLength = component.dots = 0;
  component.inExtension = false;
  component.dotsOnly = true;
}

/* Ends the component: "." goes, ".." goes with the component before it.
** Returns whether the component stays (and so the separator after it). */
static bool EndComponent(PathBuilder &path, const Component &component) {
  if (!component.dotsOnly || component.dots == 0) return true;
  if (component.dots == 1) {
    path.length = component.start;
    return false;
  }
  uint16_t separator = (uint16_t)(component.start - 1);
  if (separator <= 2) RaiseRunTimeError(RTE_BAD_FILE_NAME); /* ".." at the root */
  uint16_t k = separator;
  while (k > 2) {
    --k;
    if (IsSeparator(path.out[k])) break;
  }
  path.length = (uint16_t)(k + 1);
  return false;
}

static void CopyCharacter(PathBuilder &path, Component &component, uint8_t c) {
  if (c == '.') {
    if (component.dotsOnly) {
      if (++component.dots == 3) RaiseRunTimeError(RTE_BAD_FILE_NAME);
      Put(path, '.');
      return;
    }
    if (component.inExtension) RaiseRunTimeError(RTE_BAD_FILE_NAME);
    component.inExtension = true;
    Put(path, '.');
    return;
  }
  if (component.dots > 0) RaiseRunTimeError(RTE_BAD_FILE_NAME); /* "." or ".." then more */
  component.dotsOnly = false;
  if (!component.inExtension) {
    if (component.nameLength < NAME_LENGTH_MAX) {
      Put(path, (char)c);
      ++component.nameLength;
      return;
    }
    /* A ninth character without a dot begins the extension. */
    Put(path, '.');
    component.inExtension = true;
  }
  if (component.extensionLength < EXTENSION_LENGTH_MAX) {
    Put(path, (char)c);
    ++component.extensionLength;
  }
}

static void PutCurrentDirectory(PathBuilder &path, uint8_t drive) {
  char directory[64];
  Put(path, '\\');
  if (DosCurrentDirectory(drive, directory) < 0) RaiseRunTimeError(RTE_DEVICE_UNAVAILABLE);
  for (unsigned i = 0; i < sizeof directory && directory[i] != 0; ++i)
    Put(path, directory[i]);
  if (!IsSeparator(path.out[path.length - 1])) Put(path, '\\');
}

SERVICE_ENTRY_POINT bool CanonicalPath(Text name, char *fullPath) {
  ENTER_SERVICE();
  PathBuilder path = {fullPath, 0};
  uint16_t i = 0;
  uint8_t letter;
  if (name.length >= 2 && name.bytes[1] == ':') {
    letter = UpperAscii((uint8_t)name.bytes[0]);
    i = 2;
  } else {
    letter = (uint8_t)('A' + DosCurrentDrive());
  }
  uint8_t drive = (uint8_t)(letter - ('A' - DRIVE_A));
  /* Function 36h is the first access to the disk: no disk, no answer. */
  if (drive == DRIVE_CURRENT || DosFreeSpace(drive) == FREE_SPACE_NO_DRIVE)
    RaiseRunTimeError(RTE_DEVICE_UNAVAILABLE);
  Put(path, (char)letter);
  Put(path, ':');
  if (i == name.length || !IsSeparator(name.bytes[i]))
    PutCurrentDirectory(path, drive);
  else
    Put(path, name.bytes[i++]);

  bool hasWildcard = false;
  Component component;
  BeginComponent(component, path.length);
  for (; i < name.length; ++i) {
    uint8_t c = (uint8_t)name.bytes[i];
    if (IsSeparator((char)c)) {
      if (EndComponent(path, component)) Put(path, (char)c);
      BeginComponent(component, path.length);
      hasWildcard = false;
      continue;
    }
    if (IsRefusedCharacter(c)) RaiseRunTimeError(RTE_BAD_FILE_NAME);
    c = UpperAscii(c);
    if (c == '*' || c == '?') hasWildcard = true;
    CopyCharacter(path, component, c);
  }
  EndComponent(path, component);
  fullPath[path.length] = 0;
  return hasWildcard;
}

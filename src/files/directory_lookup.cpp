/*
** FirstMatchingName: one find-first in the lookup's own transfer area.
**
** A lookup that finds nothing is no failure; only a bad path or a disk that
** cannot be read raises an error.  Wildcards go to DOS as written.
*/
#include "directory_lookup.h"

#include "canonical_path.h"

#include "platform/platform.h"
#include "runtime/service.h"

static uint8_t LookupArea[DTA_SIZE];

SERVICE_ENTRY_POINT Text FirstMatchingName(Text path) {
  ENTER_SERVICE();
  DosSetTransferArea(LookupArea);
  char pattern[FULL_PATH_MAX + 4];
  CanonicalPath(path, pattern);
  uint16_t length = 0;
  while (pattern[length] != 0)
    ++length;
  if (pattern[length - 1] == '\\' || pattern[length - 1] == '/') {
    pattern[length++] = '*';
    pattern[length++] = '.';
    pattern[length++] = '*';
    pattern[length] = 0;
  }
  /* Mask 0: plain, read-only and archive entries; never hidden, system,
  ** volume label or directory. */
  if (DosFindFirst(pattern, 0) < 0) return EmptyText;
  return TextOfCString(reinterpret_cast<const char *>(LookupArea + DTA_NAME), 13);
}

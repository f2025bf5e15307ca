/*
** The full DOS path of a name, as both the open of a record file and the
** directory lookup hand it to DOS.
*/
#ifndef JOINPAK_CANONICAL_PATH_H
#define JOINPAK_CANONICAL_PATH_H

#include "runtime/text.h"

enum { FULL_PATH_MAX = 129 };

/* The full upper-case path of `name` into `fullPath` (room for
** FULL_PATH_MAX + 4 bytes, so that a lookup can add "*.*"); returns
** HasWildcard, which speaks of the last component only. */
SERVICE_ENTRY_POINT bool CanonicalPath(Text name, char *fullPath);

#endif

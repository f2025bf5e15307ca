/*
** DOS's view of names in a directory, shared by the stand-ins for DOS.
**
** A directory entry names a file by 11 bytes: an 8-byte name part and a
** 3-byte extension, each filled up with blanks.  Paths are parsed into
** components, components are turned into that form, and a search pattern
** matches an entry byte for byte, a '?' standing for any byte.
*/
#ifndef JOINPAK_DOS_NAMES_H
#define JOINPAK_DOS_NAMES_H

#include <cstddef>
#include <cstdint>

enum { DOS_PATH_MAX_COMPONENTS = 40 };

struct DosPathParts {
  int drive; /* 0 is A, -1 when the path names none */
  bool absolute;
  unsigned count;
  const char *component[DOS_PATH_MAX_COMPONENTS];
  size_t length[DOS_PATH_MAX_COMPONENTS];
};

/* `path` with its ASCII letters in upper case, as DOS reads a path, into
** `upper` (room for `size` bytes).  False when it does not fit. */
bool UpperCasePath(const char *path, char *upper, size_t size);

/* Splits "X:\A\B.C" (either separator) into drive and components.  False for
** more components than fit.  Empty components are kept. */
bool ParseDosPath(const char *path, DosPathParts *parts);

/* The 11-byte form of one component.  '*' fills the rest of its part with
** '?'.  False when the component cannot be a DOS name: an empty name
** part or one that begins with a blank, more than 8 or 3 characters, a
** second dot. */
bool ToDirectoryForm(const char *component, size_t length, char form[11]);

/* Whether an entry's form matches a pattern's form. */
bool DirectoryFormMatches(const char pattern[11], const char entry[11]);

/* "NAME.EXT" without filling blanks, NUL-ended, at most 12 characters. */
void DisplayName(const char form[11], char name[13]);

/* The upper-case 8.3 form a host file name has, or false when it has none:
** characters outside DOS's set, a name part over 8, an extension over 3. */
bool HostNameToDirectoryForm(const char *hostName, char form[11]);

/* Whether a byte may stand in a DOS file name. */
bool IsDosNameCharacter(uint8_t c);

#endif

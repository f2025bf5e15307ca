/*
** The lines on standard error (diagnostic.h): fixed buffers, no heap, and
** write(2) alone at the end, so that a signal's way out may use it too.
*/
#include "platform/host/diagnostic.h"

#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Failures and warnings are put together in static line buffers and kept until DiagnosticWrite
// sends them out and forgets them. A DOS call first points Call at the names it works on, either
// PathCall for a lookup, open or create, or an entry of Handles; DiagnosticCallFailed then builds
// the cause from those names. Opening copies the names into the handle's entry, seeks and
// transfers keep its position up to date, and closing may turn these into a note. Appends reach
// whichever line Current points to, so a begin must come before its appends.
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
    // Any error but EINTR, or a write of nothing, drops the rest, so a descriptor that takes no
    // bytes cannot hold up the end of the run.
    if (n <= 0) return;
    data += n;
    length -= (size_t)n;
  }
}

void WriteLine(int fd, const Line &line) {
  // The 16 spare bytes hold the 9 of the prefix and the newline: a full line needs 9 + 480 + 1 =
  // 490 of the 496.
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
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, are not taken for negative values
    // below 0x20 and pass unchanged.
    unsigned char c = (unsigned char)*text;
    Current->text[Current->length++] = c < 0x20 || c == 0x7F ? '?' : (char)c;
  }
}

void DiagnosticAppendNumber(uint32_t n) {
  // Ten digits for the largest value, 4294967295, and the ending null; they are filled in from the
  // right, and the do loop gives 0 its one digit.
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
  /* A note made again (a disk's, at each time it is read) keeps no line. */
  if (NoteCount > 0 && SameAsEarlierNote(NoteCount - 1)) --NoteCount;
  // With the table full of notes, Current is null and the new note's appends are dropped, leaving
  // the earlier lines as they are.
  if (NoteCount == DIAGNOSTIC_NOTE_LINES) {
    Current = nullptr;
    return;
  }
  Start(&Notes[NoteCount++]);
}

// One note is enough for a yes, since the first has no earlier one to repeat and is written in any
// case.
bool DiagnosticWillWrite(bool reported) {
  return (reported && Cause.used) || NoteCount > 0;
}

// A cause that is not reported is discarded all the same, and a second call finds nothing left to
// write.
void DiagnosticWrite(int fd, bool reported) {
  if (reported && Cause.used) WriteLine(fd, Cause);
  for (unsigned i = 0; i < NoteCount; ++i)
    if (!SameAsEarlierNote(i)) WriteLine(fd, Notes[i]);
  Cause.used = false;
  NoteCount = 0;
  Current = nullptr;
}

/* ------------------------------------------------ the DOS file calls */

namespace {

enum { NAME_BYTES = 130, HANDLES = 20 };

struct CallNames {
  bool named;
  bool mapped;
  char dosName[NAME_BYTES];
  char hostPath[PATH_MAX];
};

struct HandleNames {
  CallNames names;
  bool forWriting;    /* a regular file opened for writing */
  int64_t sizeBefore; /* its length when opened */
  int64_t position;   /* the file position */
  int64_t writtenEnd; /* where the last byte this run wrote into it ends */
};

CallNames PathCall; /* the names of the lookup, open or create under way */
const CallNames NoNames = {};
const CallNames *Call = &NoNames; /* the names of the call under way */
HandleNames Handles[HANDLES];

// Cuts a name that is too long and ends it with a null in every case; size must be at least 1.
void CopyText(char *to, size_t size, const char *from) {
  size_t n = strlen(from);
  if (n >= size) n = size - 1;
  memcpy(to, from, n);
  to[n] = 0;
}

/* The last component of a DOS name. */
const char *LastComponent(const char *dosName) {
  const char *last = dosName;
  for (const char *c = dosName; *c; ++c)
    if (*c == '\\' || *c == '/' || *c == ':') last = c + 1;
  return last;
}

} // namespace

void DiagnosticCallStart(const char *dosName, const char *hostPath) {
  DiagnosticClear();
  PathCall.named = true;
  PathCall.mapped = hostPath != nullptr;
  CopyText(PathCall.dosName, sizeof PathCall.dosName, dosName);
  if (!hostPath) {
    // Should getcwd fail, the last branch copies the "." itself, so the path is filled in either
    // way.
    PathCall.hostPath[0] = 0;
  } else if (strcmp(hostPath, ".") == 0 && getcwd(PathCall.hostPath, sizeof PathCall.hostPath)) {
    /* the working directory, by its name */
  } else {
    CopyText(PathCall.hostPath, sizeof PathCall.hostPath, hostPath);
  }
  Call = &PathCall;
}

/* Once per read and write: the handle's names are pointed at, not copied. */
void DiagnosticCallOnHandle(int handle, bool keep) {
  if (!keep) DiagnosticClear();
  Call = handle >= 0 && handle < HANDLES ? &Handles[handle].names : &NoNames;
}

// For an unmapped drive the given reason is not used: "B:" gives "B: no such drive
// (JOINPAK_DRIVE_B is not set)", while a mapped name gives "B:X.DAT (/disks/b): " and the reason.
void DiagnosticCallFailed(const char *reason) {
  if (!Call->named || DiagnosticPending()) return;
  DiagnosticBegin();
  DiagnosticAppend(Call->dosName);
  if (Call->mapped) {
    DiagnosticAppend(" (");
    DiagnosticAppend(Call->hostPath);
    DiagnosticAppend(")");
  }
  size_t length = strlen(Call->dosName);
  bool drive = length > 0 && Call->dosName[length - 1] == ':'; /* "B:", not "B::" */
  DiagnosticAppend(drive && !Call->mapped ? " " : ": ");
  if (Call->mapped) {
    DiagnosticAppend(reason);
    return;
  }
  // An array, not a pointer to the literal, because the drive's letter is written over its '?'.
  char variable[] = "no such drive (JOINPAK_DRIVE_? is not set)";
  char letter = Call->dosName[0];
  if (!(letter >= 'A' && letter <= 'Z' && Call->dosName[1] == ':')) {
    DiagnosticAppend("no such drive");
    return;
  }
  *strchr(variable, '?') = letter;
  DiagnosticAppend(variable);
}

const char *DiagnosticErrnoReason(int error) {
  switch (error) {
  case ENOENT: return "no such file";
  case ENOTDIR: return "not a directory";
  case ELOOP: return "a symbolic link, which is not followed inside a drive";
  case EACCES:
  case EPERM: return "permission denied";
  case EROFS: return "read-only file system";
  case EIO: return "input/output error";
  case ENOSPC: return "no space left on the device";
  case EDQUOT: return "disk quota exceeded";
  case EFBIG: return "file too large (a file-size limit)";
  case EMFILE:
  case ENFILE: return "too many open files";
  case ENAMETOOLONG: return "file name too long";
  case ETXTBSY: return "text file busy";
  case EISDIR: return "a directory";
  case EBADF: return "a read-only file";
  case ENOMEDIUM: return "no medium";
  case EMEDIUMTYPE: return "not a disk DOS would take";
  case ENXIO:
  case ENODEV: return "no such device";
  default: return "the host refused it";
  }
}

const char *DiagnosticDosErrorReason(uint16_t error) {
  switch (error) {
  case DE_FILE_NOT_FOUND:
  case DE_NO_MORE_FILES: return "no such file";
  case DE_PATH_NOT_FOUND: return "no such directory";
  case DE_ACCESS_DENIED: return "access denied (read-only, a directory, or not a file)";
  case DE_TOO_MANY_OPEN_FILES: return "too many open files";
  case DE_CANNOT_MAKE_ENTRY: return "no room for another entry";
  case DE_INVALID_DRIVE: return "no such drive";
  default: return "refused";
  }
}

const char *DiagnosticCriticalReason(uint8_t number) {
  switch (number) {
  case CE_WRITE_PROTECT: return "a write-protected disk (an image, or a read-only file system)";
  case CE_NOT_READY: return "no disk in the drive: no such directory or image";
  case CE_UNKNOWN_MEDIA: return "not a disk DOS would take";
  default: return "the disk cannot be read";
  }
}

void DiagnosticHandleOpened(int handle, int fd, bool write) {
  if (handle < 0 || handle >= HANDLES) return;
  HandleNames &h = Handles[handle];
  // Copied, since PathCall is overwritten by the next lookup, open or create while the handle may
  // stay open; so this must run before another call moves Call.
  h.names = *Call;
  h.forWriting = false;
  h.sizeBefore = h.position = h.writtenEnd = 0;
  struct stat status;
  if (write && fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    h.forWriting = true;
    h.sizeBefore = status.st_size;
  }
}

void DiagnosticHandleSeek(int handle, uint32_t offset) {
  if (handle >= 0 && handle < HANDLES) Handles[handle].position = offset;
}

void DiagnosticHandleMoved(int handle, int32_t moved, bool write) {
  // A failed transfer or one at the end of the file moves nothing, so the position and the written
  // end stay.
  if (handle < 0 || handle >= HANDLES || moved <= 0) return;
  HandleNames &h = Handles[handle];
  h.position += moved;
  // Only the furthest end counts: 50 bytes written at 100 make it 150, and 20 more written at 0
  // leave it there.
  if (write && h.position > h.writtenEnd) h.writtenEnd = h.position;
}

void DiagnosticHandleClosing(int handle) {
  if (handle < 0 || handle >= HANDLES || !Handles[handle].forWriting) return;
  HandleNames &h = Handles[handle];
  // Cleared before the note is made, so that closing the same handle again adds no second one.
  h.forWriting = false;
  if (h.writtenEnd == 0 || h.writtenEnd >= h.sizeBefore) return; /* nothing written, or all */
  DiagnosticNoteBegin();
  DiagnosticAppend(LastComponent(h.names.dosName));
  DiagnosticAppend(": the last ");
  // A file of 1000 bytes written up to 600 reports 400; the check above keeps this difference
  // above zero.
  DiagnosticAppendNumber((uint32_t)(h.sizeBefore - h.writtenEnd));
  DiagnosticAppend(" bytes are from before (it is never shortened)");
}

/*
** Lists of disks (see disk_list.h).
*/
#include "platform/disk/disk_list.h"

#include "platform/disk/disk_kind.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

/* Puts `count` bytes at `*n` of `path`, as far as they fit. */
static void Put(char *path, size_t size, size_t *n, const char *bytes, size_t count) {
  for (size_t i = 0; i < count && *n + 1 < size; ++i)
    path[(*n)++] = bytes[i];
}

/* A UTF-8 byte-order mark, which editors on Windows put before the text. */
static const char ByteOrderMark[] = "\xEF\xBB\xBF";

unsigned VisitDiskList(const char *text, size_t length, const char *folder, char *path, size_t size,
                       ListedDiskVisit visit, void *context) {
  unsigned count = 0;
  if (size > 0) path[0] = 0;
  length = strnlen(text, length); /* a NUL ends the text: no path holds one */
  size_t start = 0;
  if (length >= 3 && memcmp(text, ByteOrderMark, 3) == 0) start = 3;
  while (start < length) {
    size_t end = start;
    while (end < length && text[end] != '\n')
      ++end;
    size_t next = end + 1;
    while (end > start && (text[end - 1] == '\r' || text[end - 1] == ' ' || text[end - 1] == '\t'))
      --end;
    size_t first = start;
    while (first < end && (text[first] == ' ' || text[first] == '\t'))
      ++first;
    if (first < end && text[first] != '#') {
      if (size > 0) {
        size_t n = 0;
        size_t folderLength = strlen(folder);
        if (text[first] != '/' && folderLength > 0) {
          Put(path, size, &n, folder, folderLength);
          if (folder[folderLength - 1] != '/') Put(path, size, &n, "/", 1);
        }
        Put(path, size, &n, text + first, end - first);
        path[n] = 0;
      }
      ++count;
      if (visit && !visit(path, context)) return count;
    }
    start = next;
  }
  return count;
}

namespace {
struct Nth {
  unsigned index, seen;
};
} // namespace

/* Stops the visits at the `index`th, whose path is then the one written. */
static bool StopAtNth(const char *, void *context) {
  Nth *nth = static_cast<Nth *>(context);
  return nth->seen++ != nth->index;
}

unsigned ParseDiskList(const char *text, size_t length, const char *folder, unsigned index,
                       char *path, size_t size) {
  unsigned count = VisitDiskList(text, length, folder, path, 0, nullptr, nullptr);
  Nth nth = {index, 0};
  if (index < count)
    VisitDiskList(text, length, folder, path, size, StopAtNth, &nth);
  else if (size > 0)
    path[0] = 0;
  return count;
}

unsigned VisitListedDisks(const char *value, char *path, size_t size, ListedDiskVisit visit,
                          void *context) {
  /* Only a small regular file is opened: a device or FIFO is left alone. */
  static char text[DISK_LIST_MOST_BYTES];
  struct stat status;
  if (stat(value, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
      status.st_size > (off_t)sizeof text)
    return 0;
  int fd = open(value, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 0;
  ssize_t got = -1;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    do
      got = pread(fd, text, sizeof text, 0);
    while (got < 0 && errno == EINTR);
  }
  close(fd);
  if (got <= 0) return 0;
  size_t length = (size_t)got;
  size_t head = length < (size_t)DISK_KIND_HEAD ? length : (size_t)DISK_KIND_HEAD;
  if (KindOfDisk(reinterpret_cast<const uint8_t *>(text), head) != DISK_LIST) return 0;
  /* Each byte of the whole list must be text, not only its start. */
  if (KindOfDisk(reinterpret_cast<const uint8_t *>(text), length) != DISK_LIST) return 0;
  /* The folder with its last slash, or none: the list was opened, so its
  ** name is shorter than PATH_MAX. */
  char folder[PATH_MAX];
  const char *slash = strrchr(value, '/');
  size_t folderLength = slash ? (size_t)(slash - value) + 1 : 0;
  if (folderLength >= sizeof folder) return 0;
  memcpy(folder, value, folderLength);
  folder[folderLength] = 0;
  return VisitDiskList(text, length, folder, path, size, visit, context);
}

unsigned ListedDisks(const char *value, unsigned index, char *path, size_t size) {
  unsigned count = VisitListedDisks(value, path, 0, nullptr, nullptr);
  Nth nth = {index, 0};
  if (index < count)
    VisitListedDisks(value, path, size, StopAtNth, &nth);
  else if (size > 0)
    path[0] = 0;
  return count;
}

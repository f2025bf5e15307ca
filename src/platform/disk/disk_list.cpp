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

unsigned ParseDiskList(const char *text, size_t length, const char *folder, unsigned index,
                       char *path, size_t size) {
  unsigned count = 0;
  if (size > 0) path[0] = 0;
  length = strnlen(text, length); /* a NUL ends the text: no path holds one */
  for (size_t start = 0; start < length;) {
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
      if (count == index && size > 0) {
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
    }
    start = next;
  }
  return count;
}

unsigned ListedDisks(const char *value, unsigned index, char *path, size_t size) {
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
  return ParseDiskList(text, length, folder, index, path, size);
}

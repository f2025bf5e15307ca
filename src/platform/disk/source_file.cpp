/*
** The bottom layer of a disk: a host file, or a block device with a real
** floppy in it, read with pread.  A read that meets the end of the file
** early (a file cut short since it was sized) fails rather than gives less.
*/
#include "platform/disk/sector_source.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

static int ReadFile(const SectorStack &stack, int level, uint64_t offset, void *buffer,
                    size_t length) {
  int fd = stack.layer[level].fd;
  uint8_t *to = static_cast<uint8_t *>(buffer);
  while (length > 0) {
    ssize_t n = pread(fd, to, length, (off_t)offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EINVAL || errno == EISDIR ? EIO : errno;
    if (n == 0) return EIO;
    to += n;
    offset += (uint64_t)n;
    length -= (size_t)n;
  }
  return 0;
}

static void CloseFile(SectorStack *stack, int level) {
  close(stack->layer[level].fd);
  stack->layer[level].fd = -1;
}

static const SectorMethods OwnedFile = {"file", ReadFile, CloseFile};
static const SectorMethods BorrowedFile = {"file", ReadFile, nullptr};

/* What a file or a device holds now: its end, which lseek finds for both
** (fstat gives no size for a device). */
static int StartFile(int fd, const SectorMethods *methods, SectorStack *stack) {
  stack->count = 0;
  off_t end = lseek(fd, 0, SEEK_END);
  if (end < 0) return errno == ESPIPE ? EIO : errno;
  SectorSource source = {methods, (uint64_t)end, fd, 0};
  return PushSectorSource(stack, source);
}

int OpenFileSource(int fd, SectorStack *stack) {
  return StartFile(fd, &OwnedFile, stack);
}

int BorrowFileSource(int fd, SectorStack *stack) {
  return StartFile(fd, &BorrowedFile, stack);
}

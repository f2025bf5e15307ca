// The archive and compressed-file readers (libarchive, through the
// program's own listing and loading) on damaged input: the input is the
// file.  Whatever it holds, a listing ends, no image larger than the buffer
// is taken, and every image taken can be read whole.  The corpus seeds are
// zip, 7z, tar, gzip, xz and bzip2 files of small mtools images, made by
// scripts/fuzz.sh.
#include "platform/disk/archive_image.h"
#include "platform/disk/disk_kind.h"
#include "platform/disk/image_buffer.h"

#include <cerrno>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

static void Check(bool condition) {
  if (!condition) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!IsArchiveKind(KindOfDisk(data, size))) return 0;
  /* A file of its own for each input: listings and images are known by
  ** their file. */
  int fd = memfd_create("archive_fuzz", 0);
  Check(fd >= 0 && pwrite(fd, data, size, 0) == (ssize_t)size);
  unsigned count = 0;
  int listed = ArchiveDiskCount(fd, &count);
  Check(listed == 0 || listed == EIO || listed == EMEDIUMTYPE);
  Check(count <= ARCHIVE_MOST_DISKS);
  for (unsigned disk = 0; disk < count && disk < 3; ++disk) {
    char name[64];
    ArchiveDiskName(fd, disk, name, sizeof name);
    int result = ArchiveLoadDisk(fd, disk);
    Check(result == 0 || result == EIO || result == EMEDIUMTYPE);
    if (result != 0) continue;
    uint32_t length = ImageBufferLength();
    Check(length <= IMAGE_BUFFER_BYTES);
    static uint8_t sector[512];
    for (uint32_t at = 0; at + sizeof sector <= length; at += 4096)
      Check(ImageBufferRead(at, sector, sizeof sector) == 0);
  }
  close(fd);
  return 0;
}

// libdsk's readers of ImageDisk, TeleDisk and CopyQM files on damaged
// input, run in this process as the program's child runs them: the input
// is the file, its first bytes choose the reader as the program chooses.
// A crash or a hang here is what the child exists for; this target is how
// the readers were judged, and the seeds in its corpus are made by
// dsktrans from mtools images (scripts/fuzz.sh).
#include "platform/host/floppy_archive.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

static bool Take(uint32_t index, uint32_t bytes, const uint8_t *data, void *context) {
  uint32_t *sum = static_cast<uint32_t *>(context);
  if (data)
    for (uint32_t i = 0; i < bytes; ++i)
      *sum += data[i];
  return index < 65536;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *driver = FloppyArchiveDriver(data, size);
  if (!driver) return 0;
  static int fd = -1;
  static char path[64];
  if (fd < 0) {
    fd = memfd_create("floppy_archive_fuzz", 0);
    if (fd < 0) abort();
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  }
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != (ssize_t)size) abort();
  uint32_t sum = 0;
  FloppyArchiveDecode(path, driver, Take, &sum);
  return 0;
}

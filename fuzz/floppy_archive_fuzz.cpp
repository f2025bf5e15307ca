// ImageDisk, TeleDisk and CopyQM files on damaged input, as the program
// reads them: the input is the file, its first bytes choose libdsk's
// reader, and the reader runs in the child that the program forks for it.
// Whatever the file, the program's side must come back, with the image or
// an error, and never die or wait for ever: libdsk's own crashes stay in
// the child.
//
// Built with -DJOINPAK_FUZZ_IN_PROCESS, the target calls libdsk in its own
// process instead, to judge the readers themselves (scripts/fuzz.sh
// libdsk, with a libdsk built with the fuzzer's instrumentation).  The
// corpus seeds are made by dsktrans from mtools images.
#include "platform/disk/floppy_archive.h"
#include "platform/disk/image_buffer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

static void Check(bool condition) {
  if (!condition) abort();
}

#ifdef JOINPAK_FUZZ_IN_PROCESS
static bool Take(uint32_t index, uint32_t bytes, const uint8_t *data, void *context) {
  uint32_t *sum = static_cast<uint32_t *>(context);
  if (data)
    for (uint32_t i = 0; i < bytes; ++i)
      *sum += data[i];
  return index < 65536;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *driver = FloppyArchiveDriver(data, size);
  if (!driver) return 0;
  /* A file of its own for each input: the image buffer knows an image by
  ** its file. */
  int fd = memfd_create("floppy_archive_fuzz", 0);
  Check(fd >= 0 && pwrite(fd, data, size, 0) == (ssize_t)size);
#ifdef JOINPAK_FUZZ_IN_PROCESS
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  uint32_t sum = 0;
  FloppyArchiveDecode(path, driver, Take, &sum);
#else
  int result = FloppyArchiveLoad(fd);
  Check(result == 0 || result == EIO || result == EMEDIUMTYPE);
  if (result == 0) {
    uint32_t length = ImageBufferLength();
    Check(length <= IMAGE_BUFFER_BYTES);
    static uint8_t sector[512];
    for (uint32_t at = 0; at + sizeof sector <= length; at += sizeof sector)
      ImageBufferRead(at, sector, sizeof sector);
  }
#endif
  close(fd);
  return 0;
}

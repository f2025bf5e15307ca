/*
** A disk that has to be decoded before its sectors can be read: a gzip, xz
** or bzip2 file of one image, an image in a zip, 7z or tar archive
** (archive_image.h), or a floppy in an archive floppy format
** (floppy_archive.h).  The layer stands on the file's own layer; its
** sectors are read from the image buffer, which is filled afresh from the
** file whenever it holds another image (another drive's, or the file has
** changed since).
**
** The layer keeps nothing of its own: which decoder and which image of the
** file are in its `start`, so that copies of the stack in handles need no
** storage behind them.
*/
#include "platform/disk/sector_source.h"

#include "platform/disk/archive_image.h"
#include "platform/disk/floppy_archive.h"
#include "platform/disk/image_buffer.h"

#include <cerrno>

enum : uint64_t { BY_LIBARCHIVE = 1, BY_LIBDSK = 2 };

static uint64_t Decoder(const SectorSource &source) {
  return source.start >> 32;
}

static unsigned Disk(const SectorSource &source) {
  return (unsigned)(source.start & 0xFFFFFFFFu);
}

static int Load(int fd, uint64_t decoder, unsigned disk) {
  return decoder == BY_LIBDSK ? FloppyArchiveLoad(fd) : ArchiveLoadDisk(fd, disk);
}

static int ReadDecoded(const SectorStack &stack, int level, uint64_t offset, void *buffer,
                       size_t length) {
  const SectorSource &self = stack.layer[level];
  int error = Load(stack.layer[level - 1].fd, Decoder(self), Disk(self));
  if (error) return EIO;                            /* it was read once: now it is damaged */
  if (ImageBufferLength() != self.size) return EIO; /* another image in its place */
  return ImageBufferRead(offset, buffer, (uint32_t)length);
}

static const SectorMethods Decoded = {"decoded", ReadDecoded, nullptr};

bool IsDecodedKind(DiskKind kind) {
  return IsArchiveKind(kind) || IsFloppyArchiveKind(kind);
}

int PushDecodedSource(SectorStack *stack, DiskKind kind, unsigned image) {
  if (stack->count != 1 || stack->layer[0].fd < 0) return EMEDIUMTYPE;
  uint64_t decoder = IsFloppyArchiveKind(kind) ? BY_LIBDSK : BY_LIBARCHIVE;
  int error = Load(stack->layer[0].fd, decoder, image);
  if (error) return error;
  SectorSource source = {&Decoded, ImageBufferLength(), -1, decoder << 32 | image};
  return PushSectorSource(stack, source);
}

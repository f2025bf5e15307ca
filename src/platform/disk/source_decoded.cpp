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

/* The kinds that are decoded first: what is refused when the library that
** reads them is built in, and which package brings it when it is not. */
static const char ArchiveRefused[] = " whose image or files are larger than a DOS disk (32 MB)";
static const char FloppyRefused[] = " of a floppy whose boot sector DOS would not take";
#ifdef JOINPAK_DISK_IN_PAGE /* the page reads zip, gzip and tar itself, before the program */
static const char NoLibarchive[] = ", which this page does not read (it reads zip, gzip and tar; "
                                   "the Linux program also reads 7z, xz and bzip2)";
static const char NoLibdsk[] =
    ", which this page does not read (the Linux program reads it, with libdsk)";
#else
static const char NoLibarchive[] =
    ", which this build does not read (built without libarchive: Debian package libarchive13)";
static const char NoLibdsk[] =
    ", which this build does not read (built without libdsk: Debian package libdsk4)";
#endif
/* Built with the library, but it is not there to be loaded. */
static const char LibarchiveMissing[] =
    ", which cannot be read here (libarchive is not installed: Debian package libarchive13)";
static const char LibdskMissing[] =
    ", which cannot be read here (libdsk is not installed: Debian package libdsk4)";

const char *DiskKindRefusal(DiskKind kind) {
  if (IsArchiveKind(kind))
    return !ArchiveBuiltIn()    ? NoLibarchive
           : ArchiveInstalled() ? ArchiveRefused
                                : LibarchiveMissing;
  if (IsFloppyArchiveKind(kind))
    return !FloppyArchiveBuiltIn()    ? NoLibdsk
           : FloppyArchiveInstalled() ? FloppyRefused
                                      : LibdskMissing;
  return DiskKindOwnRefusal(kind);
}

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

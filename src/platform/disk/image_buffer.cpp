/*
 * Decoded disk images share one lazily reserved mapping, and a table of parts says which key lies
 * where. A fill begins with ImageBufferBegin, which drops the earlier images, or
 * ImageBufferBeginAfter, which normally keeps them; the caller writes through the returned
 * pointer, then records the result with an End call or ImageBufferFinish. Reads need a chosen
 * image: ImageBufferHolds sets the Base and Length that ImageBufferRead works from. This state is
 * static and has no lock, so choosing another image redirects every later read.
 */
#include "platform/disk/image_buffer.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>

// One bit per sector: 32 MB / 512 gives 65536 bits, so Bad takes 8192 bytes.
enum : uint32_t { BAD_BITS = IMAGE_BUFFER_BYTES / IMAGE_BUFFER_SECTOR };

static uint8_t *Region; /* reserved once, for the run */
static ImagePart Parts[IMAGE_BUFFER_PARTS];
static unsigned PartCount;
static uint32_t Base; /* of the image chosen */
static uint32_t Length;
static uint32_t Touched; /* how far the region may have been written */
static bool Holding;     /* an image is chosen */
static uint8_t Bad[BAD_BITS / 8];
static bool AnyBad;

bool ImageKeyOf(int fd, uint32_t member, ImageKey *key) {
  struct stat status;
  if (fstat(fd, &status) != 0) return false;
  key->device = (uint64_t)status.st_dev;
  key->inode = (uint64_t)status.st_ino;
  key->size = (int64_t)status.st_size;
  key->changed = (int64_t)status.st_mtim.tv_sec * 1000000000 + status.st_mtim.tv_nsec;
  key->member = member;
  return true;
}

bool ImageKeysEqual(const ImageKey &a, const ImageKey &b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.changed == b.changed &&
         a.member == b.member;
}

bool ImageBufferHolds(const ImageKey &key) {
  for (unsigned p = 0; p < PartCount; ++p)
    if (ImageKeysEqual(Parts[p].key, key)) {
      Base = Parts[p].offset;
      Length = Parts[p].length;
      Holding = true;
      return true;
    }
  return false;
}

static bool Reserve() {
  if (Region) return true;
  void *mapped = mmap(nullptr, IMAGE_BUFFER_BYTES, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return false;
  Region = static_cast<uint8_t *>(mapped);
  return true;
}

uint8_t *ImageBufferBeginAfter(uint32_t *from) {
  if (!Reserve()) return nullptr;
  if (AnyBad) ImageBufferForget(); /* marks belong to an image at 0 alone */
  // Free space starts past the furthest end among the parts, whatever their order, rounded up to a
  // sector: an end of 1000 gives 1024.
  uint32_t end = 0;
  for (unsigned p = 0; p < PartCount; ++p)
    if (Parts[p].offset + Parts[p].length > end) end = Parts[p].offset + Parts[p].length;
  *from = (end + IMAGE_BUFFER_SECTOR - 1) / IMAGE_BUFFER_SECTOR * IMAGE_BUFFER_SECTOR;
  Holding = false;
  Touched = IMAGE_BUFFER_BYTES; /* whatever the fill writes, up to the whole region */
  return Region;
}

uint8_t *ImageBufferBegin() {
  if (!Reserve()) return nullptr;
  ImageBufferForget();
  return Region;
}

void ImageBufferMarkBad(uint32_t offset, uint32_t length) {
  if (length == 0 || offset >= IMAGE_BUFFER_BYTES) return;
  uint32_t last =
      offset + length - 1 < IMAGE_BUFFER_BYTES ? offset + length - 1 : IMAGE_BUFFER_BYTES - 1;
  // A sector touched only in part is marked whole: offset 1000 with length 100 marks sectors 1 and
  // 2.
  for (uint32_t s = offset / IMAGE_BUFFER_SECTOR; s <= last / IMAGE_BUFFER_SECTOR; ++s)
    Bad[s / 8] = (uint8_t)(Bad[s / 8] | (1u << (s % 8)));
  AnyBad = true;
}

void ImageBufferEndParts(const ImagePart *parts, unsigned count, uint32_t used) {
  // New parts go after those already held; once the table is full the rest are dropped, and
  // ImageBufferHolds will not find them.
  for (unsigned p = 0; p < count && PartCount < IMAGE_BUFFER_PARTS; ++p)
    Parts[PartCount++] = parts[p];
  Base = 0;
  Length = 0;
  Holding = false;
  /* A large image before a small one: its pages go back to the system. */
  uint32_t kept = (used + 4095u) & ~4095u;
  // madvise needs a page-aligned start, hence the rounding up: 5000 bytes used keep 8192.
  if (Touched > kept) madvise(Region + kept, Touched - kept, MADV_DONTNEED);
  Touched = kept;
}

void ImageBufferEnd(const ImageKey &key, uint32_t length) {
  ImagePart part = {key, 0, length};
  ImageBufferEndParts(&part, 1, length);
  // ImageBufferEndParts leaves nothing chosen, so the new image is selected here by its key.
  ImageBufferHolds(key);
}

void ImageBufferForget() {
  Holding = false;
  Touched = IMAGE_BUFFER_BYTES; /* whatever the fill writes, up to the whole region */
  PartCount = 0;
  Base = 0;
  Length = 0;
  if (AnyBad) memset(Bad, 0, sizeof Bad);
  AnyBad = false;
}

int ImageBufferFinish(const ImageKey &key, uint32_t length, int result) {
  if (result == 0)
    ImageBufferEnd(key, length);
  else
    ImageBufferForget();
  return result;
}

int ImageBufferRead(uint64_t offset, void *buffer, uint32_t count) {
  // Subtracting from Length, once offset is known to be within it, cannot wrap as offset + count
  // could.
  if (!Holding || offset > Length || count > Length - offset) return EIO;
  if (count == 0) return 0;
  uint32_t at = Base + (uint32_t)offset;
  // Marks count sectors from the region's start, so they are looked up by `at`, not by `offset`.
  if (AnyBad) {
    uint32_t first = at / IMAGE_BUFFER_SECTOR;
    uint32_t last = (at + count - 1) / IMAGE_BUFFER_SECTOR;
    for (uint32_t s = first; s <= last; ++s)
      if (Bad[s / 8] & (1u << (s % 8))) return EIO;
  }
  memcpy(buffer, Region + at, count);
  return 0;
}

uint32_t ImageBufferLength() {
  return Holding ? Length : 0;
}

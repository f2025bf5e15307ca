// The floppy image reader on damaged images: a small sound FAT12 volume
// with files, a subdirectory, a label, a deleted and a long-name entry,
// changed by the input.  The input's first byte cuts the image short, the
// rest are patches of three bytes: an offset (low byte first) and the byte
// put there.  Whatever the image holds, every walk and read ends, no read
// goes outside the buffers, and reads give no more than was asked for and
// the file holds.
#include "platform/disk/fat_image.h"

#include "disk/fat_bytes.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

enum { SECTOR = 512, SECTORS = 64, IMAGE = SECTOR * SECTORS };

static void Check(bool condition) {
  if (!condition) abort();
}

static void PutEntry(uint8_t *p, const char *form, uint8_t attribute, unsigned cluster,
                     unsigned size) {
  memcpy(p, form, 11);
  p[11] = attribute;
  PutWord(p + 26, cluster);
  PutWord(p + 28, size & 0xFFFF);
  PutWord(p + 30, size >> 16);
}

/* One reserved sector, one FAT sector, one root sector of 16 entries,
** clusters of one sector from sector 3 on. */
static void MakeImage(uint8_t *image) {
  memset(image, 0, IMAGE);
  PutSmallBootSector(image, SECTORS, 0xF0);
  uint8_t *fat = image + SECTOR;
  PutFat12(fat, 0, 0xFF0);
  PutFat12(fat, 1, 0xFFF);
  PutFat12(fat, 2, 3); /* FILE1: 2, 3, 4 */
  PutFat12(fat, 3, 4);
  PutFat12(fat, 4, 0xFFF);
  PutFat12(fat, 5, 0xFFF); /* SUB */
  PutFat12(fat, 6, 8);     /* SUB\FILE2: 6, 8 */
  PutFat12(fat, 8, 0xFFF);
  uint8_t *root = image + 2 * SECTOR;
  PutEntry(root, "DISK1      ", 0x08, 0, 0);
  PutEntry(root + 32, "FILE1   QD ", 0x20, 2, 1300);
  PutEntry(root + 64,
           "\xE5"
           "OST    QD ",
           0x20, 7, 10);
  PutEntry(root + 96, "Ax\0y\0z\0\0\0\0\0", 0x0F, 0, 0);
  PutEntry(root + 128, "SUB        ", 0x10, 5, 0);
  uint8_t *sub = image + 5 * SECTOR;
  PutEntry(sub, ".          ", 0x10, 5, 0);
  PutEntry(sub + 32, "..         ", 0x10, 0, 0);
  PutEntry(sub + 64, "FILE2   QD ", 0x23, 6, 700);
  for (unsigned s = 3; s < SECTORS; ++s)
    if (s != 5) memset(image + s * SECTOR, (int)s, SECTOR);
}

static int ImageFile() {
  static int fd = -1;
  if (fd < 0) fd = memfd_create("fat_image_fuzz", 0);
  Check(fd >= 0);
  return fd;
}

static void ReadWhole(const FatVolume &volume, const FatEntry &entry) {
  FatFile file;
  if (FatOpenFile(volume, entry, &file) != 0) return;
  static uint8_t buffer[700];
  uint32_t total = 0;
  for (;;) {
    uint32_t got = 0;
    if (FatReadFile(volume, &file, buffer, sizeof buffer, &got) != 0) return;
    Check(got <= sizeof buffer);
    total += got;
    Check(total <= entry.size && file.position == total);
    if (got < sizeof buffer) break;
  }
  Check(total == entry.size);
  file.position = entry.size / 2; /* back to the middle: the chain is followed again */
  uint32_t got = 0;
  if (FatReadFile(volume, &file, buffer, sizeof buffer, &got) == 0)
    Check(got <= sizeof buffer && file.position <= entry.size);
}

static void Walk(const FatVolume &volume, uint16_t directory, int depth) {
  FatEntry entries[8];
  int count = 0;
  FatEachEntry(volume, directory, [&](const FatEntry &entry) {
    if (count < 8) entries[count++] = entry;
    return false;
  });
  for (int i = 0; i < count; ++i) {
    const FatEntry &entry = entries[i];
    if (entry.form[0] == '.' || (entry.attribute & 0x08)) continue;
    if (entry.attribute & 0x10) {
      if (depth < 3) Walk(volume, entry.cluster, depth + 1);
    } else {
      ReadWhole(volume, entry);
    }
    FatEntry found;
    if (FatFindEntry(volume, directory, entry.form, &found) == 0)
      Check(memcmp(found.form, entry.form, 11) == 0);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static uint8_t image[IMAGE];
  MakeImage(image);
  size_t length = IMAGE;
  if (size > 0) length -= (size_t)data[0] * 128;
  for (size_t at = 1; at + 3 <= size; at += 3)
    image[(data[at] | (data[at + 1] << 8)) % IMAGE] = data[at + 2];
  int fd = ImageFile();
  Check(ftruncate(fd, 0) == 0 && pwrite(fd, image, length, 0) == (ssize_t)length);
  FatVolume volume;
  SectorStack disk;
  Check(BorrowFileSource(fd, &disk) == 0);
  if (FatMount(disk, &volume) != 0) return 0;
  Check(volume.clusterCount >= 1 && volume.clusterBytes >= 512);
  Walk(volume, FAT_ROOT, 0);
  return 0;
}

// From a hard disk image to its FAT volume, on damaged disks: a small sound
// disk (a partition table whose one FAT12 partition holds a volume with a
// file) changed by the input.  The input's first byte picks the volume: the
// first FAT partition, or one at an offset of that many sectors; the second
// cuts the disk short; the rest are patches of three bytes, an offset (low
// byte first) and the byte put there.  Whatever the disk holds, finding the
// volume ends, no layer reads outside the disk, and a volume found is
// inside its partition and can be walked.
#include "platform/disk/disk_layers.h"
#include "platform/disk/partition_table.h"

#include "disk/fat_bytes.h"

#include <cstdlib>
#include <cstring>

enum { SECTOR = 512, SECTORS = 64, DISK = SECTOR * SECTORS };

static void Check(bool condition) {
  if (!condition) abort();
}

static uint8_t Disk[DISK];
static size_t DiskLength;

/* The disk in memory as the bottom layer. */
static int ReadMemory(const SectorStack &stack, int level, uint64_t offset, void *buffer,
                      size_t length) {
  Check(stack.layer[level].size == DiskLength);
  Check(offset <= DiskLength && length <= DiskLength - offset);
  memcpy(buffer, Disk + offset, length);
  return 0;
}

static const SectorMethods Memory = {"memory", ReadMemory, nullptr};

static void PutDoubleWord(uint8_t *p, uint32_t value) {
  PutWord(p, value & 0xFFFF);
  PutWord(p + 2, value >> 16);
}

/* Sector 0: the table, its one FAT12 partition from sector 1 to the end.
** Sector 1 on: boot sector, one FAT, 16 root entries, 61 clusters of one
** sector; the root holds FILE.BIN in clusters 2 and 3. */
static void MakeDisk() {
  memset(Disk, 0, sizeof Disk);
  uint8_t *row = Disk + 446;
  row[0] = 0x80, row[4] = 0x01;
  PutDoubleWord(row + 8, 1);
  PutDoubleWord(row + 12, SECTORS - 1);
  Disk[510] = 0x55, Disk[511] = 0xAA;
  uint8_t *boot = Disk + SECTOR;
  PutSmallBootSector(boot, SECTORS - 1, 0xF8);
  uint8_t *fat = boot + SECTOR;
  fat[0] = 0xF8, fat[1] = 0xFF, fat[2] = 0xFF;
  fat[3] = 0x03, fat[4] = 0xF0, fat[5] = 0xFF; /* 2 -> 3 -> end */
  uint8_t *root = fat + SECTOR;
  memcpy(root, "FILE    BIN", 11);
  root[11] = 0x20;
  PutWord(root + 26, 2);
  PutDoubleWord(root + 28, 1000);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  MakeDisk();
  VolumeChoice choice = {};
  if (size > 0 && (data[0] & 1)) {
    choice.atOffset = true;
    choice.offset = (uint64_t)(data[0] >> 1) * SECTOR;
  }
  DiskLength = DISK;
  if (size > 1) DiskLength -= (size_t)data[1] * 128;
  for (size_t at = 2; at + 3 <= size; at += 3)
    Disk[(data[at] | (data[at + 1] << 8)) % DISK] = data[at + 2];
  SectorStack stack = {};
  Check(PushSectorSource(&stack, SectorSource{&Memory, DiskLength, -1, 0}) == 0);
  FatVolume volume;
  VolumeFound found;
  if (MountFatVolume(&stack, choice, &volume, &found) != 0) return 0;
  Check(stack.count >= 1 && stack.count <= 2);
  const SectorSource &top = stack.layer[stack.count - 1];
  Check(top.size <= DiskLength && top.start <= DiskLength - top.size);
  static uint8_t buffer[700];
  FatEachEntry(volume, FAT_ROOT, [&](const FatEntry &entry) {
    FatFile file;
    if (entry.attribute & 0x18 || FatOpenFile(volume, entry, &file) != 0) return false;
    uint32_t got = 0;
    while (FatReadFile(volume, &file, buffer, sizeof buffer, &got) == 0 && got > 0)
      Check(got <= sizeof buffer);
    return false;
  });
  return 0;
}

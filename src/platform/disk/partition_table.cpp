/*
** The MBR's partition entries (see partition_table.h).  Sizes are counted
** in 512-byte sectors from the entry's LBA fields; the CHS fields are old
** and left alone.
*/
#include "platform/disk/partition_table.h"

#include "platform/disk/fat_layout.h"

static uint32_t DoubleWord(const uint8_t *p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void ReadPartitionTable(const uint8_t sector[PARTITION_SECTOR],
                        PartitionEntry entries[PARTITION_ENTRIES]) {
  for (int i = 0; i < PARTITION_ENTRIES; ++i) {
    const uint8_t *row = sector + MBR_TABLE + MBR_ENTRY_BYTES * i;
    entries[i].type = row[MBR_ENTRY_TYPE];
    entries[i].start = (uint64_t)DoubleWord(row + MBR_ENTRY_START) * PARTITION_SECTOR;
    entries[i].length = (uint64_t)DoubleWord(row + MBR_ENTRY_LENGTH) * PARTITION_SECTOR;
  }
}

bool IsFatPartition(uint8_t type) {
  return type == 0x01 /* FAT12 */ || type == 0x04 /* FAT16 under 32 MB */ ||
         type == 0x06 /* FAT16 */ || type == 0x0E /* FAT16, LBA */;
}

int FirstFatPartition(const PartitionEntry entries[PARTITION_ENTRIES]) {
  for (int i = 0; i < PARTITION_ENTRIES; ++i)
    if (IsFatPartition(entries[i].type) && entries[i].length > 0) return i;
  return -1;
}

int PartitionAt(const PartitionEntry entries[PARTITION_ENTRIES], uint64_t start) {
  for (int i = 0; i < PARTITION_ENTRIES; ++i)
    if (entries[i].type != 0 && entries[i].length > 0 && entries[i].start == start) return i;
  return -1;
}

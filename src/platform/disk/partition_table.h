/*
** A hard disk's partition table (the MBR's four primary entries), read as
** its bytes say and checked against the disk it is on.
*/
#ifndef JOINPAK_PARTITION_TABLE_H
#define JOINPAK_PARTITION_TABLE_H

#include <cstdint>

enum { PARTITION_ENTRIES = 4, PARTITION_SECTOR = 512 };

struct PartitionEntry {
  uint8_t type;    /* 0: unused */
  uint64_t start;  /* bytes from the disk's start */
  uint64_t length; /* bytes */
};

/* The four entries of the table in `sector` (the disk's first 512 bytes). */
void ReadPartitionTable(const uint8_t sector[PARTITION_SECTOR],
                        PartitionEntry entries[PARTITION_ENTRIES]);

/* Whether an entry's type is one the DOS of these disks reads: FAT12 or
** FAT16, CHS or LBA, not hidden. */
bool IsFatPartition(uint8_t type);

/* The first FAT12 or FAT16 entry, or -1. */
int FirstFatPartition(const PartitionEntry entries[PARTITION_ENTRIES]);

/* The used entry that begins at `start`, or -1. */
int PartitionAt(const PartitionEntry entries[PARTITION_ENTRIES], uint64_t start);

#endif

/*
** Where a PC disk keeps what the disk library reads and writes: a FAT boot
** sector's fields (its BIOS parameter block), a directory entry's, and a
** partition table's in the master boot record.  Named once here, for the
** FAT reader, the archive volume's writer, the kind detection and the
** partition table alike.  Offsets are in bytes; every number little-endian.
*/
#ifndef JOINPAK_FAT_LAYOUT_H
#define JOINPAK_FAT_LAYOUT_H

/* The boot sector of a FAT volume. */
enum BootSectorLayout {
  BOOT_JUMP = 0,             /* EBh xx 90h or E9h xx xx */
  BOOT_OEM_NAME = 3,         /* 8 bytes */
  BPB_SECTOR_BYTES = 11,     /* word */
  BPB_CLUSTER_SECTORS = 13,  /* byte */
  BPB_RESERVED_SECTORS = 14, /* word */
  BPB_FATS = 16,             /* byte */
  BPB_ROOT_ENTRIES = 17,     /* word; 0 on FAT32 */
  BPB_SECTORS = 19,          /* word; 0: BPB_LARGE_SECTORS holds the count */
  BPB_MEDIA = 21,            /* byte */
  BPB_FAT_SECTORS = 22,      /* word; 0 on FAT32 */
  BPB_LARGE_SECTORS = 32,    /* double word */
  FAT32_TYPE_NAME = 82,      /* "FAT32   " */
  BOOT_FS_NAME = 3,          /* where exFAT and NTFS put their names: "EXFAT   ", "NTFS    " */
  BOOT_SIGNATURE = 510,      /* 55h AAh, also a partition table's */
  BOOT_SECTOR_BYTES = 512
};

enum : unsigned char { BOOT_SIGNATURE_FIRST = 0x55, BOOT_SIGNATURE_SECOND = 0xAA };

/* A directory entry. */
enum DirectoryEntryLayout {
  ENTRY_NAME = 0,       /* 11 bytes, the 8.3 name in directory form */
  ENTRY_ATTRIBUTE = 11, /* byte */
  ENTRY_CLUSTER = 26,   /* word: the first cluster */
  ENTRY_SIZE = 28,      /* double word */
  ENTRY_BYTES = 32
};

/* The master boot record's partition table: four entries of 16 bytes. */
enum PartitionTableLayout {
  MBR_TABLE = 446,
  MBR_ENTRY_BYTES = 16,
  MBR_ENTRY_BOOT = 0,   /* 00h, or 80h for the active one */
  MBR_ENTRY_TYPE = 4,   /* byte */
  MBR_ENTRY_START = 8,  /* double word, in sectors */
  MBR_ENTRY_LENGTH = 12 /* double word, in sectors */
};

#endif

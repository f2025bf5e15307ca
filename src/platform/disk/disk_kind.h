/*
** What a file holds, told by its content and never by its name: the first
** bytes of a FAT boot sector, a partition table, an archive, a compressed
** file, a floppy archive format, another file system, or a list of disks.
** It decides how a drive reads a file, and what the person is told when
** the file is no disk that DOS knows.
*/
#ifndef JOINPAK_DISK_KIND_H
#define JOINPAK_DISK_KIND_H

#include <cstddef>
#include <cstdint>

enum DiskKind {
  DISK_UNKNOWN,
  DISK_FAT,   /* a boot sector with a FAT parameter block */
  DISK_MBR,   /* a hard disk's partition table */
  DISK_FAT32, /* FAT volumes DOS does not know */
  DISK_EXFAT,
  DISK_NTFS,
  DISK_EXT2, /* ext2, ext3 and ext4 alike */
  DISK_ZIP,
  DISK_7Z,
  DISK_TAR,
  DISK_GZIP,
  DISK_XZ,
  DISK_BZIP2,
  DISK_IMD, /* ImageDisk */
  DISK_TD0, /* TeleDisk */
  DISK_CQM, /* CopyQM */
  DISK_LIST /* text: a list of disks, one a line (an .m3u playlist too) */
};

/* How much of a file's start tells its kind. */
enum { DISK_KIND_HEAD = 4096 };

/* The kind of a file whose first `length` bytes are `head` (all of the
** file when it is shorter than DISK_KIND_HEAD). */
DiskKind KindOfDisk(const uint8_t *head, size_t length);

/* The kinds that are decoded before they are read: by libarchive (zip, 7z,
** tar, gzip, xz, bzip2), by libdsk (ImageDisk, TeleDisk, CopyQM). */
bool IsArchiveKind(DiskKind kind);
bool IsFloppyArchiveKind(DiskKind kind);
/* Of the archive kinds, those of one compressed stream: gzip, xz, bzip2. */
bool IsCompressedKind(DiskKind kind);
/* Whether the first 512 bytes are a tar header: ustar's, or a v7 one whose
** checksum holds (also what a compressed stream holds). */
bool LooksLikeTarHeader(const uint8_t *head, size_t length);

/* What a file of that kind is, for the person: "a zip archive"; and why
** this build takes no disk from it: ", not a disk image". */
const char *DiskKindName(DiskKind kind);
const char *DiskKindOwnRefusal(DiskKind kind);

#endif

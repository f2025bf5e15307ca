/*
** Telling a file's kind by its first bytes (see disk_kind.h).  Each row is
** a signature at a place; the rows are tried in order, so that a file
** system's own signature in its boot sector is met before the FAT
** parameter block it imitates, and a FAT boot sector before a partition
** table (both end in 55h AAh).  The partition table and ext2 come after
** the archives and the floppy archive formats, whose signatures begin the
** file: theirs lie further in (55h AAh at 510, two bytes at 1080), where
** what an archive holds, compressed data or an image's FAT, may have them
** by chance (ext2's in one file of 65,536).
*/
#include "platform/disk/disk_kind.h"

#include "platform/disk/fat_layout.h"

#include <cstring>

static uint16_t Word(const uint8_t *p) {
  return (uint16_t)(p[0] | (p[1] << 8));
}

static bool Has(const uint8_t *head, size_t length, size_t at, const char *bytes, size_t count) {
  return at + count <= length && memcmp(head + at, bytes, count) == 0;
}

static bool PowerOfTwo(uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

/* A jump and a parameter block that a FAT volume could have; whether DOS
** takes it the FAT reader decides. */
static bool LooksLikeFat(const uint8_t *head, size_t length) {
  if (length < BOOT_SECTOR_BYTES || (head[BOOT_JUMP] != 0xEB && head[BOOT_JUMP] != 0xE9))
    return false;
  uint32_t sectorBytes = Word(head + BPB_SECTOR_BYTES);
  return sectorBytes >= 512 && sectorBytes <= 4096 && PowerOfTwo(sectorBytes) &&
         PowerOfTwo(head[BPB_CLUSTER_SECTORS]) && Word(head + BPB_RESERVED_SECTORS) != 0 &&
         head[BPB_FATS] != 0;
}

static bool LooksLikeFat32(const uint8_t *head, size_t length) {
  return LooksLikeFat(head, length) && Word(head + BPB_FAT_SECTORS) == 0 &&
         Word(head + BPB_ROOT_ENTRIES) == 0 && Has(head, length, FAT32_TYPE_NAME, "FAT32   ", 8);
}

static uint32_t DoubleWord(const uint8_t *p) {
  return (uint32_t)Word(p) | ((uint32_t)Word(p + 2) << 16);
}

/* The boot signature, and four entries each either all zero or used: a
** boot flag of 00h or 80h, a type, a start after the table's own sector
** and a length.  At least one is used. */
static bool LooksLikePartitionTable(const uint8_t *head, size_t length) {
  if (length < BOOT_SECTOR_BYTES || head[BOOT_SIGNATURE] != BOOT_SIGNATURE_FIRST ||
      head[BOOT_SIGNATURE + 1] != BOOT_SIGNATURE_SECOND)
    return false;
  bool used = false;
  for (int entry = 0; entry < 4; ++entry) {
    const uint8_t *row = head + MBR_TABLE + MBR_ENTRY_BYTES * entry;
    bool empty = true;
    for (int i = 0; i < MBR_ENTRY_BYTES; ++i)
      if (row[i] != 0) empty = false;
    if (empty) continue;
    uint8_t boot = row[MBR_ENTRY_BOOT];
    if ((boot != 0x00 && boot != 0x80) || row[MBR_ENTRY_TYPE] == 0 ||
        DoubleWord(row + MBR_ENTRY_START) == 0 || DoubleWord(row + MBR_ENTRY_LENGTH) == 0)
      return false;
    used = true;
  }
  return used;
}

/* Text of lines: no NUL and no control byte but tabs and line ends. */
static bool LooksLikeList(const uint8_t *head, size_t length) {
  bool any = false;
  for (size_t i = 0; i < length; ++i) {
    uint8_t c = head[i];
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
    if (c == 0x7F) return false;
    if (c > ' ') any = true;
  }
  return any;
}

bool LooksLikeTarHeader(const uint8_t *head, size_t length) {
  if (length < 512) return false;
  if (memcmp(head + 257, "ustar", 5) == 0) return true;
  /* a v7 header: a name, and the checksum of the header with its own
  ** field taken as spaces, in octal */
  if (head[0] == 0) return false;
  uint32_t sum = 0;
  for (size_t i = 0; i < 512; ++i)
    sum += i >= 148 && i < 156 ? ' ' : head[i];
  uint32_t stored = 0;
  size_t i = 148;
  while (i < 156 && head[i] == ' ')
    ++i;
  size_t digits = 0;
  for (; i < 156 && head[i] >= '0' && head[i] <= '7'; ++i, ++digits)
    stored = stored * 8 + (uint32_t)(head[i] - '0');
  bool ended = i == 156 || head[i] == 0 || head[i] == ' ';
  return digits > 0 && ended && stored == sum;
}

static bool LooksLikeBzip2(const uint8_t *head, size_t length) {
  return Has(head, length, 0, "BZh", 3) && length > 3 && head[3] >= '1' && head[3] <= '9';
}

static bool LooksLikeTeleDisk(const uint8_t *head, size_t length) {
  return Has(head, length, 0, "TD\0", 3) || Has(head, length, 0, "td\0", 3);
}

static bool LooksLikeZip(const uint8_t *head, size_t length) {
  return Has(head, length, 0, "PK\3\4", 4) || Has(head, length, 0, "PK\5\6", 4) ||
         Has(head, length, 0, "PK\7\x08", 4);
}

/* Why a disk is not taken from a file of the kind. */
static const char NotImage[] = ", not a disk image";
static const char NotFat[] = ", which DOS does not read";
static const char NotRead[] = ", which this build does not read";

struct KindRow {
  DiskKind kind;
  const char *name;
  const char *refusal;
  size_t at; /* a signature of `count` bytes at `at`, or `test` */
  const char *signature;
  size_t count;
  bool (*test)(const uint8_t *head, size_t length);
};

static const KindRow KindRows[] = {
    {DISK_EXFAT, "an exFAT volume", NotFat, BOOT_FS_NAME, "EXFAT   ", 8, nullptr},
    {DISK_NTFS, "an NTFS volume", NotFat, BOOT_FS_NAME, "NTFS    ", 8, nullptr},
    {DISK_FAT32, "a FAT32 volume", NotFat, 0, nullptr, 0, LooksLikeFat32},
    {DISK_FAT, "a FAT volume", "", 0, nullptr, 0, LooksLikeFat},
    {DISK_ZIP, "a zip archive", NotImage, 0, nullptr, 0, LooksLikeZip},
    {DISK_7Z, "a 7z archive", NotImage, 0, "7z\xBC\xAF\x27\x1C", 6, nullptr},
    {DISK_TAR, "a tar archive", NotImage, 0, nullptr, 0, LooksLikeTarHeader},
    {DISK_GZIP, "a gzip file", NotImage, 0, "\x1F\x8B", 2, nullptr},
    {DISK_XZ, "an xz file", NotImage, 0,
     "\xFD"
     "7zXZ\0",
     6, nullptr},
    {DISK_BZIP2, "a bzip2 file", NotImage, 0, nullptr, 0, LooksLikeBzip2},
    {DISK_IMD, "an ImageDisk image", NotRead, 0, "IMD ", 4, nullptr},
    {DISK_TD0, "a TeleDisk image", NotRead, 0, nullptr, 0, LooksLikeTeleDisk},
    {DISK_CQM, "a CopyQM image", NotRead, 0, "CQ\x14", 3, nullptr},
    {DISK_MBR, "an MBR partition table", "", 0, nullptr, 0, LooksLikePartitionTable},
    {DISK_EXT2, "an ext2 file system", NotFat, 1080, "\x53\xEF", 2, nullptr},
    {DISK_LIST, "a list of disks", NotImage, 0, nullptr, 0, LooksLikeList},
};

DiskKind KindOfDisk(const uint8_t *head, size_t length) {
  for (const KindRow &row : KindRows) {
    bool matches =
        row.test ? row.test(head, length) : Has(head, length, row.at, row.signature, row.count);
    if (matches) return row.kind;
  }
  return DISK_UNKNOWN;
}

const char *DiskKindName(DiskKind kind) {
  for (const KindRow &row : KindRows)
    if (row.kind == kind) return row.name;
  return "not a disk image";
}

bool IsArchiveKind(DiskKind kind) {
  return kind == DISK_ZIP || kind == DISK_7Z || kind == DISK_TAR || kind == DISK_GZIP ||
         kind == DISK_XZ || kind == DISK_BZIP2;
}

bool IsCompressedKind(DiskKind kind) {
  return kind == DISK_GZIP || kind == DISK_XZ || kind == DISK_BZIP2;
}

bool IsFloppyArchiveKind(DiskKind kind) {
  return kind == DISK_IMD || kind == DISK_TD0 || kind == DISK_CQM;
}

const char *DiskKindOwnRefusal(DiskKind kind) {
  for (const KindRow &row : KindRows)
    if (row.kind == kind) return row.refusal;
  return "";
}

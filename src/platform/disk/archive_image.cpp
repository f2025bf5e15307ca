#include "platform/disk/archive_image.h"

#include "platform/disk/archive_volume.h"
#include "platform/disk/disk_poll.h"
#include "platform/disk/image_buffer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

ArchiveKind ArchiveKindOf(const uint8_t *head, size_t length, const char **name) {
  struct Magic {
    size_t at;
    const char *bytes;
    size_t length;
    ArchiveKind kind;
    const char *name;
  };
  static const Magic Magics[] = {
      {0, "\x1F\x8B", 2, ARCHIVE_COMPRESSED, "a gzip file"},
      {0,
       "\xFD"
       "7zXZ\0",
       6, ARCHIVE_COMPRESSED, "an xz file"},
      {0, "BZh", 3, ARCHIVE_COMPRESSED, "a bzip2 file"},
      {0, "PK\x03\x04", 4, ARCHIVE_SET, "a zip archive"},
      {0, "PK\x05\x06", 4, ARCHIVE_SET, "a zip archive"},
      {0, "7z\xBC\xAF\x27\x1C", 6, ARCHIVE_SET, "a 7z archive"},
      {257, "ustar", 5, ARCHIVE_SET, "a tar archive"},
  };
  for (const Magic &magic : Magics)
    if (length >= magic.at + magic.length &&
        memcmp(head + magic.at, magic.bytes, magic.length) == 0) {
      if (name) *name = magic.name;
      return magic.kind;
    }
  return ARCHIVE_NONE;
}

static int FoldedByte(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

static bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool NaturalBefore(const char *a, const char *b) {
  while (*a && *b) {
    if (IsDigit(*a) && IsDigit(*b)) {
      while (*a == '0')
        ++a;
      while (*b == '0')
        ++b;
      size_t na = 0, nb = 0;
      while (IsDigit(a[na]))
        ++na;
      while (IsDigit(b[nb]))
        ++nb;
      if (na != nb) return na < nb; /* fewer digits, a smaller value */
      int order = memcmp(a, b, na);
      if (order != 0) return order < 0;
      a += na;
      b += nb;
      continue;
    }
    int x = FoldedByte((unsigned char)*a), y = FoldedByte((unsigned char)*b);
    if (x != y) return x < y;
    ++a;
    ++b;
  }
  return *a == 0 && *b != 0;
}

#ifndef JOINPAK_LIBARCHIVE

bool ArchiveBuiltIn() {
  return false;
}
bool ArchiveInstalled() {
  return false;
}
int ArchiveDiskCount(int, unsigned *) {
  return EMEDIUMTYPE;
}
int ArchiveDiskName(int, unsigned, char *, size_t) {
  return EMEDIUMTYPE;
}
int ArchiveLoadDisk(int, unsigned) {
  return EMEDIUMTYPE;
}
unsigned ArchiveDisksAt(const char *) {
  return 1;
}

#else

#include "platform/disk/shared_library.h"
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool ArchiveBuiltIn() {
  return true;
}

/* ------------------------------------------------ the library, on demand */

// clang-format off
#define JOINPAK_LIBARCHIVE_CALLS(X)                                                               \
  X(archive_read_new) X(archive_read_free) X(archive_read_support_filter_gzip)                    \
  X(archive_read_support_filter_xz) X(archive_read_support_filter_bzip2)                          \
  X(archive_read_support_format_tar) X(archive_read_support_format_raw)                           \
  X(archive_read_support_format_zip) X(archive_read_support_format_7zip)                          \
  X(archive_read_set_seek_callback) X(archive_read_set_read_callback)                             \
  X(archive_read_set_skip_callback) X(archive_read_set_callback_data) X(archive_read_open1)       \
  X(archive_read_next_header) X(archive_read_data) X(archive_set_error) X(archive_format)         \
  X(archive_filter_code) X(archive_entry_filetype) X(archive_entry_pathname)                      \
  X(archive_entry_perm) X(archive_entry_size) X(archive_entry_size_is_set)
// clang-format on

/* libarchive's calls, found once: a run that reads no archive or
** compressed file never loads it (nor libxml2, ICU, nettle, zstd and the
** rest that come with it). */
struct Libarchive {
#define JOINPAK_SLOT(name) decltype(&::name) name;
  JOINPAK_LIBARCHIVE_CALLS(JOINPAK_SLOT)
#undef JOINPAK_SLOT
};

static Libarchive La;

#ifdef JOINPAK_LINK_DIRECT /* the fuzz targets link it, instrumented or not */
static bool LoadLibarchive() {
#define JOINPAK_TAKE(name) La.name = &::name;
  JOINPAK_LIBARCHIVE_CALLS(JOINPAK_TAKE)
#undef JOINPAK_TAKE
  return true;
}
#else
static bool LoadLibarchive() {
  void *library = SharedLibraryOpen(JOINPAK_LIBARCHIVE_SONAME);
  bool found = library != nullptr;
#define JOINPAK_FIND(name) found = found && SharedLibraryFind(library, #name, &La.name);
  JOINPAK_LIBARCHIVE_CALLS(JOINPAK_FIND)
#undef JOINPAK_FIND
  if (!found && library) dlclose(library);
  return found;
}
#endif

bool ArchiveInstalled() {
  enum { UNTRIED, LOADED, MISSING };
  static int state = UNTRIED;
  if (state == UNTRIED) state = LoadLibarchive() ? LOADED : MISSING;
  return state == LOADED;
}

/* --------------------------------------------- the file, through pread */

/* libarchive reads the file through these, at offsets of its own, so the
** descriptor's position, which others may share, is never moved. */
struct Source {
  int fd;
  int64_t at;
  int64_t size;
  uint8_t block[64 * 1024];
};

static Source TheSource;

static la_ssize_t ReadBlock(struct archive *archive, void *data, const void **buffer) {
  Source *source = static_cast<Source *>(data);
  DiskPoll(); /* between blocks of an entry skipped, which libarchive decodes whole */
  for (;;) {
    ssize_t n = pread(source->fd, source->block, sizeof source->block, (off_t)source->at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      La.archive_set_error(archive, errno, "read");
      return -1;
    }
    source->at += n;
    *buffer = source->block;
    return n;
  }
}

static la_int64_t SeekTo(struct archive *, void *data, la_int64_t offset, int whence) {
  Source *source = static_cast<Source *>(data);
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->at : source->size;
  int64_t to = base + offset;
  if (to < 0) return ARCHIVE_FATAL;
  source->at = to;
  return to;
}

static la_int64_t SkipOn(struct archive *, void *data, la_int64_t request) {
  Source *source = static_cast<Source *>(data);
  if (request < 0) return 0;
  int64_t left = source->size > source->at ? source->size - source->at : 0;
  if (request > left) request = left;
  source->at += request;
  return request;
}

/* An archive open on `fd` for reading, at its start; null if it cannot be.
** A compressed file is read as a stream: a tar archive in it, or one image
** (libarchive's gzip reader does not take the seeks of the zip and 7z
** readers' bids). */
static struct archive *OpenArchive(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) return nullptr;
  uint8_t head[512] = {};
  ssize_t got = pread(fd, head, sizeof head, 0);
  bool stream = got > 0 && ArchiveKindOf(head, (size_t)got, nullptr) == ARCHIVE_COMPRESSED;
  TheSource.fd = fd;
  TheSource.at = 0;
  TheSource.size = (int64_t)status.st_size;
  struct archive *archive = La.archive_read_new();
  if (!archive) return nullptr;
  La.archive_read_support_filter_gzip(archive);
  La.archive_read_support_filter_xz(archive);
  La.archive_read_support_filter_bzip2(archive);
  La.archive_read_support_format_tar(archive);
  if (stream) {
    La.archive_read_support_format_raw(archive); /* a compressed file of one image */
  } else {
    La.archive_read_support_format_zip(archive);
    La.archive_read_support_format_7zip(archive);
    La.archive_read_set_seek_callback(archive, SeekTo);
  }
  La.archive_read_set_read_callback(archive, ReadBlock);
  La.archive_read_set_skip_callback(archive, SkipOn);
  La.archive_read_set_callback_data(archive, &TheSource);
  if (La.archive_read_open1(archive) != ARCHIVE_OK) {
    La.archive_read_free(archive);
    return nullptr;
  }
  return archive;
}

/* The next entry; 1 at the end, or the errno of a damaged archive. */
static int NextEntry(struct archive *archive, struct archive_entry **entry) {
  int result = La.archive_read_next_header(archive, entry);
  if (result == ARCHIVE_EOF) return 1;
  if (result == ARCHIVE_OK || result == ARCHIVE_WARN) return 0;
  return EIO;
}

/* ------------------------------------------------------------- listing */

/* The images of one archive: where each is among its entries, and its
** name, in the natural order of the names. */
struct Listing {
  bool valid;
  ImageKey key; /* of the file listed */
  int result;
  unsigned count;
  bool compressed; /* one stream, not an archive of entries */
  bool gzip;       /* that stream is gzip's, whose check libarchive leaves to us */
  unsigned entry[ARCHIVE_MOST_DISKS];
  char name[ARCHIVE_MOST_DISKS][256];
};

static Listing TheListing;

/* Whether a member's first sector is one a FAT volume could begin with: a
** jump, a sector size DOS has and a media byte.  The volume itself is
** checked when it is mounted. */
static bool LooksLikeDiskImage(const uint8_t *sector, size_t length) {
  if (length < 512) return false;
  unsigned bytes = sector[11] | (sector[12] << 8);
  bool jump = sector[0] == 0xEB || sector[0] == 0xE9;
  bool size = bytes == 512 || bytes == 1024 || bytes == 2048 || bytes == 4096;
  return jump && size && (sector[21] == 0xF0 || sector[21] >= 0xF8);
}

/* Reads up to `size` bytes of the entry's data; returns how many, or -1.
** A piece at a time, with the caller's poll between (disk_poll.h): a
** decode of megabytes may take a while. */
static la_ssize_t ReadData(struct archive *archive, uint8_t *buffer, size_t size) {
  const size_t PIECE = 64 * 1024;
  size_t got = 0;
  while (got < size) {
    DiskPoll();
    size_t piece = size - got < PIECE ? size - got : PIECE;
    la_ssize_t n = La.archive_read_data(archive, buffer + got, piece);
    if (n < 0) return -1;
    if (n == 0) break;
    got += (size_t)n;
  }
  return (la_ssize_t)got;
}

static void Insert(Listing *listing, unsigned entry, const char *name) {
  unsigned at = listing->count;
  while (at > 0 && NaturalBefore(name, listing->name[at - 1])) {
    listing->entry[at] = listing->entry[at - 1];
    memcpy(listing->name[at], listing->name[at - 1], sizeof listing->name[at]);
    --at;
  }
  listing->entry[at] = entry;
  snprintf(listing->name[at], sizeof listing->name[at], "%s", name);
  ++listing->count;
}

static int ListAfresh(int fd, Listing *listing);

/* Lists the archive, or takes the listing of it made last while the file
** stays the same: the drive's set is counted at every call. */
static int List(int fd, Listing *listing) {
  if (!ArchiveInstalled()) return EMEDIUMTYPE; /* said so by DiskKindRefusal */
  ImageKey key;
  if (!ImageKeyOf(fd, 0, &key)) return EIO;
  if (listing->valid && ImageKeysEqual(listing->key, key)) return listing->result;
  listing->valid = false;
  int result = ListAfresh(fd, listing);
  listing->valid = true;
  listing->key = key;
  listing->result = result;
  return result;
}

static int ListAfresh(int fd, Listing *listing) {
  listing->count = 0;
  listing->compressed = false;
  listing->gzip = false;
  struct archive *archive = OpenArchive(fd);
  if (!archive) return EIO;
  int result = 0;
  for (unsigned index = 0;; ++index) {
    struct archive_entry *entry = nullptr;
    int next = NextEntry(archive, &entry);
    if (next == 1) break;
    if (next != 0) {
      result = next;
      break;
    }
    if (La.archive_format(archive) == ARCHIVE_FORMAT_RAW) {
      listing->compressed = true;
      listing->gzip = La.archive_filter_code(archive, 0) == ARCHIVE_FILTER_GZIP;
      listing->entry[0] = 0;
      snprintf(listing->name[0], sizeof listing->name[0], "%s", "");
      listing->count = 1;
      break;
    }
    if (La.archive_entry_filetype(entry) != AE_IFREG) continue;
    static uint8_t sector[512];
    la_ssize_t got = ReadData(archive, sector, sizeof sector);
    if (got < 0) {
      result = EIO;
      break;
    }
    const char *name = La.archive_entry_pathname(entry);
    if (LooksLikeDiskImage(sector, (size_t)got) && listing->count < ARCHIVE_MOST_DISKS)
      Insert(listing, index, name ? name : "");
  }
  La.archive_read_free(archive);
  return result;
}

int ArchiveDiskCount(int fd, unsigned *count) {
  int result = List(fd, &TheListing);
  *count = TheListing.count;
  return result;
}

int ArchiveDiskName(int fd, unsigned disk, char *name, size_t size) {
  int result = List(fd, &TheListing);
  if (result == 0 && disk >= TheListing.count) result = EMEDIUMTYPE;
  if (result == 0) snprintf(name, size, "%s", TheListing.name[disk]);
  return result;
}

unsigned ArchiveDisksAt(const char *path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 1;
  struct stat status;
  unsigned count = 0;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    uint8_t head[512] = {};
    ssize_t got = pread(fd, head, sizeof head, 0);
    if (got > 0 && ArchiveKindOf(head, (size_t)got, nullptr) != ARCHIVE_NONE &&
        List(fd, &TheListing) == 0)
      count = TheListing.count;
  }
  close(fd);
  return count > 1 ? count : 1;
}

/* ------------------------------------------------------------- loading */

/* CRC-32 as gzip has it (polynomial EDB88320h). */
static uint32_t Crc32(const uint8_t *data, uint32_t length) {
  static uint32_t table[256];
  if (table[1] == 0)
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k)
        c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < length; ++i)
    crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

/* libarchive does not check a gzip file's CRC, so a changed byte inside
** stored data would reach the join unseen: the trailer's CRC and length
** must hold for the image in the buffer.  A file of several gzip members
** (its last trailer counts only the last) is taken as it is. */
static int GzipTrailerHolds(int fd, const uint8_t *image, uint32_t length) {
  uint8_t trailer[8];
  struct stat status;
  if (fstat(fd, &status) != 0 || status.st_size < 18) return EIO;
  if (pread(fd, trailer, 8, status.st_size - 8) != 8) return EIO;
  uint32_t crc = trailer[0] | trailer[1] << 8 | trailer[2] << 16 | (uint32_t)trailer[3] << 24;
  uint32_t size = trailer[4] | trailer[5] << 8 | trailer[6] << 16 | (uint32_t)trailer[7] << 24;
  if (size != length) return 0;
  return Crc32(image, length) == crc ? 0 : EIO;
}

/* Decodes entry `wanted` into the buffer: its length, or an errno. */
static int Decode(int fd, unsigned wanted, bool gzip, uint32_t *length) {
  struct archive *archive = OpenArchive(fd);
  if (!archive) return EIO;
  int result = EIO;
  for (unsigned index = 0;; ++index) {
    struct archive_entry *entry = nullptr;
    int next = NextEntry(archive, &entry);
    if (next != 0) break; /* the entry listed is gone: the file changed, or is damaged */
    if (index != wanted) continue;
    if (La.archive_entry_size_is_set(entry) && La.archive_entry_size(entry) > IMAGE_BUFFER_BYTES) {
      result = EMEDIUMTYPE; /* refused before it is read */
      break;
    }
    uint8_t *image = ImageBufferBegin();
    if (!image) break;
    la_ssize_t got = ReadData(archive, image, IMAGE_BUFFER_BYTES);
    if (got < 0) break;
    /* One byte more than the largest disk: the image is refused. */
    uint8_t more = 0;
    la_ssize_t beyond = (size_t)got == IMAGE_BUFFER_BYTES ? ReadData(archive, &more, 1) : 0;
    if (beyond < 0) break;
    result = beyond > 0 ? EMEDIUMTYPE : 0;
    if (result == 0 && gzip) result = GzipTrailerHolds(fd, image, (uint32_t)got);
    *length = (uint32_t)got;
    break;
  }
  La.archive_read_free(archive);
  return result;
}

/* ------------------------------------------------ an archive of pieces */

/* The archive's files laid out as a volume of their own in the buffer
** (archive_volume.h): its length, or an errno. */
static int BuildVolume(int fd, uint32_t *length) {
  struct archive *archive = OpenArchive(fd);
  if (!archive) return EIO;
  ArchiveVolumeBegin();
  int result = 0;
  for (unsigned index = 0;; ++index) {
    struct archive_entry *entry = nullptr;
    int next = NextEntry(archive, &entry);
    if (next == 1) break;
    if (next != 0) {
      result = next;
      break;
    }
    unsigned type = La.archive_entry_filetype(entry);
    const char *name = La.archive_entry_pathname(entry);
    if ((type != AE_IFREG && type != AE_IFDIR) || !name) continue;
    if (type == AE_IFREG && !La.archive_entry_size_is_set(entry)) {
      result = EMEDIUMTYPE; /* a size the archive does not tell cannot be laid out */
      break;
    }
    uint64_t size = type == AE_IFREG ? (uint64_t)La.archive_entry_size(entry) : 0;
    bool readOnly = (La.archive_entry_perm(entry) & 0222) == 0;
    if (!ArchiveVolumeAdd(name, type == AE_IFDIR, size, readOnly, index)) {
      result = EMEDIUMTYPE;
      break;
    }
  }
  La.archive_read_free(archive);
  if (result == 0) result = ArchiveVolumePlace(length);
  if (result != 0) return result;
  uint8_t *image = ImageBufferBegin();
  archive = image ? OpenArchive(fd) : nullptr;
  if (!archive) return EIO;
  ArchiveVolumeWrite(image, *length);
  for (unsigned index = 0;; ++index) {
    struct archive_entry *entry = nullptr;
    int next = NextEntry(archive, &entry);
    if (next != 0) {
      result = next == 1 ? 0 : next;
      break;
    }
    uint64_t offset = 0;
    uint32_t size = 0;
    if (!ArchiveVolumeFile(index, &offset, &size) || size == 0) continue;
    if (ReadData(archive, image + offset, size) != (la_ssize_t)size) {
      result = EIO; /* shorter than it said, or damaged */
      break;
    }
  }
  La.archive_read_free(archive);
  return result;
}

int ArchiveLoadDisk(int fd, unsigned disk) {
  ImageKey key;
  if (!ImageKeyOf(fd, disk + 1, &key)) return EIO;
  if (ImageBufferHolds(key)) return 0;
  int result = List(fd, &TheListing);
  if (result != 0) return result;
  uint32_t length = 0;
  if (TheListing.count == 0 && disk == 0)
    result = BuildVolume(fd, &length);
  else if (disk < TheListing.count)
    result = Decode(fd, TheListing.entry[disk], TheListing.gzip, &length);
  else
    return EMEDIUMTYPE;
  return ImageBufferFinish(key, length, result);
}

#endif

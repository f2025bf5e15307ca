#include "platform/disk/archive_image.h"

#include "platform/disk/archive_volume.h"
#include "platform/disk/disk_kind.h"
#include "platform/disk/disk_poll.h"
#include "platform/disk/image_buffer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
const char *ArchiveFailure() {
  return nullptr;
}

#else

#include "platform/disk/compressed_stream.h"
#include "platform/disk/shared_library.h"
#include <archive.h>
#include <archive_entry.h>
#include <cstdarg>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert((int)ARCHIVE_MOST_DISKS <= (int)IMAGE_BUFFER_PARTS,
              "every disk of a set may be held");

bool ArchiveBuiltIn() {
  return true;
}

/* ------------------------------------------------ the library, on demand */

// clang-format off
#define JOINPAK_LIBARCHIVE_CALLS(X)                                                               \
  X(archive_read_new) X(archive_read_free) X(archive_read_support_format_tar)                     \
  X(archive_read_support_format_raw) X(archive_read_support_format_zip)                           \
  X(archive_read_support_format_7zip) X(archive_read_set_seek_callback)                           \
  X(archive_read_set_read_callback) X(archive_read_set_skip_callback)                             \
  X(archive_read_set_callback_data) X(archive_read_open1) X(archive_read_next_header)             \
  X(archive_read_data) X(archive_set_error) X(archive_error_string) X(archive_format)             \
  X(archive_read_has_encrypted_entries) X(archive_entry_filetype) X(archive_entry_pathname)       \
  X(archive_entry_hardlink) X(archive_entry_is_encrypted) X(archive_entry_perm)                   \
  X(archive_entry_size) X(archive_entry_size_is_set)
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

static bool LoadArchiveReaders() {
  if (!LoadLibarchive() || !CompressedStreamsInstalled()) return false;
  /* libarchive turns each zip entry's DOS time into its own with mktime,
  ** and without TZ the C library looks at /etc/localtime again at every
  ** call: twice an entry, most of a listing's time.  Named, the same zone
  ** is read once. */
  setenv("TZ", ":/etc/localtime", 0);
  return true;
}

bool ArchiveInstalled() {
  static signed char tried;
  return LoadedOnce(&tried, LoadArchiveReaders);
}

/* ------------------------------------------------------ what went wrong */

/* The cause of the last call that failed, in words (archive_image.h). */
static char Cause[ARCHIVE_CAUSE_BYTES];

static int Refuse(int error, const char *format, ...) __attribute__((format(printf, 2, 3)));

static int Refuse(int error, const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(Cause, sizeof Cause, format, arguments);
  va_end(arguments);
  return error;
}

const char *ArchiveFailure() {
  return Cause[0] ? Cause : nullptr;
}

/* --------------------------------------------- the file, through pread */

/* libarchive reads the file through these, at offsets of its own, so the
** descriptor's position, which others may share, is never moved.  A
** compressed file is handed to it decoded, by compressed_stream.h, which
** checks what libarchive's own filters do not. */
struct Source {
  int fd;
  int64_t at;
  int64_t size;
  CompressedStream *stream; /* null: the file's own bytes */
  bool tar;                 /* what the stream holds is a tar archive */
  uint8_t block[64 * 1024];
};

static Source TheSource;

static la_ssize_t ReadBlock(struct archive *archive, void *data, const void **buffer) {
  Source *source = static_cast<Source *>(data);
  DiskPoll(); /* between blocks of an entry skipped, which libarchive decodes whole */
  if (source->stream) {
    long n = CompressedStreamRead(source->stream, buffer);
    if (n < 0) La.archive_set_error(archive, EIO, "%s", CompressedStreamFailure(source->stream));
    return n;
  }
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

/* What the file open on `fd` is, by its first bytes; for a compressed
** file, which format. */
static DiskKind KindAtStart(int fd, StreamFormat *format) {
  uint8_t head[512] = {};
  ssize_t got = pread(fd, head, sizeof head, 0);
  DiskKind kind = got > 0 ? KindOfDisk(head, (size_t)got) : DISK_UNKNOWN;
  if (format) *format = head[0] == 0x1F ? STREAM_GZIP : head[0] == 'B' ? STREAM_BZIP2 : STREAM_XZ;
  return kind;
}

/* An archive open on `fd` for reading, at its start; null (and the cause)
** if it cannot be.  A compressed file is read as a stream: a tar archive in
** it, or one image. */
static struct archive *OpenArchive(int fd) {
  struct stat status;
  if (fstat(fd, &status) != 0) {
    Refuse(EIO, "its status cannot be read (%s)", strerror(errno));
    return nullptr;
  }
  StreamFormat format = STREAM_GZIP;
  DiskKind kind = KindAtStart(fd, &format);
  TheSource.fd = fd;
  TheSource.at = 0;
  TheSource.size = (int64_t)status.st_size;
  TheSource.stream = nullptr;
  TheSource.tar = false;
  bool tar = false;
  if (IsCompressedKind(kind)) {
    /* What it holds is a tar archive only if it begins with a tar header:
    ** libarchive's tar reader takes a block of zeros for an empty archive,
    ** so a compressed run of zeros would be a disk of no files. */
    CompressedStream *peek = CompressedStreamOpen(fd, format, ARCHIVE_DECODE_LIMIT);
    const void *first = nullptr;
    long got = peek ? CompressedStreamRead(peek, &first) : -1;
    tar = got >= 512 && LooksLikeTarHeader(static_cast<const uint8_t *>(first), (size_t)got);
    if (peek) CompressedStreamClose(peek);
    TheSource.stream = CompressedStreamOpen(fd, format, ARCHIVE_DECODE_LIMIT);
    if (!TheSource.stream) {
      Refuse(EIO, "no memory to decode it");
      return nullptr;
    }
  }
  struct archive *archive = La.archive_read_new();
  if (!archive) {
    Refuse(EIO, "no memory to read it");
    return nullptr;
  }
  if (TheSource.stream) {
    TheSource.tar = tar;
    if (tar)
      La.archive_read_support_format_tar(archive);
    else
      La.archive_read_support_format_raw(archive); /* a compressed file of one image */
  } else {
    La.archive_read_support_format_tar(archive);
    La.archive_read_support_format_zip(archive);
    La.archive_read_support_format_7zip(archive);
    La.archive_read_set_seek_callback(archive, SeekTo);
    La.archive_read_set_skip_callback(archive, SkipOn);
  }
  La.archive_read_set_read_callback(archive, ReadBlock);
  La.archive_read_set_callback_data(archive, &TheSource);
  if (La.archive_read_open1(archive) != ARCHIVE_OK) {
    if (TheSource.stream && CompressedStreamError(TheSource.stream))
      Refuse(CompressedStreamError(TheSource.stream), "%s",
             CompressedStreamFailure(TheSource.stream));
    else
      Refuse(EIO, "libarchive finds no archive it reads in it (%s)",
             La.archive_error_string(archive));
    La.archive_read_free(archive);
    return nullptr;
  }
  return archive;
}

static void CloseArchive(struct archive *archive) {
  La.archive_read_free(archive);
  if (TheSource.stream) CompressedStreamClose(TheSource.stream);
  TheSource.stream = nullptr;
}

/* A failure inside the compressed stream under the archive: the limit of
** one decode with the sizes (and the entry it stopped in, if any), or the
** stream's own words. */
static int StreamFailure(const char *entry = nullptr, uint64_t entrySize = 0) {
  CompressedStream *stream = TheSource.stream;
  if (CompressedStreamError(stream) != EMEDIUMTYPE)
    return Refuse(CompressedStreamError(stream), "%s", CompressedStreamFailure(stream));
  char inside[320] = "";
  if (entry)
    snprintf(inside, sizeof inside, ", inside its entry %s of %llu bytes", entry,
             (unsigned long long)entrySize);
  return Refuse(EMEDIUMTYPE,
                "it decodes to more than %u MB, the most one pass may decode (stopped at %llu "
                "bytes decoded%s)",
                (unsigned)(ARCHIVE_DECODE_LIMIT >> 20),
                (unsigned long long)CompressedStreamDecoded(stream), inside);
}

/* The cause of a failure libarchive reported in `entry` (null: in a
** header): the stream's when it was the compressed stream under the
** archive that failed. */
static int LibraryFailure(struct archive *archive, const char *entry, uint64_t entrySize) {
  if (TheSource.stream && CompressedStreamError(TheSource.stream))
    return StreamFailure(entry, entrySize);
  char where[320];
  if (entry)
    snprintf(where, sizeof where, "its entry %s", entry);
  else
    snprintf(where, sizeof where, "an entry's header");
  const char *said = La.archive_error_string(archive);
  if (La.archive_read_has_encrypted_entries(archive) > 0 || (said && strstr(said, "ncrypt")))
    return Refuse(EMEDIUMTYPE, "it is encrypted, and joinpak does not read encrypted archives");
  return Refuse(EIO, "%s is damaged (libarchive: %s)", where, said ? said : "no reason given");
}

/* ------------------------------------------------------------- listing */

/* The images of one archive: where each is among its entries, and its
** name, in the natural order of the names.  Each archive of a set keeps
** its own, so that a set of several costs no more than each once. */
struct Listing {
  int result;
  char cause[ARCHIVE_CAUSE_BYTES];
  unsigned count;
  unsigned entry[ARCHIVE_MOST_DISKS];
  char name[ARCHIVE_MOST_DISKS][256];
};

/* Which file each listing is of, apart from the listings themselves, so
** that finding one touches no page of the others. */
struct ListingOf {
  bool valid;
  ImageKey key; /* of the file listed */
  unsigned lastUse;
};

/* As many archives as a set of several drives is likely to hold, each
** listed once; past them, the one listed longest ago is listed again. */
enum { ARCHIVE_LISTINGS = 32 };

static Listing Listings[ARCHIVE_LISTINGS];
static ListingOf ListingFiles[ARCHIVE_LISTINGS];
static unsigned ListingUses;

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

/* ------------------------------------------------------------ one pass */

/* What one pass over an archive keeps of each file it read: whether it is
** an image, and where its data lies in the buffer if it was staged, known
** by its path (a tar's hard link names the file it is by its path). */
struct PassFile {
  uint64_t pathHash;
  uint32_t offset;
  uint32_t length;
  bool staged;
  bool image;
};

enum { ARCHIVE_MOST_FILES = 65536 };

static PassFile Files[ARCHIVE_MOST_FILES];

/* Which entries a pass stages: all that fit, or the one of that index. */
enum { STAGE_ALL = -1 };

/* An image of the pass: its entry, and its data when it was staged. */
struct PassImage {
  unsigned entry;
  bool staged;
  uint32_t offset;
  uint32_t length;
};

struct Pass {
  uint8_t *image; /* the buffer */
  uint32_t base;  /* where this pass began to stage, after the images kept */
  uint32_t used;  /* staged so far, in whole sectors */
  unsigned files; /* files read */
  uint64_t decoded;
  bool overflow;        /* a file of the volume, or an image, did not fit */
  const char *tooLarge; /* a file larger than a DOS disk (it cannot be a piece) */
  uint64_t tooLargeSize;
  PassImage images[ARCHIVE_MOST_DISKS];
  char names[ARCHIVE_MOST_DISKS][256];
  unsigned imageCount;
};

static Pass ThePass;

static uint64_t PathHash(const char *path) {
  uint64_t hash = 14695981039346656037u;
  for (const char *c = path; *c; ++c)
    hash = (hash ^ (uint8_t)*c) * 1099511628211u;
  return hash;
}

static const PassFile *FileAt(const Pass &pass, const char *path) {
  uint64_t hash = PathHash(path);
  for (unsigned i = 0; i < pass.files; ++i)
    if (Files[i].pathHash == hash) return &Files[i];
  return nullptr;
}

/* The data of the entry at hand, read to its end, so that libarchive checks
** what the format keeps over it: a zip entry's CRC-32 is checked at its
** last byte, a 7z folder's CRC at its end.  Reading every entry through,
** never skipping one, is also what libarchive 3.6.2 reads a solid 7z block
** right by: a skip of an entry of 64 KB or more inside one fails. */
struct EntryReader {
  struct archive *archive;
  const char *name;
  uint64_t declared; /* the size its header gives, 0 if none */
  uint64_t got;
  bool ended;
};

/* Reads on, into `to` until `room` bytes are read, or (with `to` null)
** into a sink to the end.  0, or the errno with the cause said. */
static int ReadOn(EntryReader *reader, Pass *pass, uint8_t *to, size_t room) {
  static uint8_t sink[64 * 1024];
  const size_t PIECE = 64 * 1024;
  size_t filled = 0;
  while (!reader->ended && (!to || filled < room)) {
    DiskPoll();
    size_t piece = !to ? sizeof sink : room - filled < PIECE ? room - filled : PIECE;
    la_ssize_t n = La.archive_read_data(reader->archive, to ? to + filled : sink, piece);
    if (n < 0) return LibraryFailure(reader->archive, reader->name, reader->declared);
    if (n == 0) {
      reader->ended = true;
      break;
    }
    if (to) filled += (size_t)n;
    reader->got += (uint64_t)n;
    pass->decoded += (uint64_t)n;
    if (pass->decoded > ARCHIVE_DECODE_LIMIT)
      return Refuse(EMEDIUMTYPE,
                    "decoding it passes %u MB, the most one pass over an archive may decode, "
                    "inside its entry %s of %llu bytes",
                    (unsigned)(ARCHIVE_DECODE_LIMIT >> 20), reader->name,
                    (unsigned long long)reader->declared);
  }
  return 0;
}

/* A compressed file of one image: the image, whole, and every check of the
** stream held; larger than a DOS disk, refused as soon as the decode
** passes it. */
static int PassCompressed(struct archive *archive, Pass *pass) {
  EntryReader reader = {archive, "(the image)", 0, 0, false};
  int error = ReadOn(&reader, pass, pass->image, IMAGE_BUFFER_BYTES); /* staged from 0 */
  if (error == 0 && !reader.ended) {
    uint8_t more;
    error = ReadOn(&reader, pass, &more, 1);
    if (error == 0 && reader.got > IMAGE_BUFFER_BYTES)
      return Refuse(EMEDIUMTYPE,
                    "it decodes to more than %u bytes, more than a DOS disk can be (32 MB)",
                    IMAGE_BUFFER_BYTES);
  }
  if (error) return error;
  pass->images[0] = PassImage{0, true, 0, (uint32_t)reader.got};
  pass->names[0][0] = 0;
  pass->imageCount = 1;
  pass->used = (uint32_t)reader.got;
  return 0;
}

/* The rest of a compressed file after the archive in it ended: decoded to
** the file's end, so that the stream's last checks are read. */
static int DrainStream() {
  if (!TheSource.stream) return 0;
  for (;;) {
    DiskPoll();
    const void *data = nullptr;
    long n = CompressedStreamRead(TheSource.stream, &data);
    if (n == 0) return 0;
    if (n < 0) return StreamFailure();
  }
}

static uint32_t WholeSectors(uint64_t length) {
  return (uint32_t)((length + 511) & ~(uint64_t)511);
}

static int AddImage(Pass *pass, unsigned index, const char *name, bool staged, uint32_t offset,
                    uint32_t length) {
  if (pass->imageCount >= ARCHIVE_MOST_DISKS)
    return Refuse(EMEDIUMTYPE, "it holds more than %u disk images, the most a set may hold",
                  (unsigned)ARCHIVE_MOST_DISKS);
  snprintf(pass->names[pass->imageCount], sizeof pass->names[0], "%s", name);
  pass->images[pass->imageCount++] = PassImage{index, staged, offset, length};
  return 0;
}

/* Keeps what a link to the file may need: where its data is, if staged. */
static void Remember(Pass *pass, const char *name, bool staged, bool image, uint32_t offset,
                     uint32_t length) {
  if (pass->files < ARCHIVE_MOST_FILES)
    Files[pass->files++] = PassFile{PathHash(name), offset, length, staged, image};
}

/* A hard link: the file it names, when that is in the archive before it
** (a link to anything outside the archive is no file). */
static int PassLink(const char *name, const char *link, unsigned index, bool wanted, bool readOnly,
                    Pass *pass) {
  const PassFile *target = FileAt(*pass, link);
  if (!target) return 0;
  uint32_t offset = pass->used, length = target->length;
  bool staged = target->staged && wanted && length <= IMAGE_BUFFER_BYTES - offset;
  if (target->staged && wanted && !staged) pass->overflow = true;
  if (staged) memmove(pass->image + offset, pass->image + target->offset, length);
  bool seen = false;
  ArchiveVolumeAdd(name, false, length, readOnly, offset - pass->base, &seen);
  if (!staged && seen && wanted) pass->overflow = true;
  if (target->image) {
    int error = AddImage(pass, index, name, staged, offset, length);
    if (error) return error;
  }
  Remember(pass, name, staged, target->image, offset, length);
  if (staged) pass->used += WholeSectors(length);
  return 0;
}

/* One regular file of an archive, or a hard link to one before it: staged
** in the buffer when it is an image, or a file the volume of the pieces
** would hold, and there is room; read through in any case. */
static int PassEntryFile(struct archive *archive, struct archive_entry *entry, unsigned index,
                         int only, Pass *pass) {
  const char *name = La.archive_entry_pathname(entry);
  if (!name) name = "";
  const char *link = La.archive_entry_hardlink(entry);
  bool sizeSet = La.archive_entry_size_is_set(entry);
  uint64_t declared = sizeSet ? (uint64_t)La.archive_entry_size(entry) : 0;
  bool readOnly = (La.archive_entry_perm(entry) & 0222) == 0;
  bool wanted = only == STAGE_ALL || (only >= 0 && (unsigned)only == index);
  if (link && declared == 0) return PassLink(name, link, index, wanted, readOnly, pass);
  uint32_t offset = pass->used;
  uint8_t *at = pass->image + offset;
  size_t room = IMAGE_BUFFER_BYTES - offset;
  EntryReader reader = {archive, name, declared, 0, false};
  static uint8_t sector[512];
  bool roomy = room >= 512;
  int error = ReadOn(&reader, pass, roomy ? at : sector, 512);
  if (error) return error;
  bool image = LooksLikeDiskImage(roomy ? at : sector, (size_t)reader.got);
  bool seen = false;
  if (sizeSet && !ArchiveVolumeAdd(name, false, declared, readOnly, offset - pass->base, &seen) &&
      !pass->tooLarge) {
    static char largeName[256];
    snprintf(largeName, sizeof largeName, "%s", name);
    pass->tooLarge = largeName;
    pass->tooLargeSize = declared;
  }
  if (!sizeSet && !image) pass->tooLarge = "";
  bool keep = (image || seen) && wanted && roomy;
  if (keep) {
    error = ReadOn(&reader, pass, at + reader.got, room - (size_t)reader.got);
    if (error == 0 && !reader.ended) {
      keep = false; /* longer than the room left */
      pass->overflow = true;
    }
  } else if ((image || seen) && wanted) {
    pass->overflow = true;
  }
  if (error == 0) error = ReadOn(&reader, pass, nullptr, 0);
  if (error) return error;
  if (sizeSet && reader.got != declared)
    return Refuse(EIO, "its entry %s is %llu bytes long where its header says %llu", name,
                  (unsigned long long)reader.got, (unsigned long long)declared);
  uint32_t length =
      (uint32_t)(reader.got < IMAGE_BUFFER_BYTES ? reader.got : (uint64_t)IMAGE_BUFFER_BYTES);
  if (image) {
    error = AddImage(pass, index, name, keep, offset, length);
    if (error) return error;
  }
  Remember(pass, name, keep, image, offset, length);
  if (keep) pass->used += WholeSectors(length);
  return 0;
}

/* One pass over the archive on `fd`: every entry read through and checked,
** its images and its files staged in the buffer as far as they fit (`only`
** says which), the listing made afresh, and the buffer left holding the
** disks that were staged whole: the images of a set, or the volume of the
** pieces.  A `fresh` pass stages from the buffer's start; another after
** the images it holds, which it keeps (another archive of the set, another
** drive's), as far as there is room. */
static int PassOver(int fd, const ImageKey &file, Listing *listing, int only, bool fresh) {
  Cause[0] = 0;
  listing->count = 0;
  Pass *pass = &ThePass;
  *pass = Pass{};
  struct archive *archive = OpenArchive(fd);
  if (!archive) return EIO;
  if (TheSource.stream && !TheSource.tar) fresh = true; /* one image, read from the start */
  pass->image = fresh ? ImageBufferBegin() : ImageBufferBeginAfter(&pass->base);
  if (!pass->image) {
    CloseArchive(archive);
    return Refuse(EIO, "no memory for its images");
  }
  pass->used = pass->base;
  ArchiveVolumeBegin();
  bool compressed = false;
  int result = 0;
  for (unsigned index = 0; result == 0; ++index) {
    struct archive_entry *entry = nullptr;
    int next = La.archive_read_next_header(archive, &entry);
    if (next == ARCHIVE_EOF) break;
    if (next != ARCHIVE_OK && next != ARCHIVE_WARN) {
      result = LibraryFailure(archive, nullptr, 0);
      break;
    }
    if (La.archive_format(archive) == ARCHIVE_FORMAT_RAW) {
      compressed = true;
      result = PassCompressed(archive, pass);
      break;
    }
    if (La.archive_entry_is_encrypted(entry)) {
      result = Refuse(EMEDIUMTYPE,
                      "its entry %s is encrypted, and joinpak does not read "
                      "encrypted archives",
                      La.archive_entry_pathname(entry) ? La.archive_entry_pathname(entry) : "");
      break;
    }
    unsigned type = La.archive_entry_filetype(entry);
    const char *name = La.archive_entry_pathname(entry);
    if (type == AE_IFDIR && name) {
      bool seen = false;
      ArchiveVolumeAdd(name, true, 0, false, 0, &seen);
    } else if (type == AE_IFREG || La.archive_entry_hardlink(entry)) {
      result = PassEntryFile(archive, entry, index, only, pass);
    }
  }
  if (result == 0) result = DrainStream();
  CloseArchive(archive);
  uint32_t length = 0;
  if (result == 0 && pass->imageCount == 0 && !compressed) {
    /* no image in it: the archive of the pieces, one disk */
    if (pass->tooLarge && pass->tooLarge[0])
      result = Refuse(EMEDIUMTYPE, "its file %s is %llu bytes, larger than a DOS disk (32 MB)",
                      pass->tooLarge, (unsigned long long)pass->tooLargeSize);
    else if (pass->tooLarge)
      result = Refuse(EMEDIUMTYPE, "a file in it has no size its header gives");
    else if (pass->overflow && pass->base == 0)
      result = Refuse(EMEDIUMTYPE, "its files take more than a DOS disk (32 MB)");
    else if (pass->overflow)
      length = IMAGE_BUFFER_BYTES; /* no room beside the images kept: laid out afresh */
    else if (ArchiveVolumePlace(&length) != 0)
      result = Refuse(EMEDIUMTYPE, "%s", ArchiveVolumeFailure()); /* the limit it passed */
  }
  if (result != 0) {
    if (fresh) ImageBufferForget(); /* else what it kept stays whole */
    return result;
  }
  if (pass->imageCount == 0 && !compressed) {
    /* the volume after the images kept, when it fits there; else a fresh
    ** pass lays it out from the start */
    if ((uint64_t)pass->base + length > IMAGE_BUFFER_BYTES) return 0;
    ArchiveVolumeWrite(pass->image + pass->base);
    ImageKey disk = file;
    disk.member = 1;
    ImagePart part = {disk, pass->base, length};
    ImageBufferEndParts(&part, 1, pass->base + length);
    return 0;
  }
  /* the images in the natural order of their names (a stable sort: of
  ** two equal names the first in the archive comes first) */
  static unsigned order[ARCHIVE_MOST_DISKS];
  static ImagePart parts[ARCHIVE_MOST_DISKS];
  unsigned count = pass->imageCount;
  for (unsigned i = 0; i < count; ++i) {
    unsigned at = i;
    while (at > 0 && NaturalBefore(pass->names[i], pass->names[order[at - 1]])) {
      order[at] = order[at - 1];
      --at;
    }
    order[at] = i;
  }
  unsigned held = 0;
  for (unsigned disk = 0; disk < count; ++disk) {
    const PassImage &image = pass->images[order[disk]];
    listing->entry[disk] = image.entry;
    memcpy(listing->name[disk], pass->names[order[disk]], sizeof listing->name[disk]);
    ImageKey key = file;
    key.member = disk + 1;
    if (image.staged) parts[held++] = ImagePart{key, image.offset, image.length};
  }
  listing->count = count;
  ImageBufferEndParts(parts, held, pass->used);
  return 0;
}

/* The listing of the archive on `fd` (made by a pass if there is none of
** the file as it is now), and the disk `disk` (from 0; -1 for none) in the
** buffer: one pass gives the listing and every disk that fits; another is
** made only for a disk that did not. */
static int Prepare(int fd, int disk, Listing **found) {
  if (!ArchiveInstalled()) return EMEDIUMTYPE; /* said so by DiskKindRefusal */
  ImageKey file;
  if (!ImageKeyOf(fd, 0, &file)) return Refuse(EIO, "its status cannot be read");
  unsigned slot = 0;
  bool listed = false;
  for (unsigned i = 0; i < ARCHIVE_LISTINGS && !listed; ++i)
    if (ListingFiles[i].valid && ImageKeysEqual(ListingFiles[i].key, file)) {
      slot = i;
      listed = true;
    }
  if (!listed) /* the slot used longest ago */
    for (unsigned i = 0; i < ARCHIVE_LISTINGS; ++i)
      if (!ListingFiles[i].valid || ListingFiles[i].lastUse < ListingFiles[slot].lastUse) slot = i;
  ListingOf &of = ListingFiles[slot];
  Listing *listing = &Listings[slot];
  of.lastUse = ++ListingUses;
  *found = listing;
  if (!listed) {
    of.valid = false;
    /* staged beside the images another archive of the set or another
    ** drive has in the buffer, which are kept */
    listing->result = PassOver(fd, file, listing, STAGE_ALL, false);
    snprintf(listing->cause, sizeof listing->cause, "%s", Cause);
    of.key = file;
    of.valid = true;
  }
  if (listing->result != 0) {
    snprintf(Cause, sizeof Cause, "%s", listing->cause);
    return listing->result;
  }
  if (disk < 0) return 0;
  ImageKey wanted = file;
  wanted.member = (uint32_t)disk + 1;
  if (ImageBufferHolds(wanted)) return 0;
  bool pieces = listing->count == 0;
  if (pieces ? disk != 0 : (unsigned)disk >= listing->count) return EMEDIUMTYPE;
  int result = PassOver(fd, file, listing, pieces ? STAGE_ALL : (int)listing->entry[disk], true);
  /* staged alone, only an image larger than the buffer is not held */
  // cppcheck-suppress knownConditionTrueFalse ; the pass has filled the buffer since
  if (result == 0 && !ImageBufferHolds(wanted))
    result = Refuse(EMEDIUMTYPE, "its image %s is larger than a DOS disk can be (32 MB)",
                    listing->name[disk]);
  if (result != 0) { /* the file was the same; what it holds now is not */
    of.valid = false;
  }
  return result;
}

int ArchiveDiskCount(int fd, unsigned *count) {
  Listing *listing = nullptr;
  int result = Prepare(fd, -1, &listing);
  *count = result == 0 ? listing->count : 0;
  return result;
}

int ArchiveDiskName(int fd, unsigned disk, char *name, size_t size) {
  Listing *listing = nullptr;
  int result = Prepare(fd, -1, &listing);
  if (result == 0 && disk >= listing->count) result = EMEDIUMTYPE;
  if (result == 0) snprintf(name, size, "%s", listing->name[disk]);
  return result;
}

unsigned ArchiveDisksAt(const char *path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return 1;
  struct stat status;
  unsigned count = 0;
  Listing *listing = nullptr;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      IsArchiveKind(KindAtStart(fd, nullptr)) && Prepare(fd, -1, &listing) == 0)
    count = listing->count;
  close(fd);
  return count > 1 ? count : 1;
}

int ArchiveLoadDisk(int fd, unsigned disk) {
  Listing *listing = nullptr;
  return Prepare(fd, (int)disk, &listing);
}

#endif

/*
** gzip, bzip2 and xz decoded to their end, every check held (see
** compressed_stream.h).  One stream at a time, in static storage: a
** decode is one pass over one file.
*/
#include "platform/disk/compressed_stream.h"

#ifndef JOINPAK_LIBARCHIVE /* read with libarchive, or not at all */

// Without libarchive each call keeps its signature and gives a fixed answer, so callers build
// unchanged. Open hands out null, and the other calls ignore the pointer they get, so none of them
// reads through it.
bool CompressedStreamsInstalled() {
  return false;
}
CompressedStream *CompressedStreamOpen(int, StreamFormat, uint64_t) {
  return nullptr;
}
long CompressedStreamRead(CompressedStream *, const void **) {
  return -1;
}
int CompressedStreamError(const CompressedStream *) {
  return 0;
}
const char *CompressedStreamFailure(const CompressedStream *) {
  return "";
}
uint64_t CompressedStreamDecoded(const CompressedStream *) {
  return 0;
}
void CompressedStreamClose(CompressedStream *) {}

#else

#include "platform/disk/disk_poll.h"
#include "platform/disk/shared_library.h"

#include <bzlib.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <lzma.h>
#include <unistd.h>
#include <zlib.h>

// clang-format off
#define JOINPAK_ZLIB_CALLS(X) X(inflateInit2_) X(inflate) X(inflateEnd) X(inflateReset)
#define JOINPAK_BZIP2_CALLS(X) X(BZ2_bzDecompressInit) X(BZ2_bzDecompress) X(BZ2_bzDecompressEnd)
#define JOINPAK_LZMA_CALLS(X) X(lzma_stream_decoder) X(lzma_code) X(lzma_end)
// clang-format on

/* The three libraries' calls, found once (they come with libarchive,
** which is built on them). */
struct StreamLibraries {
// Each slot takes its type from the library header's own declaration of the function. The same
// lists drive the declaring, the linking and the lookup, so a call added to a list gets its slot
// and is filled in by both loaders.
#define JOINPAK_SLOT(name) decltype(&::name) name;
  JOINPAK_ZLIB_CALLS(JOINPAK_SLOT)
  JOINPAK_BZIP2_CALLS(JOINPAK_SLOT)
  JOINPAK_LZMA_CALLS(JOINPAK_SLOT)
#undef JOINPAK_SLOT
};

static StreamLibraries Lib;

#ifdef JOINPAK_LINK_DIRECT
static bool LoadLibraries() {
#define JOINPAK_TAKE(name) Lib.name = &::name;
  JOINPAK_ZLIB_CALLS(JOINPAK_TAKE)
  JOINPAK_BZIP2_CALLS(JOINPAK_TAKE)
  JOINPAK_LZMA_CALLS(JOINPAK_TAKE)
#undef JOINPAK_TAKE
  return true;
}
#else
// All or nothing: one library or one function not found makes all three formats unavailable. The
// handles stay open on success, because Lib then points into the libraries.
static bool LoadLibraries() {
  void *zlib = SharedLibraryOpen(JOINPAK_ZLIB_SONAME);
  void *bzip2 = SharedLibraryOpen(JOINPAK_BZIP2_SONAME);
  void *lzma = SharedLibraryOpen(JOINPAK_LZMA_SONAME);
  bool found = zlib && bzip2 && lzma;
#define JOINPAK_FIND_ZLIB(name) found = found && SharedLibraryFind(zlib, #name, &Lib.name);
#define JOINPAK_FIND_BZIP2(name) found = found && SharedLibraryFind(bzip2, #name, &Lib.name);
#define JOINPAK_FIND_LZMA(name) found = found && SharedLibraryFind(lzma, #name, &Lib.name);
  JOINPAK_ZLIB_CALLS(JOINPAK_FIND_ZLIB)
  JOINPAK_BZIP2_CALLS(JOINPAK_FIND_BZIP2)
  JOINPAK_LZMA_CALLS(JOINPAK_FIND_LZMA)
#undef JOINPAK_FIND_ZLIB
#undef JOINPAK_FIND_BZIP2
#undef JOINPAK_FIND_LZMA
  if (!found) {
    // Slots found before the failure keep their addresses although the library is closed here, so
    // Lib may be called through only after this function has returned true. CompressedStreamOpen
    // keeps to that by asking CompressedStreamsInstalled first.
    if (zlib) dlclose(zlib);
    if (bzip2) dlclose(bzip2);
    if (lzma) dlclose(lzma);
  }
  return found;
}
#endif

bool CompressedStreamsInstalled() {
  static signed char tried;
  return LoadedOnce(&tried, LoadLibraries);
}

/* xz -9 needs 65 MB to decode; a header that asks for more is refused
** rather than given the memory. */
enum : uint64_t { LZMA_MEMORY_LIMIT = 256u * 1024 * 1024 };

// The size of both buffers, so one read hands out at most 65,536 bytes. It must stay above the
// largest count Refill is asked for (6).
enum { STREAM_BLOCK = 64 * 1024 };

// The unread input is the inLeft bytes from inNext, inside `in`. As fileAt counts what was read
// from the file, fileAt - inLeft is the file offset of the next byte to decode. Only the decoder
// state that `kind` names is in use, and only while memberOpen is set.
struct CompressedStream {
  int fd;
  StreamFormat kind;
  uint64_t limit;
  int64_t fileAt; /* where the next pread reads */
  bool fileEnded;
  uint8_t in[STREAM_BLOCK];
  const uint8_t *inNext;
  size_t inLeft;
  uint8_t out[STREAM_BLOCK];
  bool memberOpen; /* a decoder is live on a member (a gzip member, a bzip2 stream) */
  unsigned member; /* members begun, from 1 */
  bool finished;   /* the file ended after a whole member, every check held */
  uint64_t decoded;
  // Once set it stays until the next open, and every later read fails at once.
  int error;
  char failure[STREAM_FAILURE_BYTES];
  z_stream zlib;
  bz_stream bzip2;
  lzma_stream lzma;
};

// Starts out all zero, so memberOpen is false and the EndMember in the first open does nothing.
static CompressedStream TheStream;

static const char *FormatName(StreamFormat kind) {
  return kind == STREAM_GZIP ? "gzip" : kind == STREAM_BZIP2 ? "bzip2" : "xz";
}

/* Which of its parts a member is, for the messages: gzip's members,
** bzip2's streams. */
static const char *MemberName(StreamFormat kind) {
  return kind == STREAM_GZIP ? "member" : "stream";
}

static long Fail(CompressedStream *stream, int error, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Returns -1 so that CompressedStreamRead can return its result directly. `error` must not be 0,
// or the next read would carry on as if nothing had failed. A message too long for the buffer is
// cut.
static long Fail(CompressedStream *stream, int error, const char *format, ...) {
  stream->error = error;
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(stream->failure, sizeof stream->failure, format, arguments);
  va_end(arguments);
  return -1;
}

/* At least `want` bytes of input at hand, unless the file ends first. */
static int Refill(CompressedStream *stream, size_t want) {
  // Returns 0 or an errno value. A file that ends early is no error here: inLeft is then below
  // `want`, and the caller has to look at it.
  if (stream->inLeft >= want || stream->fileEnded) return 0;
  // The unread rest goes to the front, so that the signature of a member split over two reads lies
  // in one piece. With 3 bytes left and 6 wanted, they move to in[0..2] and the read asks for up
  // to 65,533 more.
  memmove(stream->in, stream->inNext, stream->inLeft);
  stream->inNext = stream->in;
  while (stream->inLeft < want && !stream->fileEnded) {
    // Reading by offset neither uses nor moves the descriptor's own position, so a decode starts
    // at byte 0 wherever that stands. The size asked for is never 0 as long as `want` is within
    // the buffer; a read of 0 bytes would pass for the end of the file.
    ssize_t n = pread(stream->fd, stream->in + stream->inLeft, sizeof stream->in - stream->inLeft,
                      (off_t)stream->fileAt);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) stream->fileEnded = true;
    stream->fileAt += n;
    stream->inLeft += (size_t)n;
  }
  return 0;
}

// Only looks: the signature stays in the input, since the decoder reads it as part of the header.
// The length is tested first, so a rest too short for a signature is simply not a member.
static bool BeginsMember(const CompressedStream &stream) {
  const uint8_t *p = stream.inNext;
  switch (stream.kind) {
  case STREAM_GZIP: return stream.inLeft >= 2 && p[0] == 0x1F && p[1] == 0x8B;
  case STREAM_BZIP2:
    return stream.inLeft >= 4 && memcmp(p, "BZh", 3) == 0 && p[3] >= '1' && p[3] <= '9';
  default:
    // The literal is in two pieces because 7 is a hex digit and would otherwise be taken into the
    // \xFD escape.
    return stream.inLeft >= 6 && memcmp(p,
                                        "\xFD"
                                        "7zXZ\0",
                                        6) == 0;
  }
}

static bool StartMember(CompressedStream *stream) {
  switch (stream->kind) {
  case STREAM_GZIP:
    // The zeroed state makes zlib use its own allocator. inflateInit2 is a macro, so the function
    // behind it is called, with the version and structure size the macro would pass.
    stream->zlib = z_stream{};
    /* 16 + 15: a gzip member, whose trailer zlib checks */
    return Lib.inflateInit2_(&stream->zlib, 16 + MAX_WBITS, ZLIB_VERSION, (int)sizeof(z_stream)) ==
           Z_OK;
  case STREAM_BZIP2:
    stream->bzip2 = bz_stream{};
    return Lib.BZ2_bzDecompressInit(&stream->bzip2, 0, 0) == BZ_OK;
  default:
    stream->lzma = LZMA_STREAM_INIT;
    /* one decoder over every stream of the file and the padding between */
    return Lib.lzma_stream_decoder(&stream->lzma, LZMA_MEMORY_LIMIT, LZMA_CONCATENATED) == LZMA_OK;
  }
}

// Does nothing when no decoder is live, so every way out of a read, a close and a new open can
// call it without asking.
static void EndMember(CompressedStream *stream) {
  if (!stream->memberOpen) return;
  stream->memberOpen = false;
  switch (stream->kind) {
  case STREAM_GZIP: Lib.inflateEnd(&stream->zlib); break;
  case STREAM_BZIP2: Lib.BZ2_bzDecompressEnd(&stream->bzip2); break;
  default: Lib.lzma_end(&stream->lzma); break;
  }
}

enum Step { STEP_ON, STEP_MEMBER_END, STEP_DAMAGED };

/* One call of the member's decoder on the input at hand: how many bytes it
** gave into `out`, and whether the member ended or is damaged (`why`). */
static Step Decode(CompressedStream *stream, size_t *produced, const char **why) {
  // zlib answers Z_BUF_ERROR when it can make no progress. With no input that is no damage in
  // itself, so it counts as STEP_ON, and CompressedStreamRead decides whether the file ended too
  // soon.
  size_t before = stream->inLeft;
  *why = nullptr;
  switch (stream->kind) {
  case STREAM_GZIP: {
    z_stream &z = stream->zlib;
    z.next_in = const_cast<Bytef *>(stream->inNext);
    z.avail_in = (uInt)stream->inLeft;
    z.next_out = stream->out;
    z.avail_out = sizeof stream->out;
    int result = Lib.inflate(&z, Z_NO_FLUSH);
    // What the decoder did not take stays for the next member: if 100 bytes were at hand and the
    // member ended after 60, the other 40 are where BeginsMember looks next.
    stream->inNext = z.next_in;
    stream->inLeft = z.avail_in;
    *produced = sizeof stream->out - z.avail_out;
    if (result == Z_STREAM_END) return STEP_MEMBER_END;
    if (result == Z_OK || (result == Z_BUF_ERROR && before == 0)) return STEP_ON;
    *why = z.msg ? z.msg : "damaged data";
    return STEP_DAMAGED;
  }
  case STREAM_BZIP2: {
    bz_stream &b = stream->bzip2;
    b.next_in = reinterpret_cast<char *>(const_cast<uint8_t *>(stream->inNext));
    b.avail_in = (unsigned)stream->inLeft;
    b.next_out = reinterpret_cast<char *>(stream->out);
    b.avail_out = sizeof stream->out;
    int result = Lib.BZ2_bzDecompress(&b);
    stream->inNext = reinterpret_cast<const uint8_t *>(b.next_in);
    stream->inLeft = b.avail_in;
    *produced = sizeof stream->out - b.avail_out;
    if (result == BZ_STREAM_END) return STEP_MEMBER_END;
    // bzip2 says BZ_OK even when it had no input to work on, so a file cut short shows only in
    // CompressedStreamRead's test for no progress.
    if (result == BZ_OK) return STEP_ON;
    *why = result == BZ_DATA_ERROR ? "a block's CRC or the stream's combined CRC does not hold"
           : result == BZ_DATA_ERROR_MAGIC ? "it does not begin as a bzip2 stream"
           : result == BZ_MEM_ERROR        ? "no memory to decode it"
                                           : "damaged data";
    return STEP_DAMAGED;
  }
  default: {
    lzma_stream &l = stream->lzma;
    l.next_in = stream->inNext;
    l.avail_in = stream->inLeft;
    l.next_out = stream->out;
    l.avail_out = sizeof stream->out;
    // With LZMA_CONCATENATED the decoder cannot know that no further stream follows until it is
    // told LZMA_FINISH, and only then reports the end. Once told, it must be told so on every
    // later call with no input added, which holds because fileEnded stays set until the next open.
    bool last = stream->fileEnded;
    lzma_ret result = Lib.lzma_code(&l, last ? LZMA_FINISH : LZMA_RUN);
    stream->inNext = l.next_in;
    stream->inLeft = l.avail_in;
    *produced = sizeof stream->out - l.avail_out;
    if (result == LZMA_STREAM_END) return STEP_MEMBER_END;
    if (result == LZMA_OK) return STEP_ON;
    *why = result == LZMA_DATA_ERROR       ? "its data, a block's check, its index or its footer "
                                             "does not hold"
           : result == LZMA_FORMAT_ERROR   ? "something that is no xz stream follows"
           : result == LZMA_BUF_ERROR      ? "the file ends inside a stream"
           : result == LZMA_MEMLIMIT_ERROR ? "it asks for more memory than 256 MB to be decoded"
           : result == LZMA_OPTIONS_ERROR  ? "it uses options this liblzma does not know"
           : result == LZMA_MEM_ERROR      ? "no memory to decode it"
                                           : "damaged data";
    return STEP_DAMAGED;
  }
  }
}

// Reads nothing yet: a file of the wrong format shows at the first read. The descriptor stays the
// caller's and must remain open while the stream is read.
CompressedStream *CompressedStreamOpen(int fd, StreamFormat kind, uint64_t limit) {
  if (!CompressedStreamsInstalled()) return nullptr;
  CompressedStream *stream = &TheStream;
  EndMember(stream); /* a stream left open by a decode that stopped early */
  stream->fd = fd;
  // Set only after EndMember, which picks the library to release by the kind of the stream before.
  stream->kind = kind;
  stream->limit = limit;
  stream->fileAt = 0;
  stream->fileEnded = false;
  stream->inNext = stream->in;
  stream->inLeft = 0;
  stream->member = 0;
  stream->finished = false;
  stream->decoded = 0;
  stream->error = 0;
  stream->failure[0] = 0;
  return stream;
}

// Returns the number of bytes at `data`, 0 at the end, or -1. The bytes lie in the stream's own
// buffer and last until the next read. A member's checks come after its data, so bytes already
// handed out are proven only once a read returns 0.
long CompressedStreamRead(CompressedStream *stream, const void **data) {
  if (stream->error) return -1;
  for (;;) {
    if (stream->finished) return 0;
    if (!stream->memberOpen) {
      // 6 is the longest signature, that of xz; gzip needs 2 and bzip2 4.
      int error = Refill(stream, 6);
      if (error) return Fail(stream, EIO, "the file cannot be read (%s)", strerror(error));
      // An empty file has begun no member, so it does not pass here but fails below as not
      // beginning with the format.
      if (stream->inLeft == 0 && stream->member > 0) {
        stream->finished = true; /* the file ends after a whole member */
        return 0;
      }
      if (!BeginsMember(*stream))
        return stream->member == 0
                   ? Fail(stream, EIO, "it does not begin as a %s file", FormatName(stream->kind))
                   : Fail(stream, EIO, "what follows its last %s (at byte %lld) is not a %s %s",
                          MemberName(stream->kind),
                          (long long)(stream->fileAt - (int64_t)stream->inLeft),
                          FormatName(stream->kind), MemberName(stream->kind));
      if (!StartMember(stream)) return Fail(stream, EIO, "no memory to decode it");
      stream->memberOpen = true;
      ++stream->member;
    }
    int error = Refill(stream, 1);
    if (error) return Fail(stream, EIO, "the file cannot be read (%s)", strerror(error));
    size_t produced = 0;
    const char *why = nullptr;
    size_t before = stream->inLeft;
    Step step = Decode(stream, &produced, &why);
    // Whatever the decoder produced in the failing call is dropped.
    if (step == STEP_DAMAGED) {
      EndMember(stream);
      // One decoder runs over all xz streams, so `member` stays 1 and would not tell which stream
      // is damaged.
      if (stream->kind == STREAM_XZ) return Fail(stream, EIO, "%s", why);
      // zlib gives the same result code for both trailer checks and bad data; only its message
      // text tells them apart.
      if (stream->kind == STREAM_GZIP && strcmp(why, "incorrect data check") == 0)
        return Fail(stream, EIO, "the CRC-32 of member %u does not hold", stream->member);
      if (stream->kind == STREAM_GZIP && strcmp(why, "incorrect length check") == 0)
        return Fail(stream, EIO, "the length (ISIZE) of member %u does not hold", stream->member);
      return Fail(stream, EIO, "%s %u: %s", MemberName(stream->kind), stream->member, why);
    }
    // Bytes from a member's last call are still returned below. `finished` is looked at only when
    // the loop comes round again, so setting it here loses nothing.
    if (step == STEP_MEMBER_END) {
      EndMember(stream);
      if (stream->kind == STREAM_XZ) stream->finished = true; /* every stream, to the end */
    } else if (produced == 0 && stream->inLeft == before && stream->fileEnded) {
      EndMember(stream);
      return Fail(stream, EIO, "the file ends inside %s %u", MemberName(stream->kind),
                  stream->member);
    }
    // A header or an empty member yields no bytes, and returning 0 for it would tell the caller
    // that the file had ended.
    if (produced == 0) continue;
    stream->decoded += produced;
    // Counted over all members together, and exactly the limit is allowed. With a limit of 100,000
    // a first block of 65,536 is returned; a second one makes 131,072 and is refused whole.
    if (stream->decoded > stream->limit) {
      EndMember(stream);
      return Fail(stream, EMEDIUMTYPE, "it decodes to more than %llu bytes",
                  (unsigned long long)stream->limit);
    }
    DiskPoll();
    *data = stream->out;
    return (long)produced;
  }
}

int CompressedStreamError(const CompressedStream *stream) {
  return stream->error;
}

const char *CompressedStreamFailure(const CompressedStream *stream) {
  return stream->failure;
}

// After a refusal at the limit this includes the block that went past it, which was not handed
// out.
uint64_t CompressedStreamDecoded(const CompressedStream *stream) {
  return stream->decoded;
}

// Frees the decoder only: the descriptor stays open, and the error, its words and the count can be
// read until the next open.
void CompressedStreamClose(CompressedStream *stream) {
  EndMember(stream);
}

#endif

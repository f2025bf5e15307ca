/*
** A gzip, bzip2 or xz file decoded by its own library (zlib, libbz2,
** liblzma, which libarchive itself is built on), so that every check the
** format keeps holds before its bytes are used: libarchive 3.6.2 checks no
** gzip CRC-32 or ISIZE, and it stops reading a compressed tar at the tar's
** end, where the stream's last checks have not been read yet.
**
** What is checked, to the end of the file:
**   gzip   every member's CRC-32 and ISIZE (and a header CRC where there
**          is one); nothing but members to the end of the file
**   bzip2  every block's CRC and every stream's combined CRC; nothing but
**          streams to the end
**   xz     every block's check, the index and the footer of every stream;
**          nothing but streams and their padding to the end
** The decoded bytes are handed out as they come (to libarchive, which reads
** a tar, or the one image, from them); only the last call, which says the
** stream has ended, says that every check held.  A caller uses nothing of
** what it read before that.
**
** A decode is bounded: past `limit` decoded bytes it stops (EMEDIUMTYPE),
** so that a small file of a huge run of zeros costs no more than the limit.
*/
#ifndef JOINPAK_COMPRESSED_STREAM_H
#define JOINPAK_COMPRESSED_STREAM_H

#include <cstddef>
#include <cstdint>

/* Whether the three libraries are there; loaded at the first call. */
bool CompressedStreamsInstalled();

enum { STREAM_FAILURE_BYTES = 160 };

struct CompressedStream;

enum StreamFormat { STREAM_GZIP, STREAM_BZIP2, STREAM_XZ };

/* Starts decoding the file open on `fd` (read with pread from its start).
** Null when the libraries are not there. */
CompressedStream *CompressedStreamOpen(int fd, StreamFormat format, uint64_t limit);
/* The next decoded bytes: their count, with `*data` pointing at them; 0 at
** the end of the file with every check held; -1 when a check fails, the
** file ends early or the limit is passed (CompressedStreamError says
** which). */
long CompressedStreamRead(CompressedStream *stream, const void **data);
/* After -1: EIO for a check that failed or a file that ends early,
** EMEDIUMTYPE for the limit passed; and what happened, in words ("the
** CRC-32 of gzip member 2 does not hold"). */
int CompressedStreamError(const CompressedStream *stream);
const char *CompressedStreamFailure(const CompressedStream *stream);
/* The bytes decoded so far. */
uint64_t CompressedStreamDecoded(const CompressedStream *stream);
void CompressedStreamClose(CompressedStream *stream);

#endif

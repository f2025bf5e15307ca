/*
** Disks handed out as archives, read by libarchive: a gzip, xz or bzip2
** file of one image is that image; a zip, 7z or tar archive of images is a
** disk set, its images in the natural order of their names (disk2 before
** disk10).  An image is decoded into the image buffer (image_buffer.h) and
** read from there; nothing is written to disk.
**
** Nothing of an archive is used before every check its format keeps over
** it holds: a pass reads every entry through to its end (libarchive checks
** a zip entry's CRC-32 there, a 7z folder's CRC at its end) and a
** compressed file to the end of the file (compressed_stream.h: every gzip
** member's CRC-32 and ISIZE, every bzip2 and xz block's and stream's
** checks, nothing after them).  Only a tar outside a compressor keeps no
** check of its data (its headers have their own).
**
** One pass over the archive lists it and stages in the buffer every image,
** or every file of an archive of the pieces, that fits: the disks of a set
** come from that one decode, another pass is made only for an image that
** did not fit beside the others.  Each archive keeps its listing, so that a
** set of several archives is listed once each.  A pass decodes at most
** ARCHIVE_DECODE_LIMIT bytes: a small file of a huge run of zeros is
** refused at the limit, not decoded for minutes.
**
** Results are errno values:
**   0            done
**   EMEDIUMTYPE  not an archive this reads, no image in it, an image larger
**                than DOS's largest disk, more images than a set holds, a
**                decode past the limit, an encrypted archive; or libarchive
**                is not built in
**   EIO          the archive is damaged (a checksum or the data does not
**                hold, the file ends early, something follows its end)
** ArchiveFailure says which, in words.
*/
#ifndef JOINPAK_ARCHIVE_IMAGE_H
#define JOINPAK_ARCHIVE_IMAGE_H

#include <cstddef>
#include <cstdint>

enum { ARCHIVE_MOST_DISKS = 128, ARCHIVE_CAUSE_BYTES = 400 };

/* The most bytes one pass over an archive may decode. */
enum : uint64_t { ARCHIVE_DECODE_LIMIT = 256u * 1024 * 1024 };

/* Whether this build reads them (it was built with libarchive). */
bool ArchiveBuiltIn();
/* Whether this run can: built with libarchive, and the library installed.
** It is loaded at the first call; without it every archive is refused
** (EMEDIUMTYPE). */
bool ArchiveInstalled();

/* How many disk images the archive open on `fd` holds (a compressed file
** holds one). */
int ArchiveDiskCount(int fd, unsigned *count);
/* The name of the `disk`th image (from 0) in the archive, for the title. */
int ArchiveDiskName(int fd, unsigned disk, char *name, size_t size);
/* How many disks the file at `path` is: the images of an archive of them,
** else 1 (an archive of the pieces is one disk, like a directory). */
unsigned ArchiveDisksAt(const char *path);
/* Decodes the `disk`th image into the image buffer, unless it holds it. */
int ArchiveLoadDisk(int fd, unsigned disk);
/* What the last call that failed met, in words that follow the archive's
** kind ("its entry disk2.img is damaged (libarchive: ZIP bad CRC)"); null
** when it said nothing more. */
const char *ArchiveFailure();

/* Whether a name of digits and other bytes comes before another in the
** natural order: runs of digits by their value, the rest by byte, case
** folded. */
bool NaturalBefore(const char *a, const char *b);

#endif

/*
** Disks handed out as archives, read by libarchive: a gzip, xz or bzip2
** file of one image is that image; a zip, 7z or tar archive of images is a
** disk set, its images in the natural order of their names (disk2 before
** disk10).  An image is decoded into the image buffer (image_buffer.h) and
** read from there; nothing is written to disk.
**
** A member, or a decompressed stream, larger than the buffer (the largest
** disk DOS knows here) is refused when its size says so, or as soon as its
** decoding passes it: it is never read whole.
**
** Results are errno values:
**   0            done
**   EMEDIUMTYPE  not an archive this reads, no image in it, an image larger
**                than DOS's largest disk; or libarchive is not built in
**   EIO          the archive is damaged (a checksum or the data does not
**                hold, the file ends early)
*/
#ifndef JOINPAK_ARCHIVE_IMAGE_H
#define JOINPAK_ARCHIVE_IMAGE_H

#include <cstddef>
#include <cstdint>

enum ArchiveKind {
  ARCHIVE_NONE,
  ARCHIVE_COMPRESSED, /* gzip, xz, bzip2: one image */
  ARCHIVE_SET         /* zip, 7z, tar: images, or the pieces */
};

enum { ARCHIVE_MOST_DISKS = 64 };

/* What a file beginning with `head` is, and its name for the stderr line
** ("a zip archive"...). */
ArchiveKind ArchiveKindOf(const uint8_t *head, size_t length, const char **name);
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

/* Whether a name of digits and other bytes comes before another in the
** natural order: runs of digits by their value, the rest by byte, case
** folded. */
bool NaturalBefore(const char *a, const char *b);

#endif

/*
** A disk image held in memory: what a compressed file, an archive member or
** a floppy archive format (ImageDisk, TeleDisk, CopyQM) decodes to, so that
** its sectors can be read in any order without a temporary file.
**
** There is one buffer, an anonymous mapping of IMAGE_BUFFER_BYTES reserved
** once and touched only as far as the images it holds: memory stays
** bounded by the largest disk DOS knows here, whatever the input.  It holds
** what files decoded to: one image, or several images of archives side
** by side (the parts), each named by a key (the file's identity and which
** member), so that one pass over an archive gives every disk of it that
** fits, and the archives of a set stay beside each other.  A read of an
** image it does not hold decodes that one into it afresh.
**
** Sectors the decoder could not read (a floppy archive's missing or
** damaged sector) are marked bad: a read that touches one fails with EIO,
** as a real floppy fails only where it is damaged.
*/
#ifndef JOINPAK_IMAGE_BUFFER_H
#define JOINPAK_IMAGE_BUFFER_H

#include <cstddef>
#include <cstdint>

/* The largest disk DOS knows here: a FAT16 volume of 32 MB. */
enum : uint32_t { IMAGE_BUFFER_BYTES = 32u * 1024 * 1024, IMAGE_BUFFER_SECTOR = 512 };

/* Which image: the file (device, inode, size and time of its last change)
** and the member in it (0 for a file that is one image). */
struct ImageKey {
  uint64_t device;
  uint64_t inode;
  int64_t size;
  int64_t changed; /* ns */
  uint32_t member;
};

/* The key of the file open on `fd` with its `member`; false if its status
** cannot be read. */
bool ImageKeyOf(int fd, uint32_t member, ImageKey *key);

bool ImageKeysEqual(const ImageKey &a, const ImageKey &b);

/* Whether the buffer holds the image of `key`, whole; if so, it is the one
** that reads and the length give from now on. */
bool ImageBufferHolds(const ImageKey &key);

/* One image among several in the buffer: whose it is and where it lies. */
struct ImagePart {
  ImageKey key;
  uint32_t offset;
  uint32_t length;
};

enum { IMAGE_BUFFER_PARTS = 256 };

/* Starts filling the buffer: forgets what it held, and gives the place
** for up to IMAGE_BUFFER_BYTES, or null if it cannot be mapped. */
uint8_t *ImageBufferBegin();
/* Starts filling the rest of the buffer, keeping the images it holds: the
** buffer, with `*from` where its free part begins (a sector's start). */
uint8_t *ImageBufferBeginAfter(uint32_t *from);
/* Marks `length` bytes at `offset` as unreadable (after ImageBufferBegin). */
void ImageBufferMarkBad(uint32_t offset, uint32_t length);
/* Ends filling: the image is `length` bytes and belongs to `key`. */
void ImageBufferEnd(const ImageKey &key, uint32_t length);
/* Ends filling with `count` more images, within the first `used` bytes;
** none is chosen yet. */
void ImageBufferEndParts(const ImagePart *parts, unsigned count, uint32_t used);
/* Forgets every image, after a fill that failed. */
void ImageBufferForget();
/* Ends a fill that gave `result`: the image is kept when it is 0, else
** forgotten.  Returns `result`. */
int ImageBufferFinish(const ImageKey &key, uint32_t length, int result);

/* Reads `count` bytes at `offset` of the image chosen: 0, or EIO past its
** end or where a sector is bad. */
int ImageBufferRead(uint64_t offset, void *buffer, uint32_t count);
uint32_t ImageBufferLength();

#endif

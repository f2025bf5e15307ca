/*
** Where the bytes of a disk come from: one source of sectors per kind, each
** a row of methods, in layers.  The bottom layer reads a host file or a
** block device; a layer above reads through the one below it (a partition
** is a window on the disk under it; an archive member or a decompressed
** image stands on the archive file).  A FAT volume is read from the top
** layer, whatever lies below.
**
** A stack is kept by value, so that it can be copied from the call that
** found the disk into the handle of a file opened on it: a layer names the
** one below it by its place in the stack, never by a pointer.  Nothing is
** allocated: what a layer needs beyond its window lives in the module of
** its kind (a decoded image in the one image buffer).
**
** Results are errno values: 0, EIO for a read that the source cannot give
** (past its end included), or what the host said.
*/
#ifndef JOINPAK_SECTOR_SOURCE_H
#define JOINPAK_SECTOR_SOURCE_H

#include <cstddef>
#include <cstdint>

#include "platform/disk/disk_kind.h"

struct SectorStack;

/* One kind of source: its name (for messages and tests), how it reads and
** how it lets go of what it holds. */
struct SectorMethods {
  const char *kind;
  /* Reads exactly `length` bytes at `offset` of layer `level`; what lies
  ** past the layer's size cannot be read. */
  int (*read)(const SectorStack &stack, int level, uint64_t offset, void *buffer, size_t length);
  /* Lets go of what layer `level` holds; may be null. */
  void (*release)(SectorStack *stack, int level);
};

struct SectorSource {
  const SectorMethods *methods;
  uint64_t size;  /* the bytes this layer gives */
  int fd;         /* the host file of a bottom layer, or -1 */
  uint64_t start; /* where a window begins in the layer below */
};

enum { SECTOR_LAYERS = 4 };

struct SectorStack {
  SectorSource layer[SECTOR_LAYERS];
  int count; /* layers in use; the top one is count - 1 */
};

/* Reads from the top layer, or from layer `level`. */
int ReadSectors(const SectorStack &stack, uint64_t offset, void *buffer, size_t length);
int ReadLayer(const SectorStack &stack, int level, uint64_t offset, void *buffer, size_t length);
/* The size of the top layer. */
uint64_t SectorStackSize(const SectorStack &stack);
/* Puts a layer on top; EIO when the stack is full. */
int PushSectorSource(SectorStack *stack, const SectorSource &source);
/* Lets go of every layer, top first.  The stack is empty afterwards. */
void ReleaseSectorStack(SectorStack *stack);

/* ---- the kinds (one file each) ---- */

/* source_file.cpp: a host file or block device open on `fd`, read with
** pread; the stack takes the descriptor and closes it on release.  Its size
** is what the file or device says now. */
int OpenFileSource(int fd, SectorStack *stack);
/* The same without taking the descriptor: the caller closes it. */
int BorrowFileSource(int fd, SectorStack *stack);

/* source_partition.cpp: `length` bytes from `start` of the top layer, as a
** layer of their own; EIO when the window runs past the layer. */
int OpenPartitionSource(SectorStack *stack, uint64_t start, uint64_t length);

/* source_decoded.cpp: over a file's layer, the image that a file of
** `kind` decodes to: a compressed file's, the `image`th of an archive of
** images, a floppy archive format's.  EMEDIUMTYPE for one refused (no image
** in it, larger than 32 MB, a kind this build does not read), EIO for one
** damaged. */
bool IsDecodedKind(DiskKind kind);
/* Why this build takes no disk from a file of `kind`, for the person:
** ", not a disk image"; for a kind that is decoded first, whether its
** library is built in and installed. */
const char *DiskKindRefusal(DiskKind kind);
int PushDecodedSource(SectorStack *stack, DiskKind kind, unsigned image);

#endif

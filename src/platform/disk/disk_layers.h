/*
** The layers that lead from a file or a block device to the FAT volume on
** it: the disk itself when it is a volume, else the first FAT12 or FAT16
** partition of its partition table, or the volume at an offset the person
** gave ("disk.img@@32256", as mtools writes it).  The volume's own source
** is bounded: DOS knows no disk larger than 32 MB here.
*/
#ifndef JOINPAK_DISK_LAYERS_H
#define JOINPAK_DISK_LAYERS_H

#include "platform/disk/disk_kind.h"
#include "platform/disk/fat_image.h"
#include "platform/disk/sector_source.h"

#include <cstddef>
#include <cstdint>

enum : uint64_t { LARGEST_DOS_DISK = 32u * 1024 * 1024 };

/* Which volume of a disk: the first one found, or the one at `offset`. */
struct VolumeChoice {
  bool atOffset;
  uint64_t offset;
  unsigned image; /* which disk image of an archive of them */
};

/* A drive's value "file@@offset": the length of the file's name in it, and
** the choice.  The offset is in bytes, or with K, M or S after it in KB,
** MB or 512-byte sectors; a value without such an end names the file
** whole.  False for an offset that is not a sector's start. */
bool SplitVolumeOffset(const char *value, size_t *fileLength, VolumeChoice *choice);

/* What was met where the volume should have been, when it was not one. */
struct VolumeFound {
  DiskKind kind;     /* what the volume's source holds instead */
  DiskKind decoded;  /* the compressed file or archive it was decoded from, or DISK_UNKNOWN */
  bool tooLarge;     /* a source larger than LARGEST_DOS_DISK */
  uint64_t size;     /* the bytes of the volume's source */
  bool noPartition;  /* a partition table without a FAT12 or FAT16 entry */
  const char *cause; /* what the decoder met, in words, when a decode failed; or null */
};

/* Puts on `stack` (a file or device at its bottom) the layers that lead to
** the volume, and mounts it.  Returns 0; EMEDIUMTYPE for a disk without a
** volume DOS would take (`found` says what is there); EIO for a table or an
** offset that runs past the disk's end, or a read that fails.  The layers
** stay on the stack either way; the caller releases them. */
int MountFatVolume(SectorStack *stack, const VolumeChoice &choice, FatVolume *volume,
                   VolumeFound *found);

#endif

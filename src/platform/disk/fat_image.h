/*
** A FAT12 or FAT16 floppy image read as a disk by the program itself: the
** boot sector's parameters, the root directory and the subdirectories, and
** files through the cluster chains of the FAT.  Read-only.
**
** An image is untrusted input.  Every read is checked against the volume's
** own bounds and made through the disk's source of sectors
** (sector_source.h), so a read that runs past the end of the image fails
** instead of reading anything else; a walk along a chain stops at the
** first cluster that it meets again, so none runs longer than the volume
** has clusters, and a directory's cluster is read in one go.
**
** Results are errno values, as the host's file system gives them:
**   0            done
**   EMEDIUMTYPE  the boot sector is not one DOS would take
**   EIO          what the volume says cannot be read: a sector beyond the
**                end of the image, a chain that is broken, loops or names
**                a cluster outside the volume
**   ENOENT       no entry of that name
**
** Nothing is kept between calls but what the caller keeps (a FatVolume, a
** FatFile, which holds the runs of its chain as it was opened): each call
** reads what else it needs from the image afresh, as DOS reads a floppy.
*/
#ifndef JOINPAK_FAT_IMAGE_H
#define JOINPAK_FAT_IMAGE_H

#include <cstddef>
#include <cstdint>

#include "platform/disk/sector_source.h"

/* The layout of one volume, from its boot sector. */
struct FatVolume {
  SectorStack disk; /* where its sectors come from; the volume owns none of it */
  uint32_t clusterBytes;
  uint64_t fatOffset;
  uint32_t fatBytes;
  uint64_t rootOffset;
  uint32_t rootEntries;
  uint64_t dataOffset;
  uint32_t clusterCount; /* data clusters, numbered 2 to clusterCount + 1 */
  bool fat16;
};

/* The directory cluster that stands for the root directory. */
enum { FAT_ROOT = 0 };

/* One directory entry as the disk holds it: the 11-byte name (an E5h first
** byte stored as 05h given back as E5h), its attribute byte, first cluster
** and size. */
struct FatEntry {
  char form[11];
  uint8_t attribute;
  uint16_t cluster;
  uint32_t size;
};

/* Clusters of a file that follow one another on the disk: the file's
** clusters from `index` on are `count` clusters from `cluster` on. */
struct FatRun {
  uint32_t index;
  uint16_t cluster;
  uint16_t count;
};

/* How many runs an open file keeps; a file in more pieces is read past them
** by its chain in the FAT. */
enum { FAT_FILE_RUNS = 8 };

/* An open file: where it is read next, the cluster of that place as far as
** the chain has been followed, and the runs of its chain as FatOpenFile
** followed it, so that a read within them needs nothing of the FAT. */
struct FatFile {
  uint16_t firstCluster;
  uint32_t size;
  uint32_t position;
  uint16_t cluster; /* the cluster of index clusterIndex; 0 before the first read */
  uint32_t clusterIndex;
  FatRun runs[FAT_FILE_RUNS];
  uint32_t runCount;
};

/* Reads and checks the boot sector at the start of `disk`'s top layer. */
int FatMount(const SectorStack &disk, FatVolume *volume);

/* Visits the entries of a directory in the order the disk holds them, up to
** its end mark: deleted and long-name entries are passed over, volume
** labels, "." and ".." are visited.  `visit` returns true to stop. */
typedef bool (*FatVisit)(const FatEntry &entry, void *context);
int FatWalkDirectory(const FatVolume &volume, uint16_t directory, FatVisit visit, void *context);

template <typename Visit>
int FatEachEntry(const FatVolume &volume, uint16_t directory, Visit visit) {
  return FatWalkDirectory(
      volume, directory,
      [](const FatEntry &entry, void *context) { return (*static_cast<Visit *>(context))(entry); },
      &visit);
}

/* The first entry of a directory with the name `form` that is not a
** volume label. */
int FatFindEntry(const FatVolume &volume, uint16_t directory, const char form[11], FatEntry *entry);

/* Opens the file of an entry at its start.  The whole chain is followed
** once: it must reach the file's size and end within the volume; its first
** FAT_FILE_RUNS runs are kept in the file. */
int FatOpenFile(const FatVolume &volume, const FatEntry &entry, FatFile *file);

/* Reads up to `count` bytes at the file's position and moves it on; `got`
** is short only at the end of the file.  A piece of the file within one of
** its runs is one read of the disk. */
int FatReadFile(const FatVolume &volume, FatFile *file, void *buffer, uint32_t count,
                uint32_t *got);

#endif

/*
** The host's drives: one table of methods per kind of drive, one file per
** kind, in the manner of an io_methods table.  host_dos.cpp holds DOS's
** entry points, the handles and the one errno table, finds the kind of the
** disk that a drive's variable names at each call, and calls through the
** kind's row; a kind never calls another.
**
**   drive_directory.cpp   a host directory, read afresh at every access
**   drive_fat_volume.cpp  a FAT volume read by us (fat_image.h) from its
**                         source of sectors (sector_source.h)
**
** Adding a kind of drive is one file with its row, and one line in the
** table of kinds in host_dos.cpp.
*/
#ifndef JOINPAK_HOST_DRIVE_H
#define JOINPAK_HOST_DRIVE_H

#include "platform/disk/disk_layers.h"
#include "platform/disk/fat_image.h"
#include "platform/pc_model/dos_names.h"
#include "platform/platform.h"

#include <cstdint>
#include <sys/stat.h>

struct DriveMethods;

/* What a drive's variable names for its current disk: the host path, the
** volume chosen on it, and the name as given, for messages. */
struct DiskName {
  const char *path;
  VolumeChoice choice;
  const char *given;
};

/* The disk found in a drive for one call: its kind and what the kind holds
** of it until the call ends (or a handle takes it over). */
struct DriveDisk {
  const DriveMethods *methods;
  int directory;    /* a directory drive: the directory reached so far */
  FatVolume volume; /* a FAT volume drive */
  uint16_t cluster; /* on a FAT volume: the directory that holds the last component */
};

/* Where a DOS path leads: the disk, and the last component's form. */
struct Place {
  int drive;
  bool hasName;
  char form[11];
  DriveDisk disk;
};

struct HostHandle {
  bool inUse;
  int fd; /* the host's descriptor of the file; -1 for a file on a FAT volume */
  int drive;
  bool writeProtected; /* opened for writing on a write-protected disk */
  bool stream;         /* a standard handle: a pipe or a device gives what it has */
  const DriveMethods *methods;
  FatVolume volume; /* a file on a FAT volume: the volume, which the handle holds */
  FatFile file;
};

/* What a kind answers when the disk is not of its kind. */
enum { DRIVE_OTHER_KIND = 1 };

struct DriveMethods {
  const char *kind;
  /* Takes the disk at `name` (whose status is `status`) into `disk` when it
  ** is of this kind: 0, DRIVE_OTHER_KIND, or the failing result. */
  DosResult (*mount)(const DiskName &name, const struct stat &status, bool write, int drive,
                     DriveDisk *disk);
  /* Walks the directories of a path up to its last component (`count`
  ** components in all).  On failure the disk is let go. */
  DosResult (*walk)(const DosPathParts &parts, unsigned count, bool write, Place *place);
  /* The calls on the last component; each lets go of the disk, or gives it
  ** to the handle it makes. */
  DosResult (*open)(Place *place, uint8_t access);
  DosResult (*create)(Place *place, uint16_t attribute);
  DosResult (*findFirst)(Place *place, uint16_t attributes);
  /* Lets go of the disk before the call ends. */
  void (*release)(DriveDisk *disk);
  /* The calls on an open file. */
  DosResult (*read)(HostHandle *handle, void *buffer, uint16_t count);
  DosResult (*write)(HostHandle *handle, const void *buffer, uint16_t count);
  DosResult (*seek)(HostHandle *handle, uint32_t offset);
  /* Lets go of the file: 0 or the host's errno. */
  int (*close)(HostHandle *handle);
};

extern const DriveMethods DirectoryDrive;
extern const DriveMethods FatVolumeDrive;

/* ---- what the kinds share (host_dos.cpp) ---- */

/* Fails the call with a DOS error code. */
DosResult Fail(uint16_t error);
/* A critical error on a call that cannot go on as if it had worked; may not
** return, so everything the call holds must be let go before. */
DosResult CriticalFailure(uint8_t number, bool write, int drive);
/* A failing call of the host on a drive: its errno as DOS would answer;
** `missing` is the caller's "not found".  May not return. */
DosResult FromErrno(int error, bool write, int drive, uint16_t missing);
/* Whether an errno means a full disk, which takes a write short. */
bool MeansDiskFull(int error);
/* A free handle, or DE_TOO_MANY_OPEN_FILES.  The caller fills it. */
DosResult NewHandle(HostHandle **handle);
/* What find-first tells of the entry it found. */
void FillTransferArea(uint8_t attribute, uint32_t size, const char form[11]);

#endif

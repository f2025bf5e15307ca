/*
** The host's drives: one table of methods per kind of drive, one file per
** kind, in the manner of an io_methods table.  Each kind keeps its own
** state in the room that a disk and a handle have for it.  What every kind
** uses (the handles, the one errno table, failing a call) is
** host_drive.cpp's, below the kinds; host_dos.cpp holds DOS's entry
** points, finds the kind of the disk that a drive's variable names at each
** call, and calls through the kind's row; a kind never calls another.
**
**   drive_directory.cpp   a host directory, read afresh at every access
**   drive_fat_volume.cpp  a FAT volume read by us (fat_image.h) from its
**                         source of sectors (sector_source.h)
**
** Adding a kind of drive is one file with its row, one line in the table
** of kinds in host_dos.cpp, and one line in CMake.
*/
#ifndef JOINPAK_HOST_DRIVE_H
#define JOINPAK_HOST_DRIVE_H

#include "platform/disk/disk_layers.h"
#include "platform/disk/fat_image.h"
#include "platform/pc_model/dos_names.h"
#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>

struct DriveMethods;

/* What a drive's variable names for its current disk: the host path, the
** volume chosen on it, and the name as given, for messages. */
struct DiskName {
  const char *path;
  VolumeChoice choice;
  const char *given;
  /* A directory the call has open on `path` already (null or -1: none),
  ** which the kind that reads directories takes, setting it to -1. */
  int *directory;
};

/* Room for a kind's own state, in a disk found for one call and in an open
** file; each kind checks that its state fits (DriveState). */
enum { DRIVE_DISK_ROOM = 256, HOST_HANDLE_ROOM = 320 };

/* The disk found in a drive for one call: its kind, and what the kind holds
** of it until the call ends (or a handle takes it over), which only the
** kind reads. */
struct DriveDisk {
  const DriveMethods *methods;
  alignas(8) unsigned char state[DRIVE_DISK_ROOM];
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
  int drive;
  bool writeProtected; /* opened for writing on a write-protected disk */
  bool stream;         /* a standard handle: a pipe or a device gives what it has */
  const DriveMethods *methods;
  alignas(8) unsigned char state[HOST_HANDLE_ROOM]; /* the kind's own, as for a disk */
};

/* A kind's own state in the room for it: `State` is the kind's own type,
** trivially copyable, as handles and disks are copied whole. */
template <typename State, size_t Room> State &DriveState(unsigned char (&room)[Room]) {
  static_assert(sizeof(State) <= Room, "a kind's state is larger than the room for it");
  static_assert(alignof(State) <= 8, "a kind's state needs more alignment than its room has");
  return *reinterpret_cast<State *>(room);
}
template <typename State, size_t Room> const State &DriveState(const unsigned char (&room)[Room]) {
  return DriveState<State>(const_cast<unsigned char(&)[Room]>(room));
}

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
  /* The host's descriptor of an open file, which the lines on standard
  ** error name it by, or -1. */
  int (*descriptor)(const HostHandle *handle);
};

extern const DriveMethods DirectoryDrive;
extern const DriveMethods FatVolumeDrive;

/* A standard handle: the process's own descriptor `fd` (0 to 2) on the
** current drive, read and written as a directory drive's file is. */
void OpenStandardHandle(HostHandle *handle, int fd);

/* ---- what the kinds share (host_drive.cpp) ---- */

/* The version of DOS the host answers as, which also says what a critical
** error's handler may answer. */
enum { HOST_DOS_VERSION = 0x0005 };
/* The drive DOS's calls name when they name none: C:. */
enum { HOST_CURRENT_DRIVE = 2 };

/* Fails the call with a DOS error code. */
DosResult Fail(uint16_t error);
/* The DOS error code that the last failing call gave. */
uint16_t LastDosError();
/* A critical error on a call that cannot go on as if it had worked: the
** program's handler decides, and may not return, so everything the call
** holds must be let go before. */
DosResult CriticalFailure(uint8_t number, bool write, int drive);
/* A failing call of the host on a drive: its errno as DOS would answer;
** `missing` is the caller's "not found".  May not return. */
DosResult FromErrno(int error, bool write, int drive, uint16_t missing);
/* Whether an errno means a full disk, which takes a write short. */
bool MeansDiskFull(int error);
/* The handle table with every handle closed, and the place of a standard
** one (`fd` 0 to 2), which its kind opens. */
void ResetHandles();
HostHandle *StandardHandle(int fd);
/* A free handle, or DE_TOO_MANY_OPEN_FILES.  The caller fills it. */
DosResult NewHandle(HostHandle **handle);
/* The open handle of that number, or null. */
HostHandle *HandleOf(uint16_t number);
/* Where find-first tells of the entry it found (null: nowhere), and the
** telling. */
void SetTransferArea(uint8_t *area);
void FillTransferArea(uint8_t attribute, uint32_t size, const char form[11]);

#endif

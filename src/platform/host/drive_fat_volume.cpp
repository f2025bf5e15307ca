/*
** Drives that hold a FAT volume read by us (fat_image.h), never written:
** a write-protected disk whose names are the 8.3 names it stores, matched
** without folding, and whose attributes rule as on DOS.  A boot sector DOS
** would not take is an unknown medium, what cannot be read a failing disk.
**
** The volume is read from a source of sectors (sector_source.h), found
** afresh at every call: a host file or a block device at the bottom, and
** the partition that its table or an offset picks (disk_layers.h).  A
** block device is a drive with a real disk: a disk change is the person
** changing the floppy, and a drive without one answers "no medium".
*/
#include "platform/host/host_drive.h"

#include "platform/disk/disk_list.h"
#include "platform/disk/floppy_archive.h"
#include "platform/host/diagnostic.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

/* What a FAT volume drive holds: of a disk, the volume and the directory
** that holds the last component; of an open file, the volume (whose source
** the handle holds) and the file. */
struct VolumeDisk {
  FatVolume volume;
  uint16_t cluster;
  int kept; /* the kept file the volume is read from, or -1 */
};
struct VolumeFile {
  FatVolume volume;
  FatFile file;
  int kept;
};

static VolumeDisk &VolumeOf(DriveDisk &disk) {
  return DriveState<VolumeDisk>(disk.state);
}
static VolumeFile &FileOf(HostHandle *handle) {
  return DriveState<VolumeFile>(handle->state);
}

/* ---------------------------------------------------------- kept files */

/* A regular file's descriptor is kept from one call to the next for as long
** as the file stays the same one (its device, inode, type, size and change
** time, as the call's status of the name gives them), so that the disk in a
** drive is opened once, not at every call; a file replaced at a prompt is
** another one, and opened.  A block device is opened afresh at every call:
** its floppy may have been changed. */
struct KeptFile {
  bool open;
  int fd;
  int drive;      /* the drive that last read it */
  unsigned users; /* disks and handles that read from it now */
  struct stat identity;
};

enum { KEPT_FILES = 8 };
static KeptFile Kept[KEPT_FILES];

static bool SameFile(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
         (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT) && a.st_size == b.st_size &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

static void CloseKept(KeptFile *kept) {
  close(kept->fd);
  kept->open = false;
}

/* The kept file that `status` names, now taken by one more user; or -1,
** and the drive's other kept files that nothing reads are let go (its disk
** has changed). */
static int TakeKept(const struct stat &status, int drive) {
  for (int i = 0; i < KEPT_FILES; ++i)
    if (Kept[i].open && SameFile(Kept[i].identity, status)) {
      ++Kept[i].users;
      Kept[i].drive = drive;
      return i;
    }
  for (KeptFile &kept : Kept)
    if (kept.open && kept.drive == drive && kept.users == 0) CloseKept(&kept);
  return -1;
}

/* Keeps a regular file just opened, as its first user: its place, or -1
** when every place is taken by a file in use (the caller then owns fd). */
static int Keep(int fd, const struct stat &identity, int drive) {
  int place = -1;
  for (int i = 0; i < KEPT_FILES && place < 0; ++i)
    if (!Kept[i].open) place = i;
  for (int i = 0; i < KEPT_FILES && place < 0; ++i)
    if (Kept[i].users == 0) {
      CloseKept(&Kept[i]);
      place = i;
    }
  if (place >= 0) Kept[place] = KeptFile{true, fd, drive, 1, identity};
  return place;
}

static void LetGoOfKept(int kept) {
  if (kept >= 0 && Kept[kept].users > 0) --Kept[kept].users;
}

/* ------------------------------------------------------------ mounting */

static bool MayHoldVolume(const struct stat &status) {
  return S_ISREG(status.st_mode) || S_ISBLK(status.st_mode);
}

/* Says what the file is when it holds no volume DOS would take: the kind
** it is of, a partition table without a FAT partition, a size no DOS disk
** has.  Anything else is left to the general line of the failing call. */
static void ExplainRefusal(const DiskName &name, const VolumeFound &found) {
  if (found.cause) { /* the decoder said what it met */
    DiagnosticBegin();
    DiagnosticAppend(name.given);
    DiagnosticAppend(": ");
    DiagnosticAppend(DiskKindName(found.kind));
    DiagnosticAppend(": ");
    DiagnosticAppend(found.cause);
  } else if (found.decoded != DISK_UNKNOWN && found.decoded != found.kind &&
             IsDecodedKind(found.kind)) {
    /* a zip in a gzip file: one layer is decoded, never two */
    DiagnosticBegin();
    DiagnosticAppend(name.given);
    DiagnosticAppend(": ");
    DiagnosticAppend(DiskKindName(found.decoded));
    DiagnosticAppend(" whose content is ");
    DiagnosticAppend(DiskKindName(found.kind));
    DiagnosticAppend(", not a disk image (what a compressed file holds is read as one image)");
  } else if (found.tooLarge) {
    DiagnosticBegin();
    DiagnosticAppend(name.given);
    DiagnosticAppend(": ");
    DiagnosticAppendNumber((uint32_t)(found.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : found.size));
    DiagnosticAppend(found.size > 0xFFFFFFFFu ? " bytes or more" : " bytes");
    DiagnosticAppend(", larger than a DOS disk can be (32 MB)");
  } else if (found.kind == DISK_LIST && found.decoded == DISK_UNKNOWN &&
             found.size > DISK_LIST_MOST_BYTES) {
    DiagnosticBegin();
    DiagnosticAppend(name.given);
    DiagnosticAppend(": a list of disks of ");
    DiagnosticAppendNumber((uint32_t)found.size);
    DiagnosticAppend(" bytes, more than a list may have (");
    DiagnosticAppendNumber(DISK_LIST_MOST_BYTES);
    DiagnosticAppend(" bytes)");
  } else if (found.noPartition) {
    DiagnosticBegin();
    DiagnosticAppend(name.given);
    DiagnosticAppend(": an MBR partition table without a FAT12 or FAT16 partition");
  } else if (found.kind != DISK_UNKNOWN && found.kind != DISK_FAT &&
             !(found.kind == DISK_LIST && found.decoded != DISK_UNKNOWN)) {
    DiagnosticBegin();
    DiagnosticAppend(name.given);
    DiagnosticAppend(": ");
    if (found.decoded != DISK_UNKNOWN && found.decoded != found.kind) {
      DiagnosticAppend(DiskKindName(found.decoded));
      DiagnosticAppend(" of ");
    }
    DiagnosticAppend(DiskKindName(found.kind));
    DiagnosticAppend(DiskKindRefusal(found.kind));
  } else if (found.decoded != DISK_UNKNOWN && found.decoded != found.kind) {
    /* decoded, but what came out is no disk (a list of disks is one only
    ** as a file of its own) */
    DiagnosticBegin();
    DiagnosticAppend(name.given);
    DiagnosticAppend(": ");
    DiagnosticAppend(DiskKindName(found.decoded));
    DiagnosticAppend(" whose content is not a disk image");
  }
}

/* Says what a file that has to be decoded is, when it cannot be: the host's
** "input/output error" would point at the disk under it. */
static void ExplainDamage(const DiskName &name, const VolumeFound &found) {
  DiagnosticBegin();
  DiagnosticAppend(name.given);
  DiagnosticAppend(": ");
  DiagnosticAppend(DiskKindName(found.kind));
  const char *failure = IsFloppyArchiveKind(found.kind) ? FloppyArchiveFailure()
                        : found.cause                   ? found.cause
                                                        : "";
  if (*failure) {
    DiagnosticAppend(" that is damaged: ");
    DiagnosticAppend(failure);
  } else {
    DiagnosticAppend(
        IsFloppyArchiveKind(found.kind)
            ? " that libdsk cannot read (damaged, or its reader failed on it)"
            : " that is damaged (its data or a checksum does not hold, or it ends early)");
  }
}

/* A disk whose format keeps no check of its data: a changed byte in it
** cannot be seen, and the person is told so.  A tar keeps checksums of its
** headers only; in a compressor, the compressor's checks cover it. */
static void NoteUnchecked(const DiskName &name, const VolumeFound &found) {
  if (found.decoded != DISK_IMD && found.decoded != DISK_TAR) return;
  DiagnosticNoteBegin();
  DiagnosticAppend(name.given);
  DiagnosticAppend(": ");
  DiagnosticAppend(DiskKindName(found.decoded));
  DiagnosticAppend(found.decoded == DISK_TAR ? " outside a compressor" : "");
  DiagnosticAppend(" keeps no checksum of its data: a changed byte in it cannot be seen");
}

/* Mounts the volume on the file or device open on `fd`: a kept file's
** (`kept`), which stays open, or one the disk takes. */
static DosResult MountOn(const DiskName &name, bool write, int drive, DriveDisk *disk, int fd,
                         bool device, int kept) {
  SectorStack sectors;
  int error = kept >= 0 ? BorrowFileSource(fd, &sectors) : OpenFileSource(fd, &sectors);
  if (error) {
    if (kept < 0) close(fd);
    LetGoOfKept(kept);
    return FromErrno(error, write, drive, DE_PATH_NOT_FOUND);
  }
  if (device && SectorStackSize(sectors) == 0) {
    ReleaseSectorStack(&sectors); /* a drive without a floppy in it */
    return CriticalFailure(CE_NOT_READY, write, drive);
  }
  VolumeFound found;
  error = MountFatVolume(&sectors, name.choice, &VolumeOf(*disk).volume, &found);
  if (error) {
    ReleaseSectorStack(&sectors);
    LetGoOfKept(kept);
    if (error == EMEDIUMTYPE) ExplainRefusal(name, found);
    if (error == EIO && IsDecodedKind(found.kind)) ExplainDamage(name, found);
    return FromErrno(error, write, drive, DE_PATH_NOT_FOUND);
  }
  NoteUnchecked(name, found);
  VolumeOf(*disk).kept = kept;
  disk->methods = &FatVolumeDrive;
  return 0;
}

/* Opens the file or device a drive's variable names and reads its boot
** sector; one that is not there, or that holds no disk, is no disk in the
** drive. */
static DosResult MountVolume(const DiskName &name, const struct stat &status, bool write, int drive,
                             DriveDisk *disk) {
  if (!MayHoldVolume(status)) return DRIVE_OTHER_KIND;
  if (S_ISREG(status.st_mode)) {
    int kept = TakeKept(status, drive);
    if (kept >= 0) return MountOn(name, write, drive, disk, Kept[kept].fd, false, kept);
  }
  /* A device is opened once, below: first only its name is taken, which no
  ** driver sees, so that a floppy drive is not spun up twice. */
  int first =
      S_ISBLK(status.st_mode) ? O_PATH | O_CLOEXEC : O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = open(name.path, first);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ENXIO || errno == ENAMETOOLONG)
      return CriticalFailure(CE_NOT_READY, write, drive);
    return FromErrno(errno, write, drive, DE_PATH_NOT_FOUND);
  }
  struct stat opened;
  if (fstat(fd, &opened) != 0 || !MayHoldVolume(opened)) {
    close(fd); /* something else has taken its place */
    return CriticalFailure(CE_NOT_READY, write, drive);
  }
  if (S_ISBLK(opened.st_mode)) {
    /* A floppy drive looks for its floppy only at an open that may wait
    ** for it; opened again through the descriptor, it is still the device
    ** that the name led to. */
    char again[32];
    snprintf(again, sizeof again, "/proc/self/fd/%d", fd);
    int device = open(again, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    int error = errno;
    if (device < 0 && error == ENOENT && (first & O_PATH)) {
      /* Without /proc: the name once more, as long as it is that device. */
      struct stat named;
      device = open(name.path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      error = errno;
      if (device >= 0 && (fstat(device, &named) != 0 || named.st_rdev != opened.st_rdev ||
                          !S_ISBLK(named.st_mode))) {
        close(device);
        device = -1;
        error = ENOENT;
      }
    }
    if (device >= 0 || error != ENOENT || (first & O_PATH)) {
      close(fd); /* without /proc, the first descriptor, unless it names only */
      fd = device;
    }
    if (fd < 0) {
      if (error == ENXIO || error == ENOMEDIUM) return CriticalFailure(CE_NOT_READY, write, drive);
      return FromErrno(error, write, drive, DE_PATH_NOT_FOUND);
    }
  }
  int kept = S_ISREG(opened.st_mode) ? Keep(fd, opened, drive) : -1;
  return MountOn(name, write, drive, disk, fd, S_ISBLK(opened.st_mode), kept);
}

static void ReleaseVolume(DriveDisk *disk) {
  ReleaseSectorStack(&VolumeOf(*disk).volume.disk);
  LetGoOfKept(VolumeOf(*disk).kept);
}

/* Walks the directories of a path on the volume, up to its last component. */
static DosResult WalkVolume(const DosPathParts &parts, unsigned count, bool write, Place *place) {
  uint16_t cluster = FAT_ROOT;
  for (unsigned i = 0; i + 1 < count; ++i) {
    char form[11];
    FatEntry entry;
    int error = ToDirectoryForm(parts.component[i], parts.length[i], form)
                    ? FatFindEntry(VolumeOf(place->disk).volume, cluster, form, &entry)
                    : ENOENT;
    if (error == 0 && !(entry.attribute & FA_DIRECTORY)) error = ENOENT;
    if (error == 0 && entry.cluster == FAT_ROOT) error = EIO; /* only ".." may name the root */
    if (error) {
      ReleaseVolume(&place->disk);
      return FromErrno(error == ENOENT ? ENOTDIR : error, write, place->drive, DE_PATH_NOT_FOUND);
    }
    cluster = entry.cluster;
  }
  VolumeOf(place->disk).cluster = cluster;
  return 0;
}

/* DOS opens any file of a write-protected disk, hidden ones too; only a
** write meets the protection.  A read-only file is not opened for writing. */
static DosResult OpenOnVolume(Place *place, uint8_t access) {
  bool write = access != OPEN_READ;
  const FatVolume &volume = VolumeOf(place->disk).volume;
  FatEntry entry;
  FatFile file;
  int error =
      place->hasName ? FatFindEntry(volume, VolumeOf(place->disk).cluster, place->form, &entry) : 0;
  DosResult result = 0;
  if (!place->hasName)
    result = Fail(DE_PATH_NOT_FOUND);
  else if (error == 0 &&
           ((entry.attribute & FA_DIRECTORY) || (write && (entry.attribute & FA_READ_ONLY))))
    result = Fail(DE_ACCESS_DENIED);
  else if (error == 0)
    error = FatOpenFile(volume, entry, &file);
  HostHandle *handle = nullptr;
  if (result == 0 && error == 0) result = NewHandle(&handle);
  if (result < 0 || error != 0) {
    ReleaseVolume(&place->disk);
    /* Only now: the critical error it may be does not return. */
    return error != 0 ? FromErrno(error, write, place->drive, DE_FILE_NOT_FOUND) : result;
  }
  handle->drive = place->drive;
  handle->writeProtected = write;
  handle->methods = &FatVolumeDrive;
  FileOf(handle).volume = volume; /* the handle holds the volume's source from now on */
  FileOf(handle).file = file;
  FileOf(handle).kept = VolumeOf(place->disk).kept;
  return result;
}

/* Creating a file writes the directory: the disk's protection answers,
** unless DOS refuses the name first. */
static DosResult CreateOnVolume(Place *place, uint16_t) {
  FatEntry entry;
  int error = place->hasName ? FatFindEntry(VolumeOf(place->disk).volume,
                                            VolumeOf(place->disk).cluster, place->form, &entry)
                             : 0;
  DosResult result = 0;
  if (!place->hasName)
    result = Fail(DE_PATH_NOT_FOUND);
  else if (error == 0 && (entry.attribute & (FA_DIRECTORY | FA_READ_ONLY)))
    result = Fail(DE_ACCESS_DENIED);
  else if (error == 0 || error == ENOENT)
    error = EROFS;
  ReleaseVolume(&place->disk);
  if (error != 0) return FromErrno(error, true, place->drive, DE_FILE_NOT_FOUND);
  return result;
}

/* Hidden, system and directory entries are found only when the mask asks
** for them, volume labels never. */
static DosResult FindFirstOnVolume(Place *place, uint16_t attributes) {
  bool found = false;
  int error = 0;
  if (place->hasName) {
    const char *form = place->form;
    error = FatEachEntry(
        VolumeOf(place->disk).volume, VolumeOf(place->disk).cluster, [&](const FatEntry &entry) {
          if (entry.attribute & FA_VOLUME) return false;
          if (entry.attribute & (FA_HIDDEN | FA_SYSTEM | FA_DIRECTORY) & ~attributes) return false;
          if (!DirectoryFormMatches(form, entry.form)) return false;
          FillTransferArea(entry.attribute, entry.size, entry.form);
          found = true;
          return true;
        });
  }
  ReleaseVolume(&place->disk);
  if (error) return FromErrno(error, false, place->drive, DE_NO_MORE_FILES);
  return found ? 0 : Fail(DE_NO_MORE_FILES);
}

static DosResult ReadOnVolume(HostHandle *handle, void *buffer, uint16_t count) {
  uint32_t got = 0;
  VolumeFile &open = FileOf(handle);
  int error = FatReadFile(open.volume, &open.file, buffer, count, &got);
  if (error) return FromErrno(error, false, handle->drive, DE_ACCESS_DENIED);
  return (DosResult)got;
}

static DosResult WriteOnVolume(HostHandle *, const void *, uint16_t) {
  return Fail(DE_ACCESS_DENIED); /* opened for reading only */
}

static DosResult SeekOnVolume(HostHandle *handle, uint32_t offset) {
  FileOf(handle).file.position = offset;
  return 0;
}

static int CloseOnVolume(HostHandle *handle) {
  ReleaseSectorStack(&FileOf(handle).volume.disk);
  LetGoOfKept(FileOf(handle).kept);
  return 0;
}

static int VolumeFileDescriptor(const HostHandle *) {
  return -1; /* no host file of its own */
}

const DriveMethods FatVolumeDrive = {
    "FAT volume",         /* kind */
    MountVolume,          /* mount */
    WalkVolume,           /* walk */
    OpenOnVolume,         /* open */
    CreateOnVolume,       /* create */
    FindFirstOnVolume,    /* findFirst */
    ReleaseVolume,        /* release */
    ReadOnVolume,         /* read */
    WriteOnVolume,        /* write */
    SeekOnVolume,         /* seek */
    CloseOnVolume,        /* close */
    VolumeFileDescriptor, /* descriptor */
};

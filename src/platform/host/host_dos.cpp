/*
** DOS's file services on Linux.
**
** A drive letter is a directory: X: is the directory named by the variable
** JOINPAK_DRIVE_X, and C: is the working directory unless mapped.  Every
** drive's current directory is its root.  Like a floppy, a drive is read
** afresh at every access, so the directory's content may change between
** two calls (that is how a disk is changed at a prompt).
**
** Names are matched in DOS's form: each host entry is seen under its
** upper-case 8.3 name, an entry without one is not seen, and of two host
** names with the same 8.3 name the first in directory order is taken.
** Only directories and regular files are seen, and a symbolic link inside
** a drive is never followed, so no path leads out of the drive's directory
** and no open blocks on a FIFO or device.  Files are created under their
** upper-case 8.3 name.
**
** Host errors become what DOS answers through one table, whatever call met
** them (open, read, write, close, a directory's walk or the status of an
** entry): ENOENT 2 or 3, EACCES 5, EMFILE 4; a read-only file system is a
** write-protected disk and EIO a failing one (critical errors); a drive
** whose directory is missing has no disk in it; a full file system takes a
** write short, as DOS does.  A file without any write permission counts as
** marked read-only, also for root.
**
** A drive whose variable names a file holds that file as a FAT floppy
** image (fat_image.h), read by us and never written: it is a
** write-protected disk whose names are the 8.3 names it stores, matched
** without folding, and whose attributes rule as on DOS.  A boot sector DOS
** would not take is an unknown medium, what cannot be read a failing disk.
*/
#include "host.h"

#include "platform/host/fat_image.h"
#include "platform/pc_model/dos_names.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

enum { MAX_HANDLES = 20, FIRST_FILE_HANDLE = 5, CURRENT_DRIVE = 2 };

struct HostHandle {
  int fd;
  int drive;
  bool writeProtected;  /* opened for writing on a read-only file system */
  bool onImage = false; /* fd is a floppy image, and the file is read from it */
  FatVolume volume = {};
  FatFile file = {};
};

static HostHandle Handles[MAX_HANDLES];
static uint8_t *TransferArea;
static uint16_t LastError;

static DosResult Fail(uint16_t error) {
  LastError = error;
  return -(DosResult)error;
}

void HostDosStart() {
  for (int h = 0; h < MAX_HANDLES; ++h)
    Handles[h] = HostHandle{h < 3 ? h : -1, CURRENT_DRIVE, false};
  TransferArea = nullptr;
  LastError = 0;
  DiskSetStart();
}

/* The directory (or image) a drive stands for, or null for a drive that
** does not exist. */
static const char *DriveDirectory(int drive) {
  if (drive < 0 || drive >= 26) return nullptr;
  const char *mapped = DiskInDrive(drive);
  if (mapped) return mapped;
  return drive == CURRENT_DRIVE ? "." : nullptr;
}

static int DriveNumber(int drive) {
  return drive < 0 ? CURRENT_DRIVE : drive;
}

/* A critical error on a call that cannot go on as if it had worked. */
static DosResult CriticalFailure(uint8_t number, bool write, int drive) {
  HostCriticalError(number, write, drive);
  return Fail(number == CE_NOT_READY ? DE_PATH_NOT_FOUND : DE_FAIL_ON_CRITICAL);
}

/* What an errno means to DOS. */
enum ErrnoMeaning {
  MEANS_MISSING,   /* the caller's "not found": file or path */
  MEANS_DOS_ERROR, /* the DOS error code of the rule */
  MEANS_CRITICAL,  /* the critical error of the rule */
  MEANS_DISK_FULL  /* a write is taken short; any other call is refused */
};

struct ErrnoRule {
  int error;
  ErrnoMeaning meaning;
  uint16_t code;
};

static const ErrnoRule ErrnoRules[] = {
    {ENOENT, MEANS_MISSING, 0},
    {ELOOP, MEANS_MISSING, 0},
    {ENOTDIR, MEANS_DOS_ERROR, DE_PATH_NOT_FOUND},
    {ENAMETOOLONG, MEANS_DOS_ERROR, DE_PATH_NOT_FOUND},
    {EMFILE, MEANS_DOS_ERROR, DE_TOO_MANY_OPEN_FILES},
    {ENFILE, MEANS_DOS_ERROR, DE_TOO_MANY_OPEN_FILES},
    {ETXTBSY, MEANS_DOS_ERROR, DE_SHARING_VIOLATION},
    {EROFS, MEANS_CRITICAL, CE_WRITE_PROTECT},
    {EIO, MEANS_CRITICAL, CE_GENERAL_FAILURE},
    {ENOMEDIUM, MEANS_CRITICAL, CE_NOT_READY},
    {EMEDIUMTYPE, MEANS_CRITICAL, CE_UNKNOWN_MEDIA},
    {ENOSPC, MEANS_DISK_FULL, 0},
    {EDQUOT, MEANS_DISK_FULL, 0},
    {EFBIG, MEANS_DISK_FULL, 0},
};

static const ErrnoRule *RuleOf(int error) {
  for (const ErrnoRule &rule : ErrnoRules)
    if (rule.error == error) return &rule;
  return nullptr; /* anything else: access denied */
}

/* A failing call of the host on a drive: its errno as DOS would answer. */
static DosResult FromErrno(int error, bool write, int drive, uint16_t missing) {
  const ErrnoRule *rule = RuleOf(error);
  if (!rule) return Fail(DE_ACCESS_DENIED);
  switch (rule->meaning) {
  case MEANS_MISSING: return Fail(missing);
  case MEANS_DOS_ERROR: return Fail(rule->code);
  case MEANS_CRITICAL: return CriticalFailure((uint8_t)rule->code, write, drive);
  case MEANS_DISK_FULL: break;
  }
  return Fail(DE_ACCESS_DENIED);
}

static bool MeansDiskFull(int error) {
  const ErrnoRule *rule = RuleOf(error);
  return rule && rule->meaning == MEANS_DISK_FULL;
}

static DosResult OpenImage(const char *path, bool write, int drive, FatVolume *image);

/* Opens a drive's directory, or its image into `image`; a missing one is a
** drive without a disk. */
static DosResult OpenDrive(int drive, bool write, FatVolume *image) {
  const char *directory = DriveDirectory(drive);
  if (!directory) return Fail(DE_PATH_NOT_FOUND);
  image->fd = -1;
  int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) return fd;
  if (errno == ENOTDIR) return OpenImage(directory, write, drive, image);
  if (errno == ENOENT) return CriticalFailure(CE_NOT_READY, write, drive);
  return FromErrno(errno, write, drive, DE_PATH_NOT_FOUND);
}

enum EntryKind { ENTRY_FILE, ENTRY_DIRECTORY };

struct FoundEntry {
  EntryKind kind;
  char name[256];
  char form[11];
  struct stat status;
};

/* Walks a directory in its own order over the entries whose 8.3 form
** matches `pattern`; `visit` returns true to stop.  Only those entries are
** looked at more closely, so a failing status of another file does not
** matter.  Returns 0, or the errno that stopped the walk. */
template <typename Visit> static int EachEntry(int directory, const char pattern[11], Visit visit) {
  alignas(8) char buffer[4096];
  if (lseek(directory, 0, SEEK_SET) < 0) return errno;
  for (;;) {
    ssize_t n = getdents64(directory, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (ssize_t at = 0; at < n;) {
      struct dirent64 *entry = reinterpret_cast<struct dirent64 *>(buffer + at);
      at += entry->d_reclen;
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
      FoundEntry found;
      if (!HostNameToDirectoryForm(entry->d_name, found.form)) continue;
      if (!DirectoryFormMatches(pattern, found.form)) continue;
      if (fstatat(directory, entry->d_name, &found.status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue; /* gone since the directory was read */
        return errno;
      }
      if (S_ISREG(found.status.st_mode))
        found.kind = ENTRY_FILE;
      else if (S_ISDIR(found.status.st_mode))
        found.kind = ENTRY_DIRECTORY;
      else
        continue; /* links, FIFOs, devices and sockets are not seen */
      snprintf(found.name, sizeof found.name, "%s", entry->d_name);
      if (visit(found)) return 0;
    }
  }
}

/* The one entry an 8.3 name stands for: the first in the directory's order
** with that form, whatever its kind.  Returns 0 (found or not), or the
** errno met. */
static int FindEntry(int directory, const char form[11], FoundEntry *result, bool *found) {
  *found = false;
  return EachEntry(directory, form, [&](const FoundEntry &entry) {
    if (memcmp(entry.form, form, 11) != 0) return false; /* a '?' names no entry */
    *result = entry;
    *found = true;
    return true;
  });
}

struct Place {
  int drive;
  int directory; /* fd of the directory that holds the last component, or of the image */
  bool hasName;
  char form[11];
  FatVolume image;       /* fd -1 on a drive that is a directory */
  uint16_t imageCluster; /* on an image: the directory that holds the last component */
};

static DosResult WalkImage(const DosPathParts &parts, unsigned count, bool write, Place *place);

/* The last component of a located path, which the call looks for. */
static DosResult NameLast(const DosPathParts &parts, unsigned count, Place *place) {
  place->hasName = count > 0;
  if (place->hasName &&
      !ToDirectoryForm(parts.component[count - 1], parts.length[count - 1], place->form)) {
    close(place->directory);
    return Fail(DE_FILE_NOT_FOUND);
  }
  return 0;
}

/* Walks a DOS path to the directory of its last component.  Returns 0 with
** place->directory open, or the failing result. */
static DosResult Locate(const char *path, bool write, Place *place) {
  char upper[160];
  DosPathParts parts;
  if (!UpperCasePath(path, upper, sizeof upper) || !ParseDosPath(upper, &parts))
    return Fail(DE_PATH_NOT_FOUND);
  place->drive = DriveNumber(parts.drive);
  DosResult opened = OpenDrive(place->drive, write, &place->image);
  if (opened < 0) return opened;
  int directory = (int)opened;
  unsigned count = parts.count;
  if (count > 0 && parts.length[count - 1] == 0) --count; /* "X:\DIR\" names DIR */
  if (place->image.fd >= 0) {
    place->directory = directory;
    DosResult walked = WalkImage(parts, count, write, place);
    return walked < 0 ? walked : NameLast(parts, count, place);
  }
  for (unsigned i = 0; i + 1 < count; ++i) {
    char form[11];
    FoundEntry entry;
    bool found = false;
    if (!ToDirectoryForm(parts.component[i], parts.length[i], form)) {
      close(directory);
      return Fail(DE_PATH_NOT_FOUND);
    }
    int error = FindEntry(directory, form, &entry, &found);
    if (error != 0 || !found || entry.kind != ENTRY_DIRECTORY) {
      close(directory);
      return error != 0 ? FromErrno(error, write, place->drive, DE_PATH_NOT_FOUND)
                        : Fail(DE_PATH_NOT_FOUND);
    }
    int next = openat(directory, entry.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    error = errno;
    close(directory);
    if (next < 0) return FromErrno(error, write, place->drive, DE_PATH_NOT_FOUND);
    directory = next;
  }
  place->directory = directory;
  return NameLast(parts, count, place);
}

static DosResult OpenOnImage(const Place &place, uint8_t access);
static DosResult CreateOnImage(const Place &place);
static DosResult FindFirstOnImage(const Place &place, uint16_t attributes);
static DosResult ReadOnImage(HostHandle *handle, void *buffer, uint16_t count);

/* What find-first tells of the entry it found. */
static void FillTransferArea(uint8_t attribute, uint32_t size, const char form[11]) {
  if (!TransferArea) return;
  TransferArea[DTA_ATTRIBUTE] = attribute;
  memcpy(TransferArea + DTA_FILE_SIZE, &size, 4);
  DisplayName(form, reinterpret_cast<char *>(TransferArea + DTA_NAME));
}

static DosResult NewHandle(int fd, int drive, bool writeProtected) {
  for (int h = FIRST_FILE_HANDLE; h < MAX_HANDLES; ++h) {
    if (Handles[h].fd >= 0) continue;
    Handles[h] = HostHandle{fd, drive, writeProtected};
    return h;
  }
  close(fd);
  return Fail(DE_TOO_MANY_OPEN_FILES);
}

static bool MarkedReadOnly(const struct stat &status) {
  return (status.st_mode & 0222) == 0;
}

/* Opens a regular file found in a directory, refusing anything else that
** may have taken its place meanwhile.  A host error that FromErrno must
** map is left in *error instead: the caller maps it once the directory is
** closed, since a critical error may leave the call for good. */
static DosResult OpenFound(const Place &place, const char *name, int flags, mode_t mode,
                           int *error) {
  const int always = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = openat(place.directory, name, flags | always, mode);
  /* DOS opens a file for writing on a write-protected disk; only a write
  ** meets the disk's protection. */
  bool writeProtected = false;
  if (fd < 0 && errno == EROFS && !(flags & (O_CREAT | O_TRUNC))) {
    fd = openat(place.directory, name, O_RDONLY | always);
    writeProtected = fd >= 0;
  }
  if (fd < 0) {
    if (errno == EEXIST) return Fail(DE_ACCESS_DENIED);
    if ((errno == ENOSPC || errno == EDQUOT) && (flags & O_CREAT)) {
      LastError = DE_CANNOT_MAKE_ENTRY; /* no room for another entry */
      return -DE_ACCESS_DENIED;
    }
    *error = errno;
    return 0;
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return Fail(DE_ACCESS_DENIED);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return NewHandle(fd, place.drive, writeProtected);
}

DosResult DosOpen(const char *path, uint8_t access) {
  if (access > OPEN_READ_WRITE) return Fail(DE_INVALID_FUNCTION);
  Place place;
  DosResult located = Locate(path, access != OPEN_READ, &place);
  if (located < 0) return located;
  if (place.image.fd >= 0) return OpenOnImage(place, access);
  FoundEntry entry;
  bool found = false;
  int error = place.hasName ? FindEntry(place.directory, place.form, &entry, &found) : 0;
  DosResult result = 0;
  if (!place.hasName)
    result = Fail(DE_PATH_NOT_FOUND);
  else if (error == 0 && !found)
    result = Fail(DE_FILE_NOT_FOUND);
  else if (error == 0 &&
           (entry.kind == ENTRY_DIRECTORY || (access != OPEN_READ && MarkedReadOnly(entry.status))))
    result = Fail(DE_ACCESS_DENIED);
  else if (error == 0)
    result = OpenFound(place, entry.name,
                       access == OPEN_READ    ? O_RDONLY
                       : access == OPEN_WRITE ? O_WRONLY
                                              : O_RDWR,
                       0, &error);
  close(place.directory);
  /* Only now: the critical error it may be does not return. */
  if (error != 0) return FromErrno(error, access != OPEN_READ, place.drive, DE_FILE_NOT_FOUND);
  return result;
}

DosResult DosCreate(const char *path, uint16_t attribute) {
  Place place;
  DosResult located = Locate(path, true, &place);
  if (located < 0) return located;
  if (place.image.fd >= 0) return CreateOnImage(place);
  FoundEntry entry;
  bool found = false;
  int error = place.hasName ? FindEntry(place.directory, place.form, &entry, &found) : 0;
  DosResult result = 0;
  if (!place.hasName) {
    result = Fail(DE_PATH_NOT_FOUND);
  } else if (error != 0) { /* mapped below */
  } else if (found) {
    if (entry.kind == ENTRY_DIRECTORY || MarkedReadOnly(entry.status))
      result = Fail(DE_ACCESS_DENIED);
    else
      result = OpenFound(place, entry.name, O_RDWR | O_TRUNC, 0, &error);
  } else {
    char name[13];
    DisplayName(place.form, name);
    bool valid = name[0] != 0;
    for (const char *c = name; *c; ++c)
      if (*c != '.' && *c != ' ' && !IsDosNameCharacter((uint8_t)*c)) valid = false;
    result = valid ? OpenFound(place, name, O_RDWR | O_CREAT | O_EXCL,
                               (attribute & FA_READ_ONLY) ? 0444 : 0666, &error)
                   : Fail(DE_ACCESS_DENIED);
  }
  close(place.directory);
  /* Only now: the critical error it may be does not return. */
  if (error != 0) return FromErrno(error, true, place.drive, DE_FILE_NOT_FOUND);
  return result;
}

static HostHandle *HandleOf(uint16_t handle) {
  if (handle >= MAX_HANDLES || Handles[handle].fd < 0) return nullptr;
  return &Handles[handle];
}

DosResult DosClose(uint16_t number) {
  HostHandle *handle = HandleOf(number);
  if (!handle) return Fail(DE_INVALID_HANDLE);
  int fd = handle->fd, drive = handle->drive;
  handle->fd = -1;
  handle->onImage = false;
  if (number < 3) return 0; /* the process's own standard handles stay */
  /* Network and user-space file systems report a failed write-back, a full
  ** disk or a quota only here: the file is then not whole on the disk.  The
  ** descriptor is gone whatever close answers, EINTR included. */
  if (close(fd) != 0 && errno != EINTR) return FromErrno(errno, true, drive, DE_ACCESS_DENIED);
  return 0;
}

DosResult DosRead(uint16_t number, void *buffer, uint16_t count) {
  HostHandle *handle = HandleOf(number);
  if (!handle) return Fail(DE_INVALID_HANDLE);
  if (number == 0 && TerminalGivesKeys()) {
    if (count == 0) return 0;
    *static_cast<uint8_t *>(buffer) = (uint8_t)KeyboardRead(false);
    return 1;
  }
  if (number == 0) { /* whoever feeds our input sees everything we wrote first */
    SendPendingOutput();
  }
  if (handle->onImage) return ReadOnImage(handle, buffer, count);
  /* DOS gives fewer bytes than asked only at the end of the file; a host
  ** file system may give fewer at any time, so one DOS read goes on until
  ** it has them all or the file has ended. */
  uint8_t *bytes = static_cast<uint8_t *>(buffer);
  uint16_t got = 0;
  while (got < count) {
    ssize_t n = read(handle->fd, bytes + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno, false, handle->drive, DE_ACCESS_DENIED);
    if (n == 0) break;
    got = (uint16_t)(got + n);
    if (number < FIRST_FILE_HANDLE) break; /* a pipe or a device gives what it has */
  }
  return got;
}

DosResult DosWrite(uint16_t number, const void *buffer, uint16_t count) {
  HostHandle *handle = HandleOf(number);
  if (!handle) return Fail(DE_INVALID_HANDLE);
  const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
  if (number == 1) { /* the screen, or the file standard output goes to */
    for (uint16_t i = 0; i < count; ++i)
      DosDirectOutput(bytes[i]);
    return count;
  }
  if (number == 2) return write(2, bytes, count) < 0 ? Fail(DE_ACCESS_DENIED) : count;
  if (handle->writeProtected) return CriticalFailure(CE_WRITE_PROTECT, true, handle->drive);
  if (handle->onImage) return Fail(DE_ACCESS_DENIED); /* opened for reading only */
  for (;;) {
    ssize_t n = write(handle->fd, bytes, count);
    if (n >= 0) return (DosResult)n;
    if (errno == EINTR) continue;
    if (MeansDiskFull(errno)) return 0; /* the disk is full: DOS takes the write short */
    return FromErrno(errno, true, handle->drive, DE_ACCESS_DENIED);
  }
}

DosResult DosSeek(uint16_t number, uint32_t offset) {
  HostHandle *handle = HandleOf(number);
  if (!handle) return Fail(DE_INVALID_HANDLE);
  if (handle->onImage) {
    handle->file.position = offset;
    return 0;
  }
  if (lseek(handle->fd, (off_t)offset, SEEK_SET) < 0) return Fail(DE_INVALID_FUNCTION);
  return 0;
}

DosResult DosDeviceInfo(uint16_t number) {
  HostHandle *handle = HandleOf(number);
  if (!handle) return Fail(DE_INVALID_HANDLE);
  if (number >= 3) return handle->drive;
  struct stat status;
  if (fstat(handle->fd, &status) != 0) return Fail(DE_INVALID_HANDLE);
  if (!S_ISCHR(status.st_mode)) return CURRENT_DRIVE; /* a file or a pipe */
  /* A terminal the screen is not drawn on is written as a device. */
  if (isatty(handle->fd) && (number != 1 || TerminalDrawsScreen())) return DI_CONSOLE_WORD;
  if (major(status.st_rdev) == 1 && minor(status.st_rdev) == 3) return DI_NUL_WORD; /* NUL */
  return DI_DEVICE_WORD;
}

DosResult DosCurrentDirectory(uint8_t drive, char *buffer64) {
  int number = drive == 0 ? CURRENT_DRIVE : drive - 1;
  if (!DriveDirectory(number)) return Fail(DE_INVALID_DRIVE);
  buffer64[0] = 0; /* every drive stands at its root */
  return 0;
}

uint16_t DosFreeSpace(uint8_t drive) {
  int number = drive == 0 ? CURRENT_DRIVE : drive - 1;
  if (!DriveDirectory(number)) return 0xFFFF;
  /* A drive without a disk raises its critical error here, as on DOS; a
  ** directory that cannot be read for another reason is met by the call
  ** that reads it. */
  FatVolume image;
  DosResult opened = OpenDrive(number, false, &image);
  if (opened >= 0) close((int)opened);
  return 1;
}

/* Whether `entry` is the one its 8.3 name stands for: no entry before it in
** the directory's order folds to the same name.  Read through a descriptor
** of its own, so that the walk that found `entry` keeps its place. */
static int IsFirstOfItsName(int directory, const FoundEntry &entry, bool *first) {
  *first = false;
  int again = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (again < 0) return errno;
  FoundEntry earliest;
  bool found = false;
  int error = FindEntry(again, entry.form, &earliest, &found);
  close(again);
  *first = found && strcmp(earliest.name, entry.name) == 0;
  return error;
}

DosResult DosFindFirst(const char *pattern, uint16_t attributes) {
  Place place;
  DosResult located = Locate(pattern, false, &place);
  if (located < 0) return located;
  if (place.image.fd >= 0) return FindFirstOnImage(place, attributes);
  bool found = false;
  int error = 0;
  if (place.hasName) {
    bool wildcards = memchr(place.form, '?', 11) != nullptr;
    int walked = EachEntry(place.directory, place.form, [&](const FoundEntry &entry) {
      if (wildcards) { /* a later entry of the same name is hidden behind the first */
        bool first = false;
        error = IsFirstOfItsName(place.directory, entry, &first);
        if (error != 0) return true;
        if (!first) return false;
      }
      uint8_t attribute = FA_DIRECTORY;
      if (entry.kind == ENTRY_FILE)
        attribute = (uint8_t)(FA_ARCHIVE | (MarkedReadOnly(entry.status) ? FA_READ_ONLY : 0));
      /* Without wildcards the first entry is the one the name stands for;
      ** a directory there hides a file of the same name after it. */
      if ((attribute & FA_DIRECTORY) && !(attributes & FA_DIRECTORY)) return !wildcards;
      uint32_t size =
          entry.status.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : (uint32_t)entry.status.st_size;
      FillTransferArea(attribute, size, entry.form);
      found = true;
      return true;
    });
    if (walked != 0) error = walked;
  }
  close(place.directory);
  if (error != 0) return FromErrno(error, false, place.drive, DE_NO_MORE_FILES);
  return found ? 0 : Fail(DE_NO_MORE_FILES);
}

uint8_t DosCurrentDrive() {
  return CURRENT_DRIVE;
}
void DosSetTransferArea(void *area) {
  TransferArea = static_cast<uint8_t *>(area);
}
uint16_t DosExtendedError() {
  return LastError;
}
void DosResetDisks() {}

/* ------------------------------------------------ drives that are images */

/* Opens the image a drive's variable names and reads its boot sector; a
** file that is not there is no disk in the drive. */
static DosResult OpenImage(const char *path, bool write, int drive, FatVolume *image) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return CriticalFailure(CE_NOT_READY, write, drive);
    return FromErrno(errno, write, drive, DE_PATH_NOT_FOUND);
  }
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd); /* a device, FIFO or socket holds no disk */
    return CriticalFailure(CE_NOT_READY, write, drive);
  }
  int error = FatMount(fd, image);
  if (error) {
    close(fd);
    image->fd = -1;
    return FromErrno(error, write, drive, DE_PATH_NOT_FOUND);
  }
  return fd;
}

/* Walks the directories of a path on an image, up to its last component. */
static DosResult WalkImage(const DosPathParts &parts, unsigned count, bool write, Place *place) {
  uint16_t cluster = FAT_ROOT;
  for (unsigned i = 0; i + 1 < count; ++i) {
    char form[11];
    FatEntry entry;
    int error = ToDirectoryForm(parts.component[i], parts.length[i], form)
                    ? FatFindEntry(place->image, cluster, form, &entry)
                    : ENOENT;
    if (error == 0 && !(entry.attribute & FA_DIRECTORY)) error = ENOENT;
    if (error == 0 && entry.cluster == FAT_ROOT) error = EIO; /* only ".." may name the root */
    if (error) {
      close(place->directory);
      return FromErrno(error == ENOENT ? ENOTDIR : error, write, place->drive, DE_PATH_NOT_FOUND);
    }
    cluster = entry.cluster;
  }
  place->imageCluster = cluster;
  return 0;
}

/* DOS opens any file of a write-protected disk, hidden ones too; only a
** write meets the protection.  A read-only file is not opened for writing. */
static DosResult OpenOnImage(const Place &place, uint8_t access) {
  bool write = access != OPEN_READ;
  FatEntry entry;
  FatFile file;
  int error = place.hasName ? FatFindEntry(place.image, place.imageCluster, place.form, &entry) : 0;
  DosResult result = 0;
  if (!place.hasName)
    result = Fail(DE_PATH_NOT_FOUND);
  else if (error == 0 &&
           ((entry.attribute & FA_DIRECTORY) || (write && (entry.attribute & FA_READ_ONLY))))
    result = Fail(DE_ACCESS_DENIED);
  else if (error == 0)
    error = FatOpenFile(place.image, entry, &file);
  if (result < 0 || error != 0) {
    close(place.directory);
    /* Only now: the critical error it may be does not return. */
    return error != 0 ? FromErrno(error, write, place.drive, DE_FILE_NOT_FOUND) : result;
  }
  result = NewHandle(place.directory, place.drive, write);
  if (result < 0) return result;
  HostHandle &handle = Handles[result];
  handle.onImage = true;
  handle.volume = place.image;
  handle.file = file;
  return result;
}

/* Creating a file writes the directory: the disk's protection answers,
** unless DOS refuses the name first. */
static DosResult CreateOnImage(const Place &place) {
  FatEntry entry;
  int error = place.hasName ? FatFindEntry(place.image, place.imageCluster, place.form, &entry) : 0;
  DosResult result = 0;
  if (!place.hasName)
    result = Fail(DE_PATH_NOT_FOUND);
  else if (error == 0 && (entry.attribute & (FA_DIRECTORY | FA_READ_ONLY)))
    result = Fail(DE_ACCESS_DENIED);
  else if (error == 0 || error == ENOENT)
    error = EROFS;
  close(place.directory);
  if (error != 0) return FromErrno(error, true, place.drive, DE_FILE_NOT_FOUND);
  return result;
}

/* Hidden, system and directory entries are found only when the mask asks
** for them, volume labels never. */
static DosResult FindFirstOnImage(const Place &place, uint16_t attributes) {
  bool found = false;
  int error = 0;
  if (place.hasName) {
    error = FatEachEntry(place.image, place.imageCluster, [&](const FatEntry &entry) {
      if (entry.attribute & FA_VOLUME) return false;
      if (entry.attribute & (FA_HIDDEN | FA_SYSTEM | FA_DIRECTORY) & ~attributes) return false;
      if (!DirectoryFormMatches(place.form, entry.form)) return false;
      FillTransferArea(entry.attribute, entry.size, entry.form);
      found = true;
      return true;
    });
  }
  close(place.directory);
  if (error) return FromErrno(error, false, place.drive, DE_NO_MORE_FILES);
  return found ? 0 : Fail(DE_NO_MORE_FILES);
}

static DosResult ReadOnImage(HostHandle *handle, void *buffer, uint16_t count) {
  uint32_t got = 0;
  int error = FatReadFile(handle->volume, &handle->file, buffer, count, &got);
  if (error) return FromErrno(error, false, handle->drive, DE_ACCESS_DENIED);
  return (DosResult)got;
}

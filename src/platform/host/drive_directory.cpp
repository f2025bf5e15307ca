/*
** Drives that are host directories.
**
** Names are matched in DOS's form: each host entry is seen under its
** upper-case 8.3 name, an entry without one is not seen, and of two host
** names with the same 8.3 name the first in directory order is taken.
** Only directories and regular files are seen, and a symbolic link inside
** a drive is never followed, so no path leads out of the drive's directory
** and no open blocks on a FIFO or device.  Files are created under their
** upper-case 8.3 name.  A file without any write permission counts as
** marked read-only, also for root.
**
** The standard handles are host descriptors too, and are read and written
** through this kind's file methods.
*/
#include "platform/host/host_drive.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

/* What a directory drive holds: of a disk, the directory reached so far;
** of an open file, its host descriptor. */
struct DirectoryDisk {
  int directory; // cppcheck-suppress unusedStructMember ; read through DriveState
};
struct DirectoryFile {
  int fd; // cppcheck-suppress unusedStructMember ; read through DriveState
};

static int &DirectoryOf(DriveDisk &disk) {
  return DriveState<DirectoryDisk>(disk.state).directory;
}
static int &DescriptorOf(HostHandle *handle) {
  return DriveState<DirectoryFile>(handle->state).fd;
}

void OpenStandardHandle(HostHandle *handle, int fd) {
  handle->inUse = true;
  handle->drive = HOST_CURRENT_DRIVE;
  handle->stream = true;
  handle->methods = &DirectoryDrive;
  DescriptorOf(handle) = fd;
}

/* A directory has no volumes to choose from. */
static DosResult MountDirectory(const DiskName &name, const struct stat &status, bool write,
                                int drive, DriveDisk *disk) {
  if (!S_ISDIR(status.st_mode) || name.choice.atOffset) return DRIVE_OTHER_KIND;
  int fd = -1;
  if (name.directory && *name.directory >= 0)
    std::swap(fd, *name.directory);
  else
    fd = open(name.path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return CriticalFailure(CE_NOT_READY, write, drive);
    return FromErrno(errno, write, drive, DE_PATH_NOT_FOUND);
  }
  disk->methods = &DirectoryDrive;
  DirectoryOf(*disk) = fd;
  return 0;
}

static void ReleaseDirectory(DriveDisk *disk) {
  int &directory = DirectoryOf(*disk);
  if (directory >= 0) close(directory);
  directory = -1;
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
    ssize_t n = getdents64(directory, reinterpret_cast<struct dirent64 *>(buffer), sizeof buffer);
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

static DosResult WalkDirectories(const DosPathParts &parts, unsigned count, bool write,
                                 Place *place) {
  int directory = DirectoryOf(place->disk);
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
  DirectoryOf(place->disk) = directory;
  return 0;
}

static bool MarkedReadOnly(const struct stat &status) {
  return (status.st_mode & 0222) == 0;
}

/* Opens a regular file found in a directory, refusing anything else that
** may have taken its place meanwhile.  A host error that FromErrno must
** map is left in *error instead: the caller maps it once the directory is
** closed, since a critical error may leave the call for good. */
static DosResult OpenFound(Place &place, const char *name, int flags, mode_t mode, int *error) {
  const int always = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = openat(DirectoryOf(place.disk), name, flags | always, mode);
  /* DOS opens a file for writing on a write-protected disk; only a write
  ** meets the disk's protection. */
  bool writeProtected = false;
  if (fd < 0 && errno == EROFS && !(flags & (O_CREAT | O_TRUNC))) {
    fd = openat(DirectoryOf(place.disk), name, O_RDONLY | always);
    writeProtected = fd >= 0;
  }
  if (fd < 0) {
    if (errno == EEXIST) return Fail(DE_ACCESS_DENIED);
    if ((errno == ENOSPC || errno == EDQUOT) && (flags & O_CREAT)) {
      Fail(DE_CANNOT_MAKE_ENTRY); /* no room for another entry */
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
  HostHandle *handle = nullptr;
  DosResult number = NewHandle(&handle);
  if (number < 0) {
    close(fd);
    return number;
  }
  DescriptorOf(handle) = fd;
  handle->drive = place.drive;
  handle->writeProtected = writeProtected;
  handle->methods = &DirectoryDrive;
  return number;
}

static DosResult OpenInDirectory(Place *place, uint8_t access) {
  FoundEntry entry;
  bool found = false;
  int error = place->hasName ? FindEntry(DirectoryOf(place->disk), place->form, &entry, &found) : 0;
  DosResult result = 0;
  if (!place->hasName)
    result = Fail(DE_PATH_NOT_FOUND);
  else if (error == 0 && !found)
    result = Fail(DE_FILE_NOT_FOUND);
  else if (error == 0 &&
           (entry.kind == ENTRY_DIRECTORY || (access != OPEN_READ && MarkedReadOnly(entry.status))))
    result = Fail(DE_ACCESS_DENIED);
  else if (error == 0)
    result = OpenFound(*place, entry.name,
                       access == OPEN_READ    ? O_RDONLY
                       : access == OPEN_WRITE ? O_WRONLY
                                              : O_RDWR,
                       0, &error);
  ReleaseDirectory(&place->disk);
  /* Only now: the critical error it may be does not return. */
  if (error != 0) return FromErrno(error, access != OPEN_READ, place->drive, DE_FILE_NOT_FOUND);
  return result;
}

static DosResult CreateInDirectory(Place *place, uint16_t attribute) {
  FoundEntry entry;
  bool found = false;
  int error = place->hasName ? FindEntry(DirectoryOf(place->disk), place->form, &entry, &found) : 0;
  DosResult result = 0;
  if (!place->hasName) {
    result = Fail(DE_PATH_NOT_FOUND);
  } else if (error != 0) { /* mapped below */
  } else if (found) {
    if (entry.kind == ENTRY_DIRECTORY || MarkedReadOnly(entry.status))
      result = Fail(DE_ACCESS_DENIED);
    else
      result = OpenFound(*place, entry.name, O_RDWR | O_TRUNC, 0, &error);
  } else {
    char name[13];
    DisplayName(place->form, name);
    bool valid = name[0] != 0;
    for (const char *c = name; *c; ++c)
      if (*c != '.' && *c != ' ' && !IsDosNameCharacter((uint8_t)*c)) valid = false;
    result = valid ? OpenFound(*place, name, O_RDWR | O_CREAT | O_EXCL,
                               (attribute & FA_READ_ONLY) ? 0444 : 0666, &error)
                   : Fail(DE_ACCESS_DENIED);
  }
  ReleaseDirectory(&place->disk);
  /* Only now: the critical error it may be does not return. */
  if (error != 0) return FromErrno(error, true, place->drive, DE_FILE_NOT_FOUND);
  return result;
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

static DosResult FindFirstInDirectory(Place *place, uint16_t attributes) {
  bool found = false;
  int error = 0;
  if (place->hasName) {
    int directory = DirectoryOf(place->disk);
    bool wildcards = memchr(place->form, '?', 11) != nullptr;
    int walked = EachEntry(directory, place->form, [&](const FoundEntry &entry) {
      if (wildcards) { /* a later entry of the same name is hidden behind the first */
        bool first = false;
        error = IsFirstOfItsName(directory, entry, &first);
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
  ReleaseDirectory(&place->disk);
  if (error != 0) return FromErrno(error, false, place->drive, DE_NO_MORE_FILES);
  return found ? 0 : Fail(DE_NO_MORE_FILES);
}

/* DOS gives fewer bytes than asked only at the end of the file; a host
** file system may give fewer at any time, so one DOS read goes on until it
** has them all or the file has ended. */
static DosResult ReadHostFile(HostHandle *handle, void *buffer, uint16_t count) {
  uint8_t *bytes = static_cast<uint8_t *>(buffer);
  uint16_t got = 0;
  while (got < count) {
    ssize_t n = read(DescriptorOf(handle), bytes + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno, false, handle->drive, DE_ACCESS_DENIED);
    if (n == 0) break;
    got = (uint16_t)(got + n);
    if (handle->stream) break; /* a pipe or a device gives what it has */
  }
  return got;
}

static DosResult WriteHostFile(HostHandle *handle, const void *buffer, uint16_t count) {
  for (;;) {
    ssize_t n = write(DescriptorOf(handle), buffer, count);
    if (n >= 0) return (DosResult)n;
    if (errno == EINTR) continue;
    if (MeansDiskFull(errno)) return 0; /* the disk is full: DOS takes the write short */
    return FromErrno(errno, true, handle->drive, DE_ACCESS_DENIED);
  }
}

static DosResult SeekHostFile(HostHandle *handle, uint32_t offset) {
  if (lseek(DescriptorOf(handle), (off_t)offset, SEEK_SET) < 0) return Fail(DE_INVALID_FUNCTION);
  return 0;
}

/* Network and user-space file systems report a failed write-back, a full
** disk or a quota only here: the file is then not whole on the disk.  The
** descriptor is gone whatever close answers, EINTR included. */
static int CloseHostFile(HostHandle *handle) {
  int fd = DescriptorOf(handle);
  DescriptorOf(handle) = -1;
  return close(fd) != 0 && errno != EINTR ? errno : 0;
}

static int HostFileDescriptor(const HostHandle *handle) {
  return DriveState<DirectoryFile>(handle->state).fd;
}

const DriveMethods DirectoryDrive = {
    "directory",          /* kind */
    MountDirectory,       /* mount */
    WalkDirectories,      /* walk */
    OpenInDirectory,      /* open */
    CreateInDirectory,    /* create */
    FindFirstInDirectory, /* findFirst */
    ReleaseDirectory,     /* release */
    ReadHostFile,         /* read */
    WriteHostFile,        /* write */
    SeekHostFile,         /* seek */
    CloseHostFile,        /* close */
    HostFileDescriptor,   /* descriptor */
};

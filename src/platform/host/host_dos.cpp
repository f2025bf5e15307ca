/*
** DOS's file services on a host, the Linux program's and the web page's:
** the entry points.  What a drive is comes from its kind (host_drive.h);
** the handles and the one table that turns host errors into DOS's answers
** are what the kinds share (host_drive.cpp).  Standard input and output are
** the console's, which stands above and is given at the start (DosConsole).
**
** A drive letter stands for what the variable JOINPAK_DRIVE_X names (a
** disk set's current disk, disk_set.cpp), and C: for the working directory
** unless mapped.  Every drive's current directory is its root.  The disk is
** found afresh at every call, as DOS reads a floppy, so what the variable
** names may change between two calls (that is how a disk is changed at a
** prompt): a directory is a directory drive, a file or a block device a
** FAT volume drive, and anything else, or nothing there, a drive with no
** disk in it.
** A drive whose directory is missing has no disk in it.
*/
#include "host.h"

#include "platform/host/diagnostic.h"
#include "platform/host/host_drive.h"
#include "platform/pc_model/dos_names.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

enum { CURRENT_DRIVE = HOST_CURRENT_DRIVE };

/* The kinds of drive, asked in this order whether a disk is theirs. */
static const DriveMethods *const DriveKinds[] = {
    &DirectoryDrive,
    &FatVolumeDrive,
};

/* The platform's console, given at the start. */
static DosConsole Console;

void HostDosStart(const DosConsole &console) {
  Console = console;
  ResetHandles();
  for (int fd = 0; fd < 3; ++fd)
    OpenStandardHandle(StandardHandle(fd), fd);
  DiskSetStart();
  Console.showDiskSets();
}

/* The disk a drive stands for, found once per call: a mapped drive's, or
** the working directory for C: unless mapped.  False for a drive that does
** not exist. */
static bool FindDisk(int drive, DiskInDrive *disk) {
  if (FindDiskInDrive(drive, disk)) return true;
  if (drive != CURRENT_DRIVE) return false;
  DiskNamed(".", disk);
  return true;
}

static int DriveNumber(int drive) {
  return drive < 0 ? CURRENT_DRIVE : drive;
}

/* A name that leads nowhere, or one too long to be opened, is a drive
** without a disk, as is a file that can hold none (a FIFO, a socket, a
** character device): no kind takes those. */
static bool MeansNoDisk(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG;
}

/* Finds the kind that reads the disk in a drive.  A name longer than the
** host takes is kept whole, and so names no disk. */
static DosResult OpenDrive(const DiskInDrive &found, bool write, DriveDisk *disk) {
  const char *given = found.given;
  int drive = found.drive;
  if (!given) return Fail(DE_PATH_NOT_FOUND);
  *disk = DriveDisk{};
  char path[PATH_MAX];
  DiskName name = {path, found.choice, given, nullptr};
  size_t length = found.pathLength;
  if (!found.offsetValid) {
    DiagnosticBegin();
    DiagnosticAppend(given);
    DiagnosticAppend(": the offset after @@ is not a 512-byte sector's start");
    return CriticalFailure(CE_NOT_READY, write, drive);
  }
  if (length >= sizeof path) return CriticalFailure(CE_NOT_READY, write, drive);
  memcpy(path, given, length);
  path[length] = 0;
  /* A name that was a directory is opened as one straight away: the
  ** directory's own status then tells whether it is still the same. */
  struct stat status;
  int directory = found.directory ? open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (directory >= 0 && fstat(directory, &status) != 0) {
    close(directory);
    directory = -1;
  }
  if (directory < 0 && stat(path, &status) != 0) {
    int error = errno;
    DiskSetSaw(found, nullptr);
    if (MeansNoDisk(error)) return CriticalFailure(CE_NOT_READY, write, drive);
    return FromErrno(error, write, drive, DE_PATH_NOT_FOUND);
  }
  DiskSetSaw(found, &status);
  name.directory = &directory;
  DosResult mounted = DRIVE_OTHER_KIND;
  for (const DriveMethods *kind : DriveKinds) {
    mounted = kind->mount(name, status, write, drive, disk);
    if (mounted != DRIVE_OTHER_KIND) break;
  }
  if (directory >= 0) close(directory); /* no kind took it */
  return mounted != DRIVE_OTHER_KIND ? mounted : CriticalFailure(CE_NOT_READY, write, drive);
}

/* The last component of a located path, which the call looks for. */
static DosResult NameLast(const DosPathParts &parts, unsigned count, Place *place) {
  place->hasName = count > 0;
  if (place->hasName &&
      !ToDirectoryForm(parts.component[count - 1], parts.length[count - 1], place->form)) {
    place->disk.methods->release(&place->disk);
    return Fail(DE_FILE_NOT_FOUND);
  }
  return 0;
}

/* Walks a DOS path to the directory of its last component.  Returns 0 with
** the disk held in place->disk, or the failing result. */
static DosResult Locate(const char *path, const DiskInDrive &disk, bool write, Place *place) {
  char upper[160];
  DosPathParts parts;
  if (!UpperCasePath(path, upper, sizeof upper) || !ParseDosPath(upper, &parts))
    return Fail(DE_PATH_NOT_FOUND);
  place->drive = DriveNumber(parts.drive);
  DiskInDrive named = disk;
  if (place->drive != disk.drive) FindDisk(place->drive, &named); /* a letter DOS reads apart */
  DosResult opened = OpenDrive(named, write, &place->disk);
  if (opened < 0) return opened;
  unsigned count = parts.count;
  if (count > 0 && parts.length[count - 1] == 0) --count; /* "X:\DIR\" names DIR */
  DosResult walked = place->disk.methods->walk(parts, count, write, place);
  return walked < 0 ? walked : NameLast(parts, count, place);
}

/* A call on a DOS path starts: the disk in the drive it names, and what it
** names, for the line on standard error that a failure of it begins. */
static DiskInDrive StartCall(const char *path) {
  int drive = CURRENT_DRIVE;
  if (path[0] && path[1] == ':') drive = (path[0] | 0x20) - 'a';
  DiskInDrive disk;
  FindDisk(drive, &disk);
  DiagnosticCallStart(path, disk.given);
  return disk;
}

/* A call on a whole drive starts. */
static DiskInDrive StartCallOnDrive(int drive) {
  char name[] = "?:";
  if (drive >= 0 && drive < 26) name[0] = (char)('A' + drive);
  return StartCall(name);
}

/* The handle an open or create made: the host file it names, for the
** lines on standard error. */
static void HandleOpened(DosResult number, bool write) {
  HostHandle *handle = HandleOf((uint16_t)number);
  DiagnosticHandleOpened(number, handle->methods->descriptor(handle), write);
}

DosResult DosOpen(const char *path, uint8_t access) {
  if (access > OPEN_READ_WRITE) return Fail(DE_INVALID_FUNCTION);
  DiskInDrive disk = StartCall(path);
  Place place;
  DosResult located = Locate(path, disk, access != OPEN_READ, &place);
  if (located < 0) return located;
  DosResult opened = place.disk.methods->open(&place, access);
  if (opened >= 0) HandleOpened(opened, access != OPEN_READ);
  return opened;
}

DosResult DosCreate(const char *path, uint16_t attribute) {
  DiskInDrive disk = StartCall(path);
  Place place;
  DosResult located = Locate(path, disk, true, &place);
  if (located < 0) return located;
  DosResult created = place.disk.methods->create(&place, attribute);
  if (created >= 0) HandleOpened(created, true);
  return created;
}

static DosResult FindFirst(const char *pattern, const DiskInDrive &disk, uint16_t attributes) {
  Place place;
  DosResult located = Locate(pattern, disk, false, &place);
  if (located < 0) return located;
  return place.disk.methods->findFirst(&place, attributes);
}

DosResult DosFindFirst(const char *pattern, uint16_t attributes) {
  DiskInDrive disk = StartCall(pattern);
  DosResult found = FindFirst(pattern, disk, attributes);
  if (found >= 0)
    DiskSetLookupFound();
  else
    DiagnosticClear(); /* nothing found is the wrong disk, which no report follows */
  return found;
}

DosResult DosClose(uint16_t number) {
  HostHandle *handle = HandleOf(number);
  if (!handle) return Fail(DE_INVALID_HANDLE);
  handle->inUse = false;
  if (number < 3) return 0; /* the process's own standard handles stay */
  DiagnosticCallOnHandle(number, true);
  DiagnosticHandleClosing(number);
  int error = handle->methods->close(handle);
  if (error != 0) return FromErrno(error, true, handle->drive, DE_ACCESS_DENIED);
  return 0;
}

/* The keys cannot be read (standard input is a directory, or its device
** fails): the program ends as at the end of its input, and this line says
** why, as a cause, since that end has return code 255. */
static void StandardInputFailed(int error) {
  DiagnosticBegin();
  DiagnosticAppend("standard input: ");
  DiagnosticAppend(error == EISDIR ? "is a directory" : DiagnosticErrnoReason(error));
}

DosResult DosRead(uint16_t number, void *buffer, uint16_t count) {
  HostHandle *handle = HandleOf(number);
  if (!handle) return Fail(DE_INVALID_HANDLE);
  DiagnosticCallOnHandle(number, false);
  if (number == 0 && Console.givesKeys) {
    if (count == 0) return 0;
    *static_cast<uint8_t *>(buffer) = (uint8_t)KeyboardRead(false);
    return 1;
  }
  if (number == 0) { /* keys from a pipe or a file, at a prompt */
    Console.sendPendingOutput();
    DiskSetBeforePipedKey();
    Console.showDiskSets();
    DosResult got = handle->methods->read(handle, buffer, count);
    if (got == 0 && count > 0) DiskSetKeysEnded();
    if (got < 0) StandardInputFailed(errno);
    return got;
  }
  DosResult got = handle->methods->read(handle, buffer, count);
  DiagnosticHandleMoved(number, got, false);
  return got;
}

/* 0Ch: the keys typed so far dropped, then with 07h a key read (a byte of
** standard input when the keys do not come from the console). */
uint8_t DosFlushAndInput(uint8_t function) {
  Console.sendPendingOutput();
  Console.flushInput();
  if (function != FN_INPUT_WITHOUT_ECHO) return 0;
  if (!Console.givesKeys) {
    uint8_t byte = 0;
    return read(0, &byte, 1) == 1 ? byte : 0;
  }
  return (uint8_t)KeyboardRead(false);
}

DosResult DosWrite(uint16_t number, const void *buffer, uint16_t count) {
  HostHandle *handle = HandleOf(number);
  if (!handle) return Fail(DE_INVALID_HANDLE);
  const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
  if (number == 1) { /* the screen, or the file standard output goes to */
    for (uint16_t i = 0; i < count; ++i)
      Console.writeByte(bytes[i]);
    return count;
  }
  if (number == 2) return write(2, bytes, count) < 0 ? Fail(DE_ACCESS_DENIED) : count;
  DiagnosticCallOnHandle(number, false);
  if (handle->writeProtected) return CriticalFailure(CE_WRITE_PROTECT, true, handle->drive);
  DosResult written = handle->methods->write(handle, buffer, count);
  if (written >= 0 && written < count) /* DOS's way of saying the disk is full */
    DiagnosticCallFailed(DiagnosticErrnoReason(MeansDiskFull(errno) ? errno : ENOSPC));
  DiagnosticHandleMoved(number, written, true);
  return written;
}

DosResult DosSeek(uint16_t number, uint32_t offset) {
  HostHandle *handle = HandleOf(number);
  if (!handle) return Fail(DE_INVALID_HANDLE);
  DiagnosticHandleSeek(number, offset);
  return handle->methods->seek(handle, offset);
}

DosResult DosDeviceInfo(uint16_t number) {
  HostHandle *handle = HandleOf(number);
  if (!handle) return Fail(DE_INVALID_HANDLE);
  if (number >= 3) return handle->drive;
  struct stat status; /* a standard handle is the process's own descriptor */
  if (fstat(number, &status) != 0) return Fail(DE_INVALID_HANDLE);
  if (!S_ISCHR(status.st_mode)) return CURRENT_DRIVE; /* a file or a pipe */
  /* A terminal the screen is not drawn on is written as a device. */
  if (isatty(number) && (number != 1 || Console.drawsScreen)) return DI_CONSOLE_WORD;
  if (major(status.st_rdev) == 1 && minor(status.st_rdev) == 3) return DI_NUL_WORD; /* NUL */
  return DI_DEVICE_WORD;
}

DosResult DosCurrentDirectory(uint8_t drive, char *buffer64) {
  int number = drive == 0 ? CURRENT_DRIVE : drive - 1;
  if (!StartCallOnDrive(number).given) return Fail(DE_INVALID_DRIVE);
  buffer64[0] = 0; /* every drive stands at its root */
  return 0;
}

uint16_t DosFreeSpace(uint8_t drive) {
  int number = drive == 0 ? CURRENT_DRIVE : drive - 1;
  DiskInDrive found = StartCallOnDrive(number);
  if (!found.given) {
    DiagnosticCallFailed(DiagnosticDosErrorReason(DE_INVALID_DRIVE));
    return FREE_SPACE_NO_DRIVE;
  }
  /* A drive without a disk raises its critical error here, as on DOS; a
  ** disk that cannot be read for another reason is met by the call that
  ** reads it. */
  DriveDisk disk;
  DosResult opened = OpenDrive(found, false, &disk);
  if (opened >= 0) disk.methods->release(&disk);
  return 1;
}

uint8_t DosCurrentDrive() {
  return CURRENT_DRIVE;
}
void DosSetTransferArea(void *area) {
  SetTransferArea(static_cast<uint8_t *>(area));
}
uint16_t DosExtendedError() {
  return LastDosError();
}
void DosResetDisks() {}

/*
** DOS's file services on Linux: the entry points, the handles and the one
** table that turns host errors into DOS's answers.  What a drive is comes
** from its kind (host_drive.h).
**
** A drive letter stands for what the variable JOINPAK_DRIVE_X names (a
** disk set's current disk, disk_set.cpp), and C: for the working directory
** unless mapped.  Every drive's current directory is its root.  The disk is
** found afresh at every call, as DOS reads a floppy, so what the variable
** names may change between two calls (that is how a disk is changed at a
** prompt): a directory is a directory drive, a file or a block device a
** FAT volume drive, and anything else, or nothing there, a drive with no
** disk in it.
**
** Host errors become what DOS answers through one table, whatever call met
** them (open, read, write, close, a directory's walk or the status of an
** entry): ENOENT 2 or 3, EACCES 5, EMFILE 4; a read-only file system is a
** write-protected disk and EIO a failing one (critical errors); a drive
** whose directory is missing has no disk in it; a full file system takes a
** write short, as DOS does.
*/
#include "host.h"

#include "platform/host/diagnostic.h"
#include "platform/host/host_drive.h"
#include "platform/pc_model/dos_names.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

enum { MAX_HANDLES = 20, FIRST_FILE_HANDLE = 5, CURRENT_DRIVE = 2 };

/* The kinds of drive, asked in this order whether a disk is theirs. */
static const DriveMethods *const DriveKinds[] = {
    &DirectoryDrive,
    &FatVolumeDrive,
};

static HostHandle Handles[MAX_HANDLES];
static uint8_t *TransferArea;
static uint16_t LastError;

DosResult Fail(uint16_t error) {
  DiagnosticCallFailed(DiagnosticDosErrorReason(error));
  LastError = error;
  return -(DosResult)error;
}

void HostDosStart() {
  for (int h = 0; h < MAX_HANDLES; ++h) {
    Handles[h] = HostHandle{};
    Handles[h].fd = -1;
    if (h >= 3) continue;
    Handles[h].inUse = true;
    Handles[h].fd = h;
    Handles[h].drive = CURRENT_DRIVE;
    Handles[h].stream = true;
    Handles[h].methods = &DirectoryDrive;
  }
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

DosResult CriticalFailure(uint8_t number, bool write, int drive) {
  DiagnosticCallFailed(DiagnosticCriticalReason(number)); /* the handler may not return */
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
    {ENXIO, MEANS_CRITICAL, CE_NOT_READY}, /* a device without its medium */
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

DosResult FromErrno(int error, bool write, int drive, uint16_t missing) {
  DiagnosticCallFailed(DiagnosticErrnoReason(error));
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

bool MeansDiskFull(int error) {
  const ErrnoRule *rule = RuleOf(error);
  return rule && rule->meaning == MEANS_DISK_FULL;
}

/* A name that leads nowhere, or one too long to be opened, is a drive
** without a disk, as is a file that can hold none (a FIFO, a socket, a
** character device): no kind takes those. */
static bool MeansNoDisk(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG;
}

/* Finds the disk in a drive and the kind that reads it.  A name longer
** than the host takes is kept whole, and so names no disk. */
static DosResult OpenDrive(int drive, bool write, DriveDisk *disk) {
  const char *given = DriveDirectory(drive);
  if (!given) return Fail(DE_PATH_NOT_FOUND);
  *disk = DriveDisk{};
  disk->directory = -1;
  char path[PATH_MAX];
  DiskName name = {path, {}, given};
  size_t length = 0;
  if (!SplitVolumeOffset(given, &length, &name.choice)) {
    DiagnosticBegin();
    DiagnosticAppend(given);
    DiagnosticAppend(": the offset after @@ is not a 512-byte sector's start");
    return CriticalFailure(CE_NOT_READY, write, drive);
  }
  if (length >= sizeof path) return CriticalFailure(CE_NOT_READY, write, drive);
  name.choice.image = DiskImageInDrive();
  memcpy(path, given, length);
  path[length] = 0;
  struct stat status;
  if (stat(path, &status) != 0) {
    if (MeansNoDisk(errno)) return CriticalFailure(CE_NOT_READY, write, drive);
    return FromErrno(errno, write, drive, DE_PATH_NOT_FOUND);
  }
  for (const DriveMethods *kind : DriveKinds) {
    DosResult mounted = kind->mount(name, status, write, drive, disk);
    if (mounted != DRIVE_OTHER_KIND) return mounted;
  }
  return CriticalFailure(CE_NOT_READY, write, drive);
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
static DosResult Locate(const char *path, bool write, Place *place) {
  char upper[160];
  DosPathParts parts;
  if (!UpperCasePath(path, upper, sizeof upper) || !ParseDosPath(upper, &parts))
    return Fail(DE_PATH_NOT_FOUND);
  place->drive = DriveNumber(parts.drive);
  DosResult opened = OpenDrive(place->drive, write, &place->disk);
  if (opened < 0) return opened;
  unsigned count = parts.count;
  if (count > 0 && parts.length[count - 1] == 0) --count; /* "X:\DIR\" names DIR */
  DosResult walked = place->disk.methods->walk(parts, count, write, place);
  return walked < 0 ? walked : NameLast(parts, count, place);
}

/* A call on a DOS path starts: what it names, for the line on standard
** error that a failure of it begins. */
static void StartCall(const char *path) {
  int drive = CURRENT_DRIVE;
  if (path[0] && path[1] == ':') drive = (path[0] | 0x20) - 'a';
  DiagnosticCallStart(path, DriveDirectory(drive));
}

/* A call on a whole drive starts. */
static void StartCallOnDrive(int drive) {
  char name[] = "?:";
  if (drive >= 0 && drive < 26) name[0] = (char)('A' + drive);
  StartCall(name);
}

void FillTransferArea(uint8_t attribute, uint32_t size, const char form[11]) {
  if (!TransferArea) return;
  TransferArea[DTA_ATTRIBUTE] = attribute;
  memcpy(TransferArea + DTA_FILE_SIZE, &size, 4);
  DisplayName(form, reinterpret_cast<char *>(TransferArea + DTA_NAME));
}

DosResult NewHandle(HostHandle **handle) {
  for (int h = FIRST_FILE_HANDLE; h < MAX_HANDLES; ++h) {
    if (Handles[h].inUse) continue;
    Handles[h] = HostHandle{};
    Handles[h].inUse = true;
    Handles[h].fd = -1;
    *handle = &Handles[h];
    return h;
  }
  return Fail(DE_TOO_MANY_OPEN_FILES);
}

DosResult DosOpen(const char *path, uint8_t access) {
  if (access > OPEN_READ_WRITE) return Fail(DE_INVALID_FUNCTION);
  StartCall(path);
  Place place;
  DosResult located = Locate(path, access != OPEN_READ, &place);
  if (located < 0) return located;
  DosResult opened = place.disk.methods->open(&place, access);
  if (opened >= 0) DiagnosticHandleOpened(opened, Handles[opened].fd, access != OPEN_READ);
  return opened;
}

DosResult DosCreate(const char *path, uint16_t attribute) {
  StartCall(path);
  Place place;
  DosResult located = Locate(path, true, &place);
  if (located < 0) return located;
  DosResult created = place.disk.methods->create(&place, attribute);
  if (created >= 0) DiagnosticHandleOpened(created, Handles[created].fd, true);
  return created;
}

static DosResult FindFirst(const char *pattern, uint16_t attributes) {
  Place place;
  DosResult located = Locate(pattern, false, &place);
  if (located < 0) return located;
  return place.disk.methods->findFirst(&place, attributes);
}

DosResult DosFindFirst(const char *pattern, uint16_t attributes) {
  StartCall(pattern);
  DosResult found = FindFirst(pattern, attributes);
  if (found >= 0)
    DiskSetLookupFound();
  else
    DiagnosticClear(); /* nothing found is the wrong disk, which no report follows */
  return found;
}

static HostHandle *HandleOf(uint16_t handle) {
  if (handle >= MAX_HANDLES || !Handles[handle].inUse) return nullptr;
  return &Handles[handle];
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

DosResult DosRead(uint16_t number, void *buffer, uint16_t count) {
  HostHandle *handle = HandleOf(number);
  if (!handle) return Fail(DE_INVALID_HANDLE);
  DiagnosticCallOnHandle(number, false);
  if (number == 0 && TerminalGivesKeys()) {
    if (count == 0) return 0;
    *static_cast<uint8_t *>(buffer) = (uint8_t)KeyboardRead(false);
    return 1;
  }
  if (number == 0) {     /* keys from a pipe or a file, at a prompt */
    SendPendingOutput(); /* whoever feeds our input sees everything we wrote first */
    DiskSetBeforePipedKey();
    DosResult got = handle->methods->read(handle, buffer, count);
    if (got == 0 && count > 0) DiskSetKeysEnded();
    return got;
  }
  DosResult got = handle->methods->read(handle, buffer, count);
  DiagnosticHandleMoved(number, got, false);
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
  StartCallOnDrive(number);
  if (!DriveDirectory(number)) return Fail(DE_INVALID_DRIVE);
  buffer64[0] = 0; /* every drive stands at its root */
  return 0;
}

uint16_t DosFreeSpace(uint8_t drive) {
  int number = drive == 0 ? CURRENT_DRIVE : drive - 1;
  StartCallOnDrive(number);
  if (!DriveDirectory(number)) {
    DiagnosticCallFailed(DiagnosticDosErrorReason(DE_INVALID_DRIVE));
    return FREE_SPACE_NO_DRIVE;
  }
  /* A drive without a disk raises its critical error here, as on DOS; a
  ** disk that cannot be read for another reason is met by the call that
  ** reads it. */
  DriveDisk disk;
  DosResult opened = OpenDrive(number, false, &disk);
  if (opened >= 0) disk.methods->release(&disk);
  return 1;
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

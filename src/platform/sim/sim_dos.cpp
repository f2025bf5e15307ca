/*
** The test machine's DOS: INT 21h over the simulated disks, with faults.
**
** Names are matched as DOS matches them: the path is upper-cased, each
** component is put in its 11-byte form and compared byte for byte with the
** entries' forms, so an entry written in lower case by another system is
** never found by name.  Every call is counted; an armed fault fires on its
** call when the call can meet that kind of fault.
*/
#include "sim_internal.h"

#include "platform/pc_model/dos_names.h"

#include <cstring>

// Answers the program's DOS calls out of the simulated machine and the run's state in Run. Most
// calls first pass SimEnter, which counts and records them and hands back the fault due on them;
// then they find their path or handle, apply the fault, and only then change the disk tree.
// Resolve turns a path into a directory and an entry, and NewHandle ties an entry to a slot of
// Run.handles, through which reads, writes and the close reach it. A negative result is a DOS
// error, anything else a success value such as a handle or byte count; the latest error stays in
// Run.lastError for DosExtendedError.
static SimMachine &M() {
  return Sim();
}

// Keeps the code for 59h and gives it back negated: Fail(2) returns -2, and DosExtendedError then
// answers 2. Paths that return -DE_FAIL_ON_CRITICAL go round this function, so that the extended
// error set for the critical error is not overwritten.
static DosResult Fail(uint16_t error) {
  Run.lastError = error;
  return -(DosResult)error;
}

/* --------------------------------------------------------------- paths */

/* What a path names.  Only plain pointers into the machine: the critical-
** error handler may leave a call by a long jump, which runs no destructor. */
struct Resolved {
  int drive = 0;
  SimDisk *disk = nullptr;
  // The directory that holds the last component, or the root itself when the path names nothing
  // below it.
  SimNode *directory = nullptr;
  bool hasName = false;
  // Filled only when hasName is true; before that its bytes are undefined.
  char form[11];
  // Null when the directory has no such entry. Resolve still succeeds then, because a create needs
  // exactly this case.
  SimNode *entry = nullptr;
};

static bool FormOf(const SimNode &node, char form[11]) {
  return ToDirectoryForm(node.name.data(), node.name.size(), form);
}

static SimNode *ChildByForm(SimNode &directory, const char form[11]) {
  for (auto &child : directory.children) {
    char childForm[11];
    // A volume label is an entry too, but no path may reach it, so a file with the same 11 bytes
    // is still found behind it.
    if ((child->attributes & FA_VOLUME) == 0 && FormOf(*child, childForm) &&
        memcmp(childForm, form, 11) == 0)
      return child.get();
  }
  return nullptr;
}

// Turns the plain pointer of a Resolved back into shared ownership, which a handle needs to keep
// its file alive. The node must be a direct child of the directory, otherwise the result is null.
static std::shared_ptr<SimNode> SharedOf(SimNode &directory, const SimNode *node) {
  for (auto &child : directory.children)
    if (child.get() == node) return child;
  return nullptr;
}

// A negative number means that the path gave no drive letter; 0 is A, so the default current drive
// 2 is C.
static int DriveOf(int drive) {
  return drive < 0 ? M().currentDrive : drive;
}

static bool DriveExists(int drive) {
  return drive >= 0 && drive < 26 && M().drives[drive].exists;
}

/* Checks the disk of a drive that exists; false with *failure set when a
** critical error fails the call. */
static bool DiskReady(int drive, bool write, DosResult *failure) {
  const SimDrive &d = M().drives[drive];
  if (!d.disk) {
    // With no disk there is nothing to go on with: even if the critical error does not fail the
    // call, it ends as path not found.
    if (Critical(CE_NOT_READY, write, drive)) {
      *failure = -DE_FAIL_ON_CRITICAL;
      return false;
    }
    *failure = Fail(DE_PATH_NOT_FOUND);
    return false;
  }
  // Unlike the empty drive, this case goes on with the disk's tree when the critical error does
  // not fail the call.
  if (d.disk->unknownMedia && Critical(CE_UNKNOWN_MEDIA, write, drive)) {
    *failure = -DE_FAIL_ON_CRITICAL;
    return false;
  }
  return true;
}

/* Walks a path to its last component.  Returns 0, or the failing result. */
static DosResult Resolve(const char *path, bool write, Resolved *out) {
  char upper[300];
  DosPathParts parts;
  if (!UpperCasePath(path, upper, sizeof upper) || !ParseDosPath(upper, &parts))
    return Fail(DE_PATH_NOT_FOUND);
  out->drive = DriveOf(parts.drive);
  if (!DriveExists(out->drive)) return Fail(DE_PATH_NOT_FOUND);
  DosResult failure = 0;
  // The disk is checked before any name is looked up, so an empty drive raises its critical error
  // even for a path that could not exist. The write flag only tells the handler the direction of
  // the access.
  if (!DiskReady(out->drive, write, &failure)) return failure;
  SimDrive &drive = M().drives[out->drive];
  out->disk = drive.disk.get();

  /* The components, the current directory's first for a relative path. */
  enum { MAX_NAMES = 2 * DOS_PATH_MAX_COMPONENTS };
  const char *name[MAX_NAMES];
  size_t nameLength[MAX_NAMES];
  unsigned count = 0;
  DosPathParts here;
  // The current directory belongs to the drive the path names, which need not be the current
  // drive.
  if (!parts.absolute && !drive.currentDirectory.empty() &&
      ParseDosPath(drive.currentDirectory.c_str(), &here))
    for (unsigned i = 0; i < here.count; ++i, ++count) {
      name[count] = here.component[i];
      nameLength[count] = here.length[i];
    }
  for (unsigned i = 0; i < parts.count; ++i, ++count) {
    name[count] = parts.component[i];
    nameLength[count] = parts.length[i];
  }
  if (count > 0 && nameLength[count - 1] == 0) --count; /* "X:\DIR\" names DIR */

  SimNode *directory = &out->disk->root;
  // Stops one short of the end: for A\B\C.TXT it enters A and B, which must both be directories,
  // and leaves C.TXT to the code after the loop.
  for (unsigned i = 0; i + 1 < count; ++i) {
    char form[11];
    if (!ToDirectoryForm(name[i], nameLength[i], form)) return Fail(DE_PATH_NOT_FOUND);
    SimNode *next = ChildByForm(*directory, form);
    if (!next || !next->IsDirectory()) return Fail(DE_PATH_NOT_FOUND);
    directory = next;
  }
  out->directory = directory;
  // The path names the root: the directory is set, hasName stays false, and callers that need a
  // name must test for it.
  if (count == 0) return 0;
  // A bad last name is a missing file, while a bad name further up is a missing path; the two give
  // different DOS errors.
  if (!ToDirectoryForm(name[count - 1], nameLength[count - 1], out->form))
    return Fail(DE_FILE_NOT_FOUND);
  out->hasName = true;
  out->entry = ChildByForm(*directory, out->form);
  return 0;
}

// A path that cannot be parsed, or whose drive does not exist, reaches no disk, so a disk fault
// must not fire on it; only the faults open to every call remain.
static unsigned PathFaults(uint8_t function, const char *path) {
  DosPathParts parts;
  if (!ParseDosPath(path, &parts)) return ANY_CALL;
  return DriveExists(DriveOf(parts.drive)) ? DiskFaults(function, false) : ANY_CALL;
}

static DosResult NewHandle(const Resolved &where, SimNode *node, uint8_t access) {
  // Slots 0 to 4 are left to the standard handles, so a file gets 5 at the lowest, and the lowest
  // closed slot is taken first.
  for (size_t h = 5; h < Run.handles.size(); ++h) {
    SimHandle &handle = Run.handles[h];
    if (handle.kind != HANDLE_CLOSED) continue;
    handle = SimHandle();
    handle.kind = HANDLE_DISK_FILE;
    // Disk and node are held by shared pointers. If the test swaps the disk while the file is
    // open, reads and writes through this handle still reach the disk it was opened on.
    handle.disk = M().drives[where.drive].disk;
    handle.node = SharedOf(*where.directory, node);
    handle.drive = where.drive;
    handle.access = access;
    return (DosResult)h;
  }
  return Fail(DE_TOO_MANY_OPEN_FILES);
}

/* DOS's own device names stand in every directory, whatever the extension;
** the test machine opens them all as NUL. */
static bool NamesDevice(const char form[11]) {
  static const char *const Devices[] = {"CON     ", "NUL     ", "AUX     ", "PRN     ",
                                        "CLOCK$  ", "COM1    ", "COM2    ", "COM3    ",
                                        "COM4    ", "LPT1    ", "LPT2    ", "LPT3    "};
  // Only the eight name bytes are compared, so NUL.TXT, whose form is "NUL", five blanks and
  // "TXT", is the device as well.
  for (const char *device : Devices)
    if (memcmp(form, device, 8) == 0) return true;
  return false;
}

static DosResult DeviceHandle() {
  for (size_t h = 5; h < Run.handles.size(); ++h)
    if (Run.handles[h].kind == HANDLE_CLOSED) {
      Run.handles[h] = SimHandle();
      Run.handles[h].kind = HANDLE_NUL;
      return (DosResult)h;
    }
  return Fail(DE_TOO_MANY_OPEN_FILES);
}

// Null stands for a number outside the table or a closed slot; callers turn it into
// DE_INVALID_HANDLE.
static SimHandle *HandleOf(uint16_t handle) {
  if (handle >= Run.handles.size() || Run.handles[handle].kind == HANDLE_CLOSED) return nullptr;
  return &Run.handles[handle];
}

/* ------------------------------------------------------------ INT 21h */

DosResult DosOpen(const char *path, uint8_t access) {
  SimFault *fault = SimEnter(FN_OPEN, path, PathFaults(FN_OPEN, path), access);
  Resolved where;
  DosResult failure = Resolve(path, false, &where);
  if (failure < 0) return failure;
  // Applied after Resolve because it needs the drive number; a path that fails to resolve
  // therefore reports its own error, not the fault's.
  if (ApplyFault(fault, false, where.drive, &failure)) return failure;
  if (!where.hasName) return Fail(DE_PATH_NOT_FOUND);
  // Tested before the entry, since a device opens in a directory that has no entry of that name.
  if (NamesDevice(where.form)) return DeviceHandle();
  if (!where.entry) return Fail(DE_FILE_NOT_FOUND);
  if (where.entry->IsDirectory()) return Fail(DE_ACCESS_DENIED);
  if (access > OPEN_READ_WRITE) return Fail(DE_INVALID_FUNCTION);
  if (access != OPEN_READ && (where.entry->attributes & FA_READ_ONLY))
    return Fail(DE_ACCESS_DENIED);
  return NewHandle(where, where.entry, access);
}

DosResult DosCreate(const char *path, uint16_t attribute) {
  SimFault *fault = SimEnter(FN_CREATE, path, PathFaults(FN_CREATE, path), attribute);
  Resolved where;
  DosResult failure = Resolve(path, true, &where);
  if (failure < 0) return failure;
  if (ApplyFault(fault, true, where.drive, &failure)) return failure;
  if (!where.hasName) return Fail(DE_PATH_NOT_FOUND);
  if (where.disk->writeProtected && Critical(CE_WRITE_PROTECT, true, where.drive))
    return -DE_FAIL_ON_CRITICAL;
  SimNode *node = where.entry;
  // An existing file is emptied in place: its bytes go back to the free space, and it keeps its
  // position in the directory and its old attributes, whatever the caller passed.
  if (node) {
    if (node->IsDirectory() || (node->attributes & FA_READ_ONLY)) return Fail(DE_ACCESS_DENIED);
    where.disk->bytesFree += node->data.size();
    node->data.clear();
  } else {
    // The call itself answers access denied while 59h tells the real cause. Fail would put the
    // same code in both places, so lastError is set by hand.
    if (where.disk->directoryFull) {
      Run.lastError = DE_CANNOT_MAKE_ENTRY;
      return -DE_ACCESS_DENIED;
    }
    where.directory->children.push_back(std::make_shared<SimNode>());
    node = where.directory->children.back().get();
    // Room for eight characters, a dot, three more and the closing null. The name is built from
    // the 11-byte form, so the new entry can be found by that form again.
    char name[13];
    DisplayName(where.form, name);
    node->name = name;
    // Directory and volume bits from the caller are dropped: attribute 13h keeps 03h and is stored
    // as 23h with the archive bit.
    node->attributes = (uint8_t)(FA_ARCHIVE | (attribute & (FA_READ_ONLY | FA_HIDDEN | FA_SYSTEM)));
  }
  DosResult handle = NewHandle(where, node, OPEN_READ_WRITE);
  /* The directory entry is written at the close. */
  if (handle >= 0) Run.handles[(size_t)handle].modified = true;
  return handle;
}

DosResult DosClose(uint16_t number) {
  SimHandle *handle = HandleOf(number);
  // Read before the call is entered, because the faults a close can meet depend on whether it has
  // a directory entry to write.
  bool modified = handle && handle->kind == HANDLE_DISK_FILE && handle->modified;
  SimFault *fault = SimEnter(
      FN_CLOSE, std::to_string(number),
      handle && handle->kind == HANDLE_DISK_FILE ? DiskFaults(FN_CLOSE, modified) : ANY_CALL);
  if (!handle) return Fail(DE_INVALID_HANDLE);
  // Copied now, since the handle is wiped before the fault that needs the drive is applied.
  int drive = handle->drive;
  /* The handle is released even when the close fails, so that a test can
  ** count what was left open. */
  *handle = SimHandle();
  DosResult failure = 0;
  if (ApplyFault(fault, modified, drive, &failure)) return failure;
  return 0;
}

DosResult DosRead(uint16_t number, void *buffer, uint16_t count) {
  SimHandle *handle = HandleOf(number);
  bool disk = handle && handle->kind == HANDLE_DISK_FILE;
  SimFault *fault =
      SimEnter(FN_READ, std::to_string(number), disk ? DiskFaults(FN_READ, false) : ANY_CALL);
  if (!handle) return Fail(DE_INVALID_HANDLE);
  DosResult failure = 0;
  switch (handle->kind) {
  // The console gives one key per call, however large the buffer is.
  case HANDLE_CONSOLE: {
    uint16_t key = KeyboardRead(false);
    *static_cast<uint8_t *>(buffer) = (uint8_t)key;
    return count > 0 ? 1 : 0;
  }
  // Zero bytes is how DOS reports the end of a file.
  case HANDLE_NUL:
  case HANDLE_OUTPUT_FILE: return 0;
  default: break;
  }
  if (ApplyFault(fault, false, handle->drive, &failure)) return failure;
  if (handle->access == OPEN_WRITE) return Fail(DE_ACCESS_DENIED);
  const std::vector<uint8_t> &data = handle->node->data;
  // A position past the end, which DosSeek allows, counts as nothing left. In a 100-byte file at
  // position 90, a read of 20 returns 10, and the next one returns 0.
  uint32_t available =
      handle->position < data.size() ? (uint32_t)data.size() - handle->position : 0;
  uint32_t n = count < available ? count : available;
  if (n > 0) memcpy(buffer, data.data() + handle->position, n);
  handle->position += n;
  return (DosResult)n;
}

// Each character is both recorded for the test and drawn on the model's screen, so the two views
// stay in step.
static void ToConsole(uint8_t c) {
  Run.result.consoleOutput += (char)c;
  ModelTeletype(c);
}

DosResult DosWrite(uint16_t number, const void *buffer, uint16_t count) {
  SimHandle *handle = HandleOf(number);
  bool disk = handle && handle->kind == HANDLE_DISK_FILE;
  SimFault *fault =
      SimEnter(FN_WRITE, std::to_string(number), disk ? DiskFaults(FN_WRITE, false) : ANY_CALL);
  if (!handle) return Fail(DE_INVALID_HANDLE);
  /* The processor's faults come during a write to a device as well. */
  if (!disk && fault && (fault->kind == FAULT_DIVIDE || fault->kind == FAULT_OVERFLOW)) {
    // The result is dropped on purpose: if the handler returns, the device still takes the bytes.
    DosResult ignored = 0;
    ApplyFault(fault, true, 0, &ignored);
  }
  const uint8_t *bytes = static_cast<const uint8_t *>(buffer);
  switch (handle->kind) {
  case HANDLE_CONSOLE:
    for (uint16_t i = 0; i < count; ++i)
      ToConsole(bytes[i]);
    return count;
  case HANDLE_OUTPUT_FILE:
    Run.result.stdoutBytes.append(reinterpret_cast<const char *>(bytes), count);
    return count;
  case HANDLE_NUL: return count;
  case HANDLE_INPUT_FILE: return Fail(DE_ACCESS_DENIED);
  default: break;
  }
  DosResult failure = 0;
  uint32_t taken = count;
  // A full disk is no error to DOS but a short count, so this fault skips ApplyFault. With
  // bytesTaken at 1000, a write of 4096 returns 1000, while one of 600 goes through whole.
  if (fault && fault->kind == FAULT_DISK_FULL)
    taken = fault->bytesTaken < count ? fault->bytesTaken : count;
  else if (ApplyFault(fault, true, handle->drive, &failure))
    return failure;
  if (handle->access == OPEN_READ) return Fail(DE_ACCESS_DENIED);
  if (handle->disk->writeProtected && Critical(CE_WRITE_PROTECT, true, handle->drive))
    return -DE_FAIL_ON_CRITICAL;
  std::vector<uint8_t> &data = handle->node->data;
  // Computed in 64 bits, so that a position near 4 GB plus the count cannot wrap round.
  uint64_t end = (uint64_t)handle->position + taken;
  // Only growth costs free space; overwriting bytes the file already has is free even on a full
  // disk.
  if (end > data.size()) {
    uint64_t growth = end - data.size();
    if (growth > handle->disk->bytesFree) {
      uint64_t room = handle->disk->bytesFree;
      // The write is cut to what fits. With a file of 100 bytes, position 100, a count of 50 and
      // 20 bytes free, reach is 120, so 20 bytes are taken and the free space drops to 0.
      uint64_t reach = data.size() + room;
      taken = reach > handle->position ? (uint32_t)(reach - handle->position) : 0;
      end = (uint64_t)handle->position + taken;
      growth = end > data.size() ? end - data.size() : 0;
    }
    // A write that starts beyond the old end leaves a gap, which is filled with zeros. The resize
    // must come before the copy, which writes straight into the vector.
    if (end > data.size()) data.resize((size_t)end, 0);
    handle->disk->bytesFree -= growth;
  }
  if (taken > 0) memcpy(data.data() + handle->position, bytes, taken);
  handle->position += taken;
  // Makes the later close count as a disk write, which decides the faults it can meet.
  handle->modified = true;
  return (DosResult)taken;
}

DosResult DosSeek(uint16_t number, uint32_t offset) {
  SimFault *fault = SimEnter(FN_SEEK, std::to_string(number), ANY_CALL);
  SimHandle *handle = HandleOf(number);
  if (!handle) return Fail(DE_INVALID_HANDLE);
  DosResult failure = 0;
  if (ApplyFault(fault, false, handle->drive, &failure)) return failure;
  // Counted from the start of the file and not checked against its size; a position past the end
  // matters only at the next read or write.
  handle->position = offset;
  return 0;
}

DosResult DosDeviceInfo(uint16_t number) {
  SimFault *fault = SimEnter(FN_DEVICE_INFO, std::to_string(number), ANY_CALL);
  SimHandle *handle = HandleOf(number);
  if (!handle) return Fail(DE_INVALID_HANDLE);
  DosResult failure = 0;
  if (ApplyFault(fault, false, 0, &failure)) return failure;
  switch (handle->kind) {
  case HANDLE_CONSOLE: return DI_CONSOLE_WORD;
  case HANDLE_NUL: return DI_NUL_WORD;
  // A disk file answers with its drive number, 0 for A.
  case HANDLE_DISK_FILE: return handle->drive;
  // Redirected standard handles answer as a disk file on drive 2 (C) does, so the program sees a
  // file and not a device.
  default: return 0x0002;
  }
}

DosResult DosCurrentDirectory(uint8_t drive, char *buffer64) {
  SimFault *fault = SimEnter(FN_CURRENT_DIRECTORY, std::to_string(drive), ANY_CALL);
  // Here 0 means the current drive and 1 means A, one more than the index into the drive table.
  int number = drive == 0 ? M().currentDrive : drive - 1;
  DosResult failure = 0;
  if (ApplyFault(fault, false, number, &failure)) return failure;
  if (!DriveExists(number)) return Fail(DE_INVALID_DRIVE);
  const std::string &current = M().drives[number].currentDirectory;
  // The caller's buffer holds 64 bytes, so at most 63 characters are copied and the null always
  // fits. The root gives an empty string.
  size_t n = current.size() < 63 ? current.size() : 63;
  memcpy(buffer64, current.data(), n);
  buffer64[n] = 0;
  return 0;
}

uint16_t DosFreeSpace(uint8_t drive) {
  int number = drive == 0 ? M().currentDrive : drive - 1;
  SimFault *fault = SimEnter(FN_FREE_SPACE, std::to_string(drive),
                             DriveExists(number) ? DiskFaults(FN_FREE_SPACE, false) : ANY_CALL);
  if (!DriveExists(number)) return FREE_SPACE_NO_DRIVE;
  DosResult failure = 0;
  if (ApplyFault(fault, false, number, &failure)) return FREE_SPACE_NO_DRIVE;
  if (!DiskReady(number, false, &failure)) return FREE_SPACE_NO_DRIVE;
  // Tells only that the drive answers; the amount in bytesFree is not reported here.
  return 1;
}

DosResult DosFindFirst(const char *pattern, uint16_t attributes) {
  SimFault *fault =
      SimEnter(FN_FIND_FIRST, pattern, PathFaults(FN_FIND_FIRST, pattern), attributes);
  Resolved where;
  DosResult failure = Resolve(pattern, false, &where);
  if (failure < 0) return failure;
  if (ApplyFault(fault, false, where.drive, &failure)) return failure;
  if (!where.hasName) return Fail(DE_NO_MORE_FILES);
  uint8_t hiddenKinds = FA_HIDDEN | FA_SYSTEM | FA_DIRECTORY;
  for (auto &child : where.directory->children) {
    if (child->attributes & FA_VOLUME) continue;
    // Hidden, system and directory entries show up only if the mask asks for each such bit they
    // carry. A hidden directory (12h) under mask 10h leaves 02h and is skipped; read-only and
    // archive bits exclude nothing.
    if (child->attributes & hiddenKinds & ~attributes) continue;
    char form[11];
    if (!FormOf(*child, form) || !DirectoryFormMatches(where.form, form)) continue;
    // Without a transfer area the search still succeeds, but the caller learns only that a match
    // exists.
    uint8_t *area = Run.transferArea;
    if (area) {
      area[DTA_ATTRIBUTE] = child->attributes;
      uint32_t size = (uint32_t)child->data.size();
      memcpy(area + DTA_FILE_SIZE, &size, 4);
      DisplayName(form, reinterpret_cast<char *>(area + DTA_NAME));
    }
    return 0;
  }
  return Fail(DE_NO_MORE_FILES);
}

DosResult DosResizeBlock(uint16_t segment, uint16_t paragraphs, uint16_t *largest) {
  SimFault *fault = SimEnter(FN_RESIZE_BLOCK, std::to_string(paragraphs), ANY_CALL);
  // Both are paragraph addresses: a memory top of A000h and a block at 1000h leave 9000h
  // paragraphs.
  uint16_t available = (uint16_t)(M().pc.memoryTop - segment);
  DosResult failure = 0;
  // Set when the fault forces success. The size check must then be skipped, or a request that is
  // too large would fail after all.
  bool forced = false;
  if (ApplyFault(fault, false, 0, &failure, &forced)) {
    *largest = available;
    return failure;
  }
  if (!forced && paragraphs > available) {
    *largest = available;
    return Fail(DE_NOT_ENOUGH_MEMORY);
  }
  Run.paragraphsGranted = paragraphs;
  return 0;
}

void DosDirectOutput(uint8_t character) {
  SimCountCall(FN_DIRECT_OUTPUT, "", 0);
  // Follows standard output's redirection, so these characters land in the file's bytes, vanish,
  // or reach the screen.
  switch (Run.handles[1].kind) {
  case HANDLE_OUTPUT_FILE: Run.result.stdoutBytes += (char)character; break;
  case HANDLE_NUL: break;
  default: ToConsole(character); break;
  }
}

uint8_t DosFlushAndInput(uint8_t function) {
  SimCountCall(FN_FLUSH_AND_INPUT, std::to_string(function), 0);
  ModelKeyFlush();
  // The second byte of an extended key read earlier is typed-ahead input too and must go with the
  // flush.
  Run.pendingScan = -1;
  if (function != FN_INPUT_WITHOUT_ECHO) return 0;
  if (Run.handles[0].kind == HANDLE_INPUT_FILE) {
    uint8_t byte = 0;
    // Goes through DosRead, so it is counted as a further DOS call and moves the position of
    // handle 0. The end of the input gives 0.
    return DosRead(0, &byte, 1) == 1 ? byte : 0;
  }
  uint16_t key = KeyboardRead(false);
  // An extended key takes two reads: F1 (3B00h) returns 0 now and leaves 3Bh pending. Scan code 0
  // can occur, which is why -1 means nothing pending.
  if ((key & 0xFF) == 0) Run.pendingScan = key >> 8;
  return (uint8_t)key;
}

/* Writing back DOS's buffers meets the disk's critical errors again. */
void DosResetDisks() {
  unsigned canMeet = Bit(FAULT_NOT_READY) | Bit(FAULT_WRITE_PROTECT) | Bit(FAULT_UNKNOWN_MEDIA) |
                     Bit(FAULT_WRITE_ERROR) | Bit(FAULT_CRITICAL);
  SimFault *fault = SimEnter(FN_RESET_DISKS, "", canMeet);
  DosResult failure = 0;
  // The function returns nothing, so a failure is dropped here.
  ApplyFault(fault, true, M().currentDrive, &failure);
}

uint8_t DosCurrentDrive() {
  SimCountCall(FN_CURRENT_DRIVE, "", 0);
  return M().currentDrive;
}

// The area stays the caller's and must remain valid as long as DosFindFirst may write its match
// there.
void DosSetTransferArea(void *area) {
  SimCountCall(FN_SET_TRANSFER_AREA, "", 0);
  Run.transferArea = static_cast<uint8_t *>(area);
}

uint16_t DosVersion() {
  SimCountCall(FN_VERSION, "", 0);
  // The major version goes in the low byte: 6.22 gives 1606h.
  return (uint16_t)(M().dosMajor | (M().dosMinor << 8));
}

uint16_t DosExtendedError() {
  SimCountCall(FN_EXTENDED_ERROR, "", 0);
  // Reading the error does not clear it.
  return Run.lastError;
}

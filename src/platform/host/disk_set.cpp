/*
** Disk sets: a drive's variable may name several disks, directories and
** images alike, separated by ':' as PATH is, or name a list of disks
** (disk_list.h).  The first is in the drive at the start; the swap key
** puts the next one in, after the last the first again, in every drive
** that has a set, the way an emulator swaps its floppy images.  The swap
** key is the host's: it never reaches the program, so a prompt goes on
** waiting for its own key.
**
** The terminal's title says which disk is in which drive while the program
** runs (the terminal draws it from DiskSetTitle); nothing of it is drawn on
** the PC's screen.
**
** With the keys from a pipe or a file nobody can press the swap key: each
** key read at a prompt puts the next disk in first, so one key per prompt
** joins a set in its order, and a disk out of order costs one more key.
**
** A set's names are told once, at the start: how many disks each is (an
** archive of images as many as it holds).  A name is told again only when
** the file it names has changed (its device, inode, type, size or change
** time), as the disk in the drive is seen at every call; a list of disks
** is read again when it has changed.  So a call on a drive opens and stats
** no disk but the one in the drive, and a file replaced at a prompt is a
** disk change.
*/
#include "host.h"

#include "platform/disk/archive_image.h"
#include "platform/disk/disk_list.h"
#include "platform/host/diagnostic.h"
#include "platform/host/host_keys.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

enum { DRIVES = 26, SET_MEMBERS = 64, SET_NAMES = 16384 };

/* What a file is, as it was told: the file by its identity, and how many
** disks it is (an archive of disk images is as many as it holds; anything
** else one).  It is told again only once its identity has changed. */
struct Identity {
  bool known;
  dev_t device;
  ino_t inode;
  mode_t type;
  off_t size;
  struct timespec changed;
};

struct Member {
  const char *name; /* in the drive's variable, or in the set's names */
  size_t length;
  Identity identity;
  unsigned disks;
};

/* A drive's set: the names of its variable, or of the list of disks the
** variable names, and which disk is in the drive.  Names past the table
** are one disk each. */
struct DriveSet {
  const char *value; /* the variable, or null for a drive that is not mapped */
  bool listed;       /* the value is a list of disks */
  Identity list;     /* the list, as it was read */
  unsigned count;    /* disks in all */
  Member *members;   /* SET_MEMBERS of them */
  unsigned memberCount;
  unsigned extra; /* names past the table */
  char *names;    /* a list's names: SET_NAMES bytes */
  size_t namesUsed;
  unsigned index; /* the disk in the drive, from 0 */
};

static DriveSet Sets[DRIVES];
/* Apart from the sets, so that a drive without a set touches none of them. */
static Member Members[DRIVES][SET_MEMBERS];
static char Names[DRIVES][SET_NAMES];
static unsigned LookupsFound; /* disk prompts that are over */
/* A name of PATH_MAX bytes or more is kept at PATH_MAX, which the drive
** refuses as too long: never cut to another name that may exist. */
static char DiskPath[PATH_MAX + 1];
static char ListedPath[PATH_MAX + 1]; /* a disk of a list, as the list gives it */

static const char *DriveVariable(int drive) {
  char name[] = "JOINPAK_DRIVE_X";
  name[sizeof name - 2] = (char)('A' + drive);
  const char *value = getenv(name);
  return value && *value ? value : nullptr;
}

static Identity IdentityOf(const struct stat &status) {
  return {true,           status.st_dev, status.st_ino, (mode_t)(status.st_mode & S_IFMT),
          status.st_size, status.st_ctim};
}

static bool SameFile(const Identity &a, const Identity &b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode && a.type == b.type &&
         a.size == b.size && a.changed.tv_sec == b.changed.tv_sec &&
         a.changed.tv_nsec == b.changed.tv_nsec;
}

/* Tells a member once more, from its status (null: nothing is there): only
** a regular file may be an archive of images, so nothing else is opened. */
static void TellMember(Member *member, const struct stat *status) {
  member->identity = status ? IdentityOf(*status) : Identity{};
  member->disks = 1;
  if (!status || !S_ISREG(status->st_mode)) return;
  char path[PATH_MAX];
  if (member->length == 0 || member->length >= sizeof path) return;
  memcpy(path, member->name, member->length);
  path[member->length] = 0;
  member->disks = ArchiveDisksAt(path);
}

/* Takes a name into the set and tells it; past the table it is one disk. */
static void AddMember(DriveSet *set, const char *name, size_t length) {
  if (set->memberCount == SET_MEMBERS) {
    ++set->extra;
    return;
  }
  Member *member = &set->members[set->memberCount++];
  member->name = name;
  member->length = length;
  char path[PATH_MAX];
  struct stat status;
  bool named = length > 0 && length < sizeof path;
  if (named) {
    memcpy(path, name, length);
    path[length] = 0;
  }
  TellMember(member, named && stat(path, &status) == 0 ? &status : nullptr);
}

static void CountDisks(DriveSet *set) {
  set->count = set->extra;
  for (unsigned i = 0; i < set->memberCount; ++i)
    set->count += set->members[i].disks;
  if (set->count == 0) set->count = 1;
}

/* A name of a list, kept in the set's names; one that does not fit there
** is one disk past the table. */
static bool AddListed(const char *path, void *context) {
  DriveSet *set = static_cast<DriveSet *>(context);
  size_t length = strlen(path);
  if (set->memberCount == SET_MEMBERS || set->namesUsed + length > SET_NAMES) {
    ++set->extra;
    return true;
  }
  char *name = set->names + set->namesUsed;
  memcpy(name, path, length);
  set->namesUsed += length;
  AddMember(set, name, length);
  return true;
}

/* Reads the list a drive's variable names, whose status is `status`, and
** tells its names: false for a file that is no list. */
static bool ReadList(DriveSet *set, const struct stat &status) {
  set->memberCount = set->extra = 0;
  set->namesUsed = 0;
  bool listed = VisitListedDisks(set->value, ListedPath, sizeof ListedPath, AddListed, set) > 0;
  set->list = listed ? IdentityOf(status) : Identity{};
  if (!listed) set->memberCount = set->extra = 0;
  CountDisks(set);
  return listed;
}

/* Reads a drive's variable: a list of disks, or names separated by ':',
** each told once. */
static void ReadSet(int drive) {
  DriveSet *set = &Sets[drive];
  set->members = Members[drive];
  set->names = Names[drive];
  set->value = DriveVariable(drive);
  set->listed = false;
  set->list = Identity{};
  set->memberCount = set->extra = 0;
  set->namesUsed = 0;
  set->index = 0;
  set->count = 1;
  if (!set->value) return;
  struct stat status;
  if (stat(set->value, &status) == 0 && ReadList(set, status)) {
    set->listed = true;
    return;
  }
  for (const char *entry = set->value;; ++entry) {
    const char *end = strchr(entry, ':');
    AddMember(set, entry, end ? (size_t)(end - entry) : strlen(entry));
    if (!end) break;
    entry = end;
  }
  CountDisks(set);
}

/* The drive's variable read once more, its disk staying where it is. */
static void ReadSetAgain(DriveSet *set) {
  unsigned index = set->index;
  ReadSet((int)(set - Sets));
  set->index = index % set->count;
}

/* Whether the variable names one file or directory, which may become a list
** of disks, or stop being one. */
static bool NamesOneDisk(const DriveSet &set) {
  return set.listed ||
         (set.memberCount == 1 && set.extra == 0 && set.members[0].length == strlen(set.value));
}

/* A list is a disk of its own kind: one that has changed since it was read
** is read again, one that is gone names no disk, and one that is no list
** any more is the file it is.  The file a variable names alone may become
** a list in the same way. */
static void CheckWholeValue(DriveSet *set) {
  struct stat status;
  bool there = stat(set->value, &status) == 0;
  if (set->listed && !there) {
    set->list = Identity{};
    set->memberCount = set->extra = 0;
    CountDisks(set);
    return;
  }
  const Identity &known = set->listed ? set->list : set->members[0].identity;
  if (there ? SameFile(IdentityOf(status), known) : !known.known) return;
  ReadSetAgain(set);
}

/* The name past the table that is `index` disks after its end. */
static const char *NameAfterTable(DriveSet *set, unsigned index, size_t *length) {
  unsigned entry = set->memberCount + index;
  if (set->listed) {
    if (ListedDisks(set->value, entry, ListedPath, sizeof ListedPath) == 0) ListedPath[0] = 0;
    *length = strlen(ListedPath);
    return ListedPath;
  }
  const char *name = set->value;
  for (unsigned i = 0;; ++i) {
    const char *end = strchr(name, ':');
    *length = end ? (size_t)(end - name) : strlen(name);
    if (i == entry || !end) return name;
    name = end + 1;
  }
}

/* The `index`th disk of a set: where its name begins, how long it is, and
** which member and which image of an archive it is. */
static const char *NthDisk(DriveSet *set, unsigned index, size_t *length, unsigned *member,
                           unsigned *image) {
  *image = 0;
  for (unsigned i = 0; i < set->memberCount; ++i) {
    const Member &m = set->members[i];
    if (index < m.disks) {
      *member = i;
      *image = index;
      *length = m.length;
      return m.name;
    }
    index -= m.disks;
  }
  *member = set->memberCount;
  if (set->listed && !set->list.known) { /* a list that is gone: nothing in the drive */
    *length = 0;
    return "";
  }
  return NameAfterTable(set, index, length);
}

void DiskNamed(const char *given, DiskInDrive *disk) {
  disk->given = given;
  disk->offsetValid = SplitVolumeOffset(given, &disk->pathLength, &disk->choice);
  disk->choice.image = 0;
}

bool FindDiskInDrive(int drive, DiskInDrive *disk) {
  *disk = DiskInDrive{};
  disk->drive = drive;
  if (drive < 0 || drive >= DRIVES) return false;
  DriveSet *set = &Sets[drive];
  if (!set->value) return false;
  if (NamesOneDisk(*set)) CheckWholeValue(set);
  disk->index = set->index % set->count;
  disk->count = set->count;
  size_t length = 0;
  unsigned image = 0;
  const char *name = NthDisk(set, disk->index, &length, &disk->member, &image);
  if (length >= sizeof DiskPath) length = sizeof DiskPath - 1; /* too long to be opened */
  memcpy(DiskPath, name, length);
  DiskPath[length] = 0;
  DiskNamed(DiskPath, disk);
  disk->choice.image = image;
  disk->directory =
      disk->member < set->memberCount && set->members[disk->member].identity.type == S_IFDIR;
  return true;
}

void DiskSetSaw(const DiskInDrive &disk, const struct stat *status) {
  if (disk.drive < 0 || disk.drive >= DRIVES) return;
  DriveSet *set = &Sets[disk.drive];
  if (!set->value || disk.member >= set->memberCount) return;
  Member *member = &set->members[disk.member];
  if (status && SameFile(IdentityOf(*status), member->identity)) return;
  if (!status && !member->identity.known) return;
  TellMember(member, status); /* another file in its place: a disk change */
  CountDisks(set);
}

/* --------------------------------------------------------------- title */

/* "A: disk 2 of 3, disk2.img" for each drive with a set: the disk's last
** name, its control characters shown as '?' so that none ends the title. */
size_t DiskSetTitle(char *text, size_t size) {
  size_t n = 0;
  for (int drive = 0; drive < DRIVES; ++drive) {
    DriveSet *set = &Sets[drive];
    if (!set->value || set->count < 2) continue;
    unsigned count = set->count, index = set->index % count;
    size_t length = 0;
    unsigned member = 0, image = 0;
    const char *disk = NthDisk(set, index, &length, &member, &image);
    while (length > 1 && disk[length - 1] == '/')
      --length;
    size_t start = length;
    while (start > 0 && disk[start - 1] != '/')
      --start;
    if (start < length) {
      disk += start;
      length -= start;
    }
    char name[128];
    if (length >= sizeof name) length = sizeof name - 1;
    for (size_t i = 0; i < length; ++i)
      name[i] = (uint8_t)disk[i] < 0x20 || disk[i] == 0x7F ? '?' : disk[i];
    name[length] = 0;
    int added = snprintf(text + n, size - n, "%s%c: disk %u of %u, %s", n ? "; " : "", 'A' + drive,
                         index + 1, count, length ? name : "no disk");
    if (added < 0 || n + (size_t)added + 1 > size) break; /* the drives that fit */
    n += (size_t)added;
  }
  return n;
}

void DiskSetStart() {
  for (int drive = 0; drive < DRIVES; ++drive)
    ReadSet(drive);
  LookupsFound = 0;
}

/* --------------------------------------------------------------- swap */

bool IsDiskSwapKey(uint16_t key) {
  return key == KEY_CTRL_F4 || key == KEY_SHIFT_F4;
}

void SwapDisks() {
  for (DriveSet &set : Sets)
    if (set.value) set.index = (set.index + 1) % set.count;
}

/* ------------------------------------------------------- piped keys */

void DiskSetBeforePipedKey() {
  SwapDisks();
}

/* The program looks a file up only to check a disk at its prompts, after
** the first disk: the prompt that waits is the one for disk 2, then 3. */
void DiskSetLookupFound() {
  ++LookupsFound;
}

void DiskSetKeysEnded() {
  DiagnosticNoteBegin();
  DiagnosticAppend("the keys ended at the disk ");
  DiagnosticAppendNumber(LookupsFound + 2);
  DiagnosticAppend(" prompt");
}

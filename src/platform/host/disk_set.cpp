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
** runs; the title it had is pushed on the terminal's title stack at the
** start and popped at the end (xterm's CSI 22/23 t), on every way out.
** Nothing of it is drawn on the PC's screen.
**
** With the keys from a pipe or a file nobody can press the swap key: each
** key read at a prompt puts the next disk in first, so one key per prompt
** joins a set in its order, and a disk out of order costs one more key.
*/
#include "host.h"

#include "platform/disk/archive_image.h"
#include "platform/disk/disk_list.h"
#include "platform/host/diagnostic.h"
#include "platform/host/host_keys.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

enum { DRIVES = 26, TITLE_MAX = 512 };

static unsigned DiskIndex[DRIVES]; /* the disk in each drive, from 0 */
static unsigned LookupsFound;      /* disk prompts that are over */
/* A name of PATH_MAX bytes or more is kept at PATH_MAX, which the drive
** refuses as too long: never cut to another name that may exist. */
static char DiskPath[PATH_MAX + 1];
static char ListedPath[PATH_MAX + 1]; /* a disk of a list, as NthDisk gives it */
static unsigned DiskImage;            /* which image of an archive DiskPath is */

static bool TitleWanted;      /* standard output is a terminal that shows titles */
static char Title[TITLE_MAX]; /* the title sequence, made ready outside signal handlers */
static size_t TitleLength;
static volatile sig_atomic_t TitlePushed;

static const char *DriveVariable(int drive) {
  char name[] = "JOINPAK_DRIVE_X";
  name[sizeof name - 2] = (char)('A' + drive);
  const char *value = getenv(name);
  return value && *value ? value : nullptr;
}

/* How many disks one name of a list is: an archive of disk images is as
** many as it holds. */
static unsigned EntryDisks(const char *entry, size_t length) {
  char path[PATH_MAX];
  if (length == 0 || length >= sizeof path) return 1;
  memcpy(path, entry, length);
  path[length] = 0;
  return ArchiveDisksAt(path);
}

/* A list's disks: an archive named in it is as many as it holds, as in a
** set separated by ':'.  Counted, or looked for by `index`. */
namespace {
struct ListWalk {
  unsigned index; /* the disk looked for */
  unsigned count; /* disks before the entry visited */
  unsigned image; /* which image of that entry the disk is */
};
} // namespace

static bool CountListed(const char *path, void *context) {
  ListWalk *walk = static_cast<ListWalk *>(context);
  walk->count += EntryDisks(path, strlen(path));
  return true;
}

static bool FindListed(const char *path, void *context) {
  ListWalk *walk = static_cast<ListWalk *>(context);
  unsigned disks = EntryDisks(path, strlen(path));
  if (walk->index < walk->count + disks) {
    walk->image = walk->index - walk->count;
    return false;
  }
  walk->count += disks;
  return true;
}

static unsigned DiskCount(const char *list) {
  ListWalk walk = {0, 0, 0};
  if (VisitListedDisks(list, ListedPath, sizeof ListedPath, CountListed, &walk) > 0)
    return walk.count;
  unsigned count = 0;
  for (const char *entry = list;; ++entry) {
    const char *end = strchr(entry, ':');
    count += EntryDisks(entry, end ? (size_t)(end - entry) : strlen(entry));
    if (!end) return count;
    entry = end;
  }
}

/* The `index`th disk of a list: where its name begins, how long it is, and
** which image of an archive it is.  Past the last disk, the last name. */
static const char *NthDisk(const char *list, unsigned index, size_t *length, unsigned *image) {
  *image = 0;
  ListWalk walk = {index, 0, 0};
  if (VisitListedDisks(list, ListedPath, sizeof ListedPath, FindListed, &walk) > 0) {
    *image = walk.image; /* 0 past the last */
    *length = strlen(ListedPath);
    return ListedPath;
  }
  for (;;) {
    const char *end = strchr(list, ':');
    *length = end ? (size_t)(end - list) : strlen(list);
    unsigned disks = EntryDisks(list, *length);
    if (index < disks || !end) {
      *image = index < disks ? index : 0;
      return list;
    }
    index -= disks;
    list = end + 1;
  }
}

const char *DiskInDrive(int drive) {
  if (drive < 0 || drive >= DRIVES) return nullptr;
  const char *list = DriveVariable(drive);
  if (!list) return nullptr;
  size_t length = 0;
  const char *disk = NthDisk(list, DiskIndex[drive] % DiskCount(list), &length, &DiskImage);
  if (length >= sizeof DiskPath) length = sizeof DiskPath - 1; /* too long to be opened */
  memcpy(DiskPath, disk, length);
  DiskPath[length] = 0;
  return DiskPath;
}

unsigned DiskImageInDrive() {
  return DiskImage;
}

/* --------------------------------------------------------------- title */

/* A terminal that knows window titles: one the screen is drawn on, but not
** the Linux console, which has none. */
static bool TerminalHasTitle() {
  const char *term = getenv("TERM");
  return TerminalDrawsScreen() && !(term && strcmp(term, "linux") == 0);
}

/* "A: disk 2 of 3, disk2.img" for each drive with a set: the disk's last
** name, its control characters shown as '?' so that none ends the title. */
static void MakeTitle() {
  size_t n = (size_t)snprintf(Title, sizeof Title, "\033]2;");
  bool any = false;
  for (int drive = 0; drive < DRIVES; ++drive) {
    const char *list = DriveVariable(drive);
    if (!list || DiskCount(list) < 2) continue;
    unsigned count = DiskCount(list), index = DiskIndex[drive] % count;
    size_t length = 0;
    unsigned image = 0;
    const char *disk = NthDisk(list, index, &length, &image);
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
    int added = snprintf(Title + n, sizeof Title - n, "%s%c: disk %u of %u, %s", any ? "; " : "",
                         'A' + drive, index + 1, count, length ? name : "no disk");
    if (added < 0 || n + (size_t)added + 2 > sizeof Title) break; /* the drives that fit */
    n += (size_t)added;
    any = true;
  }
  Title[n++] = '\a';
  TitleLength = any ? n : 0;
}

void DiskSetTitleShow() {
  if (TitleLength == 0 || TitlePushed || !TitleWanted) return;
  static const char Push[] = "\033[22;0t";
  TerminalWrite(Push, sizeof Push - 1, -1);
  TitlePushed = 1;
  TerminalWrite(Title, TitleLength, -1);
}

void DiskSetTitleRestore(int patienceMs) {
  if (!TitlePushed) return;
  TitlePushed = 0;
  static const char Pop[] = "\033[23;0t";
  TerminalWrite(Pop, sizeof Pop - 1, patienceMs);
}

void DiskSetStart() {
  for (unsigned &index : DiskIndex)
    index = 0;
  LookupsFound = 0;
  TitleWanted = TerminalHasTitle();
  MakeTitle();
  DiskSetTitleShow();
}

/* --------------------------------------------------------------- swap */

bool IsDiskSwapKey(uint16_t key) {
  return key == KEY_CTRL_F4 || key == KEY_SHIFT_F4;
}

void SwapDisks() {
  for (int drive = 0; drive < DRIVES; ++drive) {
    const char *list = DriveVariable(drive);
    if (list) DiskIndex[drive] = (DiskIndex[drive] + 1) % DiskCount(list);
  }
  MakeTitle();
  if (TitlePushed) TerminalWrite(Title, TitleLength, -1);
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

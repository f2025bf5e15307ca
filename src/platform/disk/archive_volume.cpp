/*
** An archive that holds the pieces themselves, not disk images: one disk,
** like a directory.  Its files are laid out in the image buffer as a FAT16
** volume of their own, which the FAT volume drive then reads as any image:
** each name seen under its upper-case 8.3 name as a directory drive sees a
** host name (a name without one is not seen, of two names with the same
** 8.3 name the first in the archive's order is taken), subdirectories as
** the archive's paths have them, a file without write permission marked
** read-only.  The volume is no larger than the buffer; an archive whose
** files do not fit is refused.
*/
#include "platform/disk/archive_volume.h"

#include "platform/disk/fat_layout.h"
#include "platform/disk/image_buffer.h"
#include "platform/pc_model/dos_names.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

/* The root directory is as large as DOS makes a hard disk's (512 entries),
** or larger for an archive whose root holds more: its size is the boot
** sector's to say, up to the most its word holds in whole sectors. */
enum : uint32_t {
  SECTOR = 512,
  ENTRIES_A_SECTOR = SECTOR / ENTRY_BYTES,
  FEWEST_ROOT_ENTRIES = 512,
  MOST_ROOT_ENTRIES = 65520,
  FAT16_FEWEST_CLUSTERS = 4085, /* fewer would be read as FAT12 */
  FAT16_MOST_CLUSTERS = 65524,
  NO_NODE = 0xFFFFFFFFu
};

struct Node {
  uint32_t parent;
  bool directory;
  char form[11];
  uint8_t attribute;
  uint32_t size;
  uint32_t staged; /* where a file's data was put in the buffer as it was read */
  uint32_t children;
  uint32_t firstCluster; /* 0 for an empty file */
  uint32_t clusters;
  uint32_t slot; /* its place in the table of names */
};

static Node Nodes[ARCHIVE_VOLUME_MOST_FILES + 1]; /* 0 is the root */
static uint32_t NodeCount;
static char Failure[160]; /* the limit an archive passed, in words, or "" */

/* The nodes by parent and name, so that an archive of many files is laid
** out in time: open addressing, each slot a node's number + 1 (0: free). */
enum : uint32_t { NAME_SLOTS = 131072 };
static uint32_t NameTable[NAME_SLOTS];

static uint32_t NameSlot(uint32_t parent, const char form[11]) {
  uint32_t hash = 2166136261u ^ parent;
  for (int i = 0; i < 11; ++i)
    hash = (hash ^ (uint8_t)form[i]) * 16777619u;
  return hash & (NAME_SLOTS - 1);
}

void ArchiveVolumeBegin() {
  for (uint32_t n = 1; n < NodeCount; ++n)
    NameTable[Nodes[n].slot] = 0;
  Nodes[0] = Node{};
  Nodes[0].parent = NO_NODE;
  Nodes[0].directory = true;
  NodeCount = 1;
  Failure[0] = 0;
}

/* The node `parent` holds under `form`, or NO_NODE; `slot` is where it is
** in the table, or where it would go. */
static uint32_t Child(uint32_t parent, const char form[11], uint32_t *slot) {
  for (uint32_t at = NameSlot(parent, form);; at = (at + 1) & (NAME_SLOTS - 1)) {
    *slot = at;
    if (NameTable[at] == 0) return NO_NODE;
    uint32_t n = NameTable[at] - 1;
    if (Nodes[n].parent == parent && memcmp(Nodes[n].form, form, 11) == 0) return n;
  }
}

/* A new node, or NO_NODE past what the volume holds: the archive is then
** refused (ArchiveVolumePlace), never laid out without the file. */
static uint32_t NewNode(uint32_t parent, const char form[11], bool directory, uint32_t slot) {
  if (NodeCount > ARCHIVE_VOLUME_MOST_FILES) {
    snprintf(Failure, sizeof Failure,
             "it holds more than %u files and folders, the most its volume holds here",
             (unsigned)ARCHIVE_VOLUME_MOST_FILES);
    return NO_NODE;
  }
  if (parent == 0 && Nodes[0].children >= MOST_ROOT_ENTRIES) {
    snprintf(Failure, sizeof Failure,
             "its root holds more than %u files and folders, the most a FAT16 root directory "
             "holds",
             (unsigned)MOST_ROOT_ENTRIES);
    return NO_NODE;
  }
  Node &node = Nodes[NodeCount];
  node = Node{};
  node.parent = parent;
  node.directory = directory;
  memcpy(node.form, form, 11);
  node.attribute = directory ? 0x10 : 0x20;
  node.slot = slot;
  NameTable[slot] = NodeCount + 1;
  ++Nodes[parent].children;
  return NodeCount++;
}

bool ArchiveVolumeAdd(const char *path, bool directory, uint64_t size, bool readOnly,
                      uint32_t staged, bool *seen) {
  *seen = false;
  if (size > IMAGE_BUFFER_BYTES) return false;
  uint32_t at = 0;
  const char *c = path;
  for (;;) {
    while (*c == '/')
      ++c;
    if (!*c) return true; /* a directory's own entry, "dir/" */
    const char *end = strchr(c, '/');
    size_t length = end ? (size_t)(end - c) : strlen(c);
    char name[256];
    if (length >= sizeof name) return true; /* no 8.3 name: not seen */
    memcpy(name, c, length);
    name[length] = 0;
    c += length;
    bool last = c[strspn(c, "/")] == 0;
    if (strcmp(name, ".") == 0) continue;
    char form[11];
    if (strcmp(name, "..") == 0 || !HostNameToDirectoryForm(name, form)) return true;
    bool wantDirectory = !last || directory;
    uint32_t slot = 0;
    uint32_t found = Child(at, form, &slot);
    if (found != NO_NODE) {
      if (!Nodes[found].directory || !wantDirectory) return true; /* the first of the name */
      at = found;
      continue;
    }
    uint32_t made = NewNode(at, form, wantDirectory, slot);
    if (made == NO_NODE) return true; /* refused when the volume is placed */
    if (last && !directory) {
      Nodes[made].size = (uint32_t)size;
      Nodes[made].staged = staged;
      *seen = true;
      if (readOnly) Nodes[made].attribute |= 0x01;
      return true;
    }
    at = made;
  }
}

static void PutWord(uint8_t *p, uint32_t value) {
  p[0] = (uint8_t)value;
  p[1] = (uint8_t)(value >> 8);
}

static void PutDoubleWord(uint8_t *p, uint32_t value) {
  PutWord(p, value & 0xFFFF);
  PutWord(p + 2, value >> 16);
}

static void PutEntry(uint8_t *p, const char form[11], uint8_t attribute, uint32_t cluster,
                     uint32_t size) {
  memcpy(p + ENTRY_NAME, form, 11);
  p[ENTRY_ATTRIBUTE] = attribute;
  PutWord(p + ENTRY_CLUSTER, cluster);
  PutDoubleWord(p + ENTRY_SIZE, size);
}

/* Where the volume's parts are, once the files are placed. */
struct Layout {
  uint32_t rootEntries;
  uint32_t rootSectors;
  uint32_t fatSectors;
  uint32_t clusterCount;
  uint32_t totalSectors;
  uint64_t dataOffset;
};

static Layout Placed;

const char *ArchiveVolumeFailure() {
  return Failure;
}

int ArchiveVolumePlace(uint32_t *length) {
  if (Failure[0]) return EMEDIUMTYPE;
  uint32_t rootEntries =
      Nodes[0].children < FEWEST_ROOT_ENTRIES ? FEWEST_ROOT_ENTRIES : Nodes[0].children;
  Placed.rootSectors = (rootEntries + ENTRIES_A_SECTOR - 1) / ENTRIES_A_SECTOR;
  Placed.rootEntries = Placed.rootSectors * ENTRIES_A_SECTOR;
  snprintf(Failure, sizeof Failure, "its files take more than a DOS disk (32 MB) as a volume");
  uint32_t next = 2;
  for (uint32_t n = 1; n < NodeCount; ++n) {
    Node &node = Nodes[n];
    uint64_t bytes = node.directory ? (uint64_t)(node.children + 2) * ENTRY_BYTES : node.size;
    node.clusters = (uint32_t)((bytes + SECTOR - 1) / SECTOR);
    node.firstCluster = node.clusters ? next : 0;
    next += node.clusters;
    if (next - 2 > FAT16_MOST_CLUSTERS) return EMEDIUMTYPE;
  }
  uint32_t clusters = next - 2 < FAT16_FEWEST_CLUSTERS ? FAT16_FEWEST_CLUSTERS : next - 2;
  Placed.clusterCount = clusters;
  Placed.fatSectors = ((clusters + 2) * 2 + SECTOR - 1) / SECTOR;
  Placed.totalSectors = 1 + Placed.fatSectors + Placed.rootSectors + clusters;
  Placed.dataOffset = (uint64_t)(1 + Placed.fatSectors + Placed.rootSectors) * SECTOR;
  if ((uint64_t)Placed.totalSectors * SECTOR > IMAGE_BUFFER_BYTES) return EMEDIUMTYPE;
  *length = Placed.totalSectors * SECTOR;
  Failure[0] = 0;
  return 0;
}

/* The place of a node's first byte in the volume. */
static uint64_t ClusterOffset(uint32_t cluster) {
  return Placed.dataOffset + (uint64_t)(cluster - 2) * SECTOR;
}

/* Each file's data to its clusters, the last one's rest zero.  The files
** were staged in the order of their nodes, each after the one before, and
** each goes no lower than it was (the volume's own sectors and the
** directories come before and between them): moved from the last to the
** first, none is written over before it is moved. */
static void MoveFiles(uint8_t *image) {
  for (uint32_t n = NodeCount; n-- > 1;) {
    const Node &node = Nodes[n];
    if (node.directory || node.clusters == 0) continue;
    uint8_t *to = image + ClusterOffset(node.firstCluster);
    memmove(to, image + node.staged, node.size);
    memset(to + node.size, 0, node.clusters * SECTOR - node.size);
  }
}

void ArchiveVolumeWrite(uint8_t *image) {
  MoveFiles(image);
  memset(image, 0, Placed.dataOffset);
  for (uint32_t n = 1; n < NodeCount; ++n)
    if (Nodes[n].directory && Nodes[n].clusters)
      memset(image + ClusterOffset(Nodes[n].firstCluster), 0, Nodes[n].clusters * SECTOR);
  static const uint8_t Jump[] = {0xEB, 0x3C, 0x90};
  memcpy(image + BOOT_JUMP, Jump, sizeof Jump);
  memcpy(image + BOOT_OEM_NAME, "JOINPAK ", 8);
  PutWord(image + BPB_SECTOR_BYTES, SECTOR);
  image[BPB_CLUSTER_SECTORS] = 1;
  PutWord(image + BPB_RESERVED_SECTORS, 1);
  image[BPB_FATS] = 1;
  PutWord(image + BPB_ROOT_ENTRIES, Placed.rootEntries);
  if (Placed.totalSectors < 65536)
    PutWord(image + BPB_SECTORS, Placed.totalSectors);
  else
    PutDoubleWord(image + BPB_LARGE_SECTORS, Placed.totalSectors);
  image[BPB_MEDIA] = 0xF8;
  PutWord(image + BPB_FAT_SECTORS, Placed.fatSectors);
  image[BOOT_SIGNATURE] = BOOT_SIGNATURE_FIRST;
  image[BOOT_SIGNATURE + 1] = BOOT_SIGNATURE_SECOND;
  uint8_t *fat = image + SECTOR;
  PutWord(fat, 0xFFF8);
  PutWord(fat + 2, 0xFFFF);
  static uint32_t written[ARCHIVE_VOLUME_MOST_FILES + 1]; /* entries written in each directory */
  memset(written, 0, NodeCount * sizeof written[0]);
  for (uint32_t n = 1; n < NodeCount; ++n) {
    const Node &node = Nodes[n];
    for (uint32_t i = 0; i < node.clusters; ++i)
      PutWord(fat + 2 * (node.firstCluster + i),
              i + 1 < node.clusters ? node.firstCluster + i + 1 : 0xFFFF);
    uint8_t *directory = node.parent == 0 ? image + (1 + Placed.fatSectors) * SECTOR
                                          : image + ClusterOffset(Nodes[node.parent].firstCluster);
    uint32_t slot = written[node.parent]++ + (node.parent == 0 ? 0 : 2);
    PutEntry(directory + ENTRY_BYTES * slot, node.form, node.attribute, node.firstCluster,
             node.directory ? 0 : node.size);
    if (node.directory) {
      uint8_t *own = image + ClusterOffset(node.firstCluster);
      PutEntry(own, ".          ", 0x10, node.firstCluster, 0);
      PutEntry(own + ENTRY_BYTES, "..         ", 0x10,
               node.parent == 0 ? 0 : Nodes[node.parent].firstCluster, 0);
    }
  }
}

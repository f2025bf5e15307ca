/*
** FAT12 and FAT16 images read without the kernel (see fat_image.h).
**
** The boot sector is taken when DOS would take it: a jump instruction at
** its start and a parameter block whose values a DOS disk can have (512 to
** 4096 bytes a sector, a power of two of sectors a cluster up to 32 KB, at
** least one reserved sector and one FAT, a root directory, a media byte of
** F0h or F8h to FFh, FATs large enough for every cluster).  The type of FAT
** follows from the number of clusters, as DOS decides it; a volume with
** more clusters than FAT16 counts is FAT32, which the DOS of these disks
** does not know.
*/
#include "platform/disk/fat_image.h"

#include "platform/disk/fat_layout.h"

#include <cerrno>
#include <cstring>

enum {
  BOOT_BYTES = BOOT_SECTOR_BYTES,
  FAT_WINDOW = 4096,
  FAT12_MOST_CLUSTERS = 4084,
  FAT16_MOST_CLUSTERS = 65524,
  LARGEST_CLUSTER = 32768,
  ATTRIBUTE_LONG_NAME = 0x0F,
  ATTRIBUTE_VOLUME = 0x08,
  DELETED = 0xE5,
  STORED_E5 = 0x05
};

static uint16_t Word(const uint8_t *p) {
  return (uint16_t)(p[0] | (p[1] << 8));
}

static uint32_t DoubleWord(const uint8_t *p) {
  return (uint32_t)Word(p) | ((uint32_t)Word(p + 2) << 16);
}

static bool PowerOfTwo(uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

int FatMount(const SectorStack &disk, FatVolume *volume) {
  if (SectorStackSize(disk) < BOOT_BYTES) return EMEDIUMTYPE; /* not even a boot sector */
  uint8_t boot[BOOT_BYTES];
  int error = ReadSectors(disk, 0, boot, sizeof boot);
  if (error) return error;

  uint32_t sectorBytes = Word(boot + BPB_SECTOR_BYTES);
  uint32_t clusterSectors = boot[BPB_CLUSTER_SECTORS];
  uint32_t reservedSectors = Word(boot + BPB_RESERVED_SECTORS);
  uint32_t fats = boot[BPB_FATS];
  uint32_t rootEntries = Word(boot + BPB_ROOT_ENTRIES);
  uint32_t totalSectors = Word(boot + BPB_SECTORS);
  uint8_t media = boot[BPB_MEDIA];
  uint32_t fatSectors = Word(boot + BPB_FAT_SECTORS);
  if (totalSectors == 0) totalSectors = DoubleWord(boot + BPB_LARGE_SECTORS);

  if (boot[BOOT_JUMP] != 0xEB && boot[BOOT_JUMP] != 0xE9) return EMEDIUMTYPE;
  if (sectorBytes < 512 || sectorBytes > 4096 || !PowerOfTwo(sectorBytes)) return EMEDIUMTYPE;
  if (!PowerOfTwo(clusterSectors) || clusterSectors * sectorBytes > LARGEST_CLUSTER)
    return EMEDIUMTYPE;
  if (reservedSectors == 0 || fats == 0 || rootEntries == 0 || fatSectors == 0) return EMEDIUMTYPE;
  if (media != 0xF0 && media < 0xF8) return EMEDIUMTYPE;

  uint32_t rootSectors = (rootEntries * ENTRY_BYTES + sectorBytes - 1) / sectorBytes;
  uint64_t systemSectors = (uint64_t)reservedSectors + (uint64_t)fats * fatSectors + rootSectors;
  if (totalSectors <= systemSectors) return EMEDIUMTYPE;
  uint64_t clusters = (totalSectors - systemSectors) / clusterSectors;
  if (clusters == 0 || clusters > FAT16_MOST_CLUSTERS) return EMEDIUMTYPE;
  bool fat16 = clusters > FAT12_MOST_CLUSTERS;
  uint64_t entries = clusters + 2;
  uint64_t fatNeeds = fat16 ? entries * 2 : (entries * 3 + 1) / 2;
  uint64_t fatBytes = (uint64_t)fatSectors * sectorBytes;
  if (fatBytes < fatNeeds) return EMEDIUMTYPE;

  volume->disk = disk;
  volume->clusterBytes = clusterSectors * sectorBytes;
  volume->fatOffset = (uint64_t)reservedSectors * sectorBytes;
  volume->fatBytes = (uint32_t)fatBytes;
  volume->rootOffset = volume->fatOffset + (uint64_t)fats * fatBytes;
  volume->rootEntries = rootEntries;
  volume->dataOffset = volume->rootOffset + (uint64_t)rootSectors * sectorBytes;
  volume->clusterCount = (uint32_t)clusters;
  volume->fat16 = fat16;
  return 0;
}

/* ------------------------------------------------------------ the FAT */

/* A piece of the first FAT read once for several lookups within one call. */
struct FatWindow {
  uint64_t start;
  uint32_t length;
  uint8_t bytes[FAT_WINDOW + 2];
};

static bool InVolume(const FatVolume &volume, uint32_t cluster) {
  return cluster >= 2 && cluster <= volume.clusterCount + 1;
}

/* The cluster after `cluster` (which is in the volume), or 0 at the end of
** the chain.  A free, reserved or bad cluster, or one outside the volume,
** breaks the chain. */
static int NextCluster(const FatVolume &volume, FatWindow *window, uint16_t cluster,
                       uint16_t *next) {
  uint64_t at = volume.fat16 ? 2u * cluster : cluster + cluster / 2u;
  if (window->length == 0 || at < window->start || at + 2 > window->start + window->length) {
    window->start = at - at % FAT_WINDOW;
    uint64_t left = volume.fatBytes - window->start;
    window->length = (uint32_t)(left < sizeof window->bytes ? left : sizeof window->bytes);
    int error =
        ReadSectors(volume.disk, volume.fatOffset + window->start, window->bytes, window->length);
    if (error) {
      window->length = 0;
      return error;
    }
  }
  uint16_t value = Word(window->bytes + (at - window->start));
  if (!volume.fat16) value = (cluster & 1) ? (uint16_t)(value >> 4) : (uint16_t)(value & 0x0FFF);
  if (value >= (volume.fat16 ? 0xFFF8 : 0x0FF8)) {
    *next = 0;
    return 0;
  }
  if (!InVolume(volume, value)) return EIO;
  *next = value;
  return 0;
}

static uint64_t ClusterOffset(const FatVolume &volume, uint16_t cluster) {
  return volume.dataOffset + (uint64_t)(cluster - 2) * volume.clusterBytes;
}

/* ------------------------------------------------------ directories */

/* Visits the entries in `length` bytes at `offset`; `ended` when the end
** mark or the visitor stopped the walk.  A cluster is read in one go. */
static int WalkEntries(const FatVolume &volume, uint64_t offset, uint32_t length, FatVisit visit,
                       void *context, bool *ended) {
  uint8_t chunk[LARGEST_CLUSTER];
  for (uint32_t done = 0; done < length; done += sizeof chunk) {
    uint32_t size = length - done;
    if (size > sizeof chunk) size = sizeof chunk;
    int error = ReadSectors(volume.disk, offset + done, chunk, size);
    if (error) return error;
    for (uint32_t at = 0; at + ENTRY_BYTES <= size; at += ENTRY_BYTES) {
      const uint8_t *raw = chunk + at;
      if (raw[0] == 0) { /* no entry has been used from here on */
        *ended = true;
        return 0;
      }
      if (raw[ENTRY_NAME] == DELETED || raw[ENTRY_ATTRIBUTE] == ATTRIBUTE_LONG_NAME) continue;
      FatEntry entry;
      memcpy(entry.form, raw, 11);
      if (raw[0] == STORED_E5) entry.form[0] = (char)DELETED;
      entry.attribute = raw[ENTRY_ATTRIBUTE];
      entry.cluster = Word(raw + ENTRY_CLUSTER);
      entry.size = DoubleWord(raw + ENTRY_SIZE);
      if (visit(entry, context)) {
        *ended = true;
        return 0;
      }
    }
  }
  return 0;
}

/* The clusters a walk along one chain has met: a chain that comes back to
** one of them loops, and is stopped there, at the first cluster met again. */
struct VisitedClusters {
  uint8_t bits[(FAT16_MOST_CLUSTERS + 2 + 7) / 8];
};

/* Marks `cluster` (which is in the volume) as met; false when it was met
** before. */
static bool FirstVisit(VisitedClusters *visited, uint16_t cluster) {
  uint8_t bit = (uint8_t)(1u << (cluster % 8));
  if (visited->bits[cluster / 8] & bit) return false;
  visited->bits[cluster / 8] |= bit;
  return true;
}

int FatWalkDirectory(const FatVolume &volume, uint16_t directory, FatVisit visit, void *context) {
  bool ended = false;
  if (directory == FAT_ROOT)
    return WalkEntries(volume, volume.rootOffset, volume.rootEntries * ENTRY_BYTES, visit, context,
                       &ended);
  if (!InVolume(volume, directory)) return EIO;
  FatWindow window = {};
  VisitedClusters visited = {};
  for (uint16_t cluster = directory; FirstVisit(&visited, cluster);) {
    int error = WalkEntries(volume, ClusterOffset(volume, cluster), volume.clusterBytes, visit,
                            context, &ended);
    if (error || ended) return error;
    error = NextCluster(volume, &window, cluster, &cluster);
    if (error || cluster == 0) return error;
  }
  return EIO; /* the chain loops */
}

int FatFindEntry(const FatVolume &volume, uint16_t directory, const char form[11],
                 FatEntry *entry) {
  bool found = false;
  int error = FatEachEntry(volume, directory, [&](const FatEntry &candidate) {
    if ((candidate.attribute & ATTRIBUTE_VOLUME) || memcmp(candidate.form, form, 11) != 0)
      return false;
    *entry = candidate;
    found = true;
    return true;
  });
  if (error) return error;
  return found ? 0 : ENOENT;
}

/* ------------------------------------------------------------- files */

/* The file's cluster of `index` is `cluster`: the last run goes on, or a
** new one begins while there is room for it. */
static void KeepInRuns(FatFile *file, uint32_t index, uint16_t cluster) {
  FatRun &last = file->runs[file->runCount - 1];
  if (last.index + last.count != index) return; /* the runs are full: no more are kept */
  if (cluster == last.cluster + last.count && last.count < 0xFFFF) {
    ++last.count;
    return;
  }
  if (file->runCount < FAT_FILE_RUNS) file->runs[file->runCount++] = {index, cluster, 1};
}

int FatOpenFile(const FatVolume &volume, const FatEntry &entry, FatFile *file) {
  file->runCount = 0;
  file->firstCluster = entry.cluster;
  file->size = entry.size;
  file->position = 0;
  file->cluster = 0;
  file->clusterIndex = 0;
  if (entry.size == 0) return 0;
  if (!InVolume(volume, entry.cluster)) return EIO;
  uint32_t needed =
      (uint32_t)(((uint64_t)entry.size + volume.clusterBytes - 1) / volume.clusterBytes);
  if (needed > volume.clusterCount) return EIO; /* more than the disk holds */
  FatWindow window = {};
  VisitedClusters visited = {};
  uint32_t walked = 1;
  file->runs[0] = {0, entry.cluster, 1};
  file->runCount = 1;
  for (uint16_t cluster = entry.cluster; FirstVisit(&visited, cluster); ++walked) {
    uint16_t next = 0;
    int error = NextCluster(volume, &window, cluster, &next);
    if (error) return error;
    if (next == 0) return walked >= needed ? 0 : EIO; /* ends before the file does */
    if (walked < needed) KeepInRuns(file, walked, next);
    cluster = next;
  }
  return EIO; /* a chain that loops */
}

/* The run that holds the file's cluster of `index`, or null. */
static const FatRun *RunOf(const FatFile &file, uint32_t index) {
  for (uint32_t i = 0; i < file.runCount; ++i) {
    const FatRun &run = file.runs[i];
    if (index >= run.index && index - run.index < run.count) return &run;
  }
  return nullptr;
}

/* Makes `index` the file's current cluster, following the chain from the
** current one or from the start. */
static int SeekCluster(const FatVolume &volume, FatWindow *window, FatFile *file, uint32_t index) {
  if (file->cluster == 0 || file->clusterIndex > index) {
    if (!InVolume(volume, file->firstCluster)) return EIO;
    file->cluster = file->firstCluster;
    file->clusterIndex = 0;
  }
  while (file->clusterIndex < index) {
    uint16_t next = 0;
    int error = NextCluster(volume, window, file->cluster, &next);
    if (error) return error;
    if (next == 0) return EIO;
    file->cluster = next;
    ++file->clusterIndex;
  }
  return 0;
}

int FatReadFile(const FatVolume &volume, FatFile *file, void *buffer, uint32_t count,
                uint32_t *got) {
  *got = 0;
  if (file->position >= file->size) return 0;
  uint32_t left = file->size - file->position;
  if (count < left) left = count;
  uint8_t *to = static_cast<uint8_t *>(buffer);
  FatWindow window = {};
  while (left > 0) {
    uint32_t index = file->position / volume.clusterBytes;
    const FatRun *run = RunOf(*file, index);
    if (run) { /* as far as the run goes, in one read */
      uint32_t within = file->position % volume.clusterBytes;
      uint64_t room = (uint64_t)(run->index + run->count - index) * volume.clusterBytes - within;
      uint32_t length = left < room ? left : (uint32_t)room;
      uint64_t start =
          ClusterOffset(volume, (uint16_t)(run->cluster + (index - run->index))) + within;
      int error = ReadSectors(volume.disk, start, to, length);
      if (error) return error;
      to += length;
      *got += length;
      file->position += length;
      left -= length;
      /* The chain's place for a read past the runs: the cluster of the
      ** last byte read. */
      file->clusterIndex = (file->position - 1) / volume.clusterBytes;
      file->cluster = (uint16_t)(run->cluster + (file->clusterIndex - run->index));
      continue;
    }
    int error = SeekCluster(volume, &window, file, index);
    if (error) return error;
    uint32_t within = file->position % volume.clusterBytes;
    uint64_t start = ClusterOffset(volume, file->cluster) + within;
    uint32_t length = volume.clusterBytes - within < left ? volume.clusterBytes - within : left;
    /* Clusters that follow one another on the disk are read in one go. */
    while (length < left) {
      uint16_t next = 0;
      error = NextCluster(volume, &window, file->cluster, &next);
      if (error) return error;
      if (next != file->cluster + 1) break;
      file->cluster = next;
      ++file->clusterIndex;
      length += volume.clusterBytes < left - length ? volume.clusterBytes : left - length;
    }
    error = ReadSectors(volume.disk, start, to, length);
    if (error) return error;
    to += length;
    *got += length;
    file->position += length;
    left -= length;
  }
  return 0;
}

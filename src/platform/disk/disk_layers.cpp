/*
** From a file or device to its FAT volume (see disk_layers.h).
*/
#include "platform/disk/disk_layers.h"

#include "platform/disk/archive_image.h"
#include "platform/disk/floppy_archive.h"
#include "platform/disk/partition_table.h"

#include <cerrno>
#include <cstring>

// Turns a drive's value into a mounted FAT volume in two steps. SplitVolumeOffset parses the text
// into a VolumeChoice; MountFatVolume then pushes sources onto the caller's SectorStack, asking
// KindOfTop again after each push, since the new top starts with different bytes. At most one
// decoded source and then one partition window are added, so an archive found inside an archive
// ends as EMEDIUMTYPE.
bool SplitVolumeOffset(const char *value, size_t *fileLength, VolumeChoice *choice) {
  *fileLength = strlen(value);
  choice->atOffset = false;
  choice->offset = 0;
  const char *mark = nullptr;
  // The search resumes one byte on, so overlapping marks count and the last wins: "a@@@512" names
  // the file "a@".
  for (const char *at = strstr(value, "@@"); at; at = strstr(at + 1, "@@"))
    mark = at;
  if (!mark) return true;
  const char *digits = mark + 2, *c = digits;
  uint64_t offset = 0;
  bool overflow = false;
  for (; *c >= '0' && *c <= '9'; ++c) {
    // Up to this bound another digit still fits. The flag stays set because a wrapped offset may
    // look small again.
    if (offset > (UINT64_MAX - 9) / 10) overflow = true;
    offset = offset * 10 + (uint64_t)(*c - '0');
  }
  bool number = c != digits;
  uint64_t unit = 1;
  if (*c == 'K' || *c == 'k') unit = 1024;
  if (*c == 'M' || *c == 'm') unit = 1024 * 1024;
  if (*c == 'S' || *c == 's') unit = 512;
  if (unit != 1) ++c;
  if (!number || *c != 0) return true; /* no offset: a name with "@@" in it */
  // The division tests the product before it is formed. "disk.img@@63s" passes with 63 * 512 =
  // 32256 and a file length of 8.
  if (overflow || offset > UINT64_MAX / unit || (offset * unit) % 512 != 0) return false;
  *fileLength = (size_t)(mark - value);
  choice->atOffset = true;
  choice->offset = offset * unit;
  return true;
}

/* What the top layer holds, by its first bytes. */
static int KindOfTop(const SectorStack &stack, DiskKind *kind) {
  uint8_t head[DISK_KIND_HEAD];
  uint64_t size = SectorStackSize(stack);
  size_t length = size < sizeof head ? (size_t)size : sizeof head;
  int error = ReadSectors(stack, 0, head, length);
  if (error) return error;
  *kind = KindOfDisk(head, length);
  return 0;
}

/* The window of the partition the table or the offset picks. */
static int PushPartition(SectorStack *stack, const VolumeChoice &choice, DiskKind kind,
                         VolumeFound *found) {
  uint64_t size = SectorStackSize(*stack);
  PartitionEntry entries[PARTITION_ENTRIES] = {};
  if (kind == DISK_MBR) {
    uint8_t sector[PARTITION_SECTOR];
    int error = ReadSectors(*stack, 0, sector, sizeof sector);
    if (error) return error;
    ReadPartitionTable(sector, entries);
  }
  if (choice.atOffset) {
    // Also keeps the subtraction below from wrapping.
    if (choice.offset >= size) return EIO;
    int entry = PartitionAt(entries, choice.offset);
    uint64_t length = entry >= 0 ? entries[entry].length : size - choice.offset;
    return OpenPartitionSource(stack, choice.offset, length);
  }
  int entry = FirstFatPartition(entries);
  if (entry < 0) {
    found->noPartition = true;
    return EMEDIUMTYPE;
  }
  return OpenPartitionSource(stack, entries[entry].start, entries[entry].length);
}

int MountFatVolume(SectorStack *stack, const VolumeChoice &choice, FatVolume *volume,
                   VolumeFound *found) {
  *found = VolumeFound{};
  DiskKind kind = DISK_UNKNOWN;
  int error = KindOfTop(*stack, &kind);
  if (error) return error;
  if (IsDecodedKind(kind)) { /* an archive, a compressed file, a floppy archive format */
    found->kind = found->decoded = kind;
    error = PushDecodedSource(stack, kind, choice.image);
    if (error) {
      if (IsArchiveKind(kind)) found->cause = ArchiveFailure();
      // For other errors the cause stays null and the error code alone tells what happened.
      if (IsFloppyArchiveKind(kind) && error == EMEDIUMTYPE && *FloppyArchiveFailure())
        found->cause = FloppyArchiveFailure();
      return error;
    }
    error = KindOfTop(*stack, &kind);
    if (error) return error;
  }
  if (kind == DISK_MBR || choice.atOffset) {
    // Set before the push, so that a failure there still reports what the whole disk holds.
    found->kind = kind;
    error = PushPartition(stack, choice, kind, found);
    if (error) return error;
    error = KindOfTop(*stack, &kind);
    if (error) return error;
  }
  found->kind = kind;
  found->size = SectorStackSize(*stack);
  // Measured after any partition window, so a larger hard disk passes if its partition fits;
  // exactly 32 MB is accepted.
  if (found->size > LARGEST_DOS_DISK) {
    found->tooLarge = true;
    return EMEDIUMTYPE;
  }
  if (kind != DISK_FAT) return EMEDIUMTYPE;
  return FatMount(*stack, volume);
}

/*
** A partition: a window of the disk under it, as the partition table of a
** hard disk image or an offset that the user gave marks it out.
*/
#include "platform/disk/sector_source.h"

#include <cerrno>

static int ReadWindow(const SectorStack &stack, int level, uint64_t offset, void *buffer,
                      size_t length) {
  return ReadLayer(stack, level - 1, stack.layer[level].start + offset, buffer, length);
}

static const SectorMethods Partition = {"partition", ReadWindow, nullptr};

int OpenPartitionSource(SectorStack *stack, uint64_t start, uint64_t length) {
  uint64_t size = SectorStackSize(*stack);
  if (stack->count == 0 || start > size || length > size - start) return EIO;
  SectorSource window = {&Partition, length, -1, start};
  return PushSectorSource(stack, window);
}

/*
** The layers of a disk's source (see sector_source.h).
*/
#include "platform/disk/sector_source.h"

#include <cerrno>

int ReadLayer(const SectorStack &stack, int level, uint64_t offset, void *buffer, size_t length) {
  if (level < 0 || level >= stack.count) return EIO;
  const SectorSource &source = stack.layer[level];
  // Offset is checked first, so the subtraction cannot wrap; a zero length exactly at the end
  // passes and succeeds without calling the method.
  if (offset > source.size || length > source.size - offset) return EIO;
  if (length == 0) return 0;
  return source.methods->read(stack, level, offset, buffer, length);
}

int ReadSectors(const SectorStack &stack, uint64_t offset, void *buffer, size_t length) {
  // An empty stack gives level -1, which ReadLayer turns into EIO.
  return ReadLayer(stack, stack.count - 1, offset, buffer, length);
}

uint64_t SectorStackSize(const SectorStack &stack) {
  return stack.count > 0 ? stack.layer[stack.count - 1].size : 0;
}

int PushSectorSource(SectorStack *stack, const SectorSource &source) {
  if (stack->count < 0 || stack->count >= SECTOR_LAYERS) return EIO;
  stack->layer[stack->count++] = source;
  return 0;
}

void ReleaseSectorStack(SectorStack *stack) {
  while (stack->count > 0) {
    // The count drops before the release call, so the method's level equals the new count; its
    // entry is still intact in the array, and the layers below are not yet released.
    --stack->count;
    const SectorSource &source = stack->layer[stack->count];
    if (source.methods && source.methods->release) source.methods->release(stack, stack->count);
  }
  stack->count = 0;
}

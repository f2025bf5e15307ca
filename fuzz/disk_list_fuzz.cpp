// Lists of disks and what a file is: any bytes as a list give a count that
// every index agrees on, and each path is a C string that fits its buffer;
// any bytes have one kind, with a name; any text as a drive's value splits
// into a name and an offset of a sector's start.
#include "platform/disk/disk_kind.h"
#include "platform/disk/disk_layers.h"
#include "platform/disk/disk_list.h"
#include "platform/disk/sector_source.h"

#include <cstdlib>
#include <cstring>
#include <string>

static void Check(bool condition) {
  if (!condition) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *text = reinterpret_cast<const char *>(data);
  char path[64];
  const char *folder = size > 0 && (data[0] & 1) ? "/sets/" : "";
  unsigned count = ParseDiskList(text, size, folder, 0, path, sizeof path);
  Check(count <= size);
  for (unsigned index = 0; index <= count && index < 50; ++index) {
    memset(path, 'x', sizeof path);
    Check(ParseDiskList(text, size, folder, index, path, sizeof path) == count);
    size_t length = strnlen(path, sizeof path);
    Check(length < sizeof path);
    Check((length == 0) == (index == count));
  }
  DiskKind kind = KindOfDisk(data, size);
  Check(DiskKindName(kind) != nullptr && DiskKindRefusal(kind) != nullptr);
  std::string value(text, size);
  size_t fileLength = 0;
  VolumeChoice choice;
  if (value.find('\0') == std::string::npos &&
      SplitVolumeOffset(value.c_str(), &fileLength, &choice)) {
    Check(fileLength <= size);
    Check(!choice.atOffset || choice.offset % 512 == 0);
    Check(choice.atOffset || fileLength == size);
  }
  return 0;
}

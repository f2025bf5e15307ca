// The terminal key decoder on any bytes: it always makes progress once no
// more bytes are coming, never reads past what it was given, and gives
// either no key or a PC key word.
#include "platform/host/cp437.h"
#include "platform/host/host_keys.h"

#include <cstdlib>
#include <cstring>
#include <vector>

static void Check(bool condition) {
  if (!condition) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size); // exactly sized, so ASan sees any overrun
  size_t at = 0;
  while (at < bytes.size()) {
    uint16_t key = 0;
    size_t partial = DecodeKey(bytes.data() + at, bytes.size() - at, false, &key);
    size_t taken = DecodeKey(bytes.data() + at, bytes.size() - at, true, &key);
    Check(taken > 0 && taken <= bytes.size() - at);
    Check(partial == 0 || partial == taken);
    at += taken;
  }
  for (int b = 0; b < 256; ++b) {
    char utf8[4];
    size_t n = Cp437ToUtf8((uint8_t)b, utf8);
    Check(n >= 1 && n <= 3);
    int back = UnicodeToCp437(Cp437ToUnicode((uint8_t)b));
    Check(b == 0 || back == b || (b == 0x20));
  }
  return 0;
}

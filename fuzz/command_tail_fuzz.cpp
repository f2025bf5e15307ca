// The whole program on any command tail: it ends with 0 or 255, never
// hangs, and never writes to the drive the pieces come from.
#include "sim.h"

#include <cstdlib>

static void Check(bool condition) {
  if (!condition) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 200) return 0;
  SimReset();
  SimDiskRef disk = Drive('A').disk = NewDisk();
  disk->AddFile("VQUAD1.QD", std::vector<uint8_t>(5000, 1));
  disk->AddFile("VQUAD2.QD", std::vector<uint8_t>(100, 2));
  disk->AddFile("VQUAD3.QD", std::vector<uint8_t>(9000, 3));
  disk->AddFile("SUB\\VQUAD1.QD", std::vector<uint8_t>(10, 4));
  Sim().commandTail.assign(reinterpret_cast<const char *>(data), size);
  Sim().stdinRedirected = true;
  Sim().stdinBytes = {'\r', '\r', 'x'};
  SimResult result = SimRun();
  Check(result.returnCode == 0 || result.returnCode == 255);
  Check(!result.hung);
  Check(result.openHandles == 0 && result.vectorsRestored);
  Check(disk->root.children.size() == 4);
  return 0;
}

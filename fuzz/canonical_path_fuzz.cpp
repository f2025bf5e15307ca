// CanonicalPath on any name: it either raises one of its errors or gives a
// full path of DOS's form that never climbs above the root.
//
// The program's main sequence is this target's own RunMerge, which the
// linker takes instead of the driver's.
#include "sim.h"

#include "driver/merge_run.h"
#include "files/canonical_path.h"
#include "runtime/run_state.h"

#include <cstdlib>
#include <cstring>

static const uint8_t *Input;
static size_t InputSize;
static char Path[FULL_PATH_MAX + 4];
static bool Made;

static bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

static void Check(bool condition) {
  if (!condition) abort();
}

static void CheckPath() {
  size_t length = strlen(Path);
  Check(length >= 3 && length <= FULL_PATH_MAX);
  Check(Path[1] == ':' && IsSeparator(Path[2]));
  size_t start = 3;
  for (size_t i = 3; i <= length; ++i) {
    if (i < length && !IsSeparator(Path[i])) {
      uint8_t c = (uint8_t)Path[i];
      Check(c >= 32 && !(c >= 'a' && c <= 'z') && !strchr("\"+,:;<=>[]|", c));
      continue;
    }
    const char *component = Path + start;
    size_t n = i - start, dots = 0, dot = n;
    for (size_t k = 0; k < n; ++k)
      if (component[k] == '.') {
        ++dots;
        if (dot == n) dot = k;
      }
    Check(!(n == 1 && component[0] == '.') &&
          !(n == 2 && component[0] == '.' && component[1] == '.'));
    Check(dots <= 1);
    Check(dot <= 8 && (dot == n || n - dot - 1 <= 3));
    start = i + 1;
  }
}

void RunMerge() {
  Text name = {reinterpret_cast<const char *>(Input), (uint16_t)InputSize};
  CanonicalPath(name, Path);
  Made = true;
  CheckPath();
  EndProgram();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 400) return 0;
  SimReset();
  Sim().stdoutRedirected = true;
  Drive('A').disk = NewDisk();
  Drive('A').currentDirectory = "SUB\\DEEP";
  Drive('C').currentDirectory = "GAMES";
  Input = data;
  InputSize = size;
  Made = false;
  SimResult result = SimRun();
  Check(result.returnCode == (Made ? 0 : 255));
  return 0;
}

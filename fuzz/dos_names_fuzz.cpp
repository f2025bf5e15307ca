// The name rules the stand-ins share: host names and DOS path components
// become 11-byte directory forms that are DOS names and never "." or "..".
#include "platform/pc_model/dos_names.h"

#include <cstdlib>
#include <cstring>
#include <string>

static void Check(bool condition) {
  if (!condition) abort();
}

// Proves the form by a round trip: DisplayName must give at most 12 characters (8 + dot + 3), and
// ToDirectoryForm must turn that name back into the same 11 bytes.
static void CheckForm(const char form[11]) {
  for (int i = 0; i < 11; ++i) {
    uint8_t c = (uint8_t)form[i];
    Check(c != 0 && c != '\\' && c != '/' && c != '.');
  }
  Check(form[0] != ' ');
  char name[13], again[11];
  DisplayName(form, name);
  Check(strlen(name) <= 12);
  Check(ToDirectoryForm(name, strlen(name), again) && memcmp(form, again, 11) == 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  // Cut at the first zero byte, so that host.size() agrees with what the C-string functions below
  // see.
  std::string host = text.substr(0, text.find('\0'));
  char form[11];
  if (HostNameToDirectoryForm(host.c_str(), form)) {
    CheckForm(form);
    for (char c : host)
      Check(c != '/');
    Check(host != "." && host != "..");
  }
  DosPathParts parts;
  if (ParseDosPath(host.c_str(), &parts)) {
    for (unsigned i = 0; i < parts.count; ++i) {
      // The components are pointers into the parsed string, not copies, so each must lie wholly
      // inside it.
      Check(parts.component[i] >= host.c_str() &&
            parts.component[i] + parts.length[i] <= host.c_str() + host.size());
      // Wildcards and a leading blank are left out here, since CheckForm holds for plain names
      // alone.
      if (ToDirectoryForm(parts.component[i], parts.length[i], form) &&
          memchr(parts.component[i], '*', parts.length[i]) == nullptr &&
          memchr(parts.component[i], '?', parts.length[i]) == nullptr && form[0] != ' ') {
        bool clean = true;
        for (int k = 0; k < 11; ++k)
          clean = clean && form[k] != 0;
        if (clean) CheckForm(form);
      }
    }
  }
  // Any bytes taken as a form, zeros and wildcards included, must match themselves.
  if (size >= 22) Check(DirectoryFormMatches(text.data(), text.data()));
  return 0;
}

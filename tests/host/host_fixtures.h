// What the tests of the disk library and of the host's drives share: host
// files read and written whole, the tools that make fixtures (a missing one
// skips the test that needs it, never passes it), and a temporary
// directory that goes with the test.
#ifndef JOINPAK_TESTS_HOST_FIXTURES_H
#define JOINPAK_TESTS_HOST_FIXTURES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

/* Bytes that differ from one seed to the next, the same at every run. */
inline Bytes Pattern(size_t size, unsigned seed) {
  Bytes data(size);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    data[i] = (uint8_t)(x >> 16);
  }
  return data;
}

/* Whether `tool` is on PATH. */
inline bool Have(const char *tool) {
  std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

/* A host file whole; empty when it cannot be read. */
inline Bytes ReadFile(const std::string &path) {
  Bytes data;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return data;
  uint8_t block[65536];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0)
    data.insert(data.end(), block, block + n);
  fclose(f);
  return data;
}

inline bool WriteFile(const std::string &path, const Bytes &data) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool whole = data.empty() || fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && whole;
}

inline std::string Quote(const std::string &text) {
  return "'" + text + "'";
}

/* A test with a temporary directory of its own, and mtools told to take
** any image and no configuration of the user's. */
class TemporaryDirectory : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/joinpak-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    setenv("MTOOLSRC", "/dev/null", 1);
  }
  void TearDown() override {
    if (!directory.empty()) std::system(("rm -rf " + Quote(directory)).c_str());
  }
  /* Runs a shell command in the directory; it must succeed. */
  void Run(const std::string &command) {
    std::string line = "cd " + Quote(directory) + " && (" + command + ") >/dev/null 2>&1";
    ASSERT_EQ(std::system(line.c_str()), 0) << command;
  }
  std::string directory;
};

#endif

/*
** Small helpers shared by the whole-run tests on the test machine: piece
** data, the machine of a normal install from three disks, the join a run
** must leave, files read back, the run-time error report picked apart and
** DOS calls counted.
*/
#ifndef JOINPAK_TESTS_SIM_FIXTURES_H
#define JOINPAK_TESTS_SIM_FIXTURES_H

#include "sim.h"

#include "platform/platform.h" /* DOS error numbers, beside sim.h */

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace fixture {

enum : size_t { RECORD = 4096, FIRST_RECORDS = 139, SECOND_RECORDS = 296, THIRD_RECORDS_MAX = 296 };

/* Bytes that differ from record to record and from seed to seed, and are
** never 0, so a record out of place, a repeated one or a zero fill in the
** wrong spot all show. */
inline std::vector<uint8_t> PieceBytes(size_t length, uint32_t seed) {
  std::vector<uint8_t> bytes(length);
  uint32_t x = seed * 2654435761u + 0x9E3779B9u;
  for (size_t i = 0; i < length; ++i) {
    x = x * 1103515245u + 12345u;
    bytes[i] = (uint8_t)(1 + (x >> 16) % 255);
  }
  return bytes;
}

/* What VORLAN.QD1 holds after a completed run: 139 records of the first
** piece and 296 of the second, each filled up with zero bytes, then the
** whole records of the third, at most 296. */
inline std::vector<uint8_t> ExpectedJoin(const std::vector<uint8_t> &first,
                                         const std::vector<uint8_t> &second,
                                         const std::vector<uint8_t> &third) {
  std::vector<uint8_t> out;
  auto take = [&out](const std::vector<uint8_t> &piece, size_t records) {
    size_t length = records * RECORD, kept = std::min(length, piece.size());
    out.insert(out.end(), piece.begin(), piece.begin() + (long)kept);
    out.resize(out.size() + length - kept, 0);
  };
  take(first, FIRST_RECORDS);
  take(second, SECOND_RECORDS);
  take(third, std::min<size_t>(third.size() / RECORD, THIRD_RECORDS_MAX));
  return out;
}

struct ThreeDisks {
  SimDiskRef disk[3];
};

/* A fresh machine for a normal install: disk 1 in drive A, the output going
** to the root of C (the current drive), the command tail given; at each disk
** prompt the user puts the next disk into A and presses Enter.  One more
** Enter waits in the script for the prompt after an error report. */
inline ThreeDisks PrepareThreeDiskRun(const std::vector<uint8_t> &first,
                                      const std::vector<uint8_t> &second,
                                      const std::vector<uint8_t> &third,
                                      const std::string &tail = "a:") {
  SimReset();
  ThreeDisks disks;
  const std::vector<uint8_t> *pieces[3] = {&first, &second, &third};
  for (int i = 0; i < 3; ++i) {
    disks.disk[i] = NewDisk();
    disks.disk[i]->AddFile("VQUAD" + std::to_string(i + 1) + ".QD", *pieces[i]);
  }
  Drive('A').disk = disks.disk[0];
  Sim().commandTail = tail;
  Sim().script = {InsertDisk('A', disks.disk[1]), Key(KEY_ENTER), InsertDisk('A', disks.disk[2]),
                  Key(KEY_ENTER), Key(KEY_ENTER)};
  return disks;
}

/* A file's bytes as the disk holds them; a missing file fails the test. */
inline std::vector<uint8_t> FileBytes(const SimDiskRef &disk, const std::string &path) {
  SimNode *node = disk ? disk->Find(path) : nullptr;
  if (!node) {
    ADD_FAILURE() << "no file " << path;
    return {};
  }
  return node->data;
}

/* The message of the run-time error report that ends `out` (alone, or with
** the prompt after it), or the empty text when `out` ends in no report of
** that form. */
inline std::string ReportedMessage(const std::string &out) {
  static const std::regex form("\r\n([^\r\n]*) in module JOINPAK  at address "
                               "[0-9A-F]{4}:[0-9A-F]{4}\r\n"
                               "(\r\nHit any key to return to system\r\n)?$");
  std::smatch match;
  if (!std::regex_search(out, match, form)) return "";
  return match[1];
}

/* The report as the console shows it: the report line, then the prompt. */
inline bool IsConsoleReport(const std::string &out, const std::string &message) {
  static const std::regex form("\r\n([^\r\n]*) in module JOINPAK  at address "
                               "[0-9A-F]{4}:[0-9A-F]{4}\r\n"
                               "\r\nHit any key to return to system\r\n");
  std::smatch match;
  return std::regex_match(out, match, form) && match[1] == message;
}

/* Bytes made readable in a failure message. */
inline std::string Printable(const std::string &bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 32 || c >= 127) {
      static const char digits[] = "0123456789ABCDEF";
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += (char)c;
    }
  }
  return out;
}

inline size_t CountCalls(const SimResult &r, uint8_t function) {
  return (size_t)std::count_if(r.calls.begin(), r.calls.end(),
                               [function](const SimCall &c) { return c.function == function; });
}

inline size_t CountCalls(const SimResult &r, uint8_t function, const std::string &detail) {
  return (size_t)std::count_if(r.calls.begin(), r.calls.end(), [&](const SimCall &c) {
    return c.function == function && c.detail == detail;
  });
}

/* The paths given to DOS's open (3Dh), in order. */
inline std::vector<std::string> OpenedPaths(const SimResult &r) {
  std::vector<std::string> paths;
  for (const SimCall &c : r.calls)
    if (c.function == FN_OPEN) paths.push_back(c.detail);
  return paths;
}

/* The paths DOS was asked to open, but for the output's. */
inline std::vector<std::string> PieceOpens(const SimResult &r) {
  std::vector<std::string> all = OpenedPaths(r), paths;
  std::copy_if(all.begin(), all.end(), std::back_inserter(paths), [](const std::string &path) {
    return path.find("VORLAN.QD1") == std::string::npos;
  });
  return paths;
}

/* A fault of `kind` on the `atCall`-th call of `function` (0: any call). */
inline SimFault KindAt(SimFaultKind kind, uint8_t function, int atCall) {
  SimFault fault;
  fault.kind = kind;
  fault.function = function;
  fault.atCall = atCall;
  return fault;
}

/* A DOS error returned by the `atCall`-th call of `function`. */
inline SimFault DosErrorAt(uint8_t function, int atCall, uint16_t error, uint16_t extended = 0,
                           bool persistent = false) {
  SimFault fault = KindAt(FAULT_DOS_ERROR, function, atCall);
  fault.dosError = error;
  fault.extendedError = extended;
  fault.persistent = persistent;
  return fault;
}

/* A screen row as the run leaves it: `label` at column 10 and, when there
** is one, the counter's text from column 40. */
inline std::string CounterRow(const std::string &label, int lastBlock) {
  std::string row = std::string(9, ' ') + label;
  if (lastBlock >= 0)
    row += std::string(39 - row.size(), ' ') + "QUAD =  " + std::to_string(lastBlock);
  return row;
}

} // namespace fixture

#endif

/*
** The anomaly test: a fault at each DOS call of a good join.
**
** A good run of the three-disk install records its DOS calls.  Then, for
** each call (a sample inside the copy loops, see CallsToFault) and each kind
** of disk fault that call can meet, a fresh run gets that fault at that
** call.  Every such run must end the same orderly way:
** return code 255, one report naming the fault's message, every channel
** closed, the vectors and DOS's break checking given back, and VORLAN.QD1
** holding a prefix of the good output.
*/
#include "sim_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace fixture;

namespace {

/* Short pieces keep each run quick; the copy still writes every record of
** the first two phases, zero-filled. */
const std::vector<uint8_t> First = PieceBytes(RECORD + 100, 31);
const std::vector<uint8_t> Second = PieceBytes(RECORD / 2, 32);
const std::vector<uint8_t> Third = PieceBytes(2 * RECORD + 7, 33);

const struct {
  SimFaultKind kind;
  const char *name;
  const char *message;
} Kinds[] = {
    {FAULT_NOT_READY, "not ready", "Disk not ready"},
    {FAULT_WRITE_PROTECT, "write protect", "Permission denied"},
    {FAULT_UNKNOWN_MEDIA, "unknown media", "Disk-media error"},
    {FAULT_READ_ERROR, "read error", "Device I/O error"},
    {FAULT_WRITE_ERROR, "write error", "Device fault"},
    {FAULT_DISK_FULL, "disk full", "Disk full"},
};

enum { BYTES_TAKEN = 1000 };

std::vector<uint8_t> OutputBytes() {
  SimNode *node = Drive('C').disk->Find("VORLAN.QD1");
  return node ? node->data : std::vector<uint8_t>();
}

SimResult RunJoin(std::vector<SimFault> faults) {
  PrepareThreeDiskRun(First, Second, Third);
  Sim().breakCheck = true;
  Sim().faults = std::move(faults);
  return SimRun();
}

/* DOS calls the failure path may make once the fault has fired: the
** handler's, the closes, the report and prompt, the end's restorations. */
bool MayFollowTheFault(uint8_t function) {
  switch (function) {
  case FN_DIRECT_OUTPUT:
  case FN_FLUSH_AND_INPUT:
  case FN_RESET_DISKS:
  case FN_SET_VECTOR:
  case FN_VERSION:
  case FN_BREAK_CHECK:
  case FN_CLOSE:
  case FN_TERMINATE:
  case FN_EXTENDED_ERROR: return true;
  default: return false;
  }
}

/* Checks one run with its fault at call `k` of the good run; returns
** whether it held. */
bool CheckFaultedRun(const SimResult &r, const SimResult &goodRun, const std::vector<uint8_t> &good,
                     size_t k, SimFaultKind kind, const char *message) {
  bool held = true;
  auto check = [&held](bool ok, const std::string &what) {
    if (!ok) {
      ADD_FAILURE() << what;
      held = false;
    }
  };
  check(r.returnCode == 255, "return code " + std::to_string(r.returnCode));
  check(IsConsoleReport(r.consoleOutput, message), "report " + Printable(r.consoleOutput));
  check(r.openHandles == 0, std::to_string(r.openHandles) + " handles left open");
  check(r.vectorsRestored, "vectors not given back");
  check(r.breakCheck, "break checking not given back");
  check(r.cursorVisible, "cursor not shown again");

  /* The same run up to the fault, and no step of the driver after it. */
  check(r.calls.size() >= k && r.calls[k - 1].function == goodRun.calls[k - 1].function &&
            r.calls[k - 1].detail == goodRun.calls[k - 1].detail,
        "the run went another way before the fault");
  for (size_t i = k; i < r.calls.size(); ++i)
    check(MayFollowTheFault(r.calls[i].function), "call " + std::to_string(i + 1) + " (" +
                                                      std::to_string(r.calls[i].function) +
                                                      ") after the fault");

  /* Every record written before the fault, and for a full disk what the
  ** failing write got in. */
  size_t writes = 0;
  for (size_t i = 0; i + 1 < k; ++i)
    writes += goodRun.calls[i].function == FN_WRITE;
  size_t expected = writes * RECORD;
  if (kind == FAULT_DISK_FULL) expected += BYTES_TAKEN;
  std::vector<uint8_t> output = OutputBytes();
  check(output.size() == expected,
        "output of " + std::to_string(output.size()) + " bytes, not " + std::to_string(expected));
  check(output.size() <= good.size() && std::equal(output.begin(), output.end(), good.begin()),
        "output is not a prefix of the good one");
  return held;
}

bool IsCopyCall(uint8_t function) {
  return function == FN_READ || function == FN_WRITE || function == FN_SEEK;
}

enum Coverage { SKIPPED, ONCE, ONCE_AND_PERSISTENT };

/* Which calls of the good run get a fault.  The copy loops repeat the same
** calls (pointer move, read, write) for hundreds of blocks, and each faulted
** run costs as much as the part of the join before its fault, so a fault at
** every one of them makes this test several times slower (over half a
** minute under the sanitizers) without reaching any other code.  Every
** other call is tested, and so is every call within twelve calls (about
** four blocks) of one; inside a loop, the calls of every 4th block.  The persistent variant,
** which also hits the failure path's own closes and disk reset, takes
** every call outside the loops and every other one of the rest. */
std::vector<Coverage> CallsToFault(const std::vector<SimCall> &calls) {
  const size_t near = 4 * 3;
  std::vector<size_t> distance(calls.size(), calls.size());
  size_t last = calls.size();
  for (size_t i = 0; i < calls.size(); ++i) {
    if (!IsCopyCall(calls[i].function)) last = i;
    if (last != calls.size()) distance[i] = i - last;
  }
  last = calls.size();
  for (size_t i = calls.size(); i-- > 0;) {
    if (!IsCopyCall(calls[i].function)) last = i;
    if (last != calls.size()) distance[i] = std::min(distance[i], last - i);
  }
  std::vector<Coverage> coverage(calls.size(), SKIPPED);
  size_t block = 0, sampled = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (!IsCopyCall(calls[i].function))
      coverage[i] = ONCE_AND_PERSISTENT;
    else if (distance[i] <= near || block % 4 == 0)
      coverage[i] = ++sampled % 2 ? ONCE_AND_PERSISTENT : ONCE;
    block += calls[i].function == FN_WRITE;
  }
  return coverage;
}

TEST(Anomaly, AFaultAtAnyCallEndsTheRunInOrder) {
  SimResult good = RunJoin({});
  ASSERT_EQ(good.returnCode, 0);
  std::vector<uint8_t> goodOutput = OutputBytes();
  ASSERT_EQ(goodOutput, ExpectedJoin(First, Second, Third));

  std::vector<Coverage> coverage = CallsToFault(good.calls);
  unsigned runs = 0;
  for (size_t k = 1; k <= good.calls.size(); ++k) {
    const SimCall &call = good.calls[k - 1];
    for (const auto &kind : Kinds) {
      if (!call.Meets(kind.kind)) continue;
      for (bool persistent : {false, true}) {
        if (coverage[k - 1] == SKIPPED) continue;
        if (persistent && coverage[k - 1] != ONCE_AND_PERSISTENT) continue;
        SimFault fault = KindAt(kind.kind, 0, (int)k);
        fault.persistent = persistent;
        fault.bytesTaken = BYTES_TAKEN;
        SimResult r = RunJoin({fault});
        ++runs;
        SCOPED_TRACE("");
        bool held = Sim().faults[0].hits >= 1;
        if (!held) ADD_FAILURE() << "the fault did not fire";
        if (!persistent && Sim().faults[0].hits != 1) {
          ADD_FAILURE() << "the fault fired " << Sim().faults[0].hits << " times";
          held = false;
        }
        held = CheckFaultedRun(r, good, goodOutput, k, kind.kind, kind.message) && held;
        if (!held) {
          ADD_FAILURE() << kind.name << (persistent ? " (persistent)" : "") << " at call " << k
                        << ": function " << std::hex << (int)call.function << " " << call.detail;
          return; /* one failing case tells enough */
        }
      }
    }
  }
  EXPECT_GT(runs, good.calls.size() / 2);
}

} // namespace

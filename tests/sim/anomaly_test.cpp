/*
** The anomaly test: a fault at every DOS call of a good join.
**
** A good run of the three-disk install records its DOS calls.  Then, for
** each call and each kind of disk fault that call can meet, a fresh run gets
** that fault at that call.  Every such run must end the same orderly way:
** return code 255, one report naming the fault's message, every channel
** closed, the vectors and DOS's break checking given back, and VORLAN.QD1
** holding a prefix of the good output.
*/
#include "sim_fixtures.h"

#include <gtest/gtest.h>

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

/* Checks one faulted run; returns whether it held. */
bool CheckFaultedRun(const SimResult &r, const std::vector<uint8_t> &good, SimFaultKind kind,
                     const char *message) {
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

  std::vector<uint8_t> output = OutputBytes();
  check(output.size() <= good.size() && std::equal(output.begin(), output.end(), good.begin()),
        "output is not a prefix of the good one");
  size_t partial = output.size() % RECORD;
  check(partial == 0 || (kind == FAULT_DISK_FULL && partial == BYTES_TAKEN),
        "output of " + std::to_string(output.size()) + " bytes");
  return held;
}

TEST(Anomaly, AFaultAtEveryCallEndsTheRunInOrder) {
  SimResult good = RunJoin({});
  ASSERT_EQ(good.returnCode, 0);
  std::vector<uint8_t> goodOutput = OutputBytes();
  ASSERT_EQ(goodOutput, ExpectedJoin(First, Second, Third));

  unsigned runs = 0;
  for (size_t k = 1; k <= good.calls.size(); ++k) {
    const SimCall &call = good.calls[k - 1];
    for (const auto &kind : Kinds) {
      if (!call.Meets(kind.kind)) continue;
      for (bool persistent : {false, true}) {
        /* The persistent variant, which also hits the closes and the disk
        ** reset of the failure path, on a sample of the calls. */
        if (persistent && k % 5 != 0 && call.function != 0x3C && call.function != 0x3E) continue;
        SimFault fault;
        fault.kind = kind.kind;
        fault.atCall = (int)k;
        fault.function = 0;
        fault.persistent = persistent;
        fault.bytesTaken = BYTES_TAKEN;
        SimResult r = RunJoin({fault});
        ++runs;
        SCOPED_TRACE("");
        bool held = Sim().faults[0].hits >= 1;
        if (!held) ADD_FAILURE() << "the fault did not fire";
        held = CheckFaultedRun(r, goodOutput, kind.kind, kind.message) && held;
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

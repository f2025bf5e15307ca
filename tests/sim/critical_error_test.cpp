/*
** DOS's critical errors turned into run-time errors, and the processor's
** faults met inside a service and in the driver's own code.
**
** Each case arms one critical error on a chosen DOS call of an otherwise
** good three-disk run and looks at the message the report names and at the
** DOS calls the handler makes between the failing call and the report.
*/
#include "sim_fixtures.h"

#include "console/text_screen.h"
#include "platform/pc_model/pc_model.h"
#include "platform/pc_model/vector_table.h"
#include "platform/platform.h"
#include "runtime/service.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace fixture;

namespace {

const std::vector<uint8_t> First = PieceBytes(RECORD + 100, 1);
const std::vector<uint8_t> Second = PieceBytes(2 * RECORD, 2);
const std::vector<uint8_t> Third = PieceBytes(2 * RECORD + 7, 3);

SimFault CriticalAt(uint8_t function, int atCall, uint8_t number, bool notDisk = false,
                    uint16_t attribute = 0, uint16_t extended = 0) {
  SimFault fault = KindAt(FAULT_CRITICAL, function, atCall);
  fault.criticalNumber = number;
  fault.notDisk = notDisk;
  fault.deviceAttribute = attribute;
  fault.extendedError = extended;
  return fault;
}

SimResult RunWith(std::vector<SimFault> faults, uint8_t major = 6, uint8_t minor = 22) {
  PrepareThreeDiskRun(First, Second, Third);
  Sim().dosMajor = major;
  Sim().dosMinor = minor;
  Sim().faults = std::move(faults);
  return SimRun();
}

/* Index of the `n`-th call (1-based) of `function` in the run's calls; on
** a miss, the count of calls, which indexes nothing: a test that indexes
** with it asserts first that it is below that count. */
size_t IndexOfCall(const SimResult &r, uint8_t function, int n = 1) {
  for (size_t i = 0; i < r.calls.size(); ++i)
    if (r.calls[i].function == function && --n == 0) return i;
  ADD_FAILURE() << "no such call " << std::hex << (int)function;
  return r.calls.size();
}

/* The DOS functions called after call `index` and before the report's
** first character. */
std::vector<int> CallsBeforeReport(const SimResult &r, size_t index) {
  std::vector<int> functions;
  for (size_t i = index + 1; i < r.calls.size() && r.calls[i].function != FN_DIRECT_OUTPUT; ++i)
    functions.push_back(r.calls[i].function);
  return functions;
}

/* The place the report names: the nine characters after " at address ". */
std::string ReportedPlace(const std::string &out) {
  size_t at = out.find(" at address ");
  return at == std::string::npos ? "" : out.substr(at + 12, 9);
}

struct RuleCase {
  const char *name;
  uint8_t number;
  bool notDisk;
  uint16_t attribute;
  uint16_t extended; /* what 59h answers after the error; 0: DOS's own */
  uint8_t major, minor;
  const char *message;
};

const RuleCase RuleCases[] = {
    /* A sharing or lock violation wins over every other rule, but only a
    ** DOS that has 59h can tell of it. */
    {"sharing on disk not ready", 2, false, 0, 0x20, 6, 22, "Permission denied"},
    {"lock on general failure", 12, false, 0, 0x21, 3, 30, "Permission denied"},
    {"sharing on a device", 2, true, 0, 0x20, 3, 0, "Permission denied"},
    {"sharing unseen before 3.0", 2, false, 0, 0x20, 2, 10, "Disk not ready"},
    {"other extended error", 2, false, 0, 0x22, 6, 22, "Disk not ready"},
    /* Error numbers that decide alone, disk or device. */
    {"write protect, disk", 0, false, 0, 0, 6, 22, "Permission denied"},
    {"write protect, device", 0, true, 0, 0, 6, 22, "Permission denied"},
    {"write protect, DOS 2.10", 0, false, 0, 0, 2, 10, "Permission denied"},
    {"unknown unit, disk", 1, false, 0, 0, 6, 22, "Device unavailable"},
    {"unknown unit, device", 1, true, 0, 0, 3, 30, "Device unavailable"},
    {"out of paper, device", 9, true, 0, 0, 6, 22, "Out of paper"},
    {"out of paper, disk", 9, false, 0, 0, 2, 10, "Out of paper"},
    {"write fault, disk", 10, false, 0, 0, 6, 22, "Device fault"},
    {"write fault, device", 10, true, 0, 0, 3, 0, "Device fault"},
    /* Disk errors: DOS's flag, or a device whose attribute has bit 7. */
    {"not ready, disk", 2, false, 0, 0, 6, 22, "Disk not ready"},
    {"not ready, device bit 7", 2, true, 0x0080, 0, 6, 22, "Disk not ready"},
    {"not ready, disk, DOS 2.10", 2, false, 0, 0, 2, 10, "Disk not ready"},
    {"unknown media, disk", 7, false, 0, 0, 6, 22, "Disk-media error"},
    {"unknown media, device bit 7", 7, true, 0x8080, 0, 3, 30, "Disk-media error"},
    {"data error, disk", 4, false, 0, 0, 6, 22, "Device I/O error"},
    {"seek error, device bit 7", 6, true, 0x0080, 0, 6, 22, "Device I/O error"},
    {"read fault, disk", 11, false, 0, 0, 3, 0, "Device I/O error"},
    {"general failure, disk", 12, false, 0, 0, 6, 22, "Device I/O error"},
    /* Device errors: the flag says not a disk and bit 7 is clear, whatever
    ** the other bits (bit 15 marks a character device). */
    {"not ready, device", 2, true, 0, 0, 6, 22, "Device timeout"},
    {"not ready, device bit 15", 2, true, 0x8000, 0, 6, 22, "Device timeout"},
    {"not ready, device all but bit 7", 2, true, 0xFF7F, 0, 2, 10, "Device timeout"},
    {"unknown media, device", 7, true, 0, 0, 6, 22, "Device I/O error"},
    {"read fault, device", 11, true, 0x8000, 0, 6, 22, "Device I/O error"},
    {"unknown command, device", 3, true, 0, 0, 3, 30, "Device I/O error"},
};

TEST(CriticalError, TheHandlerClosesNoHandleButOneBeingClosed) {
  /* The very first disk call of the run, and a write after the first
  ** piece's close: nothing is being closed, so nothing is closed before the
  ** report. */
  for (const SimFault &fault :
       {CriticalAt(FN_FREE_SPACE, 1, CE_NOT_READY), CriticalAt(FN_WRITE, 140, CE_NOT_READY)}) {
    SCOPED_TRACE(fault.function == FN_WRITE ? "write in phase 2" : "first disk call");
    SimResult r = RunWith({fault});
    EXPECT_EQ(ReportedMessage(r.consoleOutput), "Disk not ready") << Printable(r.consoleOutput);
    EXPECT_EQ(CallsBeforeReport(r, IndexOfCall(r, fault.function, fault.atCall)),
              (std::vector<int>{FN_EXTENDED_ERROR, FN_VERSION}));
  }
}

TEST(CriticalError, EachRuleGivesItsErrorAndTheHandlersDosCalls) {
  for (const RuleCase &c : RuleCases) {
    SCOPED_TRACE(c.name);
    SimResult r = RunWith({CriticalAt(FN_WRITE, 1, c.number, c.notDisk, c.attribute, c.extended)},
                          c.major, c.minor);
    EXPECT_EQ(r.returnCode, 255);
    EXPECT_TRUE(IsConsoleReport(r.consoleOutput, c.message)) << Printable(r.consoleOutput);

    /* Between the failing write and the report: the disk reset for a
    ** write-protected disk only, 59h from DOS 3.0 on, 30h always. */
    std::vector<int> expected;
    if (c.number == 0) expected.push_back(FN_RESET_DISKS);
    if (c.major >= 3) expected.push_back(FN_EXTENDED_ERROR);
    expected.push_back(FN_VERSION);
    EXPECT_EQ(CallsBeforeReport(r, IndexOfCall(r, FN_WRITE)), expected);
    EXPECT_EQ(CountCalls(r, FN_RESET_DISKS), c.number == 0 ? 1u : 0u);
    if (c.major < 3) {
      EXPECT_EQ(CountCalls(r, FN_EXTENDED_ERROR), 0u);
    }

    EXPECT_EQ(r.openHandles, 0u);
    EXPECT_TRUE(r.vectorsRestored);
    EXPECT_EQ(ModelInterruptsOffDepth, 0) << "the handler left interrupts off";
  }
}

TEST(CriticalError, TheFailedCallIsAbandonedAndNothingAfterItRuns) {
  /* The first record write fails: DOS never gets an answer, the output
  ** holds nothing, and no later step of the run takes place. */
  PrepareThreeDiskRun(First, Second, Third);
  Sim().faults = {KindAt(FAULT_NOT_READY, FN_WRITE, 1)};
  SimResult r = SimRun();
  EXPECT_EQ(ReportedMessage(r.consoleOutput), "Disk not ready");
  EXPECT_EQ(FileBytes(Drive('C').disk, "VORLAN.QD1").size(), 0u);
  EXPECT_EQ(CountCalls(r, FN_WRITE), 1u);
  EXPECT_EQ(CountCalls(r, FN_READ), 1u);
  EXPECT_EQ(CountCalls(r, FN_FIND_FIRST), 0u);
  EXPECT_TRUE(r.screen[19].empty()) << "the disk 2 prompt was shown";
}

TEST(CriticalError, AnErrorDuringTheDiskResetIsIgnored) {
  /* Writing DOS's buffers back to the write-protected disk fails again;
  ** that error must not start a second raise nor change the first one. */
  const struct Case {
    const char *name;
    uint8_t nestedNumber;
  } cases[] = {{"write protect again", 0}, {"not ready", 2}, {"general failure", 12}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SimResult r =
        RunWith({CriticalAt(FN_WRITE, 1, 0), CriticalAt(FN_RESET_DISKS, 1, c.nestedNumber)});
    EXPECT_EQ(r.returnCode, 255);
    EXPECT_TRUE(IsConsoleReport(r.consoleOutput, "Permission denied"))
        << Printable(r.consoleOutput);
    EXPECT_EQ(CountCalls(r, FN_RESET_DISKS), 1u);
    EXPECT_EQ(CallsBeforeReport(r, IndexOfCall(r, FN_WRITE)),
              (std::vector<int>{FN_RESET_DISKS, FN_EXTENDED_ERROR, FN_VERSION}));
    EXPECT_EQ(Sim().faults[1].hits, 1);
  }
}

TEST(CriticalError, AHandleBeingClosedIsClosedAgainAndItsChannelReleased) {
  /* The close of the output, whose directory entry DOS writes back, meets
  ** the critical error.  The handle goes to 3Eh once more before the
  ** report, and the end does not close the channel a third time. */
  PrepareThreeDiskRun(First, Second, Third);
  Sim().faults = {KindAt(FAULT_WRITE_PROTECT, FN_CLOSE, 1)};
  /* The first close of a handle the system writes to is the close of the
  ** file the output's open has just created. */
  SimResult r = SimRun();
  EXPECT_EQ(ReportedMessage(r.consoleOutput), "Permission denied");
  size_t failing = IndexOfCall(r, FN_CLOSE);
  ASSERT_LT(failing, r.calls.size());
  const std::string handle = r.calls[failing].detail;
  std::vector<int> between = CallsBeforeReport(r, failing);
  EXPECT_EQ(between, (std::vector<int>{FN_RESET_DISKS, FN_EXTENDED_ERROR, FN_VERSION, FN_CLOSE}));
  EXPECT_EQ(r.calls[failing + between.size()].detail, handle);
  EXPECT_EQ(CountCalls(r, FN_CLOSE), 2u);
  EXPECT_EQ(CountCalls(r, FN_OPEN), 1u) << "the open must not go on after the failed creation";
  EXPECT_EQ(r.openHandles, 0u);

  /* The same on the output's last close, at the end of the join. */
  PrepareThreeDiskRun(First, Second, Third);
  Sim().faults = {KindAt(FAULT_NOT_READY, FN_CLOSE, 5)};
  r = SimRun();
  EXPECT_EQ(ReportedMessage(r.consoleOutput), "Disk not ready");
  /* The driver closed the output itself, before its completion line. */
  for (const std::string &row : r.screen)
    EXPECT_EQ(row.find("Vorlanda"), std::string::npos) << row;
  failing = IndexOfCall(r, FN_CLOSE, 5);
  ASSERT_LT(failing, r.calls.size());
  between = CallsBeforeReport(r, failing);
  EXPECT_EQ(between, (std::vector<int>{FN_EXTENDED_ERROR, FN_VERSION, FN_CLOSE}));
  EXPECT_EQ(r.calls[failing + between.size()].detail, r.calls[failing].detail);
  EXPECT_EQ(CountCalls(r, FN_CLOSE), 6u);
  EXPECT_EQ(r.openHandles, 0u);
  EXPECT_EQ(FileBytes(Drive('C').disk, "VORLAN.QD1"), ExpectedJoin(First, Second, Third));
}

struct ProcessorFaultCase {
  const char *name;
  SimFaultKind kind;
  uint8_t function; /* the DOS call of the service during which it comes */
  int atCall;
  const char *message;
};

TEST(ProcessorFault, InsideAServiceRaisesInThatServicesCall) {
  const ProcessorFaultCase cases[] = {
      {"divide, output open", FAULT_DIVIDE, FN_OPEN, 1, "Division by zero"},
      {"divide, first read", FAULT_DIVIDE, FN_READ, 1, "Division by zero"},
      {"divide, lookup", FAULT_DIVIDE, FN_FIND_FIRST, 1, "Division by zero"},
      {"overflow, output open", FAULT_OVERFLOW, FN_OPEN, 1, "Illegal function call"},
      {"overflow, write", FAULT_OVERFLOW, FN_WRITE, 1, "Illegal function call"},
      {"overflow, lookup", FAULT_OVERFLOW, FN_FIND_FIRST, 1, "Illegal function call"},
  };
  for (const ProcessorFaultCase &c : cases) {
    SCOPED_TRACE(c.name);
    SimFault fault = KindAt(c.kind, c.function, c.atCall);
    fault.faultSegment = 0x0BAD;
    fault.faultOffset = 0xF00D;
    SimResult faulted = RunWith({fault});
    EXPECT_EQ(faulted.returnCode, 255);
    EXPECT_TRUE(IsConsoleReport(faulted.consoleOutput, c.message))
        << Printable(faulted.consoleOutput);
    EXPECT_EQ(faulted.openHandles, 0u);
    EXPECT_TRUE(faulted.vectorsRestored);
    /* The place is the driver's call of the service, as for a critical
    ** error met by the same DOS call. */
    SimResult critical = RunWith({KindAt(FAULT_NOT_READY, c.function, c.atCall)});
    EXPECT_EQ(ReportedMessage(critical.consoleOutput), "Disk not ready");
    EXPECT_EQ(ReportedPlace(faulted.consoleOutput), ReportedPlace(critical.consoleOutput));
    EXPECT_NE(ReportedPlace(faulted.consoleOutput), "0BAD:F00D") << "the processor's place";
  }
}

/* A fault the processor meets in the driver's own code, between two
** service calls: at the first key wait no service is running any more once
** the key poll's own frame is left out, and the handler is entered through
** its vector with the place the processor gives. */
SimResult FaultInDriverCode(uint8_t vector, uint16_t segment, uint16_t offset) {
  PrepareThreeDiskRun(First, Second, Third);
  Sim().script = {Do([=] {
                    ServiceDepth = 0;
                    InterruptFrame frame = {};
                    frame.number = vector;
                    frame.faultSegment = segment;
                    frame.faultOffset = offset;
                    HandlerOn(vector)(&frame);
                  }),
                  Key(KEY_ENTER)};
  return SimRun();
}

/* A divide fault on the `atCall`-th call of `function`, at a place the
** processor gives that no report of a service's failure may name. */
SimFault DivideAt(uint8_t function, int atCall) {
  SimFault fault = KindAt(FAULT_DIVIDE, function, atCall);
  fault.faultSegment = 0x0BAD;
  fault.faultOffset = 0xF00D;
  return fault;
}

void ExpectDivisionInAService(const std::string &out) {
  EXPECT_EQ(ReportedMessage(out), "Division by zero") << Printable(out);
  EXPECT_EQ(ReportedPlace(out).size(), 9u);
  EXPECT_NE(ReportedPlace(out), "0BAD:F00D") << "the processor's place";
}

TEST(ProcessorFault, InAWriteToARedirectedOutputIsTheWritesOwn) {
  /* Each write reaches DOS only with standard output redirected; a fault
  ** there is raised as the write's, called as the driver calls it. */
  const struct {
    const char *name;
    std::function<void()> write;
  } cases[] = {
      {"text", [] { WriteText(LITERAL("x")); }},
      {"text and line end", [] { WriteTextLine(LITERAL("x")); }},
      {"number", [] { WriteNumber(5); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    PrepareThreeDiskRun(First, Second, Third);
    Sim().stdoutRedirected = true;
    Sim().script = {Do([&] {
      Sim().faults = {DivideAt(FN_WRITE, 1)};
      ServiceDepth = 0; /* as in the driver's own code */
      c.write();
    })};
    SimResult r = SimRun();
    EXPECT_EQ(r.returnCode, 255);
    ExpectDivisionInAService(r.stdoutBytes);
  }
}

TEST(ProcessorFault, InAKeyReadFromARedirectedInputIsThePollsOwn) {
  PrepareThreeDiskRun(First, Second, Third);
  Sim().stdinRedirected = true;
  Sim().stdinBytes = {'\r', '\r'};
  Sim().faults = {DivideAt(FN_READ, 140)}; /* after phase 1's 139 reads */
  SimResult r = SimRun();
  EXPECT_EQ(r.returnCode, 255);
  ExpectDivisionInAService(r.consoleOutput);
}

TEST(ProcessorFault, InTheDriversCodeNamesTheProcessorsPlace) {
  const struct {
    const char *name;
    uint8_t vector;
    uint16_t segment, offset;
    const char *line;
  } cases[] = {
      {"divide", 0x00, 0x2B3C, 0x04D7, "Division by zero in module JOINPAK  at address 2B3C:04D7"},
      {"overflow", 0x04, 0x0A05, 0xFFF1, "Overflow in module JOINPAK  at address 0A05:FFF1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SimResult r = FaultInDriverCode(c.vector, c.segment, c.offset);
    EXPECT_EQ(r.returnCode, 255);
    EXPECT_EQ(r.consoleOutput,
              std::string("\r\n") + c.line + "\r\n\r\nHit any key to return to system\r\n");
    EXPECT_EQ(r.openHandles, 0u);
    EXPECT_TRUE(r.vectorsRestored);
  }
}

} // namespace

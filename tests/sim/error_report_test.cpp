/*
** The run-time error report: the message texts, the bytes of the report
** line and where they go, its forms by class of raised value, and the place
** of the failing call.
*/
#include "sim_fixtures.h"

#include "runtime/errors.h"
#include "runtime/message_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace fixture;

namespace {

const std::vector<uint8_t> First = PieceBytes(RECORD + 100, 11);
const std::vector<uint8_t> Second = PieceBytes(2 * RECORD, 12);
const std::vector<uint8_t> Third = PieceBytes(2 * RECORD + 7, 13);

const std::map<uint16_t, std::string> Messages = {
    {0x1005, "Illegal function call"},
    {0x1006, "Overflow"},
    {0x1007, "Out of memory"},
    {0x100B, "Division by zero"},
    {0x100E, "Out of string space"},
    {0x1018, "Device timeout"},
    {0x1019, "Device fault"},
    {0x101B, "Out of paper"},
    {0x1034, "Bad file name or number"},
    {0x1035, "File not found"},
    {0x1036, "Bad file mode"},
    {0x1037, "File already open"},
    {0x1039, "Device I/O error"},
    {0x103B, "Bad record length"},
    {0x103D, "Disk full"},
    {0x103F, "Bad record number"},
    {0x1040, "Bad file name"},
    {0x1043, "Too many files"},
    {0x1044, "Device unavailable"},
    {0x1046, "Permission denied"},
    {0x1047, "Disk not ready"},
    {0x1048, "Disk-media error"},
    {0x104B, "Path/File access error"},
    {0x104C, "Path not found"},
    {0x1050, "Feature removed"},
    {0x10FF, "Unprintable error"},
    {0x8007, "Hit any key to return to system"},
    {0x8008, " in "},
    {0x800B, "module "},
    {0x800C, " at address "},
    {0x9000, "String space corrupt"},
    {0x9007, "Out of stack space"},
    {0x9803, "DOS memory-arena error"},
    {0x9804, "Far heap corrupt"},
    {0x9A04, "R6004\r\n- DOS 2.10 or later required"},
    {0x9AFF, "\r\nrun-time error "},
};

std::string TextOf(Text text) {
  return std::string(text.bytes, text.length);
}

TEST(MessageTable, StoredFormHoldsEveryEntryOnce) {
  std::map<uint16_t, std::string> stored;
  const char *entry = MessageTable;
  for (int n = 0; n < 200; ++n) {
    uint16_t id = (uint16_t)((uint8_t)entry[0] | ((uint8_t)entry[1] << 8));
    if (id == 0xFFFF) break;
    std::string text(entry + 2);
    EXPECT_TRUE(stored.emplace(id, text).second) << "id " << std::hex << id << " twice";
    entry += 2 + text.size() + 1;
  }
  EXPECT_EQ(stored, Messages);
}

TEST(MessageTable, TextOfAValue) {
  for (const auto &[id, text] : Messages)
    EXPECT_EQ(TextOf(MessageText(id)), text) << std::hex << id;
  /* An error code is looked up in class 10h. */
  EXPECT_EQ(TextOf(MessageText(71)), "Disk not ready");
  EXPECT_EQ(TextOf(MessageText(5)), "Illegal function call");
  EXPECT_EQ(TextOf(MessageText(255)), "Unprintable error");
  /* Anything the table lacks reads as 10FFh. */
  for (uint16_t missing : {200, 1, 0x1001, 0x10C8, 0x2047, 0x8000, 0x9001, 0x9805, 0x9A00, 0xFFFF})
    EXPECT_EQ(TextOf(MessageText(missing)), "Unprintable error") << std::hex << missing;
}

const std::regex Place("[0-9A-F]{4}:[0-9A-F]{4}");

/* The place the report names: the nine characters after " at address ". */
std::string ReportedPlace(const std::string &out) {
  size_t at = out.find(" at address ");
  return at == std::string::npos ? "" : out.substr(at + 12, 9);
}

TEST(ErrorReport, KeyOnAnEmptyDriveAtTheDisk2Prompt) {
  PrepareThreeDiskRun(First, Second, Third);
  Sim().script = {Do([] { Drive('A').disk = nullptr; }), Key(KEY_ENTER), Key(KEY_ENTER)};
  SimResult r = SimRun();
  EXPECT_EQ(r.returnCode, 255);
  EXPECT_FALSE(r.hung);

  /* Every byte of the report and the prompt went out through 06h. */
  EXPECT_TRUE(IsConsoleReport(r.consoleOutput, "Disk not ready")) << Printable(r.consoleOutput);
  EXPECT_EQ(CountCalls(r, FN_DIRECT_OUTPUT), r.consoleOutput.size());

  /* The print position stood on row 15 behind the blanks that cleared the
  ** message line: the report's line is row 16 from column 1, row 17 is
  ** passed over, the prompt stands on row 18. */
  EXPECT_EQ(r.screen[14], "");
  std::string place = ReportedPlace(r.consoleOutput);
  EXPECT_EQ(r.screen[15], "Disk not ready in module JOINPAK  at address " + place);
  EXPECT_TRUE(std::regex_match(place, Place)) << place;
  EXPECT_EQ(r.screen[16], "");
  EXPECT_EQ(r.screen[17], "Hit any key to return to system");
  EXPECT_EQ(r.screen[19], "                   INSERT DISK 2 INTO THE A: DRIVE");
  EXPECT_EQ(r.screen[20], "                   PRESS ENTER TO CONTINUE");
  EXPECT_EQ(r.screen[3], std::string(29, ' ') + "JOINPAK1");

  /* The console is given back where the line ends left the position. */
  EXPECT_EQ(r.cursorRow, 19);
  EXPECT_EQ(r.cursorColumn, 1);
  EXPECT_TRUE(r.cursorVisible);
  EXPECT_EQ(r.openHandles, 0u);
  EXPECT_EQ(FileBytes(Drive('C').disk, "VORLAN.QD1").size(), 139 * RECORD);
}

TEST(ErrorReport, GoesIntoARedirectedStandardOutput) {
  for (bool toNul : {false, true}) {
    SCOPED_TRACE(toNul ? "NUL" : "file");
    PrepareThreeDiskRun(First, Second, Third);
    Sim().stdoutRedirected = true;
    Sim().stdoutToNul = toNul;
    Sim().script = {Do([] { Drive('A').disk = nullptr; }), Key(KEY_ENTER)};
    SimResult r = SimRun();
    EXPECT_EQ(r.returnCode, 255);
    EXPECT_FALSE(r.hung);
    /* No prompt, no wait; nothing of the report on the screen. */
    EXPECT_EQ(r.consoleOutput, "");
    EXPECT_EQ(CountCalls(r, FN_FLUSH_AND_INPUT), 0u);
    for (const std::string &row : r.screen)
      EXPECT_EQ(row, "");
    if (toNul) {
      EXPECT_EQ(r.stdoutBytes, "");
      continue;
    }
    /* The report ends the stream: its line ends, text and place. */
    EXPECT_EQ(ReportedMessage(r.stdoutBytes), "Disk not ready") << Printable(r.stdoutBytes);
    std::string tail = r.stdoutBytes.substr(r.stdoutBytes.rfind("\r\nDisk not ready"));
    EXPECT_EQ(tail, "\r\nDisk not ready in module JOINPAK  at address " +
                        ReportedPlace(r.stdoutBytes) + "\r\n");
  }
}

/* Values that no service of this system raises are raised here from
** inside the key poll at the disk 2 prompt, as a service would raise them
** in a started run. */
SimResult RunRaisingAtPrompt(uint16_t value, bool breakCheck = false) {
  PrepareThreeDiskRun(First, Second, Third);
  Sim().breakCheck = breakCheck;
  Sim().script = {Do([value] { RaiseRunTimeError(value); }), Key(KEY_ENTER)};
  return SimRun();
}

TEST(ErrorReport, ValuesBelow9800hNameTheirPlace) {
  const struct Case {
    uint16_t value;
    const char *message;
  } cases[] = {{200, "Unprintable error"},
               {0x10C8, "Unprintable error"},
               {0x9000, "String space corrupt"},
               {0x9007, "Out of stack space"},
               {0x97FF, "Unprintable error"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    SimResult r = RunRaisingAtPrompt(c.value, true);
    EXPECT_EQ(r.returnCode, 255);
    EXPECT_TRUE(IsConsoleReport(r.consoleOutput, c.message)) << Printable(r.consoleOutput);
    EXPECT_TRUE(r.cursorVisible);
    EXPECT_TRUE(r.breakCheck) << "break checking was not given back";
    EXPECT_EQ(r.openHandles, 0u);
  }
}

TEST(ErrorReport, Values9800hAndAboveHaveNeitherPlaceNorPrompt) {
  const struct Case {
    uint16_t value;
    const char *message;
  } cases[] = {{0x9803, "DOS memory-arena error"},
               {0x9804, "Far heap corrupt"},
               {0x9800, "Unprintable error"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    SimResult r = RunRaisingAtPrompt(c.value, true);
    EXPECT_EQ(r.returnCode, 255);
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.consoleOutput, "\r\n" + std::string(c.message) + "\r\n");
    EXPECT_EQ(CountCalls(r, FN_FLUSH_AND_INPUT), 0u);
    /* The channels are closed and the vectors given back, but neither the
    ** screen nor DOS's break checking. */
    EXPECT_EQ(r.openHandles, 0u);
    EXPECT_TRUE(r.vectorsRestored);
    EXPECT_FALSE(r.cursorVisible);
    EXPECT_FALSE(r.breakCheck);
    EXPECT_EQ(r.screen[21], c.message) << "the report stands below the prompt";
  }
}

TEST(ErrorReport, AtTheFootOfTheScrollAreaThePrintPositionStaysThere) {
  /* Raised at the disk 3 prompt, behind its second line on row 23: the
  ** report's line is row 24, the last of the scroll area; the line ends
  ** after it reach DOS's last row and scroll the whole screen twice, while
  ** the print position stays on row 24, where the cursor is given back. */
  ThreeDisks disks = PrepareThreeDiskRun(First, Second, Third);
  Sim().script = {InsertDisk('A', disks.disk[1]), Key(KEY_ENTER), InsertDisk('A', disks.disk[2]),
                  Do([] { RaiseRunTimeError(200); }), Key(KEY_ENTER)};
  SimResult r = SimRun();
  EXPECT_EQ(r.returnCode, 255);
  EXPECT_TRUE(IsConsoleReport(r.consoleOutput, "Unprintable error")) << Printable(r.consoleOutput);
  std::vector<std::string> expected(25);
  expected[1] = std::string(29, ' ') + "JOINPAK1";
  expected[8] = CounterRow("FILE1", 138);
  expected[9] = CounterRow("FILE2", 295);
  expected[17] = "                   INSERT DISK 2 INTO THE A: DRIVE";
  expected[18] = "                   PRESS ENTER TO CONTINUE";
  expected[19] = "                   INSERT DISK 3 INTO THE A: DRIVE";
  expected[20] = "                   PRESS ENTER TO CONTINUE";
  expected[21] =
      "Unprintable error in module JOINPAK  at address " + ReportedPlace(r.consoleOutput);
  expected[23] = "Hit any key to return to system";
  EXPECT_EQ(r.screen, expected);
  EXPECT_EQ(r.cursorRow, 24);
  EXPECT_EQ(r.cursorColumn, 1);
  EXPECT_TRUE(r.cursorVisible);
}

/* The run of the good join, and runs with one fault at a chosen call of
** it. */
struct CallPick {
  const char *name;
  SimFaultKind kind;
  uint8_t function;
  const char *detailHas; /* "" for any */
  int nth;               /* among the calls of `function` whose detail matches */
  const char *message;
};

int CallNumber(const SimResult &good, const CallPick &pick) {
  int n = pick.nth;
  for (size_t i = 0; i < good.calls.size(); ++i) {
    const SimCall &call = good.calls[i];
    if (call.function != pick.function) continue;
    if (call.detail.find(pick.detailHas) == std::string::npos) continue;
    if (--n == 0) {
      EXPECT_TRUE(call.Meets(pick.kind)) << pick.name;
      return (int)i + 1;
    }
  }
  ADD_FAILURE() << "no call for " << pick.name;
  return 0;
}

std::string PlaceOfFault(const SimResult &good, const CallPick &pick) {
  PrepareThreeDiskRun(First, Second, Third);
  SimFault fault = KindAt(pick.kind, 0, CallNumber(good, pick));
  fault.dosError = DE_INVALID_HANDLE;
  Sim().faults = {fault};
  SimResult r = SimRun();
  EXPECT_EQ(r.returnCode, 255) << pick.name;
  EXPECT_EQ(ReportedMessage(r.consoleOutput), pick.message)
      << pick.name << ": " << Printable(r.consoleOutput);
  std::string place = ReportedPlace(r.consoleOutput);
  EXPECT_TRUE(std::regex_match(place, Place)) << pick.name << ": " << place;
  return place;
}

TEST(ErrorReport, PlaceIsTheDriversCallOfTheFailingService) {
  PrepareThreeDiskRun(First, Second, Third);
  SimResult good = SimRun();
  ASSERT_EQ(good.returnCode, 0);

  /* Calls made from different places of the driver. */
  const CallPick distinct[] = {
      {"output open", FAULT_NOT_READY, FN_OPEN, "VORLAN", 1, "Disk not ready"},
      {"piece open", FAULT_NOT_READY, FN_OPEN, "VQUAD1", 1, "Disk not ready"},
      {"read", FAULT_READ_ERROR, FN_READ, "", 1, "Device I/O error"},
      {"write", FAULT_WRITE_ERROR, FN_WRITE, "", 1, "Device fault"},
      {"lookup", FAULT_NOT_READY, FN_FIND_FIRST, "", 1, "Disk not ready"},
      {"piece close", FAULT_DOS_ERROR, FN_CLOSE, "", 2, "Path/File access error"},
      {"output close", FAULT_NOT_READY, FN_CLOSE, "", 5, "Disk not ready"},
  };
  std::set<std::string> places;
  for (const CallPick &pick : distinct)
    places.insert(PlaceOfFault(good, pick));
  SimResult polled = RunRaisingAtPrompt(200);
  places.insert(ReportedPlace(polled.consoleOutput));
  EXPECT_EQ(places.size(), std::size(distinct) + 1) << "two call sites share a place";

  /* One call of the driver gives one place: on every run, for any failure,
  ** and in each phase that the one copy operation or the one disk prompt
  ** serves. */
  const CallPick same[][2] = {
      {{"piece open", FAULT_NOT_READY, FN_OPEN, "VQUAD1", 1, "Disk not ready"},
       {"piece open", FAULT_UNKNOWN_MEDIA, FN_OPEN, "VQUAD1", 1, "Disk-media error"}},
      {{"first read", FAULT_READ_ERROR, FN_READ, "", 1, "Device I/O error"},
       {"read in phase 2", FAULT_NOT_READY, FN_READ, "", 140, "Disk not ready"}},
      {{"first write", FAULT_WRITE_ERROR, FN_WRITE, "", 1, "Device fault"},
       {"last write", FAULT_WRITE_PROTECT, FN_WRITE, "", 437, "Permission denied"}},
      {{"disk 2 lookup", FAULT_NOT_READY, FN_FIND_FIRST, "", 1, "Disk not ready"},
       {"disk 3 lookup", FAULT_READ_ERROR, FN_FIND_FIRST, "", 2, "Device I/O error"}},
  };
  for (const auto &pair : same)
    EXPECT_EQ(PlaceOfFault(good, pair[0]), PlaceOfFault(good, pair[1])) << pair[1].name;
}

} // namespace

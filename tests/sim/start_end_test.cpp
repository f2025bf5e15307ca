/*
** The frame around the join: the checks of the start, the start-up
** failures, the end with its prompt and return codes, and what the run
** gives back to DOS.
*/
#include "sim_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fixture;

namespace {

const std::vector<uint8_t> First = PieceBytes(RECORD + 100, 21);
const std::vector<uint8_t> Second = PieceBytes(2 * RECORD, 22);
const std::vector<uint8_t> Third = PieceBytes(2 * RECORD + 7, 23);

const std::string R6004 = "\r\nrun-time error R6004\r\n- DOS 2.10 or later required";
const std::string Prompt = "\r\nHit any key to return to system\r\n";

/* What DOS showed before the program: a few command lines, the cursor
** behind the last prompt. */
std::vector<std::string> DosScreen(size_t rows) {
  std::vector<std::string> screen;
  for (size_t row = 0; row + 1 < rows; ++row)
    screen.push_back("C:\\>DIR A:" + std::to_string(row));
  screen.push_back("C:\\>");
  return screen;
}

bool OutputTouched() {
  return !Drive('C').disk->root.children.empty();
}

/* The console calls from the first character the end writes: 'o' for each
** 06h, "F7"/"F0" for 0Ch with its input function, 'T' for 4Ch. */
std::string EndCalls(const SimResult &r) {
  std::string events;
  bool started = false;
  for (const SimCall &call : r.calls) {
    if (call.function == FN_DIRECT_OUTPUT) started = true;
    if (!started) continue;
    if (call.function == FN_DIRECT_OUTPUT) events += 'o';
    if (call.function == FN_FLUSH_AND_INPUT) events += "F" + call.detail;
    if (call.function == FN_TERMINATE) events += 'T';
  }
  return events;
}

TEST(DosVersion, TooOldEndsAtOnceLaterRunsTheJoin) {
  const struct Case {
    uint8_t major, minor;
    enum { OLD_STYLE, R6004_TEXT, JOINS } outcome;
  } cases[] = {{1, 0, Case::OLD_STYLE},  {1, 25, Case::OLD_STYLE}, {2, 0, Case::R6004_TEXT},
               {2, 1, Case::R6004_TEXT}, {2, 9, Case::R6004_TEXT}, {2, 10, Case::JOINS},
               {2, 11, Case::JOINS},     {3, 0, Case::JOINS},      {3, 30, Case::JOINS},
               {6, 22, Case::JOINS},     {7, 10, Case::JOINS}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    PrepareThreeDiskRun(First, Second, Third);
    Sim().dosMajor = c.major;
    Sim().dosMinor = c.minor;
    Sim().breakCheck = true;
    Sim().pc.display.shapeStart = 11;
    Sim().pc.display.shapeEnd = 12;
    Sim().startScreen = DosScreen(1);
    SimResult r = SimRun();
    EXPECT_TRUE(r.vectorsRestored);
    EXPECT_TRUE(r.breakCheck);
    switch (c.outcome) {
    case Case::OLD_STYLE:
      /* Through the PSP's terminate call, without a word. */
      EXPECT_EQ(r.returnCode, -2);
      EXPECT_EQ(r.consoleOutput, "");
      ASSERT_EQ(r.calls.size(), 1u);
      EXPECT_EQ(r.calls[0].function, FN_VERSION);
      EXPECT_FALSE(OutputTouched());
      break;
    case Case::R6004_TEXT: {
      EXPECT_EQ(r.returnCode, 255);
      EXPECT_EQ(r.consoleOutput, R6004);
      /* Nothing but the version, the text a character at a time, the end. */
      std::string calls;
      for (const SimCall &call : r.calls)
        calls += call.function == FN_VERSION         ? 'V'
                 : call.function == FN_DIRECT_OUTPUT ? 'o'
                 : call.function == FN_TERMINATE     ? 'T'
                                                     : '?';
      EXPECT_EQ(calls, "V" + std::string(R6004.size(), 'o') + "T");
      EXPECT_FALSE(OutputTouched());
      /* The screen shows only what DOS wrote; the display is as it was. */
      EXPECT_EQ(r.screen[0], "C:\\>");
      EXPECT_EQ(r.screen[1], "run-time error R6004");
      EXPECT_EQ(r.screen[2], "- DOS 2.10 or later required");
      for (size_t row = 3; row < r.screen.size(); ++row)
        EXPECT_EQ(r.screen[row], "") << row;
      EXPECT_EQ(ModelModeSets, 0u);
      EXPECT_EQ(ModelBiosData[BDA_SHAPE_START], 11);
      EXPECT_EQ(ModelBiosData[BDA_SHAPE_END], 12);
      EXPECT_EQ(r.cursorRow, 3);
      EXPECT_EQ(r.cursorColumn, 29);
      break;
    }
    case Case::JOINS:
      EXPECT_EQ(r.returnCode, 0);
      EXPECT_EQ(r.consoleOutput, "");
      EXPECT_EQ(FileBytes(Drive('C').disk, "VORLAN.QD1"), ExpectedJoin(First, Second, Third));
      EXPECT_EQ(r.screen[22], CounterRow("Vorlanda is now installed.", -1));
      if (c.major < 3) {
        EXPECT_EQ(CountCalls(r, FN_EXTENDED_ERROR), 0u);
      }
      break;
    }
  }
}

TEST(DosVersion, DOS210HasNo59hEvenWhenAnErrorIsMet) {
  /* A refused open and a critical error, on a DOS that cannot be asked for
  ** extended errors. */
  PrepareThreeDiskRun(First, Second, Third);
  Sim().dosMajor = 2;
  Sim().dosMinor = 10;
  Sim().faults = {KindAt(FAULT_NOT_READY, FN_READ, 5)};
  SimResult r = SimRun();
  EXPECT_TRUE(IsConsoleReport(r.consoleOutput, "Disk not ready")) << Printable(r.consoleOutput);
  EXPECT_EQ(CountCalls(r, FN_EXTENDED_ERROR), 0u);
}

struct StartFailure {
  const char *name;
  std::vector<SimFault> faults;
  uint16_t stackSpace;
  const char *message;
};

std::vector<StartFailure> StartFailures() {
  /* 4Ah calls: the shrink to the data segment, then the request for FFFFh
  ** paragraphs (which must be refused with 8), then the grow to the
  ** largest size. */
  return {
      {"arena damaged at the request",
       {DosErrorAt(FN_RESIZE_BLOCK, 2, 7)},
       0xE000,
       "DOS memory-arena error"},
      {"other error at the request",
       {DosErrorAt(FN_RESIZE_BLOCK, 2, 9)},
       0xE000,
       "Far heap corrupt"},
      {"invalid function at the request",
       {DosErrorAt(FN_RESIZE_BLOCK, 2, 1)},
       0xE000,
       "Far heap corrupt"},
      {"request granted", {DosErrorAt(FN_RESIZE_BLOCK, 2, 0)}, 0xE000, "DOS memory-arena error"},
      {"grow refused for memory",
       {DosErrorAt(FN_RESIZE_BLOCK, 3, 8)},
       0xE000,
       "DOS memory-arena error"},
      {"arena damaged at the grow",
       {DosErrorAt(FN_RESIZE_BLOCK, 3, 7)},
       0xE000,
       "DOS memory-arena error"},
      {"other error at the grow", {DosErrorAt(FN_RESIZE_BLOCK, 3, 9)}, 0xE000, "Far heap corrupt"},
      {"no stack", {}, 16, "Out of stack space"},
  };
}

TEST(StartUp, FailuresWriteTheTextAloneAndGiveEverythingBack) {
  for (const StartFailure &c : StartFailures()) {
    for (bool breakCheck : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (breakCheck ? ", break on" : ", break off"));
      PrepareThreeDiskRun(First, Second, Third);
      Sim().faults = c.faults;
      Sim().stackSpace = c.stackSpace;
      Sim().breakCheck = breakCheck;
      Sim().startScreen = DosScreen(7);
      Sim().pc.display.cursorRow = 6;
      Sim().pc.display.cursorColumn = 4;
      SimResult r = SimRun();
      EXPECT_EQ(r.returnCode, 255);
      EXPECT_FALSE(r.hung);
      /* Where DOS's cursor stood, with no line end and no prompt. */
      EXPECT_EQ(r.consoleOutput, c.message);
      std::vector<std::string> expected = DosScreen(7);
      expected.back() += c.message;
      expected.resize(25);
      EXPECT_EQ(r.screen, expected);
      EXPECT_EQ(CountCalls(r, FN_FLUSH_AND_INPUT), 0u);
      EXPECT_TRUE(r.cursorVisible);
      /* The memory and the stack come before break checking is read. */
      EXPECT_EQ(CountCalls(r, FN_BREAK_CHECK), 0u);
      EXPECT_EQ(r.breakCheck, breakCheck);
      EXPECT_TRUE(r.vectorsRestored);
      EXPECT_FALSE(r.criticalHandlerInstalled);
      EXPECT_EQ(CountCalls(r, FN_OPEN) + CountCalls(r, FN_CREATE), 0u);
      EXPECT_FALSE(OutputTouched());
    }
  }
}

TEST(StartUp, StackFailuresBeforeAndAfterTheBreakSetting) {
  /* Each stack size either starts the join or fails the start with the
  ** text alone; a failure after break checking was switched off puts it
  ** back.  Both places of the stack check show up among the sizes. */
  /* The start sets 2048 bytes aside for the stack, and the driver's frame
  ** takes 512 more. */
  std::vector<unsigned> sizes = {2047, 2559};
  for (unsigned stack = 0; stack <= 8192; stack += 64)
    sizes.push_back(stack);
  bool failedBefore = false, failedAfter = false, started = false;
  for (unsigned stack : sizes) {
    for (bool breakCheck : {false, true}) {
      SCOPED_TRACE(std::to_string(stack) + (breakCheck ? ", break on" : ", break off"));
      PrepareThreeDiskRun(First, Second, Third);
      Drive('A').disk = nullptr;
      Sim().stdoutRedirected = true;
      Sim().stackSpace = (uint16_t)stack;
      Sim().breakCheck = breakCheck;
      SimResult r = SimRun();
      EXPECT_EQ(r.returnCode, 255);
      EXPECT_EQ(r.breakCheck, breakCheck);
      EXPECT_TRUE(r.vectorsRestored);
      if (ReportedMessage(r.stdoutBytes) == "Disk not ready") {
        EXPECT_GE(stack, 2560u);
        started = true;
        continue;
      }
      EXPECT_EQ(r.stdoutBytes, "Out of stack space");
      EXPECT_FALSE(OutputTouched());
      if (CountCalls(r, FN_BREAK_CHECK) == 0) {
        EXPECT_LT(stack, 2048u);
        failedBefore = true;
      } else {
        EXPECT_GE(stack, 2048u);
        EXPECT_LT(stack, 2560u);
        EXPECT_EQ(CountCalls(r, FN_BREAK_CHECK, "get"), 1u);
        EXPECT_EQ(CountCalls(r, FN_BREAK_CHECK, "set"), 2u);
        failedAfter = true;
      }
    }
  }
  EXPECT_TRUE(failedBefore);
  EXPECT_TRUE(failedAfter);
  EXPECT_TRUE(started);
}

TEST(NormalEnd, ReturnsZeroWithoutPromptAndGivesBreakCheckingBack) {
  for (bool breakCheck : {false, true}) {
    SCOPED_TRACE(breakCheck ? "break on" : "break off");
    PrepareThreeDiskRun(First, Second, Third);
    Sim().breakCheck = breakCheck;
    bool checkingDuringRun = true;
    Sim().script.insert(Sim().script.begin(),
                        Do([&checkingDuringRun] { checkingDuringRun = Sim().breakCheck; }));
    SimResult r = SimRun();
    EXPECT_EQ(r.returnCode, 0);
    EXPECT_FALSE(checkingDuringRun);
    EXPECT_EQ(r.breakCheck, breakCheck);
    EXPECT_EQ(r.consoleOutput, "");
    EXPECT_EQ(CountCalls(r, FN_FLUSH_AND_INPUT), 0u);
    EXPECT_EQ(r.cursorRow, 25);
    EXPECT_EQ(r.cursorColumn, 1);
    EXPECT_TRUE(r.cursorVisible);
    EXPECT_TRUE(r.vectorsRestored);
    EXPECT_EQ(r.openHandles, 0u);
  }
}

/* The DOS calls of the frame as "function:detail" words, joined by blanks,
** leaving out the console output. */
std::string FrameCalls(const std::vector<SimCall> &calls, size_t from, size_t to) {
  static const char digits[] = "0123456789ABCDEF";
  std::string words;
  for (size_t i = from; i < to; ++i) {
    const SimCall &call = calls[i];
    if (call.function == FN_DIRECT_OUTPUT) continue;
    if (!words.empty()) words += ' ';
    words += digits[call.function >> 4];
    words += digits[call.function & 15];
    if (!call.detail.empty()) words += ":" + call.detail;
  }
  return words;
}

TEST(StartAndEnd, DosCallsComeInTheirOrder) {
  for (bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "after a report" : "normal end");
    PrepareThreeDiskRun(First, Second, Third);
    Sim().breakCheck = true;
    if (failing) Sim().faults = {KindAt(FAULT_WRITE_ERROR, FN_WRITE, 200)};
    SimResult r = SimRun();
    EXPECT_EQ(r.returnCode, failing ? 255 : 0);

    /* The start, up to the driver's first DOS call: the version, the
    ** shrink to at most 1000h paragraphs, INT 23h, the three vectors the
    ** end gives back, the request for FFFFh paragraphs and the grow to the
    ** largest block, the standard handles (output first), break checking. */
    size_t driver = 0;
    while (driver < r.calls.size() && r.calls[driver].function != FN_CURRENT_DRIVE)
      ++driver;
    std::string start = FrameCalls(r.calls, 0, driver);
    const std::string head = "30 4A:4096 35:23 25:23 ";
    const std::string tail = " 4A:65535 4A:34260 44:1 44:0 33:get 33:set";
    ASSERT_EQ(start.size(), head.size() + 35 + tail.size()) << start;
    EXPECT_EQ(start.substr(0, head.size()), head) << start;
    EXPECT_EQ(start.substr(start.size() - tail.size()), tail) << start;
    std::string vectors = start.substr(head.size(), 35);
    for (const char *v : {"00", "04", "24"}) {
      size_t got = vectors.find(std::string("35:") + v), set = vectors.find(std::string("25:") + v);
      EXPECT_NE(got, std::string::npos) << v << " in " << start;
      EXPECT_LT(got, set) << v << " in " << start;
    }

    /* The end, after the last close: the prompt's flushes after a report,
    ** break checking, the three vectors, and 4Ch. */
    size_t lastClose = r.calls.size();
    while (lastClose > 0 && r.calls[lastClose - 1].function != FN_CLOSE)
      --lastClose;
    std::string end = FrameCalls(r.calls, lastClose, r.calls.size());
    std::string expected = "33:set 25:00 25:04 25:24 4C";
    if (failing) expected = "0C:7 0C:0 " + expected;
    EXPECT_EQ(end, expected);
  }
}

TEST(StartAndEnd, ASmallBlockIsKeptWhole) {
  /* Below 64 KB the data segment takes the whole block. */
  PrepareThreeDiskRun(First, Second, Third);
  Sim().pc.memoryTop = (uint16_t)(Sim().pc.programSegment + 0x800);
  SimResult r = SimRun();
  EXPECT_EQ(r.returnCode, 0);
  EXPECT_EQ(FrameCalls(r.calls, 0, 2), "30 4A:2048");
  EXPECT_EQ(CountCalls(r, FN_RESIZE_BLOCK, "2048"), 2u) << "the shrink and the grow to the largest";
}

TEST(ReturnPrompt, DropsEarlierKeysWaitsForOneAndDropsItsSecondByte) {
  PrepareThreeDiskRun(First, Second, Third);
  /* Keys typed during phase 1 wait in the queue; the read fails before
  ** anyone polls them. */
  Sim().typeAhead = {KEY_A, KEY_F1, KEY_ENTER};
  Sim().faults = {KindAt(FAULT_READ_ERROR, FN_READ, 3)};
  bool askedAfterFlush = false, askedAgain = false;
  Sim().script = {Do([&askedAfterFlush] { askedAfterFlush = true; }), Key(KEY_F1),
                  Do([&askedAgain] { askedAgain = true; }), Key(KEY_A)};
  SimResult r = SimRun();
  EXPECT_EQ(r.returnCode, 255);
  EXPECT_FALSE(r.hung);
  EXPECT_TRUE(askedAfterFlush) << "a key typed before the wait ended it";
  EXPECT_FALSE(askedAgain) << "the run waited for more than one key";
  EXPECT_EQ(r.keysLeft, 0u);
  EXPECT_TRUE(IsConsoleReport(r.consoleOutput, "Device I/O error")) << Printable(r.consoleOutput);

  /* The report, the prompt text, the flushing read of one key, the flush
  ** of its second byte, the line end, the end. */
  size_t reportLength = r.consoleOutput.size() - Prompt.size();
  EXPECT_EQ(EndCalls(r),
            std::string(reportLength, 'o') + std::string(Prompt.size() - 2, 'o') + "F7F0ooT");
}

TEST(ReturnPrompt, OnlyWithTheConsoleForInputAndOutput) {
  const struct Case {
    const char *name;
    bool stdinRedirected, stdoutRedirected, stdoutToNul;
    bool prompt;
    int refusedInformation; /* the start's 44h call DOS refuses: 1 for handle 1, 2 for 0 */
  } cases[] = {{"console", false, false, false, true, 0},
               {"input from a file", true, false, false, false, 0},
               {"output to a file", false, true, false, false, 0},
               {"output to NUL", false, true, true, false, 0},
               {"both redirected", true, true, false, false, 0},
               /* a handle DOS says nothing about is not the console */
               {"no information on handle 1", false, false, false, false, 1},
               {"no information on handle 0", false, false, false, false, 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PrepareThreeDiskRun(First, Second, Third);
    Sim().stdinRedirected = c.stdinRedirected;
    Sim().stdinBytes = {'\r', '\r', '\r'};
    Sim().stdoutRedirected = c.stdoutRedirected;
    Sim().stdoutToNul = c.stdoutToNul;
    Sim().faults = {KindAt(FAULT_READ_ERROR, FN_READ, 3)};
    if (c.refusedInformation)
      Sim().faults.push_back(DosErrorAt(FN_DEVICE_INFO, c.refusedInformation, DE_INVALID_HANDLE));
    SimResult r = SimRun();
    EXPECT_EQ(r.returnCode, 255);
    EXPECT_FALSE(r.hung);
    std::string out = c.stdoutRedirected ? r.stdoutBytes : r.consoleOutput;
    if (!c.stdoutToNul) {
      EXPECT_EQ(ReportedMessage(out), "Device I/O error") << Printable(out);
    }
    bool shown = out.size() >= Prompt.size() &&
                 out.compare(out.size() - Prompt.size(), Prompt.size(), Prompt) == 0;
    EXPECT_EQ(shown, c.prompt);
    EXPECT_EQ(CountCalls(r, FN_FLUSH_AND_INPUT), c.prompt ? 2u : 0u);
    EXPECT_EQ(r.openHandles, 0u);
  }
}

TEST(RedirectedInput, RunningOutAtAKeyWaitEndsWithoutReport) {
  PrepareThreeDiskRun(First, Second, Third);
  Sim().stdinRedirected = true;
  Sim().stdinBytes = {};
  Sim().breakCheck = true;
  SimResult r = SimRun();
  EXPECT_EQ(r.returnCode, 255);
  EXPECT_FALSE(r.hung);
  EXPECT_EQ(r.consoleOutput, "");
  EXPECT_EQ(CountCalls(r, FN_FLUSH_AND_INPUT), 0u);
  EXPECT_EQ(r.openHandles, 0u);
  EXPECT_TRUE(r.cursorVisible);
  EXPECT_TRUE(r.breakCheck);
  EXPECT_TRUE(r.vectorsRestored);
  EXPECT_EQ(FileBytes(Drive('C').disk, "VORLAN.QD1").size(), 139 * RECORD);

  /* The end closes the output, and a critical error there is reported as
  ** any other, from the service that ended the run. */
  PrepareThreeDiskRun(First, Second, Third);
  Sim().stdinRedirected = true;
  Sim().stdinBytes = {};
  Sim().faults = {KindAt(FAULT_NOT_READY, FN_CLOSE, 3)};
  r = SimRun();
  EXPECT_EQ(r.returnCode, 255);
  EXPECT_EQ(ReportedMessage(r.consoleOutput), "Disk not ready") << Printable(r.consoleOutput);
  EXPECT_EQ(CountCalls(r, FN_FLUSH_AND_INPUT), 0u);
  EXPECT_EQ(r.openHandles, 0u);
  EXPECT_TRUE(r.vectorsRestored);
}

TEST(EarlyFailure, BeforeTheFirstScreenOperationTheScreenIsNotRestored) {
  const struct Case {
    const char *name;
    SimFault fault;
    const char *message;
  } cases[] = {
      {"output's directory missing", DosErrorAt(FN_OPEN, 1, DE_PATH_NOT_FOUND), "Path not found"},
      {"output's drive not ready", KindAt(FAULT_NOT_READY, FN_OPEN, 1), "Disk not ready"},
      {"creation refused", DosErrorAt(FN_CREATE, 1, DE_ACCESS_DENIED), "Path/File access error"},
      {"directory full", DosErrorAt(FN_CREATE, 1, DE_ACCESS_DENIED, DE_CANNOT_MAKE_ENTRY),
       "Too many files"},
      {"write-protected output disk", KindAt(FAULT_WRITE_PROTECT, FN_CREATE, 1),
       "Permission denied"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PrepareThreeDiskRun(First, Second, Third);
    Sim().faults = {c.fault};
    Sim().startScreen = DosScreen(10);
    Sim().pc.display.cursorRow = 9;
    Sim().pc.display.cursorColumn = 4;
    Sim().pc.display.shapeStart = 11;
    Sim().pc.display.shapeEnd = 12;
    SimResult r = SimRun();
    EXPECT_EQ(r.returnCode, 255);
    EXPECT_TRUE(IsConsoleReport(r.consoleOutput, c.message)) << Printable(r.consoleOutput);
    /* The report went where DOS's cursor stood (row 10), and the cursor
    ** stays where DOS left it, in the shape it had. */
    EXPECT_EQ(r.screen[10].rfind(c.message, 0), 0u) << r.screen[10];
    EXPECT_EQ(r.screen[12], "Hit any key to return to system");
    std::vector<std::string> expected = DosScreen(10);
    expected.resize(25);
    expected[10] = r.screen[10];
    expected[12] = "Hit any key to return to system";
    EXPECT_EQ(r.screen, expected) << "the screen was changed";
    EXPECT_EQ(r.cursorRow, 14);
    EXPECT_EQ(r.cursorColumn, 1);
    EXPECT_EQ(ModelBiosData[BDA_SHAPE_START], 11);
    EXPECT_EQ(ModelBiosData[BDA_SHAPE_END], 12);
    EXPECT_EQ(CountCalls(r, FN_READ) + CountCalls(r, FN_WRITE), 0u);
    EXPECT_TRUE(r.vectorsRestored);
    EXPECT_EQ(r.openHandles, 0u);
  }
}

TEST(EarlyFailure, OnTheLastRowDOSScrollsAndTheCursorStaysBelow) {
  /* The command was typed on a full screen: each line end of the report
  ** and the prompt scrolls the whole screen, as DOS's output does, and the
  ** cursor stays on the last row. */
  PrepareThreeDiskRun(First, Second, Third);
  Sim().faults = {KindAt(FAULT_NOT_READY, FN_OPEN, 1)};
  Sim().startScreen = DosScreen(25);
  Sim().pc.display.cursorRow = 24;
  Sim().pc.display.cursorColumn = 4;
  SimResult r = SimRun();
  EXPECT_EQ(r.returnCode, 255);
  const std::vector<std::string> before = DosScreen(25);
  std::vector<std::string> expected(before.begin() + 4, before.end());
  std::string place = r.consoleOutput.substr(r.consoleOutput.find(" at address ") + 12, 9);
  expected.push_back("Disk not ready in module JOINPAK  at address " + place);
  expected.push_back("");
  expected.push_back("Hit any key to return to system");
  expected.push_back("");
  EXPECT_EQ(r.screen, expected);
  EXPECT_EQ(r.cursorRow, 25);
  EXPECT_EQ(r.cursorColumn, 1);
  EXPECT_TRUE(r.cursorVisible);
}

TEST(BreakKeys, NeitherCtrlCNorCtrlBreakEndsTheRun) {
  const struct Case {
    const char *name;
    bool breakCheck;
    uint16_t key;
    bool typedAhead; /* during phase 1; else pushed behind the Enter at the
                     ** disk 2 prompt, so that it waits during phase 2 */
  } cases[] = {{"Ctrl+C during phase 1", false, KEY_CTRL_C, true},
               {"Ctrl+Break during phase 1", false, KEY_CTRL_BREAK, true},
               {"Ctrl+C during phase 2, break was on", true, KEY_CTRL_C, false},
               {"Ctrl+Break during phase 2, break was on", true, KEY_CTRL_BREAK, false},
               {"Ctrl+C during phase 2, break was off", false, KEY_CTRL_C, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ThreeDisks disks = PrepareThreeDiskRun(First, Second, Third);
    Sim().breakCheck = c.breakCheck;
    if (c.typedAhead) {
      Sim().typeAhead = {c.key};
    } else {
      SimDiskRef second = disks.disk[1];
      Sim().script = {Do([second] {
                        Drive('A').disk = second;
                        ModelKeyPush(KEY_ENTER);
                      }),
                      Key(c.key), InsertDisk('A', disks.disk[2]), Key(KEY_ENTER), Key(KEY_ENTER)};
    }
    SimResult r = SimRun();
    /* The break key is the next prompt's key: it ends the wait on the old
    ** disk, the wrong-disk message follows, and the script's key goes on. */
    EXPECT_EQ(r.returnCode, 0);
    EXPECT_EQ(r.consoleOutput, "");
    EXPECT_EQ(CountCalls(r, FN_FIND_FIRST), 3u);
    EXPECT_EQ(r.breakCheck, c.breakCheck);
    EXPECT_EQ(FileBytes(Drive('C').disk, "VORLAN.QD1"), ExpectedJoin(First, Second, Third));
  }
}

TEST(BreakKeys, DosNoticingOneBeforeBreakCheckingIsOffGoesOn) {
  /* A break key pressed while the console is taken over, before the start
  ** switches DOS's break checking off: DOS notices it at its next call and
  ** enters INT 23h, whose handler must let DOS go on. */
  for (uint16_t key : {KEY_CTRL_C, KEY_CTRL_BREAK}) {
    SCOPED_TRACE(key);
    PrepareThreeDiskRun(First, Second, Third);
    Sim().breakCheck = true;
    bool pressed = false;
    Sim().onVideoChange = [&pressed, key](bool) {
      if (!pressed) ModelKeyPush(key);
      pressed = true;
    };
    SimResult r = SimRun();
    EXPECT_TRUE(pressed);
    EXPECT_EQ(r.returnCode, 0);
    EXPECT_EQ(r.consoleOutput, "");
    EXPECT_EQ(CountCalls(r, FN_FIND_FIRST), 2u) << "DOS did not take the key";
    EXPECT_TRUE(r.breakCheck);
    EXPECT_EQ(FileBytes(Drive('C').disk, "VORLAN.QD1"), ExpectedJoin(First, Second, Third));
  }
}

} // namespace

TEST(StartUp, OnAPcAtTheSecondInterruptControllerIsLetThrough) {
  const struct {
    const char *machine;
    uint8_t modelByte;
    uint8_t maskAfter; /* the start's mask is BCh */
  } cases[] = {
      {"PC/AT", 0xFC, 0xB8},  {"PC", 0xFF, 0xBC},   {"PC/XT", 0xFE, 0xBC},
      {"XT 286", 0xFB, 0xBC}, {"PCjr", 0xFD, 0xBC}, {"PS/2", 0xF8, 0xBC},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.machine);
    PrepareThreeDiskRun(First, Second, Third);
    Sim().pc.modelByte = c.modelByte;
    Sim().pc.picMask = 0xBC;
    uint8_t maskDuringRun = 0;
    Sim().script.insert(Sim().script.begin(), Do([&] { maskDuringRun = ModelPicMask; }));
    SimResult r = SimRun();
    EXPECT_EQ(r.returnCode, 0);
    EXPECT_EQ(maskDuringRun, c.maskAfter);
    /* and it is not put back */
    EXPECT_EQ(ModelPicMask, c.maskAfter);
  }
}

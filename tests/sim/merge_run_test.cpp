/*
** The merge run from start to end: the drive prefix taken from the command
** tail, what the three phases write into VORLAN.QD1 for pieces of every
** kind of length, and a missing piece.
*/
#include "sim_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace fixture;

namespace {

std::string PromptRow(int disk, const std::string &prefix) {
  return std::string(19, ' ') + "INSERT DISK " + std::to_string(disk) + " INTO THE " + prefix +
         " DRIVE";
}

const std::string WrongDiskRow = std::string(19, ' ') + "***** W R O N G   D I S K *****";

bool ScreenShows(const SimResult &r, const std::string &text) {
  return std::any_of(r.screen.begin(), r.screen.end(), [&text](const std::string &row) {
    return row.find(text) != std::string::npos;
  });
}

/* The names in a disk's root directory, in order. */
std::vector<std::string> RootNames(const SimDisk &disk) {
  std::vector<std::string> names(disk.root.children.size());
  std::transform(disk.root.children.begin(), disk.root.children.end(), names.begin(),
                 [](const std::shared_ptr<SimNode> &child) { return child->name; });
  return names;
}

enum Outcome { COMPLETES, WRONG_DISK, FAILS, NOT_FOUND };

struct PrefixCase {
  std::string tail;
  char drive;            /* where the three pieces lie, all on one disk */
  std::string directory; /* there, with a trailing backslash */
  std::string names;     /* what stands in front of each piece's own name */
  std::string prefix;    /* the drive prefix the prompts show */
  std::string opened;    /* the first piece's path as DOS gets it */
  Outcome outcome;
};

} // namespace

TEST(MergeRun, TheCommandTailBecomesTheDrivePrefix) {
  const PrefixCase cases[] = {
      {"", 'C', "", "", "", "C:\\VQUAD1.QD", COMPLETES},
      {"   ", 'C', "", "", "", "C:\\VQUAD1.QD", COMPLETES},
      {" a:", 'A', "", "", "A:", "A:\\VQUAD1.QD", COMPLETES},
      {"A:", 'A', "", "", "A:", "A:\\VQUAD1.QD", COMPLETES},
      {std::string("a:\0b:", 5), 'A', "", "", "A:", "A:\\VQUAD1.QD", COMPLETES},
      {"a:\\sub\\", 'A', "SUB\\", "", "A:\\SUB\\", "A:\\SUB\\VQUAD1.QD", COMPLETES},
      /* inner blanks, digits, signs and bytes above 127 pass unchanged */
      {"a:\\my dir\\", 'A', "MY DIR\\", "", "A:\\MY DIR\\", "A:\\MY DIR\\VQUAD1.QD", COMPLETES},
      {"a:\\v2-1_x\\", 'A', "V2-1_X\\", "", "A:\\V2-1_X\\", "A:\\V2-1_X\\VQUAD1.QD", COMPLETES},
      /* the ends of a to z, and the characters beside them */
      {"a:\\`za{\\", 'A', "`ZA{\\", "", "A:\\`ZA{\\", "A:\\`ZA{\\VQUAD1.QD", COMPLETES},
      {"c:\\d\x82j\xe0\\", 'C', "D\x82J\xe0\\", "", "C:\\D\x82J\xe0\\", "C:\\D\x82J\xe0\\VQUAD1.QD",
       COMPLETES},
      /* a trailing blank stands between the colon and the piece's name; no
      ** directory entry begins with a blank, so the piece is not there */
      {"  b: ", 'B', "", " ", "B: ", "B:\\ VQUAD1.QD", NOT_FOUND},
      /* no colon: the pieces are looked for as AVQUAD1.QD and so on */
      {"a", 'C', "", "A", "A", "C:\\AVQUAD1.QD", WRONG_DISK},
      /* a tab is no blank: it stays, and no name may hold it */
      {"\ta:", 'A', "", "", "\tA:", "", FAILS},
  };
  for (const PrefixCase &c : cases) {
    SCOPED_TRACE("tail \"" + Printable(c.tail) + "\"");
    SimReset();
    Drive('A').disk = NewDisk();
    Drive('B').exists = true;
    Drive('B').disk = NewDisk();
    SimDiskRef disk = Drive(c.drive).disk;
    std::vector<uint8_t> pieces[3];
    for (int i = 0; i < 3; ++i) {
      pieces[i] = PieceBytes((size_t)(i + 1) * RECORD, (uint32_t)(i + 1));
      disk->AddFile(c.directory + c.names + "VQUAD" + std::to_string(i + 1) + ".QD", pieces[i]);
    }
    Sim().commandTail = c.tail;
    Sim().script = {Key(KEY_ENTER), Key(KEY_ENTER), Key(KEY_ENTER)};
    SimResult r = SimRun();

    std::vector<std::string> opened = PieceOpens(r);
    if (c.opened.empty()) {
      EXPECT_TRUE(opened.empty());
    } else {
      ASSERT_FALSE(opened.empty());
      EXPECT_EQ(Printable(opened[0]), Printable(c.opened));
    }
    switch (c.outcome) {
    case COMPLETES:
      EXPECT_EQ(r.returnCode, 0);
      /* The last line end scrolled the screen up by one row. */
      EXPECT_EQ(Printable(r.screen[18]), Printable(PromptRow(2, c.prefix)));
      EXPECT_EQ(Printable(r.screen[20]), Printable(PromptRow(3, c.prefix)));
      EXPECT_TRUE(FileBytes(Drive('C').disk, "VORLAN.QD1") ==
                  ExpectedJoin(pieces[0], pieces[1], pieces[2]));
      break;
    case WRONG_DISK:
      EXPECT_TRUE(r.hung);
      EXPECT_EQ(Printable(r.screen[19]), Printable(PromptRow(2, c.prefix)));
      EXPECT_EQ(r.screen[14], WrongDiskRow);
      EXPECT_EQ(r.screen[10], CounterRow("FILE1", 138));
      break;
    case FAILS:
      EXPECT_EQ(r.returnCode, 255);
      EXPECT_TRUE(IsConsoleReport(r.consoleOutput, "Bad file name")) << Printable(r.consoleOutput);
      EXPECT_FALSE(ScreenShows(r, "INSERT DISK"));
      break;
    case NOT_FOUND:
      EXPECT_EQ(r.returnCode, 255);
      EXPECT_TRUE(IsConsoleReport(r.consoleOutput, "File not found")) << Printable(r.consoleOutput);
      EXPECT_EQ(disk->root.children.size(), 3u); /* nothing made on the source disk */
      break;
    }
  }
}

TEST(MergeRun, AnEmptyPrefixReadsFromTheCurrentDirectoryOfTheCurrentDrive) {
  SimReset();
  SimDiskRef c = Drive('C').disk;
  Drive('C').currentDirectory = "GAMES";
  std::vector<uint8_t> pieces[3];
  for (int i = 0; i < 3; ++i) {
    pieces[i] = PieceBytes(RECORD + 10, (uint32_t)(i + 7));
    c->AddFile("GAMES\\VQUAD" + std::to_string(i + 1) + ".QD", pieces[i]);
    c->AddFile("VQUAD" + std::to_string(i + 1) + ".QD", PieceBytes(RECORD, 50));
  }
  Sim().commandTail = "";
  Sim().script = {Key(KEY_ENTER), Key(KEY_ENTER)};
  SimResult r = SimRun();
  EXPECT_EQ(r.returnCode, 0);
  EXPECT_EQ(PieceOpens(r), (std::vector<std::string>{"C:\\GAMES\\VQUAD1.QD", "C:\\GAMES\\VQUAD2.QD",
                                                     "C:\\GAMES\\VQUAD3.QD"}));
  EXPECT_EQ(r.screen[18], PromptRow(2, ""));
  EXPECT_TRUE(FileBytes(c, "GAMES\\VORLAN.QD1") == ExpectedJoin(pieces[0], pieces[1], pieces[2]));
  EXPECT_EQ(c->Find("VORLAN.QD1"), nullptr);
}

TEST(MergeRun, ThePhasesJoinTheirCountsOfRecords) {
  const size_t R = RECORD;
  const struct {
    size_t first, second, third;
    int lastThirdBlock; /* -1: phase 3 shows no counter */
  } cases[] = {
      {139 * R, 296 * R, 10 * R, 9},
      {139 * R + 1, 296 * R, 10 * R, 9}, /* the first piece's last byte is lost */
      {0, 296 * R, 10 * R, 9},           /* 139 records of zero bytes */
      {10000, 296 * R, 10 * R, 9},       /* a short read, then reads past the end */
      {139 * R, 1000, 10 * R, 9},        /* one record filled up, 295 of zeros */
      {200 * R, 400 * R, R, 0},          /* longer pieces give their counts only */
      {139 * R, 296 * R, 0, -1},
      {139 * R, 296 * R, 4095, -1},
      {139 * R, 296 * R, 10000, 1},
      {139 * R, 296 * R, 10 * R + 100, 9},
      {139 * R, 296 * R, 296 * R, 295},
      {139 * R, 296 * R, 296 * R + 1, 295},
      {139 * R, 296 * R, 300 * R, 295},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ", " + std::to_string(c.second) + ", " +
                 std::to_string(c.third));
    std::vector<uint8_t> first = PieceBytes(c.first, 1), second = PieceBytes(c.second, 2),
                         third = PieceBytes(c.third, 3);
    ThreeDisks disks = PrepareThreeDiskRun(first, second, third);
    SimResult r = SimRun();
    EXPECT_EQ(r.returnCode, 0);
    EXPECT_EQ(r.consoleOutput, "");
    std::vector<uint8_t> output = FileBytes(Drive('C').disk, "VORLAN.QD1");
    std::vector<uint8_t> expected = ExpectedJoin(first, second, third);
    EXPECT_EQ(output.size(), expected.size());
    EXPECT_TRUE(output == expected);
    EXPECT_EQ(r.screen[9], CounterRow("FILE1", 138));
    EXPECT_EQ(r.screen[10], CounterRow("FILE2", 295));
    EXPECT_EQ(r.screen[11], CounterRow("FILE3", c.lastThirdBlock));
    EXPECT_EQ(r.screen[22], std::string(9, ' ') + "Vorlanda is now installed.");
    EXPECT_EQ(r.screen[23], "");
    EXPECT_EQ(r.openHandles, 0u);
    /* The pieces are only read. */
    EXPECT_TRUE(FileBytes(disks.disk[0], "VQUAD1.QD") == first);
    EXPECT_TRUE(FileBytes(disks.disk[2], "VQUAD3.QD") == third);
    EXPECT_EQ(disks.disk[0]->root.children.size(), 1u);
  }
}

TEST(MergeRun, AMissingPieceIsNotFoundAndNothingIsCreatedForIt) {
  const std::vector<uint8_t> first = PieceBytes(139 * RECORD, 1),
                             second = PieceBytes(296 * RECORD, 2),
                             third = PieceBytes(10 * RECORD, 3);
  const struct {
    const char *what;
    std::function<void(ThreeDisks &)> prepare;
    int piece;             /* the piece that is missing */
    size_t recordsWritten; /* by the phases before it */
  } cases[] = {
      {"the first disk lacks its piece", [](ThreeDisks &d) { d.disk[0]->root.children.clear(); }, 1,
       0},
      {"the first disk lacks its piece but holds another file",
       [](ThreeDisks &d) {
         d.disk[0]->root.children.clear();
         d.disk[0]->AddFile("README.TXT", {'h', 'i'});
       },
       1, 0},
      /* The opens: the output's first, its creation's second, then one per
      ** piece; the lookup found the piece, the open does not. */
      {"the second piece is gone at its open",
       [](ThreeDisks &) { Sim().faults = {DosErrorAt(FN_OPEN, 4, 2)}; }, 2, 139},
      {"the third piece is gone at its open",
       [](ThreeDisks &) { Sim().faults = {DosErrorAt(FN_OPEN, 5, 2)}; }, 3, 435},
  };
  for (bool redirected : {false, true}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (redirected ? ", output redirected" : ""));
      ThreeDisks disks = PrepareThreeDiskRun(first, second, third);
      c.prepare(disks);
      Sim().stdoutRedirected = redirected;
      const SimDisk &source = *disks.disk[c.piece - 1];
      std::vector<std::string> before = RootNames(source);
      SimResult r = SimRun();

      EXPECT_EQ(r.returnCode, 255);
      EXPECT_FALSE(r.hung);
      if (redirected) {
        EXPECT_EQ(ReportedMessage(r.stdoutBytes), "File not found") << Printable(r.stdoutBytes);
        EXPECT_EQ(r.stdoutBytes.find("Hit any key"), std::string::npos);
      } else {
        EXPECT_TRUE(IsConsoleReport(r.consoleOutput, "File not found"))
            << Printable(r.consoleOutput);
        /* The title is written before the first piece is opened, each label
        ** after its piece is open. */
        EXPECT_TRUE(ScreenShows(r, "JOINPAK1"));
        for (int p = 1; p <= 3; ++p)
          EXPECT_EQ(ScreenShows(r, "FILE" + std::to_string(p)), p < c.piece) << p;
      }
      for (const SimCall &call : r.calls)
        EXPECT_FALSE(call.function == FN_CREATE && call.detail[0] == 'A')
            << "created " << call.detail;
      EXPECT_EQ(RootNames(source), before);
      std::vector<uint8_t> written = ExpectedJoin(first, second, third);
      written.resize(c.recordsWritten * RECORD);
      EXPECT_TRUE(FileBytes(Drive('C').disk, "VORLAN.QD1") == written);
      EXPECT_EQ(r.openHandles, 0u);
    }
  }
}

TEST(MergeRun, AFailedOutputOpenLeavesTheScreenUntouched) {
  PrepareThreeDiskRun(PieceBytes(RECORD, 1), PieceBytes(RECORD, 2), PieceBytes(RECORD, 3));
  Sim().faults = {DosErrorAt(FN_OPEN, 1, 3)};
  SimResult r = SimRun();
  EXPECT_EQ(r.returnCode, 255);
  EXPECT_TRUE(IsConsoleReport(r.consoleOutput, "Path not found")) << Printable(r.consoleOutput);
  EXPECT_FALSE(ScreenShows(r, "JOINPAK1"));
  EXPECT_TRUE(PieceOpens(r).empty());
  EXPECT_EQ(Drive('C').disk->Find("VORLAN.QD1"), nullptr);
}

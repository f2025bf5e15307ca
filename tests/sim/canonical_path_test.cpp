/*
** Full paths, seen from whole runs: the drive prefix from the command tail
** goes in front of every piece's name, so a tail picks the name that the
** first piece's open and the two lookups turn into a full path.  What DOS
** is handed shows in the machine's record of calls; where the path leads
** shows in what the run reads, or in the report it ends with.
*/
#include "sim_fixtures.h"

#include <gtest/gtest.h>

using namespace fixture;

namespace {

/* Twelve directories of eight characters: with a last directory of `last`
** and the piece's name, a path of 3 + 108 + (length of last + 1) + 9. */
std::string DeepDirectories(bool upper) {
  std::string path;
  for (int i = 0; i < 12; ++i)
    path += upper ? "DDDDDDDD\\" : "dddddddd\\";
  return path;
}

const char *const PieceDirectories[] = {
    "", "SUB", "SUB\\DEEP", "ABCDEFGH.IJ", "ABCDEFGH.IJK", "ABC.DEF", "MY DIR"};

/* Drive A holds all three pieces in every directory a case may reach, each
** directory's pieces with their own bytes; drive B has no disk in it, DOS
** cannot read the format of E's, and there is no drive D.  The user presses Enter at both prompts
*and at the
** prompt after a report. */
SimDiskRef PrepareMachine(const std::string &tail, const std::string &currentDirectory) {
  SimReset();
  SimDiskRef disk = NewDisk();
  std::vector<std::string> directories(std::begin(PieceDirectories), std::end(PieceDirectories));
  directories.push_back(DeepDirectories(true) + "DDDDDD.D");
  uint32_t seed = 1;
  for (const std::string &directory : directories) {
    std::string at = directory.empty() ? "" : directory + "\\";
    for (int piece = 1; piece <= 3; ++piece)
      disk->AddFile(at + "VQUAD" + std::to_string(piece) + ".QD", PieceBytes(RECORD, seed++));
  }
  Drive('A').disk = disk;
  Drive('A').currentDirectory = currentDirectory;
  Drive('B').exists = true;
  Drive('E').exists = true;
  Drive('E').disk = NewDisk();
  Drive('E').disk->unknownMedia = true;
  Sim().commandTail = tail;
  Sim().script = {Key(KEY_ENTER), Key(KEY_ENTER), Key(KEY_ENTER)};
  return disk;
}

struct PathCase {
  std::string tail;
  std::string currentDirectory; /* of drive A */
  std::string opened;           /* the first piece's path as DOS gets it; empty: no open */
  std::string message;          /* empty: the run completes */
  std::string directory;        /* for a completed run: where the pieces were read */
};

} // namespace

TEST(CanonicalPath, TailsBecomeTheFullPathsHandedToDos) {
  const std::string deep = DeepDirectories(false);
  const std::string DEEP = DeepDirectories(true);
  const PathCase cases[] = {
      /* the drive's current directory, and "." and ".." against it */
      {"a:", "", "A:\\VQUAD1.QD", "", ""},
      {"A:", "SUB", "A:\\SUB\\VQUAD1.QD", "", "SUB"},
      {"a:", "SUB\\DEEP", "A:\\SUB\\DEEP\\VQUAD1.QD", "", "SUB\\DEEP"},
      {"a:deep\\", "SUB", "A:\\SUB\\DEEP\\VQUAD1.QD", "", "SUB\\DEEP"},
      {"a:.\\", "SUB", "A:\\SUB\\VQUAD1.QD", "", "SUB"},
      {"a:..\\", "SUB\\DEEP", "A:\\SUB\\VQUAD1.QD", "", "SUB"},
      {"a:..\\..\\", "SUB\\DEEP", "A:\\VQUAD1.QD", "", ""},
      {"a:\\sub\\deep\\..\\.\\", "SUB\\DEEP", "A:\\SUB\\VQUAD1.QD", "", "SUB"},
      {"a:\\.\\sub\\.\\deep\\", "", "A:\\SUB\\DEEP\\VQUAD1.QD", "", "SUB\\DEEP"},
      /* ".." takes the empty component of a doubled separator with it */
      {"a:\\sub\\\\..\\", "", "A:\\SUB\\VQUAD1.QD", "", "SUB"},
      {"a:\\\\..\\", "", "A:\\VQUAD1.QD", "", ""},
      /* separators are copied as written */
      {"a:/sub/deep/", "", "A:/SUB/DEEP/VQUAD1.QD", "", "SUB\\DEEP"},
      {"a:\\sub/deep\\", "", "A:\\SUB/DEEP\\VQUAD1.QD", "", "SUB\\DEEP"},
      /* the 8 and 3 character cuts, counted afresh in each component */
      {"a:\\abcdefghij\\", "", "A:\\ABCDEFGH.IJ\\VQUAD1.QD", "", "ABCDEFGH.IJ"},
      {"a:\\abcdefghijklmn\\", "", "A:\\ABCDEFGH.IJK\\VQUAD1.QD", "", "ABCDEFGH.IJK"},
      {"a:\\abc.defghi\\", "", "A:\\ABC.DEF\\VQUAD1.QD", "", "ABC.DEF"},
      {"a:\\my dir\\", "", "A:\\MY DIR\\VQUAD1.QD", "", "MY DIR"},
      {"a:\\longfilename.text\\", "", "", "Bad file name", ""},
      {"a:\\abc.defg.h\\", "", "", "Bad file name", ""},
      {"a:\\a.b.c\\", "", "", "Bad file name", ""},
      /* misplaced dots */
      {"a:\\...\\", "", "", "Bad file name", ""},
      {"a:\\sub\\...\\", "", "", "Bad file name", ""},
      {"a:\\.x\\", "", "", "Bad file name", ""},
      {"a:\\..x\\", "", "", "Bad file name", ""},
      {"a:\\..\\", "SUB", "", "Bad file name", ""},
      {"a:..\\", "", "", "Bad file name", ""},
      {"a:..\\..\\..\\", "SUB\\DEEP", "", "Bad file name", ""},
      {"a:\\sub\\..\\..\\", "SUB", "", "Bad file name", ""},
      /* wildcards count in the last component only */
      {"a:?", "", "", "Bad file name", ""},
      {"a:sub\\*", "", "", "Bad file name", ""},
      {"a:\\su?\\", "", "A:\\SU?\\VQUAD1.QD", "Path not found", ""},
      {"a:\\nowhere\\", "", "A:\\NOWHERE\\VQUAD1.QD", "Path not found", ""},
      {"a:\\sub\\*\\..\\", "", "A:\\SUB\\VQUAD1.QD", "", "SUB"},
      /* a trailing dot is left to DOS, which reads SUB. as SUB */
      {"a:\\sub.\\", "", "A:\\SUB.\\VQUAD1.QD", "", "SUB"},
      /* no drive: the current one */
      {"\\nowhere\\", "SUB", "C:\\NOWHERE\\VQUAD1.QD", "Path not found", ""},
      /* 129 characters are a path, the 130th is refused, also when the cut
      ** puts it in */
      {"a:\\" + deep + "dddddd.d\\", "", "A:\\" + DEEP + "DDDDDD.D\\VQUAD1.QD", "",
       DEEP + "DDDDDD.D"},
      {"a:\\" + deep + "ddddddd.d\\", "", "", "Bad file name", ""},
      {"a:\\" + deep + "ddddddddd\\", "", "", "Bad file name", ""},
      /* drives */
      {"d:", "", "", "Device unavailable", ""},
      {"d:\\", "", "", "Device unavailable", ""},
      {"@:", "", "", "Device unavailable", ""},
      {"b:", "", "", "Disk not ready", ""},
      {"e:", "", "", "Disk-media error", ""},
      {"a:b:", "", "", "Bad file name", ""},
      /* device words are never a file */
      {"cons:", "", "", "Bad file mode", ""},
      {"KYBD:", "", "", "Bad file mode", ""},
      {"Pipe:", "", "", "Feature removed", ""},
      {"con:", "", "", "Bad file name", ""},
  };
  for (const PathCase &c : cases) {
    SCOPED_TRACE("tail \"" + Printable(c.tail) + "\", current directory \"" + c.currentDirectory +
                 "\"");
    SimDiskRef disk = PrepareMachine(c.tail, c.currentDirectory);
    SimResult r = SimRun();

    std::vector<std::string> opened = PieceOpens(r);
    if (c.opened.empty()) {
      EXPECT_TRUE(opened.empty()) << "the first piece reached DOS as " << Printable(opened[0]);
    } else {
      ASSERT_FALSE(opened.empty());
      EXPECT_EQ(Printable(opened[0]), Printable(c.opened));
    }
    for (const SimCall &call : r.calls)
      EXPECT_FALSE(call.function == FN_CREATE && call.detail[0] != 'C')
          << "created " << call.detail;

    if (c.message.empty()) {
      EXPECT_EQ(r.returnCode, 0);
      EXPECT_EQ(r.consoleOutput, "");
      /* The lookups went to the same place: the pieces came from there. */
      std::string at = c.directory.empty() ? "" : c.directory + "\\";
      std::vector<uint8_t> expected =
          ExpectedJoin(FileBytes(disk, at + "VQUAD1.QD"), FileBytes(disk, at + "VQUAD2.QD"),
                       FileBytes(disk, at + "VQUAD3.QD"));
      EXPECT_TRUE(FileBytes(Drive('C').disk, "VORLAN.QD1") == expected);
    } else {
      EXPECT_EQ(r.returnCode, 255);
      EXPECT_TRUE(IsConsoleReport(r.consoleOutput, c.message)) << Printable(r.consoleOutput);
    }
  }
}

TEST(CanonicalPath, RefusedCharactersInANameAreABadFileName) {
  const std::string refused = std::string("\"+,;<=>[]|\x01\x09\x1f", 13);
  for (char c : refused) {
    std::string tail = std::string("a:\\x") + c + "\\";
    SCOPED_TRACE("tail \"" + Printable(tail) + "\"");
    PrepareMachine(tail, "");
    SimResult r = SimRun();
    EXPECT_EQ(r.returnCode, 255);
    EXPECT_TRUE(IsConsoleReport(r.consoleOutput, "Bad file name")) << Printable(r.consoleOutput);
    EXPECT_TRUE(PieceOpens(r).empty());
  }
  /* Bytes above 127 and the other signs are ordinary characters. */
  for (const char *name : {"\x81\xe9\xff", "x-y_z!", "a#$%&'", "(x)~@^`"}) {
    std::string tail = std::string("a:\\") + name + "\\";
    SCOPED_TRACE("tail \"" + Printable(tail) + "\"");
    PrepareMachine(tail, "");
    SimResult r = SimRun();
    EXPECT_TRUE(IsConsoleReport(r.consoleOutput, "Path not found")) << Printable(r.consoleOutput);
    std::vector<std::string> opened = PieceOpens(r);
    ASSERT_EQ(opened.size(), 1u);
    std::string upper;
    for (const char *p = name; *p; ++p)
      upper += (*p >= 'a' && *p <= 'z') ? (char)(*p - 32) : *p;
    EXPECT_EQ(Printable(opened[0]), Printable("A:\\" + upper + "\\VQUAD1.QD"));
  }
}

TEST(CanonicalPath, ACurrentDirectoryThatDosCannotGiveIsDeviceUnavailable) {
  PrepareMachine("a:", "SUB");
  /* The first 47h call is the output's, on drive C; the second the piece's. */
  Sim().faults = {DosErrorAt(FN_CURRENT_DIRECTORY, 2, DE_INVALID_DRIVE)};
  SimResult r = SimRun();
  EXPECT_EQ(r.returnCode, 255);
  EXPECT_TRUE(IsConsoleReport(r.consoleOutput, "Device unavailable")) << Printable(r.consoleOutput);
  EXPECT_TRUE(PieceOpens(r).empty());
}

TEST(CanonicalPath, TheOutputGoesToTheCurrentDirectoryOfTheCurrentDrive) {
  const struct {
    char currentDrive;
    const char *currentDirectory;
    const char *opened;
    const char *onDisk;
  } cases[] = {
      {'C', "", "C:\\VORLAN.QD1", "VORLAN.QD1"},
      {'C', "GAMES", "C:\\GAMES\\VORLAN.QD1", "GAMES\\VORLAN.QD1"},
      {'C', "GAMES\\VORLANDA", "C:\\GAMES\\VORLANDA\\VORLAN.QD1", "GAMES\\VORLANDA\\VORLAN.QD1"},
      {'E', "GAMES", "E:\\GAMES\\VORLAN.QD1", "GAMES\\VORLAN.QD1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.opened);
    std::vector<uint8_t> first = PieceBytes(RECORD, 1), second = PieceBytes(RECORD, 2),
                         third = PieceBytes(RECORD, 3);
    PrepareThreeDiskRun(first, second, third);
    SimDrive &drive = Drive(c.currentDrive);
    drive.exists = true;
    if (!drive.disk) drive.disk = NewDisk();
    drive.disk->AddDirectory("GAMES\\VORLANDA");
    drive.currentDirectory = c.currentDirectory;
    Sim().currentDrive = (uint8_t)(c.currentDrive - 'A');
    SimResult r = SimRun();
    EXPECT_EQ(r.returnCode, 0);
    std::vector<std::string> opened = OpenedPaths(r);
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened[0], c.opened);
    EXPECT_TRUE(FileBytes(drive.disk, c.onDisk) == ExpectedJoin(first, second, third));
  }
}

/*
** The disk change prompt and the directory lookup behind it: which disks
** are taken, what row 15 shows between the keys, where the lookup looks,
** and the failures that end the run at the lookup instead of a wrong-disk
** message.
*/
#include "screen_fixtures.h"

#include "files/directory_lookup.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>

using namespace screens;

namespace {

unsigned LookupsMade(const SimResult &r) {
  return (unsigned)std::count_if(r.calls.begin(), r.calls.end(), [](const SimCall &call) {
    return call.function == FN_FIND_FIRST;
  });
}

std::vector<std::string> LookupPatterns(const SimResult &r) {
  std::vector<std::string> patterns;
  for (const SimCall &call : r.calls)
    if (call.function == FN_FIND_FIRST) patterns.push_back(call.detail);
  return patterns;
}

/* Three floppies, one piece each; the first is in drive A at start. */
struct Floppies {
  SimDiskRef first = PieceDisk(1), second = PieceDisk(2), third = PieceDisk(3, 10);
};

void MachineWith(const Floppies &disks) {
  SimReset();
  Drive('A').disk = disks.first;
  Sim().commandTail = "A:";
}

std::string Row15Around(const std::string &middle) {
  return std::string(19, '#') + middle + std::string(80 - 19 - middle.size(), '#');
}

/* Fills row 15 to show which of its cells the prompt writes. */
void ScribbleOnRow15() {
  uint8_t *row = ModelPageMemory() + 2 * 14 * 80;
  for (unsigned c = 0; c < 80; ++c)
    row[2 * c] = '#';
}

/* A fixture with its row 14, the message line after the last line end's
** scroll, as the test left it around the prompt's blanks. */
std::vector<std::string> WithRow14(std::vector<std::string> screen, std::string row) {
  while (!row.empty() && row.back() == ' ')
    row.pop_back();
  screen[13] = row;
  return screen;
}

bool IsPlace(const std::string &s) {
  if (s.size() != 9 || s[4] != ':') return false;
  for (size_t i = 0; i < 9; ++i)
    if (i != 4 && !isdigit((unsigned char)s[i]) && !(s[i] >= 'A' && s[i] <= 'F')) return false;
  return true;
}

/* The message of a report ("\r\n", the message, " in module JOINPAK  at
** address SSSS:OOOO", "\r\n") followed by the return prompt, or "". */
std::string ReportedMessage(const SimResult &r) {
  const std::string &out = r.consoleOutput;
  const std::string middle = " in module JOINPAK  at address ";
  const std::string prompt = "\r\n\r\nHit any key to return to system\r\n";
  size_t at = out.find(middle);
  if (out.compare(0, 2, "\r\n") != 0 || at == std::string::npos) return "";
  if (out.size() != at + middle.size() + 9 + prompt.size()) return "";
  if (!IsPlace(out.substr(at + middle.size(), 9))) return "";
  if (out.compare(at + middle.size() + 9, std::string::npos, prompt) != 0) return "";
  return out.substr(2, at - 2);
}

} // namespace

/* ------------------------------------------------------- the right disk */

TEST(DiskChange, RightDiskTakesOneKeyAndRow15IsStillCleared) {
  Floppies disks;
  MachineWith(disks);
  std::vector<std::string> atDisk3;
  Sim().script = {
      InsertDisk('A', disks.second),          Do(ScribbleOnRow15),          Key(KEY_ENTER),
      Do([&] { atDisk3 = CurrentScreen(); }), InsertDisk('A', disks.third), Key(KEY_ENTER)};
  SimResult r = SimRun();
  ASSERT_EQ(r.returnCode, 0);
  EXPECT_EQ(LookupsMade(r), 2u);
  ASSERT_EQ(atDisk3.size(), 25u);
  /* Columns 20 to 50 blanked, and no wrong-disk message came. */
  EXPECT_EQ(atDisk3[14], Row15Around(Blanks(31)));
  EXPECT_EQ(atDisk3[11], "         FILE2                         QUAD =  295");
  ExpectScreen(r.screen, WithRow14(LoadScreen("final_80x25.txt", 25), Row15Around(Blanks(31))));
}

TEST(DiskChange, WrongDiskShowsTheMessageUntilTheNextKey) {
  Floppies disks;
  MachineWith(disks);
  std::vector<std::string> afterFirst, afterSecond, atDisk3;
  uint8_t shapeStart = 0;
  Sim().script = {Key(KEY_ENTER),
                  Do([&] {
                    afterFirst = CurrentScreen();
                    shapeStart = ModelBiosData[BDA_SHAPE_START];
                    ScribbleOnRow15();
                  }),
                  Key(KEY_ENTER),
                  Do([&] { afterSecond = CurrentScreen(); }),
                  InsertDisk('A', disks.second),
                  Key(KEY_ENTER),
                  Do([&] { atDisk3 = CurrentScreen(); }),
                  InsertDisk('A', disks.third),
                  Key(KEY_ENTER)};
  SimResult r = SimRun();
  ASSERT_EQ(r.returnCode, 0);
  ASSERT_EQ(afterFirst.size(), 25u);
  EXPECT_EQ(afterFirst[14], At(20, WrongDisk));
  EXPECT_EQ(shapeStart, 0x27) << "the cursor shows while the message waits";
  EXPECT_EQ(afterFirst[19], At(20, "INSERT DISK 2 INTO THE A: DRIVE"));
  EXPECT_EQ(afterFirst[20], At(20, "PRESS ENTER TO CONTINUE"));
  EXPECT_EQ(afterFirst[11], "");
  /* Each pass clears columns 20 to 50 and writes the message there again. */
  EXPECT_EQ(afterSecond[14], Row15Around(WrongDisk));
  EXPECT_EQ(atDisk3[14], Row15Around(Blanks(31)));
  EXPECT_EQ(atDisk3[11], "         FILE2                         QUAD =  295");
  EXPECT_EQ(LookupsMade(r), 4u);
  EXPECT_EQ(LookupPatterns(r), (std::vector<std::string>{"A:\\VQUAD2.QD", "A:\\VQUAD2.QD",
                                                         "A:\\VQUAD2.QD", "A:\\VQUAD3.QD"}));
  ExpectScreen(r.screen, WithRow14(LoadScreen("final_80x25.txt", 25), Row15Around(Blanks(31))));
}

TEST(DiskChange, OnlyAPlainEntryOfExactlyThePiecesNameIsTaken) {
  const struct {
    const char *name;
    std::string path; /* of the entry on disk 2 */
    uint8_t attributes;
    std::string currentDirectory; /* drive A's */
    bool accepted;
  } cases[] = {
      {"the piece", "VQUAD2.QD", 0x20, "", true},
      {"read-only", "VQUAD2.QD", 0x21, "", true},
      {"no attributes", "VQUAD2.QD", 0x00, "", true},
      {"lower case", "vquad2.qd", 0x20, "", false},
      {"mixed case", "Vquad2.QD", 0x20, "", false},
      {"hidden", "VQUAD2.QD", 0x22, "", false},
      {"system", "VQUAD2.QD", 0x24, "", false},
      {"hidden and read-only", "VQUAD2.QD", 0x23, "", false},
      {"a directory", "VQUAD2.QD", 0x10, "", false},
      {"a volume label", "VQUAD2.QD", 0x08, "", false},
      {"another piece", "VQUAD3.QD", 0x20, "", false},
      {"in another directory", "OTHER\\VQUAD2.QD", 0x20, "", false},
      {"in the drive's current directory", "SUB\\VQUAD2.QD", 0x20, "SUB", true},
      {"in the root, not the current directory", "VQUAD2.QD", 0x20, "SUB", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Floppies disks;
    disks.first->AddFile("SUB\\VQUAD1.QD", Records(1, 1));
    SimDiskRef second = NewDisk();
    if (c.attributes & 0x10)
      second->AddDirectory(c.path).attributes = c.attributes;
    else
      second->AddFile(c.path, Records(1, 2), c.attributes);
    MachineWith(disks);
    Drive('A').currentDirectory = c.currentDirectory;
    Sim().script = {InsertDisk('A', second), Key(KEY_ENTER)};
    SimResult r = SimRun();
    ASSERT_TRUE(r.hung);
    EXPECT_EQ(LookupsMade(r), 1u);
    /* Taken: phase 2 ran and the run waits for disk 3.  Not taken: the
    ** message stands and the run waits for disk 2 again. */
    EXPECT_EQ(r.screen[14], c.accepted ? "" : At(20, WrongDisk));
    EXPECT_EQ(r.screen[11], c.accepted ? "         FILE2                         QUAD =  295" : "");
  }
}

TEST(DiskChange, EmptyPrefixLooksInTheCurrentDirectoryOfTheCurrentDrive) {
  SimReset();
  Drive('C').currentDirectory = "INSTALL";
  SimDiskRef c = Drive('C').disk;
  c->AddFile("INSTALL\\VQUAD1.QD", Records(1, 1));
  c->AddFile("INSTALL\\VQUAD2.QD", Records(1, 2));
  c->AddFile("INSTALL\\VQUAD3.QD", Records(1, 3));
  /* Drive A holds the pieces too, and is not looked at. */
  Drive('A').disk = AllPiecesDisk();
  Sim().commandTail = "";
  Sim().script = {Key(KEY_ENTER), Key(KEY_ENTER)};
  SimResult r = SimRun();
  ASSERT_EQ(r.returnCode, 0);
  EXPECT_EQ(LookupPatterns(r),
            (std::vector<std::string>{"C:\\INSTALL\\VQUAD2.QD", "C:\\INSTALL\\VQUAD3.QD"}));
  EXPECT_EQ(r.screen[18], At(20, "INSERT DISK 2 INTO THE  DRIVE"));
  EXPECT_EQ(r.screen[20], At(20, "INSERT DISK 3 INTO THE  DRIVE"));
  ASSERT_NE(c->Find("INSTALL\\VORLAN.QD1"), nullptr);
  EXPECT_EQ(c->Find("INSTALL\\VORLAN.QD1")->data.size(), (139u + 296u + 1u) * 4096u);
}

/* ------------------------------------------- failures at the lookup */

TEST(DiskChange, FailureAtTheLookupEndsTheRunWithItsReportOnRow16) {
  const struct {
    const char *name;
    std::function<void()> beforeKey;
    const char *message;
  } cases[] = {
      {"no disk in the drive", [] { Drive('A').disk = nullptr; }, "Disk not ready"},
      {"the drive is gone", [] { Drive('A').exists = false; }, "Device unavailable"},
      {"a disk DOS cannot read",
       [] {
         Drive('A').disk = PieceDisk(2);
         Drive('A').disk->unknownMedia = true;
       },
       "Disk-media error"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    StandardMachine();
    Sim().script = {Do(c.beforeKey), Key(KEY_ENTER), Key(KEY_ENTER)};
    SimResult r = SimRun();
    EXPECT_EQ(r.returnCode, 255);
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(ReportedMessage(r), c.message) << r.consoleOutput;
    /* The lookup never got as far as the search. */
    EXPECT_EQ(LookupsMade(r), 0u);
    /* Row 15 was cleared before the lookup; the report follows on from
    ** where the blanks left the cursor. */
    EXPECT_EQ(r.screen[14], "");
    std::string line = std::string(c.message) + " in module JOINPAK  at address ";
    EXPECT_EQ(r.screen[15].substr(0, line.size()), line);
    EXPECT_EQ(r.screen[15].size(), line.size() + 9); /* and SSSS:OOOO */
    EXPECT_EQ(r.screen[16], "");
    EXPECT_EQ(r.screen[17], "Hit any key to return to system");
    EXPECT_EQ(r.screen[19], At(20, "INSERT DISK 2 INTO THE A: DRIVE"));
    EXPECT_EQ(r.screen[20], At(20, "PRESS ENTER TO CONTINUE"));
    EXPECT_EQ(r.screen[11], "");
    EXPECT_EQ(r.cursorRow, 19);
    EXPECT_EQ(r.cursorColumn, 1);
    EXPECT_TRUE(r.cursorVisible);
    EXPECT_EQ(r.openHandles, 0u);
  }
}

TEST(DiskChange, BothLookupsReportTheSamePlace) {
  std::string places[2];
  for (int disk = 0; disk < 2; ++disk) {
    StandardMachine();
    if (disk == 0)
      Sim().script = {Do([] { Drive('A').disk = nullptr; }), Key(KEY_ENTER), Key(KEY_ENTER)};
    else
      Sim().script = {Key(KEY_ENTER), Do([] { Drive('A').disk = nullptr; }), Key(KEY_ENTER),
                      Key(KEY_ENTER)};
    SimResult r = SimRun();
    ASSERT_EQ(ReportedMessage(r), "Disk not ready");
    places[disk] = r.consoleOutput.substr(r.consoleOutput.find(" at address "), 21);
  }
  EXPECT_EQ(places[0], places[1]);
}

TEST(DiskChange, PrefixThatNoPieceCanBeOpenedWithEndsBeforeAnyPrompt) {
  const struct {
    const char *tail;
    const char *message;
  } cases[] = {
      {"A:*", "Bad file name"},
      {"A:?", "Bad file name"},
      {"\tA:", "Bad file name"},
      {"A:\x0B", "Bad file name"},
      {"A:\x0C", "Bad file name"},
      {"A:\x1C\x1D\x1E\x1F", "Bad file name"},
      {"A:\x07", "Bad file name"},
      {"Q:", "Device unavailable"},
      {"A:\\NOWHERE\\", "Path not found"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tail);
    StandardMachine();
    Sim().commandTail = c.tail;
    Sim().script = {Key(KEY_ENTER)};
    SimResult r = SimRun();
    EXPECT_EQ(r.returnCode, 255);
    EXPECT_EQ(ReportedMessage(r), c.message) << r.consoleOutput;
    EXPECT_EQ(LookupsMade(r), 0u);
    /* The title stands; the report follows it on row 5; no prompt came and
    ** no control byte of the tail reached the screen. */
    EXPECT_EQ(r.screen[3], At(30, "JOINPAK1"));
    EXPECT_EQ(r.screen[4].find(std::string(c.message) + " in module JOINPAK  at address "), 0u);
    EXPECT_EQ(r.screen[6], "Hit any key to return to system");
    EXPECT_EQ(r.screen[10], "");
    EXPECT_EQ(r.screen[19], "");
    EXPECT_EQ(ModelBeeps, 0u);
  }
}

/* ----------------------------------------- the lookup, case by case */

namespace {

/* A disk whose root holds, in this order: a hidden system file, a
** directory, a file named in lower case, the second piece, the first piece
** (read-only), and a directory with the second piece again. */
SimDiskRef LookupDisk() {
  SimDiskRef disk = NewDisk();
  disk->AddFile("HIDDEN.SYS", {1}, 0x06);
  disk->AddDirectory("SUB");
  disk->AddFile("vquad9.qd", {1});
  disk->AddFile("VQUAD2.QD", {2});
  disk->AddFile("VQUAD1.QD", {1}, 0x21);
  disk->AddFile("SUB\\VQUAD3.QD", {3});
  disk->AddFile("OTHER\\VQUAD2.QD", {2});
  return disk;
}

} // namespace

TEST(DirectoryLookup, FirstPlainEntryThatMatchesAsTheDirectoryHoldsIt) {
  const struct {
    const char *path;
    const char *found;
  } cases[] = {
      {"A:VQUAD2.QD", "VQUAD2.QD"},
      {"a:vquad2.qd", "VQUAD2.QD"},
      {"A:\\SUB\\VQUAD3.QD", "VQUAD3.QD"},
      {"A:/SUB/VQUAD3.QD", "VQUAD3.QD"},
      {"A:\\OTHER\\VQUAD2.QD", "VQUAD2.QD"},
      {"A:VQUAD1.QD", "VQUAD1.QD"},
      {"A:VQUAD3.QD", ""},
      {"A:HIDDEN.SYS", ""},
      {"A:SUB", ""},
      {"A:\\NOWHERE\\VQUAD2.QD", ""},
      {"A:\\VQUAD2.QD\\VQUAD2.QD", ""},
      {"A:", "vquad9.qd"},
      {"A:\\", "vquad9.qd"},
      {"A:.", "vquad9.qd"},
      {"A:\\SUB\\", "VQUAD3.QD"},
      {"A:\\SUB/", "VQUAD3.QD"},
      {"A:\\SUB\\..", "vquad9.qd"},
      {"A:SUB\\.", "VQUAD3.QD"},
      {"A:*.QD", "VQUAD2.QD"},
      {"A:VQUAD?.QD", "VQUAD2.QD"},
      /* The wildcard prefix of a tail such as "A:*": any .QD file will do,
      ** so the third piece's lookup would find the second. */
      {"A:*VQUAD3.QD", "VQUAD2.QD"},
      {"A:V*", ""},
      {"A:*.*", "vquad9.qd"},
      {"A:VQUAD2.QDX", ""},
      {"", "CONFIG.SYS"},
      {"C:", "CONFIG.SYS"},
  };
  StandardMachine();
  Drive('C').disk->AddFile("CONFIG.SYS", {1});
  std::vector<std::string> found;
  Sim().script = {Do([&] {
    Drive('A').disk = LookupDisk();
    for (const auto &c : cases) {
      Text t = FirstMatchingName(Text{c.path, (uint16_t)strlen(c.path)});
      found.push_back(std::string(t.bytes, t.length));
    }
  })};
  SimResult r = SimRun();
  ASSERT_TRUE(r.hung);
  ASSERT_EQ(found.size(), sizeof cases / sizeof cases[0]);
  for (size_t i = 0; i < found.size(); ++i)
    EXPECT_EQ(found[i], cases[i].found) << "looking up \"" << cases[i].path << "\"";
}

TEST(DirectoryLookup, BadPathsAndMissingDrivesRaise) {
  const struct {
    const char *path;
    const char *message;
  } cases[] = {
      {"Q:VQUAD2.QD", "Device unavailable"},  {"B:VQUAD2.QD", "Disk not ready"},
      {"A:VQ+AD2.QD", "Bad file name"},       {"A:VQUAD2.Q.D", "Bad file name"},
      {"A:\\..\\VQUAD2.QD", "Bad file name"}, {"A:VQ\tAD2.QD", "Bad file name"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    StandardMachine();
    Drive('B').exists = true;
    Sim().script = {Do([&] {
                      FirstMatchingName(Text{c.path, (uint16_t)strlen(c.path)});
                    }),
                    Key(KEY_ENTER)};
    SimResult r = SimRun();
    EXPECT_EQ(r.returnCode, 255);
    EXPECT_EQ(ReportedMessage(r), c.message) << r.consoleOutput;
  }
}

/*
** The keyboard poll: every kind of key ends a disk wait, on both BIOS
** keyboard pairs; the texts the poll makes of each key; keys typed ahead
** handed out one per wait; the break keys; a redirected standard input.
*/
#include "screen_fixtures.h"
#include "sim_fixtures.h"

#include "console/keyboard_poll.h"
#include "console/text_screen.h"

#include <algorithm>
#include <functional>

using namespace screens;

namespace {

struct KeyboardKind {
  const char *name;
  uint8_t modelByte;
  bool enhancedKeyboard;
  bool enhancedPair; /* what the poll must use on it */
};

const KeyboardKind Keyboards[] = {
    {"AT with enhanced keyboard", 0xFC, true, true},
    {"PS/2 with enhanced keyboard", 0xF8, true, true},
    {"PCjr", 0xFD, true, false},
    {"PC", 0xFF, true, false},
    {"AT with an 84-key keyboard", 0xFC, false, false},
};

void UseKeyboard(const KeyboardKind &k) {
  Sim().pc.modelByte = k.modelByte;
  Sim().pc.enhancedKeyboard = k.enhancedKeyboard;
}

unsigned LookupsMade(const SimResult &r) {
  return (unsigned)std::count_if(r.calls.begin(), r.calls.end(), [](const SimCall &call) {
    return call.function == FN_FIND_FIRST;
  });
}

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes)
    s += (char)b;
  return s;
}

std::string S(Text t) {
  return std::string(t.bytes, t.length);
}

const uint16_t KEY_F12 = 0x8600, KEY_GREY_UP_F0 = 0x48F0, KEY_ALT_224 = 0x00E0,
               KEY_BACKSPACE = 0x0E08, KEY_TAB = 0x0F09;

} // namespace

/* ---------------------------------------------------- the disk wait */

TEST(KeyWait, AnyKeyEndsTheWaitExceptWhatThePairCannotRead) {
  const struct {
    const char *name;
    uint16_t key;
    bool enhancedOnly;
  } keys[] = {
      {"letter", KEY_A, false},
      {"Enter", KEY_ENTER, false},
      {"Escape", KEY_ESCAPE, false},
      {"Ctrl+C", KEY_CTRL_C, false},
      {"Ctrl+Break", KEY_CTRL_BREAK, false},
      {"F1", KEY_F1, false},
      {"keypad up", KEY_UP, false},
      {"grey up", KEY_GREY_UP, false},
      {"grey up, F0h form", KEY_GREY_UP_F0, false},
      {"Alt+X", KEY_ALT_X, false},
      {"Alt+224 on the keypad", KEY_ALT_224, false},
      {"F11", KEY_F11, true},
      {"F12", KEY_F12, true},
  };
  for (const KeyboardKind &kind : Keyboards)
    for (const auto &k : keys) {
      SCOPED_TRACE(testing::Message() << kind.name << ", " << k.name);
      StandardMachine();
      UseKeyboard(kind);
      Sim().script = {Key(k.key)};
      SimResult r = SimRun();
      ASSERT_TRUE(r.hung);
      bool ends = kind.enhancedPair || !k.enhancedOnly;
      /* Ended: the disk is looked up and accepted, phase 2 runs and the
      ** run waits for disk 3.  Not ended: it still waits for disk 2. */
      EXPECT_EQ(LookupsMade(r), ends ? 1u : 0u);
      EXPECT_EQ(r.screen[11], ends ? "         FILE2                         QUAD =  295" : "");
      EXPECT_EQ(r.screen[21], ends ? At(20, "INSERT DISK 3 INTO THE A: DRIVE") : "");
      EXPECT_EQ(r.keysLeft, 0u);
    }
}

TEST(KeyWait, KeyTypedAheadEndsTheFirstWaitAtOnce) {
  StandardMachine();
  Sim().typeAhead = {KEY_A};
  std::vector<std::string> screenAtFirstStep;
  Sim().script = {Do([&] { screenAtFirstStep = CurrentScreen(); }), Key(KEY_ENTER)};
  SimResult r = SimRun();
  ASSERT_EQ(r.returnCode, 0);
  /* The script was first asked at the wait for disk 3. */
  ASSERT_EQ(screenAtFirstStep.size(), 25u);
  EXPECT_EQ(screenAtFirstStep[11], "         FILE2                         QUAD =  295");
  EXPECT_EQ(screenAtFirstStep[21], At(20, "INSERT DISK 3 INTO THE A: DRIVE"));
}

TEST(KeyWait, ThreeKeysTypedAheadServeThreeWaits) {
  SimReset();
  Sim().commandTail = "A:";
  Drive('A').disk = PieceDisk(1);
  Sim().typeAhead = {KEY_A, KEY_ESCAPE, KEY_F1};
  std::vector<std::string> screenAtFirstStep;
  Sim().script = {Do([&] { screenAtFirstStep = CurrentScreen(); }), InsertDisk('A', PieceDisk(2)),
                  Key(KEY_ENTER), InsertDisk('A', PieceDisk(3)), Key(KEY_ENTER)};
  SimResult r = SimRun();
  ASSERT_EQ(r.returnCode, 0);
  /* Three wrong-disk passes on the first disk, one per key, then the
  ** script's disk 2, then disk 3. */
  EXPECT_EQ(LookupsMade(r), 5u);
  ASSERT_EQ(screenAtFirstStep.size(), 25u);
  EXPECT_EQ(screenAtFirstStep[14], At(20, WrongDisk));
  EXPECT_EQ(screenAtFirstStep[11], "");
  EXPECT_EQ(r.keysLeft, 0u);
}

TEST(KeyWait, BreakKeysWaitInTheQueueThroughTheCopyAndAreKeys) {
  for (uint16_t breakKey : {KEY_CTRL_C, KEY_CTRL_BREAK}) {
    SCOPED_TRACE(breakKey);
    StandardMachine();
    /* DOS's break checking is on when the program starts. */
    Sim().breakCheck = true;
    /* At the wait for disk 2: Enter ends it, and the break key stays in
    ** the queue through the lookup and the whole second copy, each of
    ** them DOS calls, to end the wait for disk 3. */
    Sim().script = {Do([breakKey] {
      ModelKeyPush(KEY_ENTER);
      ModelKeyPush(breakKey);
    })};
    SimResult r = SimRun();
    EXPECT_EQ(r.returnCode, 0);
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(LookupsMade(r), 2u);
    EXPECT_EQ(r.screen[22], "         Vorlanda is now installed.");
    EXPECT_TRUE(r.breakCheck);
  }
}

TEST(KeyWait, BreakKeyPressedDuringTheFirstCopyEndsTheFirstWait) {
  for (uint16_t breakKey : {KEY_CTRL_C, KEY_CTRL_BREAK}) {
    SCOPED_TRACE(breakKey);
    StandardMachine();
    Sim().breakCheck = true;
    bool pressed = false;
    /* Pressed while phase 1 shows block 50. */
    Sim().onVideoChange = [&](bool content) {
      if (pressed || !content) return;
      if (CellCharacter(11, 48) == '5' && CellCharacter(11, 49) == '0' &&
          CellCharacter(11, 50) == ' ') {
        ModelKeyPush(breakKey);
        pressed = true;
      }
    };
    std::vector<std::string> screenAtFirstStep;
    Sim().script = {Do([&] { screenAtFirstStep = CurrentScreen(); }), Key(KEY_ENTER)};
    SimResult r = SimRun();
    ASSERT_TRUE(pressed);
    EXPECT_EQ(r.returnCode, 0);
    ASSERT_EQ(screenAtFirstStep.size(), 25u);
    EXPECT_EQ(screenAtFirstStep[11], "         FILE2                         QUAD =  295");
    EXPECT_EQ(screenAtFirstStep[21], At(20, "INSERT DISK 3 INTO THE A: DRIVE"));
    EXPECT_TRUE(r.breakCheck);
  }
}

TEST(KeyWait, BreakKeysTypedAheadEndBothWaits) {
  StandardMachine();
  Sim().typeAhead = {KEY_CTRL_C, KEY_CTRL_BREAK};
  SimResult r = SimRun();
  EXPECT_EQ(r.returnCode, 0);
  EXPECT_EQ(r.consoleOutput, "");
  ExpectScreen(r.screen, "final_80x25.txt");
}

/* -------------------------------------------- the texts of the keys */

TEST(PollKey, TextOfEachKeyOnBothPairs) {
  const struct {
    const char *name;
    uint16_t key; // cppcheck-suppress unusedStructMember ; pushed inside the script step
    std::string enhanced, standard; /* the text on each pair */
  } keys[] = {
      {"Enter", KEY_ENTER, "\r", "\r"},
      {"Escape", KEY_ESCAPE, "\x1B", "\x1B"},
      {"letter a", KEY_A, "a", "a"},
      {"Ctrl+C", KEY_CTRL_C, "\x03", "\x03"},
      {"Backspace", KEY_BACKSPACE, "\b", "\b"},
      {"Tab", KEY_TAB, "\t", "\t"},
      {"Ctrl+Break", KEY_CTRL_BREAK, Bytes({0, 0}), Bytes({0, 0})},
      {"F1", KEY_F1, Bytes({0, 0x3B}), Bytes({0, 0x3B})},
      {"keypad up", KEY_UP, Bytes({0, 0x48}), Bytes({0, 0x48})},
      {"grey up", KEY_GREY_UP, Bytes({0, 0x48}), Bytes({0, 0x48})},
      {"grey up, F0h form", KEY_GREY_UP_F0, Bytes({0, 0x48}), Bytes({0, 0x48})},
      {"grey Enter", 0xE00D, "\r", "\r"},
      {"grey slash", 0xE02F, "/", "/"},
      {"Alt+X", KEY_ALT_X, Bytes({0, 0x2D}), Bytes({0, 0x2D})},
      {"Alt+224 on the keypad", KEY_ALT_224, "\xE0", "\xE0"},
      {"F11", KEY_F11, Bytes({0, 0x85}), ""},
      {"F12", KEY_F12, Bytes({0, 0x86}), ""},
  };
  for (const KeyboardKind &kind : Keyboards) {
    SCOPED_TRACE(kind.name);
    StandardMachine();
    UseKeyboard(kind);
    std::vector<std::string> texts;
    std::string afterAll = "unset";
    std::vector<std::string> screenBefore, screenAfter;
    CursorPlace printBefore{0, 0}, printAfter{0, 0}, cursorBefore{0, 0}, cursorAfter{0, 0};
    Sim().script = {Do([&] {
      screenBefore = CurrentScreen();
      printBefore = CursorPlace{PrintPosition.row, PrintPosition.column};
      cursorBefore = BiosCursor();
      for (const auto &k : keys) {
        ModelKeyPush(k.key);
        texts.push_back(S(PollKey()));
      }
      afterAll = S(PollKey());
      screenAfter = CurrentScreen();
      printAfter = CursorPlace{PrintPosition.row, PrintPosition.column};
      cursorAfter = BiosCursor();
    })};
    SimResult r = SimRun();
    ASSERT_TRUE(r.hung);
    ASSERT_EQ(texts.size(), sizeof keys / sizeof keys[0]);
    for (size_t i = 0; i < texts.size(); ++i)
      EXPECT_EQ(texts[i], kind.enhancedPair ? keys[i].enhanced : keys[i].standard) << keys[i].name;
    EXPECT_EQ(afterAll, "");
    /* Nothing is shown for a key, and nothing moves. */
    EXPECT_EQ(screenAfter, screenBefore);
    EXPECT_EQ(printAfter, printBefore);
    EXPECT_EQ(cursorAfter, cursorBefore);
    EXPECT_EQ(r.consoleOutput, "");
  }
}

TEST(PollKey, KeysComeOneACallInTheOrderTyped) {
  StandardMachine();
  std::vector<std::string> texts;
  std::vector<unsigned> waiting;
  Sim().script = {Do([&] {
    for (uint16_t key : {KEY_A, KEY_F1, KEY_ENTER})
      ModelKeyPush(key);
    for (int call = 0; call < 5; ++call) {
      texts.push_back(S(PollKey()));
      waiting.push_back(ModelKeysWaiting());
    }
  })};
  SimResult r = SimRun();
  ASSERT_TRUE(r.hung);
  EXPECT_EQ(texts, (std::vector<std::string>{"a", Bytes({0, 0x3B}), "\r", "", ""}));
  EXPECT_EQ(waiting, (std::vector<unsigned>{2, 1, 0, 0, 0}));
}

/* ------------------------------------------- redirected standard input */

namespace {

size_t OutputBytes() {
  SimNode *output = Drive('C').disk->Find("VORLAN.QD1");
  return output ? output->data.size() : 0;
}

/* The first lookup finds nothing, as if the disk were wrong. */
SimFault FirstLookupFails() {
  return fixture::DosErrorAt(FN_FIND_FIRST, 1, 18); /* no more files */
}

} // namespace

TEST(RedirectedInput, EachPollTakesOneByteAndEnoughBytesFinishTheRun) {
  const struct {
    const char *name;
    std::string input;
    bool firstLookupFails;
    int returnCode;
    unsigned lookups;
    size_t outputRecords;
  } cases[] = {
      {"a line end: 13 for one wait, 10 for the other", "\r\n", false, 0, 2, 435 + 10},
      {"more than enough", "xyz", false, 0, 2, 435 + 10},
      {"a wrong disk takes a second byte", "abc", true, 0, 3, 435 + 10},
      {"one byte short after a wrong disk", "ab", true, 255, 2, 435},
      {"a single letter", "x", false, 255, 1, 435},
      {"nothing at all", "", false, 255, 0, 139},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    StandardMachine();
    Sim().stdinRedirected = true;
    Sim().stdinBytes.assign(c.input.begin(), c.input.end());
    if (c.firstLookupFails) Sim().faults = {FirstLookupFails()};
    /* Keys in the BIOS queue are not the input. */
    Sim().typeAhead = {KEY_ENTER};
    SimResult r = SimRun();
    EXPECT_FALSE(r.hung);
    EXPECT_EQ(r.returnCode, c.returnCode);
    EXPECT_EQ(LookupsMade(r), c.lookups);
    EXPECT_EQ(OutputBytes(), c.outputRecords * 4096);
    EXPECT_EQ(r.keysLeft, 1u);
    /* No report and no prompt, whichever way it ended; all given back. */
    EXPECT_EQ(r.consoleOutput, "");
    EXPECT_EQ(r.openHandles, 0u);
    EXPECT_TRUE(r.vectorsRestored);
    EXPECT_TRUE(r.cursorVisible);
    EXPECT_EQ(CursorShape(), 0x0607);
    if (c.returnCode == 0) ExpectScreen(r.screen, "final_80x25.txt");
  }
}

TEST(RedirectedInput, InputRunningOutLeavesTheScreenAsItStood) {
  StandardMachine();
  Sim().stdinRedirected = true;
  Sim().stdinBytes = {'x'};
  SimResult r = SimRun();
  ASSERT_EQ(r.returnCode, 255);
  EXPECT_EQ(r.screen[3], At(30, "JOINPAK1"));
  EXPECT_EQ(r.screen[11], "         FILE2                         QUAD =  295");
  EXPECT_EQ(r.screen[14], "");
  EXPECT_EQ(r.screen[21], At(20, "INSERT DISK 3 INTO THE A: DRIVE"));
  EXPECT_EQ(r.screen[22], At(20, "PRESS ENTER TO CONTINUE"));
  EXPECT_EQ(r.screen[23], "");
  /* The cursor is shown where the print position stood: behind the
  ** second prompt line. */
  EXPECT_EQ(r.cursorRow, 23);
  EXPECT_EQ(r.cursorColumn, 43);
}

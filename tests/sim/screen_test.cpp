/*
** The text screen, seen through whole runs: the screen the run leaves on
** each kind of display, the cursor and the page given back, the palette,
** the long prompt lines, and a redirected standard output.  The character
** rules (control codes, the fit rule, line ends, numbers) are driven from
** inside a running program, at its first key wait, where the console is
** started and in use.
*/
#include "screen_fixtures.h"
#include "sim_fixtures.h"

#include "console/text_screen.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>

using namespace screens;

namespace {

Text T(const std::string &s) {
  return Text{s.data(), (uint16_t)s.size()};
}

std::string S(Text t) {
  return std::string(t.bytes, t.length);
}

/* Runs the program to its first key wait and runs `body` there; the run
** then waits for ever, which ends it as hung. */
SimResult AtFirstKeyWait(std::function<void()> body) {
  Sim().script = {Do(std::move(body))};
  return SimRun();
}

CursorPlace PrintPlace() {
  return CursorPlace{PrintPosition.row, PrintPosition.column};
}

struct Written {
  std::vector<std::string> rows;
  CursorPlace after;
};

/* On a cleared screen at the first key wait: places the print position,
** runs `write`, and gives `count` rows from `firstRow` on and where the
** print position ended. */
Written WrittenRows(unsigned row, unsigned column, std::function<void()> write, unsigned firstRow,
                    unsigned count) {
  Written written{{}, {0, 0}};
  AtFirstKeyWait([&] {
    ClearScreen();
    PlaceCursor((int32_t)row, (int32_t)column, 0);
    write();
    written.after = PrintPlace();
    std::vector<std::string> screen = CurrentScreen();
    written.rows.assign(screen.begin() + (firstRow - 1), screen.begin() + (firstRow - 1 + count));
  });
  return written;
}

/* The three records of disk 3 leave "QUAD =  9" on row 12 of the fixtures. */
void GiveBothKeys() {
  Sim().script = {Key(KEY_ENTER), Key(KEY_ENTER)};
}

void ExpectAllAttributes(uint8_t attribute) {
  std::vector<std::string> attributes = SimScreenAttributes();
  for (size_t r = 0; r < attributes.size(); ++r)
    for (size_t c = 0; c < attributes[r].size(); ++c)
      if ((uint8_t)attributes[r][c] != attribute) {
        ADD_FAILURE() << "attribute " << std::hex << (int)(uint8_t)attributes[r][c] << " at row "
                      << std::dec << r + 1 << " column " << c + 1;
        return;
      }
}

} // namespace

/* ------------------------------------------------------ the final screen */

struct StartDisplay {
  const char *name;
  ModelAdapter adapter;
  uint8_t mode;
  uint8_t rows;
  bool monochromeMonitor;
  const char *fixture;
  unsigned modeSets; /* 1: the first screen operation had to set a text mode */
  uint8_t finalMode;
  bool monochrome;
};

TEST(FinalScreen, EachStartDisplayLeavesTheLayoutInItsTextMode) {
  const StartDisplay cases[] = {
      {"VGA 80x25", ADAPTER_VGA, 3, 25, false, "final_80x25.txt", 0, 3, false},
      {"VGA 80x43", ADAPTER_VGA, 3, 43, false, "final_80x43.txt", 0, 3, false},
      {"VGA 80x50", ADAPTER_VGA, 3, 50, false, "final_80x50.txt", 0, 3, false},
      {"EGA 80x43", ADAPTER_EGA, 3, 43, false, "final_80x43.txt", 0, 3, false},
      {"CGA 80x25", ADAPTER_CGA, 3, 25, false, "final_80x25.txt", 0, 3, false},
      {"CGA 80x25 mode 2", ADAPTER_CGA, 2, 25, false, "final_80x25.txt", 0, 2, false},
      {"CGA 40x25", ADAPTER_CGA, 1, 25, false, "final_40x25.txt", 0, 1, false},
      {"VGA 40x25 mode 0", ADAPTER_VGA, 0, 25, false, "final_40x25.txt", 0, 0, false},
      {"MDA", ADAPTER_MDA, 7, 25, false, "final_80x25.txt", 0, 7, true},
      {"VGA mono mode 7", ADAPTER_VGA, 7, 25, true, "final_80x25.txt", 0, 7, true},
      {"EGA mono mode 7", ADAPTER_EGA, 7, 25, true, "final_80x25.txt", 0, 7, true},
      /* Sizes the console does not keep: a text mode of its own size. */
      {"EGA with 50 rows", ADAPTER_EGA, 3, 50, false, "final_80x25.txt", 1, 3, false},
      {"VGA with 28 rows", ADAPTER_VGA, 3, 28, false, "final_80x25.txt", 1, 3, false},
      {"EGA 40 columns with 50 rows", ADAPTER_EGA, 1, 50, false, "final_40x25.txt", 1, 1, false},
      /* Graphics modes: text of the same width, odd mode for odd 1 to 11. */
      {"VGA graphics 12h", ADAPTER_VGA, 0x12, 25, false, "final_80x25.txt", 1, 2, false},
      {"VGA graphics 13h", ADAPTER_VGA, 0x13, 25, false, "final_40x25.txt", 1, 0, false},
      {"CGA graphics 4", ADAPTER_CGA, 4, 25, false, "final_40x25.txt", 1, 0, false},
      {"CGA graphics 5", ADAPTER_CGA, 5, 25, false, "final_40x25.txt", 1, 1, false},
      {"CGA graphics 6", ADAPTER_CGA, 6, 25, false, "final_80x25.txt", 1, 2, false},
      {"EGA graphics 0Dh", ADAPTER_EGA, 0x0D, 25, false, "final_40x25.txt", 1, 0, false},
      {"EGA graphics 0Eh", ADAPTER_EGA, 0x0E, 25, false, "final_80x25.txt", 1, 2, false},
      {"mode 0Bh, the last odd one", ADAPTER_EGA, 0x0B, 25, false, "final_80x25.txt", 1, 3, false},
      {"VGA mono graphics 0Fh", ADAPTER_VGA, 0x0F, 25, true, "final_80x25.txt", 1, 7, true},
  };
  for (const StartDisplay &c : cases) {
    SCOPED_TRACE(c.name);
    StandardMachine();
    ModelDisplay &d = StartOn(c.adapter, c.mode, c.rows);
    d.monochromeMonitor = c.monochromeMonitor;
    d.cursorRow = 9;
    d.cursorColumn = 4;
    GiveBothKeys();
    SimResult r = SimRun();
    ASSERT_EQ(r.returnCode, 0);
    ExpectScreen(r.screen, c.fixture);
    EXPECT_EQ(ModelModeSets, c.modeSets);
    EXPECT_EQ(ModelBiosData[BDA_MODE], c.finalMode);
    EXPECT_EQ(ModelIsMonochrome(), c.monochrome);
    EXPECT_EQ(r.cursorRow, 25);
    EXPECT_EQ(r.cursorColumn, 1);
    EXPECT_TRUE(r.cursorVisible);
    ExpectAllAttributes(0x07);
    EXPECT_EQ(ModelScrollsBeyondTheScreen, 0u);
  }
}

TEST(FinalScreen, ThirdCounterShowsTheLastBlockWritten) {
  struct {
    size_t bytes;
    const char *row12;
  } const cases[] = {
      {0, "         FILE3"}, /* nothing written, so no counter */
      {4095, "         FILE3"},
      {4096, "         FILE3                         QUAD =  0"},
      {4096 * 138 + 17, "         FILE3                         QUAD =  137"},
      {4096 * 296, "         FILE3                         QUAD =  295"},
      {4096 * 300, "         FILE3                         QUAD =  295"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    StandardMachine();
    SimDiskRef disk = NewDisk();
    disk->AddFile("VQUAD1.QD", {});
    disk->AddFile("VQUAD2.QD", {});
    disk->AddFile("VQUAD3.QD", std::vector<uint8_t>(c.bytes, 3));
    Drive('A').disk = disk;
    GiveBothKeys();
    SimResult r = SimRun();
    ASSERT_EQ(r.returnCode, 0);
    EXPECT_EQ(r.screen[9], "         FILE1                         QUAD =  138");
    EXPECT_EQ(r.screen[10], "         FILE2                         QUAD =  295");
    EXPECT_EQ(r.screen[11], c.row12);
    EXPECT_EQ(r.screen[22], "         Vorlanda is now installed.");
  }
}

TEST(FinalScreen, PageActiveAtStartIsWrittenAndStaysShown) {
  struct {
    uint8_t mode, page;
    const char *fixture;
    unsigned pageBytes;
    uint8_t rows = 25;
  } const cases[] = {{3, 2, "final_80x25.txt", 4096},
                     /* the BIOS's page size for 50 rows */
                     {3, 1, "final_80x50.txt", 8192, 50},
                     {1, 5, "final_40x25.txt", 2048},
                     /* the text mode set over graphics selects page 0 */
                     {0x0D, 1, "final_40x25.txt", 2048}};
  for (const auto &c : cases) {
    SCOPED_TRACE((int)c.page);
    StandardMachine();
    Sim().pc.display.mode = c.mode;
    Sim().pc.display.page = c.page;
    Sim().pc.display.rows = c.rows;
    uint8_t pageDuringRun = 0xFF;
    uint8_t wordRow = 0, wordColumn = 0;
    Sim().script = {Do([&] {
                      pageDuringRun = ModelActivePage();
                      wordRow = ModelBiosData[BDA_CURSORS + 2 * c.page + 1];
                      wordColumn = ModelBiosData[BDA_CURSORS + 2 * c.page];
                    }),
                    Key(KEY_ENTER), Key(KEY_ENTER)};
    SimResult r = SimRun();
    ASSERT_EQ(r.returnCode, 0);
    EXPECT_EQ(pageDuringRun, c.page);
    /* At the first prompt the page's own cursor word stands behind "PRESS
    ** ENTER TO CONTINUE": row 21, columns 20 to 42 on 80 columns; on 40 the
    ** text does not fit behind column 20 and fills row 22 from column 1. */
    bool narrow = c.pageBytes == 2048;
    EXPECT_EQ(wordRow, narrow ? 21 : 20);
    EXPECT_EQ(wordColumn, narrow ? 23 : 42);
    EXPECT_EQ(ModelActivePage(), c.page);
    EXPECT_EQ(ModelPageMemory(), ModelColourText + c.page * c.pageBytes);
    ExpectScreen(r.screen, c.fixture);
    /* The cursor word of the page, not of page 0, holds the end place. */
    EXPECT_EQ(ModelBiosData[BDA_CURSORS + 2 * c.page + 1], 24);
    EXPECT_EQ(ModelBiosData[BDA_CURSORS + 2 * c.page], 0);
    for (unsigned i = 0; i < c.page * c.pageBytes; i += 2)
      if (ModelColourText[i] != ' ' || ModelColourText[i + 1] != 0x07) {
        ADD_FAILURE() << "another page was written at byte " << i;
        break;
      }
  }
}

TEST(FinalScreen, AVgaBiossDisplayCodeChoosesTheTextMemory) {
  const struct {
    uint8_t code, mode;
    bool monochrome;
  } cases[] = {
      {1, 3, true},     {5, 3, true},     {7, 3, true},  {0x0B, 3, true},
      {2, 3, false},    {4, 3, false},    {6, 3, false}, {8, 3, false},
      {0x0A, 3, false}, {0x0C, 3, false}, {8, 7, true}, /* mode 7 is monochrome whatever the display
                                                         */
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("display code " + std::to_string(c.code) + ", mode " + std::to_string(c.mode));
    StandardMachine();
    Sim().pc.display.displayCode = c.code;
    Sim().pc.display.mode = c.mode;
    SimResult r = AtFirstKeyWait([] {});
    ASSERT_TRUE(r.hung);
    /* The title's J at row 4, column 30 of page 0. */
    unsigned cell = 2 * (3 * 80 + 29);
    EXPECT_EQ(ModelMonoText[cell] == 'J', c.monochrome);
    EXPECT_EQ(ModelColourText[cell] == 'J', !c.monochrome);
  }
}

TEST(FinalScreen, PageAndEquipmentByteAreGivenBackAfterAReport) {
  const struct {
    const char *name;
    ModelAdapter adapter;
    uint8_t mode, page;
    bool equipmentPutBack;
  } cases[] = {
      {"VGA", ADAPTER_VGA, 3, 2, false},
      {"EGA", ADAPTER_EGA, 3, 1, true},
      {"CGA", ADAPTER_CGA, 1, 3, true},
      {"MDA", ADAPTER_MDA, 7, 0, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    StandardMachine();
    Drive('A').disk = PieceDisk(2); /* the first piece is missing */
    Sim().pc.display.adapter = c.adapter;
    Sim().pc.display.mode = c.mode;
    Sim().pc.display.page = c.page;
    uint8_t atStart = 0;
    /* While "Hit any key" waits, something shows page 4 and changes the
    ** equipment byte, which nothing of the program has changed. */
    Sim().script = {Do([&] {
                      atStart = ModelBiosData[BDA_EQUIPMENT];
                      VideoSelectPage(4);
                      ModelBiosData[BDA_EQUIPMENT] = 0x5A;
                    }),
                    Key(KEY_ENTER)};
    SimResult r = SimRun();
    ASSERT_EQ(r.returnCode, 255);
    ASSERT_TRUE(fixture::IsConsoleReport(r.consoleOutput, "File not found"));
    EXPECT_EQ(ModelActivePage(), c.page);
    EXPECT_EQ(ModelBiosData[BDA_EQUIPMENT], c.equipmentPutBack ? atStart : 0x5A);
  }
}

/* ------------------------------------------------------------ the cursor */

TEST(Cursor, HiddenDuringTheRunAndGivenBackInItsStartShape) {
  struct {
    const char *name;
    ModelAdapter adapter;
    uint8_t mode, rows, shapeStart, shapeEnd;
    uint16_t restored;
  } const cases[] = {
      {"VGA underline", ADAPTER_VGA, 3, 25, 0x06, 0x07, 0x0607},
      {"VGA block", ADAPTER_VGA, 3, 25, 0x00, 0x0F, 0x000F},
      {"VGA start below end", ADAPTER_VGA, 3, 25, 0x0D, 0x0C, 0x0707},
      {"VGA start at end", ADAPTER_VGA, 3, 25, 0x05, 0x05, 0x0505},
      {"VGA hidden at start", ADAPTER_VGA, 3, 25, 0x20, 0x00, 0x0707},
      {"VGA 50 rows, start below end", ADAPTER_VGA, 3, 50, 0x08, 0x07, 0x0707},
      {"EGA 43 rows, start below end", ADAPTER_EGA, 3, 43, 0x0B, 0x0A, 0x0707},
      {"MDA", ADAPTER_MDA, 7, 25, 0x0B, 0x0C, 0x0B0C},
      {"MDA start below end", ADAPTER_MDA, 7, 25, 0x0D, 0x0C, 0x0C0C},
      {"CGA graphics, start below end", ADAPTER_CGA, 4, 25, 0x07, 0x06, 0x0707},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    StandardMachine();
    ModelDisplay &d = StartOn(c.adapter, c.mode, c.rows);
    d.shapeStart = c.shapeStart;
    d.shapeEnd = c.shapeEnd;
    /* Each shape the BIOS's bytes take, from the start's on. */
    std::vector<uint16_t> shapes = {(uint16_t)(c.shapeStart << 8 | c.shapeEnd)};
    Sim().onVideoChange = [&](bool) {
      if (CursorShape() != shapes.back()) shapes.push_back(CursorShape());
    };
    uint16_t shapeAtWait = 0;
    bool visibleAtWait = true;
    Sim().script = {Do([&] {
                      uint8_t row, column;
                      ModelCursor(&row, &column, &visibleAtWait);
                      shapeAtWait = CursorShape();
                    }),
                    Key(KEY_ENTER), Key(KEY_ENTER)};
    SimResult r = SimRun();
    ASSERT_EQ(r.returnCode, 0);
    EXPECT_EQ(shapeAtWait, 0x2707);
    EXPECT_FALSE(visibleAtWait);
    /* Hidden from the first shape sent to the start's given back; a text
    ** mode set over graphics brings the BIOS's own shape first. */
    std::vector<uint16_t> expected = {shapes.front(), 0x2707, c.restored};
    if (c.mode == 4) expected.insert(expected.begin() + 1, 0x0607);
    EXPECT_EQ(shapes, expected);
    EXPECT_EQ(CursorShape(), c.restored);
    EXPECT_TRUE(r.cursorVisible);
    EXPECT_EQ(r.cursorRow, 25);
    EXPECT_EQ(r.cursorColumn, 1);
  }
}

TEST(Cursor, VisibilityOnePlacesTheShownShapeOfTheDisplay) {
  const struct {
    const char *name;
    ModelAdapter adapter;
    uint8_t mode, rows;
    uint16_t shown;
  } cases[] = {
      {"VGA", ADAPTER_VGA, 3, 25, 0x0707},
      {"VGA 50 rows", ADAPTER_VGA, 3, 50, 0x0707},
      {"MDA", ADAPTER_MDA, 7, 25, 0x0C0C},
      {"VGA mono", ADAPTER_VGA, 7, 25, 0x0C0C},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    StandardMachine();
    ModelDisplay &d = StartOn(c.adapter, c.mode, c.rows);
    d.monochromeMonitor = c.mode == 7;
    /* A shape equal to the last one sent is not sent again, so a marker
    ** put in the BIOS's shape bytes stays; a clearing sends it all the
    ** same. */
    const uint16_t Marker = 0x0102;
    auto mark = [] {
      ModelBiosData[BDA_SHAPE_START] = 0x01;
      ModelBiosData[BDA_SHAPE_END] = 0x02;
    };
    uint16_t shown = 0, afterClear = 0, keptByPlacing = 0, hidden = 0, notResent = 0,
             resentByClear = 0, shownAgain = 0;
    CursorPlace cursorAfterText{0, 0}, hardwareAfterText{0, 0}, hardwareAfterHidden{0, 0};
    AtFirstKeyWait([&] {
      PlaceCursor(5, 5, 1);
      shown = CursorShape();
      WriteText(LITERAL("ABC"));
      cursorAfterText = BiosCursor();
      hardwareAfterText = HardwareCursor();
      mark();
      ClearScreen();
      afterClear = CursorShape();
      mark();
      PlaceCursor(6, 6, NotGiven);
      keptByPlacing = CursorShape();
      PlaceCursor(7, 7, 0);
      hidden = CursorShape();
      WriteText(LITERAL("DEF"));
      hardwareAfterHidden = HardwareCursor();
      mark();
      PlaceCursor(8, 8, 0);
      notResent = CursorShape();
      ClearScreen();
      resentByClear = CursorShape();
      mark();
      PlaceCursor(9, 9, 1);
      shownAgain = CursorShape();
    });
    EXPECT_EQ(shown, c.shown);
    /* A shown cursor follows the text; a hidden one is left where it was
    ** placed, since only the BIOS's cursor word is written. */
    EXPECT_EQ(cursorAfterText, (CursorPlace{5, 8}));
    EXPECT_EQ(hardwareAfterText, (CursorPlace{5, 8}));
    EXPECT_EQ(hardwareAfterHidden, (CursorPlace{7, 7}));
    EXPECT_EQ(afterClear, c.shown);
    EXPECT_EQ(keptByPlacing, Marker) << "the shown shape was sent again";
    EXPECT_EQ(hidden, 0x2707);
    EXPECT_EQ(notResent, Marker) << "the hidden shape was sent again";
    EXPECT_EQ(resentByClear, 0x2707);
    EXPECT_EQ(shownAgain, c.shown);
  }
}

/* ----------------------------------------------------------- the palette */

TEST(Palette, LoadedOnEgaAndVgaOnlyAndAgainAtTheEnd) {
  const std::vector<uint8_t> mono = {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x00,
                                     0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x00};
  const std::vector<uint8_t> enhanced = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38,
                                         0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x00};
  const std::vector<uint8_t> normal = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10,
                                       0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x00};
  const std::vector<uint8_t> none;
  struct {
    const char *name;
    ModelAdapter adapter;
    uint8_t mode;
    bool monochromeMonitor, enhancedMonitor;
    const std::vector<uint8_t> &palette;
    uint8_t switches = 0; /* the EGA's switch setting, when given */
  } const cases[] = {
      {"VGA colour", ADAPTER_VGA, 3, false, true, enhanced},
      {"VGA 40 columns", ADAPTER_VGA, 1, false, true, enhanced},
      {"VGA mono", ADAPTER_VGA, 7, true, true, mono},
      {"EGA enhanced monitor", ADAPTER_EGA, 3, false, true, enhanced},
      {"EGA colour monitor", ADAPTER_EGA, 3, false, false, normal},
      /* the switch settings of an enhanced colour display, and beside them */
      {"EGA switches 3", ADAPTER_EGA, 3, false, false, enhanced, 0x03},
      {"EGA switches 2", ADAPTER_EGA, 3, false, false, normal, 0x02},
      {"EGA switches 4", ADAPTER_EGA, 3, false, false, normal, 0x04},
      {"EGA switches 19h", ADAPTER_EGA, 3, false, false, enhanced, 0x19},
      {"EGA mono", ADAPTER_EGA, 7, true, false, mono},
      {"CGA", ADAPTER_CGA, 3, false, false, none},
      {"MDA", ADAPTER_MDA, 7, false, false, none},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    StandardMachine();
    ModelDisplay &d = StartOn(c.adapter, c.mode);
    d.monochromeMonitor = c.monochromeMonitor;
    d.enhancedMonitor = c.enhancedMonitor;
    d.egaSwitches = c.switches;
    bool loadedByFirstOperation = false;
    std::vector<uint8_t> paletteAtWait;
    Sim().script = {Do([&] {
                      loadedByFirstOperation = ModelPaletteLoaded;
                      paletteAtWait.assign(ModelPalette, ModelPalette + 17);
                      /* so that the end must load it again */
                      ModelPaletteLoaded = false;
                      memset(ModelPalette, 0x3F, sizeof ModelPalette);
                    }),
                    Key(KEY_ENTER), Key(KEY_ENTER)};
    SimResult r = SimRun();
    ASSERT_EQ(r.returnCode, 0);
    bool expected = !c.palette.empty();
    EXPECT_EQ(loadedByFirstOperation, expected);
    EXPECT_EQ(ModelPaletteLoaded, expected);
    if (expected) {
      EXPECT_EQ(paletteAtWait, c.palette);
      EXPECT_EQ(std::vector<uint8_t>(ModelPalette, ModelPalette + 17), c.palette);
    }
  }
}

/* -------------------------------------------------------- a CGA's snow */

namespace {

/* One row written from column 1 at the first key wait, as two texts of 40
** cells: for each byte stored by each, whether interrupts were off. */
std::vector<std::vector<bool>> RowStoresWithInterruptsOff() {
  std::vector<std::vector<bool>> off;
  AtFirstKeyWait([&] {
    ClearScreen();
    PlaceCursor(5, 1, 0);
    Sim().onVideoChange = [&](bool content) {
      if (content) off.back().push_back(ModelInterruptsOffDepth > 0);
    };
    for (int half = 0; half < 2; ++half) {
      off.emplace_back();
      WriteText(LITERAL("SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS"));
    }
    Sim().onVideoChange = nullptr;
  });
  return off;
}

} // namespace

TEST(Snow, OnlyACgaWithAMovingRetraceBitStoresInTheRetraces) {
  const struct {
    const char *name;
    ModelAdapter adapter;
    uint8_t mode;
    bool toggles, waits;
    uint32_t stillFor = 0; /* status reads before the retrace bit moves */
  } cases[] = {
      {"CGA, retrace bit moves", ADAPTER_CGA, 3, true, true},
      /* the first read and 65,536 more: the last of them sees it move */
      {"CGA, bit moving at the last sample", ADAPTER_CGA, 3, true, true, 65536},
      {"CGA, bit moving after the samples", ADAPTER_CGA, 3, true, false, 65537},
      {"CGA, retrace bit still", ADAPTER_CGA, 3, false, false},
      {"CGA 40 columns, retrace bit moves", ADAPTER_CGA, 1, true, true},
      {"VGA", ADAPTER_VGA, 3, true, false},
      {"EGA", ADAPTER_EGA, 3, true, false},
      {"MDA", ADAPTER_MDA, 7, true, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    StandardMachine();
    Sim().pc.display.adapter = c.adapter;
    Sim().pc.display.mode = c.mode;
    Sim().pc.display.retraceToggles = c.toggles;
    Sim().pc.display.retraceStillFor = c.stillFor;
    unsigned storesInRetrace = 0;
    Sim().onVideoChange = [&](bool content) {
      if (content && ModelInterruptsOffDepth > 0) ++storesInRetrace;
    };
    GiveBothKeys();
    SimResult r = SimRun();
    ASSERT_EQ(r.returnCode, 0);
    ExpectScreen(r.screen, c.mode == 1 ? "final_40x25.txt" : "final_80x25.txt");
    EXPECT_EQ(ModelInterruptsOffDepth, 0);
    ExpectAllAttributes(0x07);
    /* Not one byte went into a CGA's memory while it drew, unless the
    ** console could not see its retraces. */
    if (c.waits || !c.toggles) {
      EXPECT_EQ(ModelSnow, 0u);
    }
    if (!c.waits) {
      EXPECT_EQ(storesInRetrace, 0u);
    }
  }
  for (const auto &c : cases) {
    if (c.mode != 3) continue;
    SCOPED_TRACE(std::string(c.name) + ", one row");
    StandardMachine();
    Sim().pc.display.adapter = c.adapter;
    Sim().pc.display.mode = c.mode;
    Sim().pc.display.retraceToggles = c.toggles;
    Sim().pc.display.retraceStillFor = c.stillFor;
    std::vector<std::vector<bool>> texts = RowStoresWithInterruptsOff();
    ASSERT_EQ(texts.size(), 2u);
    if (c.waits || !c.toggles) {
      EXPECT_EQ(ModelSnow, 0u);
    }
    size_t waited = 0;
    for (const std::vector<bool> &off : texts) {
      ASSERT_EQ(off.size(), 80u) << "bytes stored";
      size_t n = (size_t)std::count(off.begin(), off.end(), true);
      waited += n;
      /* The cells wait, each for a horizontal retrace, until the first
      ** vertical retrace, which comes within 64 reads of the port (two a
      ** cell); the rest of the text goes in without waiting. */
      EXPECT_LE(n, 64u);
      EXPECT_TRUE(std::is_partitioned(off.begin(), off.end(), [](bool b) { return b; }))
          << "a cell waited after the vertical retrace";
    }
    if (c.waits)
      EXPECT_GE(waited, 2u);
    else
      EXPECT_EQ(waited, 0u);
  }
}

/* ------------------------------------------------------ the start */

namespace {

std::vector<std::string> NumberedRows(unsigned count) {
  std::vector<std::string> rows;
  for (unsigned r = 1; r <= count; ++r)
    rows.push_back("ROW " + std::to_string(r));
  return rows;
}

} // namespace

TEST(Start, CursorOnTheLastRowMakesTheFirstOperationScrollFirst) {
  const struct {
    const char *name;
    uint8_t adapter, mode, rows, cursorRow; /* cursorRow 1-based */
    bool scrolls;
  } cases[] = {
      {"cursor on row 25", ADAPTER_VGA, 3, 25, 25, true},
      {"cursor on row 24", ADAPTER_VGA, 3, 25, 24, false},
      {"cursor on row 1", ADAPTER_VGA, 3, 25, 1, false},
      {"cursor on row 43 of 43", ADAPTER_EGA, 3, 43, 43, true},
      {"cursor on row 25 of 43", ADAPTER_EGA, 3, 43, 25, false},
      {"cursor on row 25 of 40 columns", ADAPTER_CGA, 1, 25, 25, true},
      /* The mode set blanks the screen and homes the print position. */
      {"cursor on row 25 in a graphics mode", ADAPTER_VGA, 0x12, 25, 25, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    StandardMachine();
    ModelDisplay &d = StartOn((ModelAdapter)c.adapter, c.mode, c.rows);
    d.cursorRow = (uint8_t)(c.cursorRow - 1);
    d.cursorColumn = 7;
    Sim().startScreen = NumberedRows(c.rows);
    Sim().startAttribute = 0x1E;
    /* The screens that the start's content changes leave, up to the clear. */
    std::vector<std::vector<std::string>> seen;
    std::vector<std::vector<std::string>> attributes;
    Sim().onVideoChange = [&](bool content) {
      if (!content || seen.size() == 3) return;
      seen.push_back(CurrentScreen());
      attributes.push_back(SimScreenAttributes());
    };
    GiveBothKeys();
    SimResult r = SimRun();
    ASSERT_EQ(r.returnCode, 0);
    std::vector<std::string> scrolled = NumberedRows(c.rows);
    scrolled.erase(scrolled.begin());
    scrolled.insert(scrolled.begin() + (c.rows - 2), "");
    ASSERT_FALSE(seen.empty());
    if (c.scrolls) {
      EXPECT_EQ(seen[0], scrolled);
      EXPECT_EQ(attributes[0][c.rows - 2], std::string(ModelColumns(), '\x07'));
      EXPECT_EQ(attributes[0][c.rows - 1], std::string(ModelColumns(), '\x1E'));
      EXPECT_EQ(attributes[0][0], std::string(ModelColumns(), '\x1E'));
      /* and then the clear */
      EXPECT_EQ(seen[1][0], "");
    } else {
      for (const auto &screen : seen)
        EXPECT_NE(screen, scrolled);
    }
    /* The clear blanks whatever was there, the last row included. */
    EXPECT_EQ(r.screen[c.rows - 1], "");
    ExpectAllAttributes(0x07);
    EXPECT_EQ(ModelScrollsBeyondTheScreen, 0u);
  }
}

TEST(Start, FailureBeforeTheFirstScreenOperationLeavesTheScreenAsFound) {
  StandardMachine();
  Drive('C').disk->writeProtected = true; /* VORLAN.QD1 cannot be made */
  Sim().pc.display.cursorRow = 5;
  Sim().pc.display.cursorColumn = 3;
  Sim().startScreen = {"C:\\>", "C:\\>JOINPAK A:"};
  Sim().startAttribute = 0x1E;
  Sim().script = {Key(KEY_ENTER)};
  SimResult r = SimRun();
  ASSERT_EQ(r.returnCode, 255);
  EXPECT_EQ(r.screen[0], "C:\\>");
  EXPECT_EQ(r.screen[1], "C:\\>JOINPAK A:");
  /* DOS's cursor stood on row 6: the report goes there, by DOS. */
  EXPECT_EQ(r.screen[6].find("Permission denied in module JOINPAK  at address "), 0u);
  EXPECT_EQ(r.screen[8], "Hit any key to return to system");
  EXPECT_EQ(ModelModeSets, 0u);
  EXPECT_FALSE(ModelPaletteLoaded);
  /* Nothing of the console's own was given back: the shape is DOS's. */
  EXPECT_EQ(CursorShape(), 0x0607);
  EXPECT_EQ(SimScreenAttributes()[0], std::string(80, '\x1E'));
}

/* ------------------------------------------------------ long prompt lines */

/* A prefix of directories on disk A, all three pieces at its end. */
SimDiskRef DiskUnder(const std::string &prefix) {
  std::string directory = prefix.substr(2);
  SimDiskRef disk = NewDisk();
  disk->AddFile(directory + "VQUAD1.QD", Records(1, 1));
  disk->AddFile(directory + "VQUAD2.QD", Records(1, 2));
  disk->AddFile(directory + "VQUAD3.QD", Records(1, 3));
  return disk;
}

TEST(PromptLines, PrefixTooLongForItsRowWrapsByTheFitRule) {
  struct {
    std::string prefix;
    std::string first, second; /* the prompt's two rows, as left for disk 2 */
  } const cases[] = {
      /* 32: " DRIVE" ends in column 80 */
      {"A:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\A\\",
       At(20, "INSERT DISK 2 INTO THE A:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\A\\ DRIVE"),
       At(20, "PRESS ENTER TO CONTINUE")},
      /* 33: " DRIVE" no longer fits and starts the next row */
      {"A:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\AB\\",
       At(20, "INSERT DISK 2 INTO THE A:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\AB\\"),
       " DRIVE" + Blanks(13) + "PRESS ENTER TO CONTINUE"},
      /* 38: the prefix ends in column 80 */
      {"A:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFG\\",
       At(20, "INSERT DISK 2 INTO THE A:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFG\\"),
       " DRIVE" + Blanks(13) + "PRESS ENTER TO CONTINUE"},
      /* 40: the prefix itself starts the next row; the second line covers
      ** columns 20 to 42 of it */
      {"A:\\ABCDEFGH\\ABCDEFGH\\ABCDEFGH\\ABCDEFG\\X\\", At(20, "INSERT DISK 2 INTO THE"),
       "A:\\ABCDEFGH\\ABCDEFGPRESS ENTER TO CONTINUERIVE"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.prefix);
    SimReset();
    Drive('A').disk = DiskUnder(c.prefix);
    Sim().commandTail = c.prefix;
    GiveBothKeys();
    SimResult r = SimRun();
    ASSERT_EQ(r.returnCode, 0);
    std::string third = c.first, fourth = c.second;
    if (third.size() >= 32) third[31] = '3';
    EXPECT_EQ(r.screen[18], c.first);
    EXPECT_EQ(r.screen[19], c.second);
    EXPECT_EQ(r.screen[20], third);
    EXPECT_EQ(r.screen[21], fourth);
    EXPECT_EQ(r.screen[22], "         Vorlanda is now installed.");
  }
}

TEST(PromptLines, TailEndsAtACarriageReturnOrANul) {
  for (const std::string &tail : {std::string("a:\rB:", 5), std::string("a:\0B:", 5)}) {
    SCOPED_TRACE((int)tail[2]);
    StandardMachine();
    Sim().commandTail = tail;
    GiveBothKeys();
    SimResult r = SimRun();
    ASSERT_EQ(r.returnCode, 0);
    EXPECT_EQ(r.screen[18], At(20, "INSERT DISK 2 INTO THE A: DRIVE"));
    EXPECT_EQ(r.screen[20], At(20, "INSERT DISK 3 INTO THE A: DRIVE"));
  }
}

TEST(PromptLines, EmptyPrefixLeavesTwoBlanksBetweenTheAndDrive) {
  SimReset();
  SimDiskRef disk = Drive('C').disk;
  disk->AddFile("VQUAD1.QD", Records(1, 1));
  disk->AddFile("VQUAD2.QD", Records(1, 2));
  disk->AddFile("VQUAD3.QD", Records(1, 3));
  Sim().commandTail = "";
  GiveBothKeys();
  SimResult r = SimRun();
  ASSERT_EQ(r.returnCode, 0);
  EXPECT_EQ(r.screen[18], At(20, "INSERT DISK 2 INTO THE  DRIVE"));
  EXPECT_EQ(r.screen[20], At(20, "INSERT DISK 3 INTO THE  DRIVE"));
}

/* ------------------------------------------- characters, inside a run */

struct CharacterCase {
  const char *name;
  unsigned row, column; /* where the text starts */
  std::string text;
  std::vector<std::pair<CursorPlace, char>> cells; /* what must stand where */
  CursorPlace after;                               /* PrintPosition */
  /* The hardware cursor: where the last control code (or the placing
  ** before the text) put it, since a run of printable characters with the
  ** cursor hidden moves only the BIOS's cursor word. */
  CursorPlace hardware;
};

TEST(Characters, ControlCodesActAndEveryOtherCodeIsShown) {
  const std::string Tab = "\t", Home = "\x0B", Clear = "\x0C", Right = "\x1C", Left = "\x1D",
                    Up = "\x1E", Down = "\x1F", Beep = "\x07";
  /* A row's end is crossed inside one text only from column 1: any later
  ** start would move a text that does not fit to the next row first. */
  const std::string Fill79(79, '.'), Fill78(78, '.'), Fill77(77, '.');
  // clang-format off
  const CharacterCase cases[] = {
      {"tab from column 1", 5, 1, Tab + "X", {{{5, 1}, ' '}, {{5, 8}, ' '}, {{5, 9}, 'X'}}, {5, 10}, {5, 9}},
      {"tab from a stop writes a whole stop", 5, 9, Tab + "X", {{{5, 16}, ' '}, {{5, 17}, 'X'}}, {5, 18}, {5, 17}},
      {"tab from column 80", 5, 1, Fill79 + Tab + "X", {{{5, 80}, ' '}, {{6, 1}, 'X'}, {{6, 2}, ' '}}, {6, 2}, {5, 80}},
      {"tab from column 81", 5, 1, Fill79 + "F" + Tab + "X", {{{5, 80}, 'F'}, {{6, 1}, ' '}, {{6, 9}, 'X'}}, {6, 10}, {6, 9}},
      {"code 11 goes home", 5, 5, "AB" + Home + "C", {{{5, 5}, 'A'}, {{5, 6}, 'B'}, {{1, 1}, 'C'}}, {1, 2}, {1, 1}},
      {"code 12 clears", 5, 5, "AB" + Clear + "C", {{{5, 5}, ' '}, {{5, 6}, ' '}, {{1, 1}, 'C'}}, {1, 2}, {1, 1}},
      {"code 13 is a whole line advance", 5, 5, "AB\rC", {{{6, 1}, 'C'}, {{5, 7}, ' '}}, {6, 2}, {6, 1}},
      {"code 10 is a whole line advance", 5, 5, "AB\nC", {{{6, 1}, 'C'}, {{5, 7}, ' '}}, {6, 2}, {6, 1}},
      {"code 13 after the last column", 5, 1, Fill79 + "A\rC", {{{5, 80}, 'A'}, {{6, 1}, 'C'}}, {6, 2}, {6, 1}},
      {"code 28 right", 5, 5, "A" + Right + "B", {{{5, 5}, 'A'}, {{5, 6}, ' '}, {{5, 7}, 'B'}}, {5, 8}, {5, 7}},
      {"code 28 from the end of a row", 5, 1, Fill79 + "A" + Right + "B", {{{5, 80}, 'A'}, {{6, 1}, 'B'}}, {6, 2}, {6, 1}},
      {"code 28 on the scroll area's bottom", 24, 1, Fill79 + "A" + Right + "B", {{{24, 80}, 'B'}, {{23, 80}, ' '}}, {24, 81}, {24, 80}},
      {"code 28 on the last row", 25, 1, Fill79 + "A" + Right + "B", {{{25, 80}, 'B'}}, {25, 81}, {25, 80}},
      {"code 29 left", 5, 5, "AB" + Left + "C", {{{5, 5}, 'A'}, {{5, 6}, 'C'}}, {5, 7}, {5, 6}},
      {"code 29 from column 1", 5, 1, Left + "C", {{{4, 80}, 'C'}}, {4, 81}, {4, 80}},
      {"code 29 after the last column", 5, 1, Fill78 + "AB" + Left + "C", {{{5, 79}, 'A'}, {{5, 80}, 'C'}}, {5, 81}, {5, 80}},
      {"code 29 on row 1", 1, 1, Left + "C", {{{1, 1}, 'C'}}, {1, 2}, {1, 1}},
      {"code 29 on the last row", 25, 1, Left + "C", {{{25, 1}, 'C'}, {{24, 80}, ' '}}, {25, 2}, {25, 1}},
      {"code 30 up", 5, 5, Up + "C", {{{4, 5}, 'C'}}, {4, 6}, {4, 5}},
      {"code 30 on row 1", 1, 5, Up + "C", {{{1, 5}, 'C'}}, {1, 6}, {1, 5}},
      {"code 30 on the last row", 25, 5, Up + "C", {{{25, 5}, 'C'}, {{24, 5}, ' '}}, {25, 6}, {25, 5}},
      {"code 31 down", 5, 5, Down + "C", {{{6, 5}, 'C'}}, {6, 6}, {6, 5}},
      {"code 31 on the scroll area's bottom", 24, 5, Down + "C", {{{24, 5}, 'C'}}, {24, 6}, {24, 5}},
      {"code 31 on the last row", 25, 5, Down + "C", {{{25, 5}, 'C'}}, {25, 6}, {25, 5}},
      {"code 28 to the last column", 5, 1, Fill77 + "A" + Right + "B", {{{5, 78}, 'A'}, {{5, 79}, ' '}, {{5, 80}, 'B'}}, {5, 81}, {5, 80}},
      {"code 28 from the last column", 5, 1, Fill78 + "A" + Right + "B", {{{5, 79}, 'A'}, {{5, 80}, ' '}, {{6, 1}, 'B'}}, {6, 2}, {6, 1}},
      {"code 29 from the last column", 5, 1, Fill78 + "A" + Left + "C", {{{5, 79}, 'C'}, {{5, 80}, ' '}}, {5, 80}, {5, 79}},
      {"code 29 from column 2", 5, 2, Left + "C", {{{5, 1}, 'C'}, {{4, 80}, ' '}}, {5, 2}, {5, 1}},
      {"code 29 from column 1 of row 2", 2, 1, Left + "C", {{{1, 80}, 'C'}, {{2, 1}, ' '}}, {1, 81}, {1, 80}},
      {"code 29 from column 1 on the scroll area's bottom", 24, 1, Left + "C", {{{23, 80}, 'C'}, {{24, 1}, ' '}}, {23, 81}, {23, 80}},
      {"code 30 on row 2", 2, 5, Up + "C", {{{1, 5}, 'C'}}, {1, 6}, {1, 5}},
      {"code 30 on the scroll area's bottom", 24, 5, Up + "C", {{{23, 5}, 'C'}}, {23, 6}, {23, 5}},
      {"code 7 beeps in place", 5, 5, "A" + Beep + "B", {{{5, 5}, 'A'}, {{5, 6}, 'B'}}, {5, 7}, {5, 6}},
      {"printable low and high codes", 5, 5, std::string("\x00\x01\x06\x08\x0E\x1B\x7F\xFF", 8),
       {{{5, 5}, '\x00'}, {{5, 6}, '\x01'}, {{5, 7}, '\x06'}, {{5, 8}, '\x08'},
        {{5, 9}, '\x0E'}, {{5, 10}, '\x1B'}, {{5, 11}, '\x7F'}, {{5, 12}, '\xFF'}},
       {5, 13}, {5, 5}},
  };
  // clang-format on
  for (const CharacterCase &c : cases) {
    SCOPED_TRACE(c.name);
    StandardMachine();
    std::vector<std::string> cells;
    CursorPlace after{0, 0}, cursor{0, 0}, hardware{0, 0};
    unsigned beepsBefore = 0, beepsAfter = 0;
    AtFirstKeyWait([&] {
      ClearScreen();
      PlaceCursor((int32_t)c.row, (int32_t)c.column, 0);
      beepsBefore = ModelBeeps;
      WriteText(T(c.text));
      beepsAfter = ModelBeeps;
      after = PrintPlace();
      cursor = BiosCursor();
      hardware = HardwareCursor();
      cells = ScreenCharacters();
    });
    for (const auto &cell : c.cells)
      EXPECT_EQ(cells[cell.first.row - 1][cell.first.column - 1], cell.second)
          << "at " << cell.first;
    EXPECT_EQ(after, c.after);
    /* The BIOS's cursor word follows, in the last column for column 81. */
    CursorPlace shown{c.after.row, c.after.column > 80 ? 80u : c.after.column};
    EXPECT_EQ(cursor, shown);
    EXPECT_EQ(hardware, c.hardware) << "hardware cursor";
    bool beeps = c.text.find('\x07') != std::string::npos;
    EXPECT_EQ(beepsAfter - beepsBefore, beeps ? 1u : 0u);
  }
}

TEST(Characters, BeepGoesToDosAndNothingElseDoes) {
  StandardMachine();
  SimResult r = AtFirstKeyWait([] {
    WriteText(LITERAL("A\x07\t\x1C\x1D\x1E\x1F\x0B"
                      "B"));
  });
  EXPECT_TRUE(r.hung);
  EXPECT_EQ(r.consoleOutput, "\x07");
}

TEST(Characters, TabStopsOnAFortyColumnScreen) {
  StandardMachine();
  Sim().pc.display.mode = 1;
  CursorPlace afterFirst{0, 0}, afterSecond{0, 0};
  AtFirstKeyWait([&] {
    ClearScreen();
    PlaceCursor(5, 34, 0);
    WriteText(LITERAL("\t"));
    afterFirst = PrintPlace();
    WriteText(LITERAL("\tX"));
    afterSecond = PrintPlace();
  });
  EXPECT_EQ(afterFirst, (CursorPlace{5, 41}));
  EXPECT_EQ(afterSecond, (CursorPlace{6, 10}));
}

/* ------------------------------------------------------------- fit rule */

TEST(FitRule, ItemThatDoesNotFitTheRestOfItsRowStartsTheNext) {
  struct {
    const char *name;
    unsigned row, column;
    std::vector<std::string> items; /* written one after the other */
    std::vector<std::string> rows;  /* rows 5 to 8 afterwards */
    CursorPlace after;
  } const cases[] = {
      {"fits", 5, 60, {std::string(21, 'a')}, {At(60, std::string(21, 'a')), "", "", ""}, {5, 81}},
      {"one too long", 5, 60, {std::string(22, 'b')}, {"", std::string(22, 'b'), "", ""}, {6, 23}},
      {"thirty from column 60",
       5,
       60,
       {std::string(30, 'c')},
       {"", std::string(30, 'c'), "", ""},
       {6, 31}},
      {"longer than a row, from column 1",
       5,
       1,
       {std::string(100, 'd')},
       {std::string(80, 'd'), std::string(20, 'd'), "", ""},
       {6, 21}},
      {"longer than a row, from column 2",
       5,
       2,
       {std::string(100, 'e')},
       {"", std::string(80, 'e'), std::string(20, 'e'), ""},
       {7, 21}},
      {"a row's length from column 1",
       5,
       1,
       {std::string(80, 'f')},
       {std::string(80, 'f'), "", "", ""},
       {5, 81}},
      {"after the last column: no room at all",
       5,
       80,
       {"g", std::string("\0h", 2)},
       {At(80, "g"), std::string("\0h", 2), "", ""},
       {6, 3}},
      {"items in a row",
       5,
       70,
       {"12345", "6789", "ABC"},
       {At(70, "123456789"), "ABC", "", ""},
       {6, 4}},
      {"empty text at column 81",
       5,
       71,
       {std::string(10, 'h'), ""},
       {At(71, std::string(10, 'h')), "", "", ""},
       {5, 81}},
      {"empty text", 5, 40, {""}, {"", "", "", ""}, {5, 40}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    StandardMachine();
    Written written = WrittenRows(
        c.row, c.column,
        [&] {
          for (const std::string &item : c.items)
            WriteText(T(item));
        },
        5, 4);
    EXPECT_EQ(written.rows, c.rows);
    EXPECT_EQ(written.after, c.after);
  }
}

TEST(FitRule, NumberIsOneItemWithItsTrailingBlank) {
  struct {
    unsigned column;
    int32_t value;
    std::vector<std::string> rows; /* rows 5 and 6 */
    CursorPlace after;
  } const cases[] = {
      {76, 138, {At(76, " 138"), ""}, {5, 81}},
      {77, 138, {"", " 138"}, {6, 6}},
      {78, 0, {At(78, " 0"), ""}, {5, 81}},
      {79, -7, {"", "-7"}, {6, 4}},
      {69, INT32_MIN, {At(69, "-2147483648"), ""}, {5, 81}},
      {70, INT32_MIN, {"", "-2147483648"}, {6, 13}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.column);
    StandardMachine();
    Written written = WrittenRows(
        5, c.column, [&] { WriteNumber(c.value); }, 5, 2);
    EXPECT_EQ(written.rows, c.rows);
    EXPECT_EQ(written.after, c.after);
  }
}

/* ---------------------------------------------------------- numbers */

TEST(Numbers, SignOrBlankDigitsAndOneBlankOnTheCounterRow) {
  const struct {
    int32_t value;
    const char *text;
  } cases[] = {
      {0, " 0 "},
      {138, " 138 "},
      {295, " 295 "},
      {-7, "-7 "},
      {-1, "-1 "},
      {10, " 10 "},
      /* the ends of the 16-bit digits */
      {65535, " 65535 "},
      {65536, " 65536 "},
      {-65536, "-65536 "},
      {100000, " 100000 "},
      {INT32_MAX, " 2147483647 "},
      {INT32_MIN, "-2147483648 "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(S(NumberText(c.value)), c.text);
    StandardMachine();
    std::string row;
    CursorPlace after{0, 0};
    AtFirstKeyWait([&] {
      /* Over a filled row, so that the trailing blank shows. */
      PlaceCursor(11, 1, 0);
      WriteText(T(std::string(80, 'x')));
      PlaceCursor(11, 40, 0);
      WriteText(LITERAL("QUAD = "));
      WriteNumber(c.value);
      after = PrintPlace();
      row = CurrentScreen()[10];
    });
    std::string expected = std::string(39, 'x') + "QUAD = " + c.text;
    expected += std::string(80 - expected.size(), 'x');
    EXPECT_EQ(row, expected);
    EXPECT_EQ(after, (CursorPlace{11, (unsigned)(47 + strlen(c.text))}));
  }
}

/* A number one above the last one made has its text made from the last
** one's; every other number from its value. */
TEST(Numbers, OneAboveTheLastMadeHasTheSameTextAsAnyOther) {
  const struct {
    int32_t last, value;
    const char *text;
  } cases[] = {
      {0, 1, " 1 "},
      {9, 10, " 10 "},
      {99, 100, " 100 "},
      {65535, 65536, " 65536 "},
      {999999999, 1000000000, " 1000000000 "},
      {INT32_MAX - 1, INT32_MAX, " 2147483647 "},
      {-1, 0, " 0 "},
      {-2, -1, "-1 "},
      {-10, -9, "-9 "},
      {INT32_MAX, INT32_MIN, "-2147483648 "},
      {10, 10, " 10 "},
      {10, 12, " 12 "},
      {10, 9, " 9 "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    NumberText(c.last);
    EXPECT_EQ(S(NumberText(c.value)), c.text);
  }
  /* A count up, as the copy's counter makes it. */
  for (int32_t value = -12; value <= 100012; ++value) {
    std::string expected = (value < 0 ? "" : " ") + std::to_string(value) + " ";
    if (S(NumberText(value)) != expected) {
      ADD_FAILURE() << "counting up, at " << value;
      break;
    }
  }
}

/* ------------------------------------------------ line ends, scrolling */

TEST(LineEnds, AtAndBelowTheScrollAreaBottomScrollAllButTheLastRow) {
  struct {
    unsigned row;
    bool scrolls;
    CursorPlace after;
  } const cases[] = {
      {22, false, {23, 1}}, {23, false, {24, 1}}, {24, true, {24, 1}}, {25, true, {24, 1}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.row);
    StandardMachine();
    std::vector<std::string> screen, attributes;
    CursorPlace after{0, 0};
    AtFirstKeyWait([&] {
      ClearScreen();
      for (int row = 1; row <= 25; ++row) {
        PlaceCursor(row, 1, 0);
        WriteText(T("ROW " + std::to_string(row)));
      }
      /* Cells of another attribute show which ones a scroll blanks. */
      uint8_t *page = ModelPageMemory();
      for (unsigned i = 1; i < 25 * 160; i += 2)
        page[i] = 0x1E;
      PlaceCursor((int32_t)c.row, 10, 0);
      WriteTextLine(LITERAL("END"));
      after = PrintPlace();
      screen = CurrentScreen();
      attributes = SimScreenAttributes();
    });
    EXPECT_EQ(after, c.after);
    if (c.scrolls) {
      EXPECT_EQ(screen[0], "ROW 2");
      EXPECT_EQ(screen[22], c.row == 24 ? "ROW 24   END" : "ROW 24");
      EXPECT_EQ(screen[23], "");
      EXPECT_EQ(attributes[23], std::string(80, '\x07'));
      EXPECT_EQ(attributes[0], std::string(80, '\x1E'));
    } else {
      EXPECT_EQ(screen[0], "ROW 1");
      EXPECT_EQ(screen[c.row - 1], "ROW " + std::to_string(c.row) + "   END");
      EXPECT_EQ(screen[23], "ROW 24");
    }
    /* The last row is never moved or blanked. */
    EXPECT_EQ(screen[24], c.row == 25 ? "ROW 25   END" : "ROW 25");
    std::string lastRowAttributes(80, '\x1E');
    if (c.row == 25) lastRowAttributes.replace(9, 3, 3, '\x07');
    EXPECT_EQ(attributes[24], lastRowAttributes);
  }
}

TEST(LineEnds, TextEndingInTheLastColumnAdvancesOnlyOnce) {
  StandardMachine();
  CursorPlace afterText{0, 0}, afterLine{0, 0}, afterTextLine{0, 0};
  AtFirstKeyWait([&] {
    ClearScreen();
    PlaceCursor(5, 70, 0);
    WriteText(T(std::string(11, 'z')));
    afterText = PrintPlace();
    WriteTextLine(EmptyText);
    afterLine = PrintPlace();
    PlaceCursor(8, 70, 0);
    WriteTextLine(T(std::string(11, 'z')));
    afterTextLine = PrintPlace();
  });
  EXPECT_EQ(afterText, (CursorPlace{5, 81}));
  EXPECT_EQ(afterLine, (CursorPlace{6, 1}));
  EXPECT_EQ(afterTextLine, (CursorPlace{9, 1}));
}

TEST(LineEnds, LongTextOnTheScrollAreaBottomScrollsAsItWraps) {
  StandardMachine();
  std::vector<std::string> screen;
  CursorPlace after{0, 0};
  AtFirstKeyWait([&] {
    ClearScreen();
    PlaceCursor(25, 1, 0);
    WriteText(LITERAL("LAST"));
    PlaceCursor(24, 1, 0);
    WriteText(T(std::string(80, 'p') + std::string(20, 'q')));
    after = PrintPlace();
    screen = CurrentScreen();
  });
  EXPECT_EQ(screen[22], std::string(80, 'p'));
  EXPECT_EQ(screen[23], std::string(20, 'q'));
  EXPECT_EQ(screen[24], "LAST");
  EXPECT_EQ(after, (CursorPlace{24, 21}));
}

TEST(Clearing, EveryCellBecomesABlankOfAttribute07) {
  for (bool byCode : {false, true}) {
    SCOPED_TRACE(byCode ? "code 12" : "ClearScreen");
    StandardMachine();
    std::vector<std::string> screen, attributes;
    CursorPlace after{0, 0}, cursor{0, 0};
    AtFirstKeyWait([&] {
      uint8_t *page = ModelPageMemory();
      for (unsigned i = 0; i < 25 * 160; i += 2) {
        page[i] = '#';
        page[i + 1] = 0x4F;
      }
      PlaceCursor(17, 33, 0);
      if (byCode)
        WriteText(LITERAL("\x0C"));
      else
        ClearScreen();
      after = PrintPlace();
      cursor = BiosCursor();
      screen = CurrentScreen();
      attributes = SimScreenAttributes();
    });
    EXPECT_EQ(screen, std::vector<std::string>(25, ""));
    EXPECT_EQ(attributes, std::vector<std::string>(25, std::string(80, '\x07')));
    EXPECT_EQ(after, (CursorPlace{1, 1}));
    EXPECT_EQ(cursor, (CursorPlace{1, 1}));
  }
}

TEST(Placing, ValuesOutOfRangeRaiseIllegalFunctionCall) {
  struct {
    int32_t row, column, visibility;
  } const cases[] = {{0, 1, 0}, {26, 1, 0}, {1, 0, 0}, {1, 81, 0},
                     {1, 1, 2}, {-1, 1, 0}, {1, 1, -1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.column << "," << c.visibility);
    StandardMachine();
    Sim().script = {Do([&] { PlaceCursor(c.row, c.column, c.visibility); }), Key(KEY_ENTER)};
    SimResult r = SimRun();
    EXPECT_EQ(r.returnCode, 255);
    EXPECT_EQ(r.consoleOutput.find("\r\nIllegal function call in module JOINPAK  at address "), 0u);
  }
  /* The largest values of a 25 x 80 screen are accepted. */
  StandardMachine();
  CursorPlace after{0, 0};
  AtFirstKeyWait([&] {
    PlaceCursor(25, 80, 0);
    after = PrintPlace();
  });
  EXPECT_EQ(after, (CursorPlace{25, 80}));
}

/* ----------------------------------------- redirected standard output */

namespace {

/* The bytes a whole run sends to a redirected standard output, kept in
** screens/ one line of the stream to a line of the file (trailing blanks
** count): the texts one after the other, CR LF where the fit rule or the
** completion line's end puts them. */
std::string StreamFixture(const std::string &name) {
  std::ifstream file(FixtureDirectory() + name);
  EXPECT_TRUE(file.good()) << "no stream fixture " << name;
  std::string bytes, line;
  while (std::getline(file, line))
    bytes += line + "\r\n";
  return bytes;
}

} // namespace

TEST(RedirectedOutput, FileReceivesTheTextsWithLineEndsOnlyWhereTheyFallDue) {
  StandardMachine();
  Sim().stdoutRedirected = true;
  CursorPlace cursorAtWait{0, 0};
  std::vector<std::string> screenAtWait;
  Sim().script = {Do([&] {
                    cursorAtWait = BiosCursor();
                    screenAtWait = CurrentScreen();
                  }),
                  Key(KEY_ENTER), Key(KEY_ENTER)};
  SimResult r = SimRun();
  ASSERT_EQ(r.returnCode, 0);
  /* The start, worked out by hand: the first line is full after "QUAD = "
  ** of block 6. */
  std::string firstLine = "JOINPAK1FILE1QUAD =  0 ";
  for (int block = 1; block <= 5; ++block)
    firstLine += "QUAD =  " + std::to_string(block) + " ";
  firstLine += "QUAD = ";
  ASSERT_EQ(firstLine.size(), 80u);
  EXPECT_EQ(r.stdoutBytes.substr(0, 94), firstLine + "\r\n 6 QUAD =  7");
  EXPECT_EQ(r.stdoutBytes, StreamFixture("stream_80x25.txt"));
  /* The display is cleared and the cursor placed, and nothing is written. */
  EXPECT_EQ(screenAtWait, std::vector<std::string>(25, ""));
  EXPECT_EQ(cursorAtWait, (CursorPlace{21, 20}));
  EXPECT_EQ(r.screen, std::vector<std::string>(25, ""));
  EXPECT_EQ(r.cursorRow, 25);
  EXPECT_EQ(r.cursorColumn, 1);
  EXPECT_TRUE(r.cursorVisible);
  EXPECT_EQ(r.consoleOutput, "");
}

TEST(RedirectedOutput, FortyColumnScreenGivesTheRowLength) {
  StandardMachine();
  Sim().pc.display.mode = 1;
  Sim().stdoutRedirected = true;
  GiveBothKeys();
  SimResult r = SimRun();
  ASSERT_EQ(r.returnCode, 0);
  EXPECT_EQ(r.stdoutBytes.substr(0, 45), "JOINPAK1FILE1QUAD =  0 QUAD =  1 QUAD = \r\n 2 ");
  EXPECT_EQ(r.stdoutBytes, StreamFixture("stream_40x25.txt"));
}

TEST(RedirectedOutput, ControlCodesAreBytesAndOnlyLineEndsBecome13And10) {
  StandardMachine();
  Sim().stdoutRedirected = true;
  SimResult r = AtFirstKeyWait([] {
    WriteTextLine(EmptyText); /* the stream column back to 1 */
    WriteText(LITERAL("A\tB"));
    WriteText(T(std::string(71, 'y'))); /* just fits behind the tab stop at 9 */
    WriteText(LITERAL("z"));
    WriteText(LITERAL("\x0B"));
    WriteText(T(std::string(80, 'w'))); /* code 11 put the column back to 1 */
    WriteText(LITERAL("\x07\x0C"));
    WriteText(LITERAL("1\r2\n3"));
    WriteText(LITERAL("\x1C\x1D\x1E\x1F"));
    /* A tab from column 7 reaches 9, from column 8 it reaches 17. */
    WriteTextLine(EmptyText);
    WriteText(LITERAL("abcdef\t"));
    WriteText(T(std::string(72, 'x')));
    WriteText(LITERAL("q"));
    WriteTextLine(EmptyText);
    WriteText(LITERAL("abcdefg\t"));
    WriteText(T(std::string(64, 'x')));
    WriteText(LITERAL("q"));
    /* Code 14 is printable and moves the column on. */
    WriteTextLine(EmptyText);
    WriteText(T("\x0E" + std::string(79, 'v')));
    WriteText(LITERAL("u"));
    /* A line far longer than a row leaves no room whatever its length. */
    WriteTextLine(EmptyText);
    WriteText(T(std::string(300, 'k')));
    WriteText(LITERAL("j"));
  });
  EXPECT_TRUE(r.hung);
  std::string tail = "\r\nA\tB" + std::string(71, 'y') + "\r\nz\x0B" + std::string(80, 'w') +
                     "\r\n\x07\x0C" + "1\r\n2\r\n3\x1C\x1D\x1E\x1F" + "\r\nabcdef\t" +
                     std::string(72, 'x') + "\r\nq" + "\r\nabcdefg\t" + std::string(64, 'x') +
                     "\r\nq" + "\r\n\x0E" + std::string(79, 'v') + "\r\nu" + "\r\n" +
                     std::string(300, 'k') + "\r\nj";
  ASSERT_GE(r.stdoutBytes.size(), tail.size());
  EXPECT_EQ(r.stdoutBytes.substr(r.stdoutBytes.size() - tail.size()), tail);
  /* Nothing reached the display, and the beep went into the file too. */
  EXPECT_EQ(r.consoleOutput, "");
  EXPECT_EQ(ModelBeeps, 0u);
}

TEST(RedirectedOutput, StreamColumnStartsAtOneInEveryRun) {
  /* A first run that ends in the middle of a line of the stream. */
  StandardMachine();
  Sim().stdoutRedirected = true;
  Sim().stdinRedirected = true;
  SimResult first = SimRun();
  ASSERT_EQ(first.returnCode, 255);
  ASSERT_NE(first.stdoutBytes.substr(first.stdoutBytes.size() - 2), "\r\n");

  StandardMachine();
  Sim().stdoutRedirected = true;
  GiveBothKeys();
  SimResult second = SimRun();
  ASSERT_EQ(second.returnCode, 0);
  EXPECT_EQ(second.stdoutBytes, StreamFixture("stream_80x25.txt"));
}

TEST(RedirectedOutput, NulDeviceTakesEverythingAndTheDisplayIsStillCleared) {
  StandardMachine();
  Sim().stdoutToNul = true;
  Sim().startScreen = NumberedRows(25);
  Sim().startAttribute = 0x1E;
  GiveBothKeys();
  SimResult r = SimRun();
  ASSERT_EQ(r.returnCode, 0);
  EXPECT_EQ(r.stdoutBytes, "");
  EXPECT_EQ(r.consoleOutput, "");
  EXPECT_EQ(r.screen, std::vector<std::string>(25, ""));
  ExpectAllAttributes(0x07);
  EXPECT_EQ(r.cursorRow, 25);
  EXPECT_EQ(r.cursorColumn, 1);
  EXPECT_TRUE(r.cursorVisible);
}

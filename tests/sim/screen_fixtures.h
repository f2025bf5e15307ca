/*
** Helpers of the console tests: whole screens kept as text files under
** screens/ (one line per row, trailing blanks cut), the screen as it stands
** in the middle of a run, and the three install disks.
*/
#ifndef JOINPAK_SCREEN_FIXTURES_H
#define JOINPAK_SCREEN_FIXTURES_H

#include "sim.h"

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace screens {

inline std::string FixtureDirectory() {
  std::string here = __FILE__;
  return here.substr(0, here.find_last_of('/') + 1) + "screens/";
}
/* The screens every test machine shares (tests/screens/): the final screen,
** whose drive prefix and last counter these tests' runs give as A: and 9. */
inline std::string SharedFixtureDirectory() {
  return FixtureDirectory() + "../../screens/";
}

inline void ReplaceAll(std::string &line, const std::string &from, const std::string &to) {
  for (size_t at = line.find(from); at != std::string::npos; at = line.find(from, at + to.size()))
    line.replace(at, from.size(), to);
}

/* The rows of a fixture; rows missing at its end are blank. */
inline std::vector<std::string> LoadScreen(const std::string &name, size_t rows) {
  std::ifstream file(FixtureDirectory() + name);
  if (!file.good()) file.open(SharedFixtureDirectory() + name);
  EXPECT_TRUE(file.good()) << "no screen fixture " << name;
  std::vector<std::string> screen;
  std::string line;
  while (std::getline(file, line)) {
    ReplaceAll(line, "{drive}", "A:");
    ReplaceAll(line, "{last}", "9");
    screen.push_back(line);
  }
  EXPECT_LE(screen.size(), rows) << name << " has more rows than the screen";
  screen.resize(rows);
  return screen;
}

/* Row by row, so that a difference names its row. */
inline void ExpectScreen(const std::vector<std::string> &actual,
                         const std::vector<std::string> &expected) {
  ASSERT_EQ(actual.size(), expected.size()) << "rows on the screen";
  for (size_t r = 0; r < actual.size(); ++r)
    EXPECT_EQ(actual[r], expected[r]) << "row " << r + 1;
}

inline void ExpectScreen(const std::vector<std::string> &actual, const std::string &fixture) {
  ExpectScreen(actual, LoadScreen(fixture, actual.size()));
}

/* The characters of the active page as it stands now, row by row. */
inline std::vector<std::string> ScreenCharacters() {
  std::vector<std::string> rows;
  const uint8_t *page = ModelPageMemory();
  for (unsigned r = 0; r < ModelRows(); ++r) {
    std::string row;
    for (unsigned c = 0; c < ModelColumns(); ++c)
      row += (char)page[2 * (r * ModelColumns() + c)];
    rows.push_back(row);
  }
  return rows;
}

/* The same with trailing blanks cut, as SimResult gives the screen. */
inline std::vector<std::string> CurrentScreen() {
  std::vector<std::string> rows = ScreenCharacters();
  for (std::string &row : rows)
    while (!row.empty() && row.back() == ' ')
      row.pop_back();
  return rows;
}

/* The character and attribute of one cell of the active page, 1-based. */
inline uint8_t CellCharacter(unsigned row, unsigned column) {
  return ModelPageMemory()[2 * ((row - 1) * ModelColumns() + (column - 1))];
}
inline uint8_t CellAttribute(unsigned row, unsigned column) {
  return ModelPageMemory()[2 * ((row - 1) * ModelColumns() + (column - 1)) + 1];
}

/* The BIOS cursor word of the active page, 1-based. */
struct CursorPlace {
  unsigned row, column;
  bool operator==(const CursorPlace &o) const { return row == o.row && column == o.column; }
};
inline CursorPlace BiosCursor() {
  uint8_t row = 0, column = 0;
  bool visible = false;
  ModelCursor(&row, &column, &visible);
  return CursorPlace{row + 1u, column + 1u};
}
/* Where the display shows the cursor, 1-based: only the BIOS's cursor
** services move it, not a write of the cursor word. */
inline CursorPlace HardwareCursor() {
  uint8_t row = 0, column = 0;
  ModelHardwareCursor(&row, &column);
  return CursorPlace{row + 1u, column + 1u};
}
inline std::ostream &operator<<(std::ostream &out, const CursorPlace &p) {
  return out << "(" << p.row << "," << p.column << ")";
}

/* The display the next run finds at start: adapter, text mode and rows;
** the rest of it is the caller's to change. */
inline ModelDisplay &StartOn(ModelAdapter adapter, uint8_t mode, uint8_t rows = 25) {
  ModelDisplay &d = Sim().pc.display;
  d.adapter = adapter;
  d.mode = mode;
  d.rows = rows;
  return d;
}

/* The cursor shape in the BIOS data area: start line high, end line low. */
inline uint16_t CursorShape() {
  return (uint16_t)((ModelBiosData[BDA_SHAPE_START] << 8) | ModelBiosData[BDA_SHAPE_END]);
}

inline std::vector<uint8_t> Records(size_t count, uint8_t fill) {
  return std::vector<uint8_t>(count * 4096, fill);
}

/* A disk holding one piece in its root; the pieces are kept short, since
** every phase copies its count of blocks whatever the piece holds. */
inline SimDiskRef PieceDisk(int piece, size_t records = 2) {
  SimDiskRef disk = NewDisk();
  disk->AddFile("VQUAD" + std::to_string(piece) + ".QD", Records(records, (uint8_t)piece));
  return disk;
}

/* One disk with all three pieces, the third of ten whole records. */
inline SimDiskRef AllPiecesDisk() {
  SimDiskRef disk = NewDisk();
  disk->AddFile("VQUAD1.QD", Records(1, 1));
  disk->AddFile("VQUAD2.QD", Records(1, 2));
  disk->AddFile("VQUAD3.QD", Records(10, 3));
  return disk;
}

/* A fresh machine, all pieces in drive A, started with the tail " a:". */
inline void StandardMachine() {
  SimReset();
  Drive('A').disk = AllPiecesDisk();
  Sim().commandTail = " a:";
}

inline std::string Blanks(size_t n) {
  return std::string(n, ' ');
}

/* A row with `text` from `column` (1-based) on. */
inline std::string At(size_t column, const std::string &text) {
  return Blanks(column - 1) + text;
}

const char WrongDisk[] = "***** W R O N G   D I S K *****";

} // namespace screens

#endif

/*
** Record channels seen from whole runs: how the output's open meets DOS's
** refusals on each DOS version, that an existing output is never shortened,
** a read-only output, refused transfers, a full disk, and what the copy
** costs in DOS calls.
*/
#include "sim_fixtures.h"

#include "files/record_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace fixture;

namespace {

// The full path as the simulated DOS records it for opens and creations. It is compared as a whole
// string, so calls on the pieces or on standard output never count as calls on the output.
const char OUTPUT[] = "C:\\VORLAN.QD1";

/* Small pieces: the run is quick, and every phase still reads and writes. */
struct Pieces {
  // Phases 1 and 2 copy 139 and 296 blocks however short their pieces are, so this piece gives two
  // whole records, one filled up from 5 bytes and 136 of zeros. With the three whole records of
  // the third piece, the join is 139 + 296 + 3 = 438 records.
  std::vector<uint8_t> first = PieceBytes(2 * RECORD + 5, 1);
  std::vector<uint8_t> second = PieceBytes(1000, 2);
  std::vector<uint8_t> third = PieceBytes(3 * RECORD, 3);
  std::vector<uint8_t> Join() const { return ExpectedJoin(first, second, third); }
};

/* The output before the run; the last two are missing on a disk that
** cannot take it. */
enum OutputBefore { MISSING, PLAIN, READ_ONLY, DIRECTORY, DIRECTORY_FULL, WRITE_PROTECTED };
// ABSENT also covers a directory of the output's name, as no file is there. EMPTY is a file that
// was created and closed, but whose second open failed before a record was written.
enum OutputAfter { ABSENT, EMPTY, UNCHANGED, JOINED };

// Shorter than the 438 records that Pieces joins to, so a completed run covers all of it and
// JOINED can ask for exact equality. The 17 odd bytes keep its length off a record boundary.
const std::vector<uint8_t> OldOutput = PieceBytes(3 * RECORD + 17, 99);

// Changes the disk already in drive C, so call it after PrepareThreeDiskRun and before SimRun. The
// two conditions of the disk itself put no file there, which sends the run on to the creation.
void PutOutput(OutputBefore before) {
  SimDisk &c = *Drive('C').disk;
  switch (before) {
  case MISSING: break;
  case PLAIN: c.AddFile("VORLAN.QD1", OldOutput); break;
  // In DOS's attribute byte 01h is read-only and 20h is archive. The read-only test looks for the
  // same 21h after the run.
  case READ_ONLY: c.AddFile("VORLAN.QD1", OldOutput, 0x21); break;
  case DIRECTORY: c.AddDirectory("VORLAN.QD1"); break;
  case DIRECTORY_FULL: c.directoryFull = true; break;
  case WRITE_PROTECTED: c.writeProtected = true; break;
  }
}

/* The handle DOS gave the output: the one every record write goes to. */
std::string OutputHandle(const SimResult &r) {
  // A write call's detail is its handle as text, and "1" is standard output. Refused writes are
  // recorded too, so the handle is found even when the output took nothing.
  auto write = std::find_if(r.calls.begin(), r.calls.end(), [](const SimCall &c) {
    return c.function == FN_WRITE && c.detail != "1";
  });
  // An empty string means that no record write was tried. Callers that go on to search by the
  // handle must rule this out first.
  return write == r.calls.end() ? "" : write->detail;
}

// DOS reports a full disk by a count smaller than the one asked for, not by an error code. The
// call number runs over the whole run and not per phase: ShortWriteAt(200, 1000) lets 199 records
// through and takes 1000 bytes of the next.
SimFault ShortWriteAt(int atCall, uint16_t bytesTaken) {
  SimFault fault = KindAt(FAULT_DISK_FULL, FN_WRITE, atCall);
  fault.bytesTaken = bytesTaken;
  return fault;
}

// The length must not exceed the size of the bytes, or the end iterator would lie outside the
// vector.
std::vector<uint8_t> Prefix(const std::vector<uint8_t> &bytes, size_t length) {
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + (long)length);
}

/* The messages the open can end in. */
const char NONE[] = "", PATH[] = "Path not found", FILES[] = "Too many files",
           ACCESS[] = "Path/File access error", DENIED[] = "Permission denied",
           NOT_FOUND[] = "File not found";

struct OpenSetup {
  OutputBefore before;
  // Major version times 100 plus the minor: 330 becomes 3 and 30, 211 becomes 2 and 11. Below 300
  // the run must not ask for an extended error.
  int dos; /* 622 for DOS 6.22 */
  std::vector<SimFault> faults;
};

struct OpenOutcome {
  const char *message;  /* NONE: the run completes */
  // One digit a call, in order: 2 is read and write, 1 write-only, 0 read-only. "221" is a first
  // open that found nothing, the reopen after the creation refused, and a write-only open.
  const char *accesses; /* the access code of each 3Dh call on the output's path */
  size_t creates;       /* 3Ch calls on it */
  OutputAfter after;
};

struct OpenCase {
  const char *what;
  OpenSetup setup;
  OpenOutcome outcome;
};

} // namespace

// Each row runs the whole program and checks four things together: the message, the order of
// access codes, the number of creations and what is left on the disk. The same message can come
// from different paths, so the access string is what tells them apart.
TEST(RecordFiles, OpeningTheOutputFollowsDosAnswers) {
  // The call number counts the opens of the whole run. The output is opened before the pieces, so
  // the low numbers used here fall on the output.
  auto at = [](int call, uint16_t error) { return DosErrorAt(FN_OPEN, call, error); };
  // Refuses the first open and the later ones with error 5. The extended code alone separates a
  // sharing or lock violation, reported as "Permission denied", from a plain refusal; DOS 2 cannot
  // be asked for it, so the same fault ends there in "Path/File access error".
  auto always = [](uint16_t extended) { return DosErrorAt(FN_OPEN, 1, 5, extended, true); };
  // Take the row with "212": the first open is denied, so write-only is tried; that finds no file,
  // so one is created and closed; the reopen for reading and writing is then denied, and the run
  // ends with an empty file. On DOS 2 a denied creation and a full directory both give "Too many
  // files", because the extended code that separates them is not to be had.
  const OpenCase cases[] = {
      {"missing: created, closed, opened again", {MISSING, 622, {}}, {NONE, "22", 1, JOINED}},
      {"existing: opened for reading and writing", {PLAIN, 622, {}}, {NONE, "2", 0, JOINED}},
      {"path not found", {MISSING, 622, {at(1, 3)}}, {PATH, "2", 0, ABSENT}},
      {"no handle left", {MISSING, 622, {at(1, 4)}}, {FILES, "2", 0, ABSENT}},
      {"any other refusal", {PLAIN, 622, {at(1, 0x20)}}, {ACCESS, "2", 0, UNCHANGED}},
      /* the creation refused */
      {"directory full, DOS 6", {DIRECTORY_FULL, 622, {}}, {FILES, "2", 1, ABSENT}},
      {"directory full, DOS 3.0", {DIRECTORY_FULL, 300, {}}, {FILES, "2", 1, ABSENT}},
      {"directory full, DOS 2", {DIRECTORY_FULL, 211, {}}, {FILES, "2", 1, ABSENT}},
      {"create denied, DOS 3.3",
       {MISSING, 330, {DosErrorAt(FN_CREATE, 1, 5)}},
       {ACCESS, "2", 1, ABSENT}},
      {"create denied, DOS 2",
       {MISSING, 211, {DosErrorAt(FN_CREATE, 1, 5)}},
       {FILES, "2", 1, ABSENT}},
      {"create: not found",
       {MISSING, 622, {DosErrorAt(FN_CREATE, 1, 2)}},
       {NOT_FOUND, "2", 1, ABSENT}},
      {"create: no path", {MISSING, 622, {DosErrorAt(FN_CREATE, 1, 3)}}, {ACCESS, "2", 1, ABSENT}},
      {"create, write-protected", {WRITE_PROTECTED, 622, {}}, {DENIED, "2", 1, ABSENT}},
      /* the open after the creation refused */
      {"reopen: not found", {MISSING, 622, {at(2, 2)}}, {NOT_FOUND, "22", 1, EMPTY}},
      {"reopen: no handle left", {MISSING, 622, {at(2, 4)}}, {ACCESS, "22", 1, EMPTY}},
      {"reopen denied, write-only works", {MISSING, 622, {at(2, 5)}}, {NONE, "221", 1, JOINED}},
      {"reopen denied, write-only not found",
       {MISSING, 622, {at(2, 5), at(3, 2)}},
       {NOT_FOUND, "221", 1, EMPTY}},
      /* a retry that is refused otherwise goes through the list again, and
      ** a second refusal after it ends the open */
      {"denied, not found, created, denied",
       {MISSING, 622, {at(1, 5), at(2, 2), at(3, 5)}},
       {ACCESS, "212", 1, EMPTY}},
      /* access denied: write-only, then read-only */
      {"denied, write-only works", {PLAIN, 622, {at(1, 5)}}, {NONE, "21", 0, JOINED}},
      {"denied twice, read-only works",
       {PLAIN, 622, {at(1, 5), at(2, 5)}},
       {ACCESS, "210", 0, UNCHANGED}},
      {"a read-only file, DOS 6", {READ_ONLY, 622, {}}, {ACCESS, "210", 0, UNCHANGED}},
      {"a read-only file, DOS 2", {READ_ONLY, 211, {}}, {ACCESS, "210", 0, UNCHANGED}},
      {"a directory of that name", {DIRECTORY, 622, {}}, {ACCESS, "210", 0, ABSENT}},
      {"sharing violation", {PLAIN, 622, {always(0x20)}}, {DENIED, "210", 0, UNCHANGED}},
      {"lock violation", {PLAIN, 622, {always(0x21)}}, {DENIED, "210", 0, UNCHANGED}},
      {"sharing violation, DOS 3.0", {PLAIN, 300, {always(0x20)}}, {DENIED, "210", 0, UNCHANGED}},
      {"sharing violation, DOS 2", {PLAIN, 211, {always(0x20)}}, {ACCESS, "210", 0, UNCHANGED}},
      {"denied three times", {PLAIN, 622, {always(0)}}, {ACCESS, "210", 0, UNCHANGED}},
      /* another refusal of a retry goes through the list from the top */
      {"denied, then no path", {PLAIN, 622, {at(1, 5), at(2, 3)}}, {PATH, "21", 0, UNCHANGED}},
      {"denied twice, then no handle",
       {PLAIN, 622, {at(1, 5), at(2, 5), at(3, 4)}},
       {FILES, "210", 0, UNCHANGED}},
  };
  for (const OpenCase &c : cases) {
    SCOPED_TRACE(c.what);
    Pieces pieces;
    // Lays out the machine and its disks first; the old output, the DOS version and the faults are
    // then set on top of it.
    PrepareThreeDiskRun(pieces.first, pieces.second, pieces.third);
    PutOutput(c.setup.before);
    Sim().dosMajor = (uint8_t)(c.setup.dos / 100);
    Sim().dosMinor = (uint8_t)(c.setup.dos % 100);
    Sim().faults = c.setup.faults;
    SimResult r = SimRun();
    const OpenOutcome &o = c.outcome;

    // NONE is an empty string, so its first character is the terminator and the row expects a
    // completed run.
    if (*o.message) {
      EXPECT_EQ(r.returnCode, 255);
      EXPECT_TRUE(IsConsoleReport(r.consoleOutput, o.message)) << Printable(r.consoleOutput);
    } else {
      EXPECT_EQ(r.returnCode, 0);
      EXPECT_EQ(r.consoleOutput, "");
    }
    std::string accesses;
    // The opens of the three pieces go to other paths and are left out, so a completed run shows
    // only the output's own access codes.
    for (const SimCall &call : r.calls)
      if (call.function == FN_OPEN && call.detail == OUTPUT)
        accesses += (char)('0' + call.argument);
    EXPECT_EQ(accesses, o.accesses);
    EXPECT_EQ(CountCalls(r, FN_CREATE, OUTPUT), o.creates);
    if (c.setup.dos < 300) {
      EXPECT_EQ(CountCalls(r, FN_EXTENDED_ERROR), 0u) << "DOS 2 has no extended errors";
    }
    // Holds for failed runs as well: a handle taken before the refusal must have been given back.
    EXPECT_EQ(r.openHandles, 0u);

    SimNode *output = Drive('C').disk->Find("VORLAN.QD1");
    switch (o.after) {
    // Find also returns directories, so the row with a directory in the output's place has a node
    // here but no file.
    case ABSENT: EXPECT_TRUE(!output || output->IsDirectory()); break;
    case EMPTY:
      ASSERT_NE(output, nullptr);
      EXPECT_TRUE(output->data.empty());
      break;
    case UNCHANGED:
      ASSERT_NE(output, nullptr);
      // Includes the runs where the read-only open succeeded and the first write was then refused:
      // the old bytes must be whole, with nothing cut off or replaced.
      EXPECT_TRUE(output->data == OldOutput);
      break;
    case JOINED:
      ASSERT_NE(output, nullptr);
      EXPECT_TRUE(output->data == pieces.Join());
      break;
    }
  }
}

// Access codes 2 and 1 are refused and 0 is granted, so the open itself succeeds and the failure
// only appears at the first write. The test pins down that point by the screen and by the calls on
// the handle.
TEST(RecordFiles, AReadOnlyOutputOpensAndItsFirstWriteFails) {
  Pieces pieces;
  PrepareThreeDiskRun(pieces.first, pieces.second, pieces.third);
  PutOutput(READ_ONLY);
  SimResult r = SimRun();
  EXPECT_EQ(r.returnCode, 255);
  EXPECT_TRUE(IsConsoleReport(r.consoleOutput, "Path/File access error"))
      << Printable(r.consoleOutput);
  /* The open went through: the screen is drawn, the first piece opened and
  ** its first block read before the write was refused. */
  EXPECT_EQ(r.screen[3], std::string(29, ' ') + "JOINPAK1");
  EXPECT_EQ(r.screen[10], CounterRow("FILE1", 0));
  EXPECT_EQ(CountCalls(r, FN_READ, OutputHandle(r)), 0u);
  // The refused write is counted as a call. It is also the one from which OutputHandle learns the
  // handle, since no other record write follows.
  EXPECT_EQ(CountCalls(r, FN_WRITE, OutputHandle(r)), 1u);
  // DOS's create call cuts an existing file to zero length, so it must not be tried as a way round
  // the refusal.
  EXPECT_EQ(CountCalls(r, FN_CREATE), 0u);
  EXPECT_TRUE(FileBytes(Drive('C').disk, "VORLAN.QD1") == OldOutput);
  SimNode *output = Drive('C').disk->Find("VORLAN.QD1");
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(output->attributes, 0x21);
}

// Records are written over the old file from its start and the rest is left alone. The third
// piece's last 100 bytes are not copied, so the join is 139 + 296 + 10 = 445 records in each row.
TEST(RecordFiles, AnExistingOutputIsNeverShortened) {
  const struct {
    const char *what;
    std::vector<uint8_t> old;
  } cases[] = {
      {"longer than the join", PieceBytes(800 * RECORD + 77, 98)},
      {"one byte longer", PieceBytes((139 + 296 + 10) * RECORD + 1, 97)},
      {"shorter", PieceBytes(5 * RECORD + 3, 96)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> first = PieceBytes(139 * RECORD, 1), second = PieceBytes(296 * RECORD, 2),
                         third = PieceBytes(10 * RECORD + 100, 3);
    PrepareThreeDiskRun(first, second, third);
    Drive('C').disk->AddFile("VORLAN.QD1", c.old);
    SimResult r = SimRun();
    EXPECT_EQ(r.returnCode, 0);
    std::vector<uint8_t> expected = ExpectedJoin(first, second, third);
    // What lies behind the join survives at its old offset. With an old file of 800 records and 77
    // bytes, the last 355 records and 77 bytes stay; with one of 5 records and 3 bytes nothing is
    // left over.
    if (c.old.size() > expected.size())
      expected.insert(expected.end(), c.old.begin() + (long)expected.size(), c.old.end());
    EXPECT_TRUE(FileBytes(Drive('C').disk, "VORLAN.QD1") == expected);
    EXPECT_EQ(CountCalls(r, FN_CREATE), 0u);
  }
}

// One call is refused in each row, and the output must then hold exactly the records written
// before it. The pieces are whole records here, so each read is followed by one write and call
// numbers turn directly into record numbers.
TEST(RecordFiles, ARefusedTransferEndsTheRunAndKeepsWhatWasWritten) {
  /* The counter row at the end: in phases 1 and 2 the block whose read or
  ** write failed, shown before its read; in phase 3 the last block
  ** written. */
  struct Counter {
    // Rows 10 to 12 hold the three counters while the run is going. A completed run scrolls them
    // up by one, but these runs end before that.
    size_t row; /* 0-based */
    const char *label;
    // Counted from 0, so 138 is the 139th and last block of phase 1.
    int block;
  };
  const Counter P1_0 = {10, "FILE1", 0}, P1_2 = {10, "FILE1", 2}, P1_4 = {10, "FILE1", 4},
                P1_END = {10, "FILE1", 138}, P2_0 = {11, "FILE2", 0};
  const struct {
    const char *what;
    // Calls are numbered through all phases. Read 145 is 139 of phase 1 plus 6, so it fails on
    // block 5 of phase 2. Seeks come once a channel in the order of first use: first piece,
    // output, second piece.
    SimFault fault;
    uint8_t dosMajor;
    const char *message;
    // For a refused read or write this is its call number less one: read 438 leaves 437 records. A
    // failed close of the first piece leaves all 139, as the copy of that piece is done by then.
    size_t recordsKept;
    // In phase 3 the counter moves between the read and the write. Read 438 and write 438 are for
    // the same record, yet the refused read leaves block 1 on the screen and the refused write
    // block 2.
    Counter counter;
  } cases[] = {
      {"write: sharing violation", DosErrorAt(FN_WRITE, 1, 5, 0x20), 6, "Permission denied", 0,
       P1_0},
      {"write: lock violation", DosErrorAt(FN_WRITE, 3, 5, 0x21), 6, "Permission denied", 2, P1_2},
      {"write denied", DosErrorAt(FN_WRITE, 3, 5), 6, "Path/File access error", 2, P1_2},
      {"write: sharing violation, DOS 2", DosErrorAt(FN_WRITE, 1, 5, 0x20), 2,
       "Path/File access error", 0, P1_0},
      {"read: sharing violation", DosErrorAt(FN_READ, 5, 5, 0x20), 6, "Permission denied", 4, P1_4},
      {"read: bad handle", DosErrorAt(FN_READ, 5, 6), 6, "Path/File access error", 4, P1_4},
      {"second piece's first read, DOS 2", DosErrorAt(FN_READ, 140, 5, 0x20), 2,
       "Path/File access error", 139, P2_0},
      {"a read in phase 2",
       DosErrorAt(FN_READ, 145, 5),
       6,
       "Path/File access error",
       144,
       {11, "FILE2", 5}},
      {"a read in phase 3",
       DosErrorAt(FN_READ, 438, 5),
       6,
       "Path/File access error",
       437,
       {12, "FILE3", 1}},
      {"a write in phase 3",
       DosErrorAt(FN_WRITE, 438, 5),
       6,
       "Path/File access error",
       437,
       {12, "FILE3", 2}},
      {"the piece's first seek", DosErrorAt(FN_SEEK, 1, 6), 6, "Bad record number", 0, P1_0},
      {"the output's first seek", DosErrorAt(FN_SEEK, 2, 6), 6, "Bad record number", 0, P1_0},
      {"the second piece's seek", DosErrorAt(FN_SEEK, 3, 6), 6, "Bad record number", 139, P2_0},
      /* the first close is the new output's, right after its creation */
      {"closing the first piece", DosErrorAt(FN_CLOSE, 2, 6), 6, "Path/File access error", 139,
       P1_END},
      {"closing the first piece: sharing violation", DosErrorAt(FN_CLOSE, 2, 5, 0x20), 6,
       "Permission denied", 139, P1_END},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> first = PieceBytes(139 * RECORD, 1), second = PieceBytes(296 * RECORD, 2),
                         third = PieceBytes(10 * RECORD, 3);
    PrepareThreeDiskRun(first, second, third);
    Sim().dosMajor = c.dosMajor;
    // The fault is numbered from the start of the run, so it must be in place before SimRun.
    Sim().faults = {c.fault};
    SimResult r = SimRun();
    EXPECT_EQ(r.returnCode, 255);
    EXPECT_TRUE(IsConsoleReport(r.consoleOutput, c.message)) << Printable(r.consoleOutput);
    EXPECT_EQ(r.openHandles, 0u);
    if (c.dosMajor < 3) {
      EXPECT_EQ(CountCalls(r, FN_EXTENDED_ERROR), 0u);
    }
    // The bytes are compared from the beginning of the file, so a record lost, doubled or out of
    // order fails here even when the length is right.
    EXPECT_TRUE(FileBytes(Drive('C').disk, "VORLAN.QD1") ==
                Prefix(ExpectedJoin(first, second, third), c.recordsKept * RECORD));
    EXPECT_EQ(r.screen[c.counter.row], CounterRow(c.counter.label, c.counter.block));
    /* A channel whose close failed is gone: the end closes only the output. */
    if (c.fault.function == FN_CLOSE) {
      // The three are the close after the creation, the refused one and the output's at the end. A
      // fourth would mean that the failed channel was closed again.
      EXPECT_EQ(CountCalls(r, FN_CLOSE), 3u);
    }
  }
}

// A full disk can come from the free space or from a forced short write, and both must end alike.
// Unlike a refused write, a short one leaves the bytes DOS took in the file.
TEST(RecordFiles, AFullDiskClosesTheOutputAndKeepsThePartialRecord) {
  const struct {
    const char *what;
    // Five records and 100 bytes let five writes through whole; the sixth, for block 5, takes only
    // 100 bytes. The rows with a forced fault have ample space, so that only the fault can stop
    // them.
    uint64_t bytesFree; /* on drive C */
    std::vector<SimFault> faults;
    size_t bytesKept;
    size_t row; /* the counter row, 0-based, and its label and last block */
    const char *label;
    // Write 200 is the 61st of phase 2, as 200 - 139 = 61, and so block 60. Write 437 is the
    // second of phase 3, as 437 - 435 = 2, and so block 1.
    int block;
  } cases[] = {
      {"room for five records and 100 bytes",
       5 * RECORD + 100,
       {},
       5 * RECORD + 100,
       10,
       "FILE1",
       5},
      {"no room at all", 0, {}, 0, 10, "FILE1", 0},
      {"a short write in phase 2",
       1ull << 40,
       {ShortWriteAt(200, 1000)},
       199 * RECORD + 1000,
       11,
       "FILE2",
       60},
      {"a short write of nothing in phase 3",
       1ull << 40,
       {ShortWriteAt(437, 0)},
       436 * RECORD,
       12,
       "FILE3",
       1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> first = PieceBytes(139 * RECORD, 1), second = PieceBytes(296 * RECORD, 2),
                         third = PieceBytes(10 * RECORD, 3);
    PrepareThreeDiskRun(first, second, third);
    Drive('C').disk->bytesFree = c.bytesFree;
    Sim().faults = c.faults;
    SimResult r = SimRun();
    EXPECT_EQ(r.returnCode, 255);
    EXPECT_TRUE(IsConsoleReport(r.consoleOutput, "Disk full")) << Printable(r.consoleOutput);
    EXPECT_TRUE(FileBytes(Drive('C').disk, "VORLAN.QD1") ==
                Prefix(ExpectedJoin(first, second, third), c.bytesKept));
    EXPECT_EQ(r.screen[c.row], CounterRow(c.label, c.block));
    EXPECT_EQ(r.openHandles, 0u);

    /* The short write is the output's last call: its handle is closed at
    ** once, and never again. */
    std::string handle = OutputHandle(r);
    ASSERT_NE(handle, "") << "no record write";
    // Starts at the size as a mark for nothing found. The check below then fails before the calls
    // are indexed past their end.
    size_t last = r.calls.size();
    for (size_t i = 0; i < r.calls.size(); ++i)
      if (r.calls[i].function == FN_WRITE && r.calls[i].detail == handle) last = i;
    ASSERT_LT(last + 1, r.calls.size()) << "the short write is not followed by a call";
    EXPECT_EQ(r.calls[last + 1].function, FN_CLOSE);
    EXPECT_EQ(r.calls[last + 1].detail, handle);
    // Starts behind the close that must follow the short write at once, so a second close by the
    // general clean-up at the end would be caught.
    for (size_t i = last + 2; i < r.calls.size(); ++i) {
      uint8_t f = r.calls[i].function;
      bool onHandle =
          f == FN_CLOSE || f == FN_READ || f == FN_WRITE || f == FN_SEEK || f == FN_DEVICE_INFO;
      // The detail is compared only for functions that record a handle there; for an open or a
      // creation it is a path.
      EXPECT_FALSE(onHandle && r.calls[i].detail == handle) << "call " << std::hex << (int)f;
    }
  }
}

namespace {

/* What one phase costs in DOS calls on the piece's channel. */
struct PhaseCost {
  // In an expected cost, written is the number of records the phase passes on to the output. In a
  // counted one it is the writes on the piece's own handle, which must be 0.
  size_t reads, seeks, written;
};

/* A piece of `length` bytes read by a phase of `count` blocks: the first
** read seeks, whole reads leave the pointer at the next record, a short one
** leaves it behind and the next read seeks again.  Phase 3 stops at its
** first short read. */
PhaseCost ExpectedCost(size_t length, size_t count, bool stopsAtEnd) {
  PhaseCost cost = {0, 0, 0};
  // A newly opened channel counts as out of place, so its first read costs a seek even at record
  // 0.
  bool atNext = false;
  for (size_t block = 0; block < count; ++block) {
    ++cost.reads;
    if (!atNext) ++cost.seeks;
    // With 10000 bytes, blocks 0 and 1 are whole and block 2 is short. Over 139 blocks that makes
    // 139 reads and 137 seeks: one for block 0 and one for each block from 3 to 138.
    bool whole = length >= (block + 1) * RECORD;
    atNext = whole;
    // The read that met the end is counted but its record is not. A third piece of 10 records and
    // 100 bytes costs 11 reads and gives 10 records, while the other phases write the short record
    // too.
    if (!whole && stopsAtEnd) break;
    ++cost.written;
  }
  return cost;
}

} // namespace

// The recorded calls are sorted by handle and phase and set against the counts from ExpectedCost.
// An extra seek or a record split over several calls shows as a difference, even where the joined
// bytes are right.
TEST(RecordFiles, OneSeekPerChannelAndOneDosCallPerRecord) {
  const struct {
    size_t first, second, third;
  } cases[] = {
      {139 * RECORD, 296 * RECORD, 10 * RECORD},
      {139 * RECORD, 296 * RECORD, 300 * RECORD},
      {139 * RECORD, 296 * RECORD, 296 * RECORD},
      {139 * RECORD, 296 * RECORD, 0},
      /* a short first and second piece: every read after the short one
      ** seeks to where its record begins */
      {10000, 1000, 10 * RECORD + 100},
      {0, 300 * RECORD, 4095},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + ", " + std::to_string(c.second) + ", " +
                 std::to_string(c.third));
    PrepareThreeDiskRun(PieceBytes(c.first, 1), PieceBytes(c.second, 2), PieceBytes(c.third, 3));
    SimResult r = SimRun();
    ASSERT_EQ(r.returnCode, 0);

    std::string output = OutputHandle(r);
    // Index 0 takes the calls made before the first piece is opened; 1 to 3 are the phases.
    PhaseCost seen[4] = {};
    size_t outputSeeks = 0, outputWrites = 0, outputReads = 0;
    int phase = 0;
    for (const SimCall &call : r.calls) {
      // The phase changes at the open of a piece. In A:\VQUAD1.QD the character at index 8 is the
      // piece's digit.
      if (call.function == FN_OPEN && call.detail.rfind("A:\\VQUAD", 0) == 0)
        phase = call.detail[8] - '0';
      bool onOutput = call.detail == output;
      if (call.function == FN_SEEK) ++(onOutput ? outputSeeks : seen[phase].seeks);
      if (call.function == FN_READ) ++(onOutput ? outputReads : seen[phase].reads);
      // A write that does not go to the output's handle, such as one to standard output, lands in
      // the phase's count and fails the check for 0.
      if (call.function == FN_WRITE) ++(onOutput ? outputWrites : seen[phase].written);
    }
    PhaseCost expected[4] = {{0, 0, 0},
                             ExpectedCost(c.first, 139, false),
                             ExpectedCost(c.second, 296, false),
                             ExpectedCost(c.third, 296, true)};
    size_t written = 0;
    for (int p = 1; p <= 3; ++p) {
      SCOPED_TRACE("phase " + std::to_string(p));
      EXPECT_EQ(seen[p].reads, expected[p].reads);
      EXPECT_EQ(seen[p].seeks, expected[p].seeks);
      EXPECT_EQ(seen[p].written, 0u);
      // Adds up over the phases and is compared with the output's writes after the loop; for the
      // first row that is 139 + 296 + 10 = 445.
      written += expected[p].written;
    }
    EXPECT_EQ(seen[0].reads + seen[0].seeks + seen[0].written, 0u);
    // The output takes whole records only, so its file pointer already stands at the next one
    // after the first seek.
    EXPECT_EQ(outputSeeks, 1u);
    EXPECT_EQ(outputReads, 0u);
    EXPECT_EQ(outputWrites, written);
  }
}

TEST(RecordFiles, DeviceWordsNameDevicesAndNeverFiles) {
  const struct {
    const char *tail;
    // Some words are refused at the open and others only at the first read, yet both can report
    // "Bad file mode". The counter row, drawn between the two, tells which it was.
    bool opens; /* a device channel is made, and the label follows */
    const char *message;
  } cases[] = {
      {"cons:", false, "Bad file mode"},   {"KYBD:", false, "Bad file mode"},
      {"Pipe:", false, "Feature removed"}, {"scrn:", true, "Bad file mode"},
      {"lpt1:", true, "Bad file mode"},    {"LPT3:", true, "Bad file mode"},
      {"com1:", true, "Bad file mode"},    {"Com2:", true, "Bad file mode"},
      {"lpt4:", false, "Bad file name"},   {"com3:", false, "Bad file name"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.tail);
    Pieces pieces;
    PrepareThreeDiskRun(pieces.first, pieces.second, pieces.third, c.tail);
    SimResult r = SimRun();
    EXPECT_EQ(r.returnCode, 255);
    EXPECT_TRUE(IsConsoleReport(r.consoleOutput, c.message)) << Printable(r.consoleOutput);
    /* The counter of phase 1 is shown before the read that fails. */
    EXPECT_EQ(r.screen[10] == CounterRow("FILE1", 0), c.opens);
    // The output is the one path DOS may be given. A device word passed on as part of a file name
    // would show up as an open, a creation or a lookup of another path.
    for (const SimCall &call : r.calls) {
      bool onPath =
          call.function == FN_CREATE || call.function == FN_OPEN || call.function == FN_FIND_FIRST;
      EXPECT_FALSE(onPath && call.detail != OUTPUT)
          << std::hex << (int)call.function << " " << call.detail;
    }
    // Device channels are turned away before DOS is asked to read, so no read appears even where
    // the open succeeded.
    EXPECT_EQ(CountCalls(r, FN_READ), 0u);
    EXPECT_EQ(r.openHandles, 0u);
  }
}

/* ------------------------------------------- the service's own checks */

namespace {

/* A piece of a record and 100 bytes, on the disk in A at the first key
** wait, where the service is called as the driver would call it; the
** output is open on channel 3. */
const std::vector<uint8_t> Piece = PieceBytes(RECORD + 100, 7);
// Two records long, so the requests that are one byte longer than a record still lie inside it if
// the check under test lets them through. It is shared by the cases and not cleared between them.
uint8_t Buffer[2 * RECORD];

// The defaults are those of a good open, so a case names only the argument it puts to the test.
void Open(const char *name, uint16_t channel, int16_t recordLength = 4096, uint16_t mode = 4) {
  OpenRecordFile(Text{name, (uint16_t)strlen(name)}, channel, recordLength, mode);
}

RecordChannel *ChannelOf(uint16_t number) {
  for (RecordChannel &channel : ChannelTable)
    if (channel.ChannelNumber == number) return &channel;
  ADD_FAILURE() << "no channel " << number;
  static RecordChannel none;
  return &none;
}

/* One byte read on channel 5 from record `index` on (196611 x 21845 is
** FFFFFFFFh, the last offset of 32 bits). */
void ReadAt(int16_t recordLength, int32_t index) {
  Open("A:VQUAD1.QD", 5, recordLength);
  // Sets the channel's place directly, which reaches record numbers near the limit without reading
  // up to them. The piece ends long before, so these reads find no data; only the check of the
  // record number decides the result.
  ChannelOf(5)->RecordIndex = index;
  ReadRecord(5, Buffer, 1);
}

// The stretch compared must lie within the piece, that is within a record and 100 bytes.
bool BufferHolds(size_t from, size_t count) {
  return std::equal(Buffer, Buffer + count, Piece.begin() + (long)from);
}

struct ServiceCase {
  const char *what;
  // Runs inside the program's first key wait, with phase 1 done and the output still open on
  // channel 3. That is why channel 3 serves as the open channel in the cases.
  std::function<void()> calls;
  const char *message; /* the report that ends the run; NONE: every call returns */
};

} // namespace

TEST(RecordFiles, TheServiceChecksWhatItIsGiven) {
  const ServiceCase cases[] = {
      {"channel 255",
       [] {
         Open("A:VQUAD1.QD", 255);
         ReadRecord(255, Buffer, 4096);
       },
       NONE},
      {"channel 1",
       [] {
         Open("A:VQUAD1.QD", 1);
         ReadRecord(1, Buffer, 4096);
       },
       NONE},
      {"the end-of-file test on channel 0", [] { AtEndOfFile(0); }, "Bad file name or number"},
      {"channel 256", [] { Open("A:VQUAD1.QD", 256); }, "Bad file name or number"},
      {"channel 0", [] { Open("A:VQUAD1.QD", 0); }, "Bad file name or number"},
      {"a channel open already", [] { Open("A:VQUAD1.QD", 3); }, "File already open"},
      {"an empty name", [] { Open("", 5); }, "Bad file name or number"},
      {"a name of one character", [] { Open("X", 5); }, NONE},
      /* the order of the checks: the channel above 255, the name, channel 0
      ** and an open one, then the record length and the mode */
      {"channel 256 with a wildcard", [] { Open("A:*.QD", 256); }, "Bad file name or number"},
      {"channel 0 with a wildcard", [] { Open("A:*.QD", 0); }, "Bad file name"},
      {"an open channel with a wildcard", [] { Open("A:*.QD", 3); }, "Bad file name"},
      {"an open channel, length 0", [] { Open("A:VQUAD1.QD", 3, 0); }, "File already open"},
      {"record length 0", [] { Open("A:VQUAD1.QD", 5, 0); }, "Illegal function call"},
      {"record length -2", [] { Open("A:VQUAD1.QD", 5, -2); }, "Illegal function call"},
      {"record length 1", [] { Open("A:VQUAD1.QD", 5, 1); }, NONE},
      {"record length 0, mode 3", [] { Open("A:VQUAD1.QD", 5, 0, 3); }, "Illegal function call"},
      {"mode 3", [] { Open("A:VQUAD1.QD", 5, 4096, 3); }, "Bad file mode"},
      {"mode 5", [] { Open("A:VQUAD1.QD", 5, 4096, 5); }, "Bad file mode"},
      {"mode 4 with a high byte", [] { Open("A:VQUAD1.QD", 5, 4096, 0x0104); }, NONE},
      /* a record length of -1 stands for 128 */
      {"record length -1 reads records of 128",
       [] {
         Open("A:VQUAD1.QD", 5, -1);
         ReadRecord(5, Buffer, 128);
         ReadRecord(5, Buffer, 128);
         // A record length taken as anything but 128 would put the second read at another offset,
         // so the bytes are compared and not just the return.
         if (!BufferHolds(128, 128)) ADD_FAILURE() << "the second record is not bytes 128 on";
       },
       NONE},
      {"record length -1 takes no more than 128",
       [] {
         Open("A:VQUAD1.QD", 5, -1);
         ReadRecord(5, Buffer, 129);
       },
       "Bad record length"},
      {"a read of the record length",
       [] {
         Open("A:VQUAD1.QD", 5, 100);
         ReadRecord(5, Buffer, 100);
       },
       NONE},
      {"a read longer than the record",
       [] {
         Open("A:VQUAD1.QD", 5, 100);
         ReadRecord(5, Buffer, 101);
       },
       "Bad record length"},
      {"a write longer than the record", [] { WriteRecord(3, Buffer, 4097); }, "Bad record length"},
      {"a read on a channel not open", [] { ReadRecord(6, Buffer, 1); }, "Bad file name or number"},
      {"the end-of-file test on channel 256", [] { AtEndOfFile(256); }, "Bad file name or number"},
      /* the end-of-file test gives -1 after a short read, 0 otherwise */
      {"end of file",
       [] {
         // The piece is a record and 100 bytes. The first read is whole and leaves 0, the second
         // gets 100 bytes and gives -1, the third gets nothing and stays at -1. The test reflects
         // the last transfer and does not look ahead.
         Open("A:VQUAD1.QD", 5);
         int16_t fresh = AtEndOfFile(5);
         ReadRecord(5, Buffer, 4096);
         int16_t whole = AtEndOfFile(5);
         ReadRecord(5, Buffer, 4096);
         int16_t shortRead = AtEndOfFile(5);
         ReadRecord(5, Buffer, 4096);
         int16_t past = AtEndOfFile(5);
         WriteRecord(3, Buffer, 4096);
         EXPECT_EQ(fresh, 0);
         EXPECT_EQ(whole, 0);
         EXPECT_EQ(shortRead, -1);
         EXPECT_EQ(past, -1);
         EXPECT_EQ(AtEndOfFile(3), 0) << "after a write";
       },
       NONE},
      /* closing */
      {"a count of 0 closes every channel",
       [] {
         Open("A:VQUAD1.QD", 5);
         Open("A:VQUAD1.QD", 6);
         CloseChannels(0);
         Open("A:VQUAD1.QD", 3);
         Open("A:VQUAD1.QD", 6);
         // The message shows how far the case got: a channel 3 or 6 left open would have ended it
         // sooner with "File already open". Only a closed channel 5 gives the expected report.
         AtEndOfFile(5);
       },
       "Bad file name or number"},
      {"a count of 1 closes one channel",
       [] {
         Open("A:VQUAD1.QD", 5);
         Open("A:VQUAD1.QD", 6);
         // Channel 6 is passed too, but the count of 1 stops before it. The read that follows must
         // still begin at the piece's first byte.
         CloseChannels(1, 5, 6);
         ReadRecord(6, Buffer, 4096);
         if (!BufferHolds(0, 4096)) ADD_FAILURE() << "channel 6 lost its place";
         Open("A:VQUAD1.QD", 6);
       },
       "File already open"},
      {"a count of 2 closes two",
       [] {
         Open("A:VQUAD1.QD", 5);
         Open("A:VQUAD1.QD", 6);
         // The channels are named in the reverse of the order they were opened in; both numbers
         // must be free afterwards.
         CloseChannels(2, 6, 5);
         Open("A:VQUAD1.QD", 5);
         Open("A:VQUAD1.QD", 6);
       },
       NONE},
      {"closing a channel not open", [] { CloseChannels(2, 9, 256); }, NONE},
      /* channels on devices */
      {"a device channel moves no record",
       [] {
         Open("scrn:", 5);
         Open("LPT2:", 6);
         ReadRecord(5, Buffer, 1);
       },
       "Bad file mode"},
      {"a device channel is a channel",
       [] {
         Open("COM1:", 5);
         // The device channel holds number 5, so opening a file on it is refused just as if a file
         // were open there.
         Open("A:VQUAD1.QD", 5);
       },
       "File already open"},
      {"a device channel closes",
       [] {
         Open("COM2:", 5);
         CloseChannels(1, 5);
         Open("A:VQUAD1.QD", 5);
         Open("A:VQUAD1.QD", 1);
       },
       NONE},
      {"four letters without a colon name a file", [] { Open("KYBD", 5); }, NONE},
      {"a device word and more before the colon",
       [] {
         Open("LPT1X", 5);
         // A device channel would end this read in "Bad file mode". That it returns shows the
         // name, having no colon, was opened as a file.
         ReadRecord(5, Buffer, 1);
       },
       NONE},
      {"not a device word before the colon", [] { Open("XYBD:", 5); }, "Bad file name"},
      {"kybd: in lower case", [] { Open("kybd:", 5); }, "Bad file mode"},
      {"a DOS device name as the last component", [] { Open("A:NUL", 5); }, "Bad file mode"},
      /* the record number's limits, met by a channel far into its file */
      {"the last record a 32-bit offset reaches", [] { ReadAt(21845, 196611); }, NONE},
      {"one record beyond", [] { ReadAt(21845, 196612); }, "Bad record number"},
      {"4096-byte records up to 4 GB", [] { ReadAt(4096, 1048575); }, NONE},
      {"4096-byte records beyond 4 GB", [] { ReadAt(4096, 1048576); }, "Bad record number"},
      {"the index before the last", [] { ReadAt(1, 0x7FFFFFFE); }, NONE},
      {"the last record number",
       [] {
         ReadAt(1, 0x7FFFFFFE);
         // The read before it moved the index on to 7FFFFFFFh, which is refused although its
         // offset still fits in 32 bits.
         ReadRecord(5, Buffer, 1);
       },
       "Bad record number"},
      /* eight channels at once, the output's among them */
      {"eight channels",
       [] {
         // Channels 10 to 16 are seven, and the output on channel 3 makes eight, which still fit.
         for (uint16_t channel = 10; channel < 17; ++channel)
           Open("A:VQUAD1.QD", channel);
       },
       NONE},
      {"a ninth channel",
       [] {
         for (uint16_t channel = 10; channel < 18; ++channel)
           Open("A:VQUAD1.QD", channel);
       },
       "Out of memory"},
      {"a ninth channel on a device",
       [] {
         for (uint16_t channel = 10; channel < 17; ++channel)
           Open("A:VQUAD1.QD", channel);
         // A device channel takes a place among the eight just as a file does, so it is refused
         // when they are used up.
         Open("LPT1:", 20);
       },
       "Out of memory"},
  };
  for (const ServiceCase &c : cases) {
    SCOPED_TRACE(c.what);
    PrepareThreeDiskRun(Piece, Piece, Piece);
    // Stays false when a service call ends the run with a report, since control then never comes
    // back into the script step.
    bool returned = false;
    Sim().script = {Do([&] {
                      // The step holds references to locals of this loop; that holds good because
                      // SimRun carries out the script before they go out of scope.
                      c.calls();
                      returned = true;
                    }),
                    Key(KEY_ENTER)};
    SimResult r = SimRun();
    // Where no message is expected, only the return of the calls is judged. The cases may have
    // closed or written to the output, so its contents and the return code are left unchecked.
    if (*c.message) {
      EXPECT_FALSE(returned);
      EXPECT_TRUE(IsConsoleReport(r.consoleOutput, c.message)) << Printable(r.consoleOutput);
      EXPECT_EQ(r.returnCode, 255);
      EXPECT_EQ(r.openHandles, 0u);
      /* What the failing open had opened is closed before the report. */
      auto report = std::find_if(r.calls.begin(), r.calls.end(), [](const SimCall &call) {
        return call.function == FN_DIRECT_OUTPUT;
      });
      // Goes over the calls before the first direct console output, which begins the report. Only
      // the case that opens A:NUL has anything to check here: its handle must be closed in that
      // stretch.
      for (auto call = r.calls.begin(); call != report; ++call) {
        if (call->function != FN_OPEN || call->detail != "A:\\NUL") continue;
        auto close = std::find_if(call, report,
                                  [](const SimCall &later) { return later.function == FN_CLOSE; });
        EXPECT_NE(close, report) << "NUL is closed only after the report";
      }
    } else {
      EXPECT_TRUE(returned) << Printable(r.consoleOutput);
    }
  }
}

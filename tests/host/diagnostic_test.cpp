// The lines on standard error: which are written at which end, and what a
// host file name with control characters becomes.
#include "platform/host/diagnostic.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

// Feeds a collector that holds one cause and a list of notes, and catches its output through a
// pipe. Appends go to whichever line was begun last, and a write empties the collector; as that
// state outlives a test, each one ends with a write. The write end is closed before reading, or
// the loop would never meet the end of the file.
std::string Written(bool reported) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  DiagnosticWrite(fds[1], reported);
  close(fds[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, (size_t)n);
  close(fds[0]);
  return out;
}

TEST(Diagnostic, TheCauseIsWrittenOnlyWithAReport) {
  DiagnosticBegin();
  DiagnosticAppend("A:\\VQUAD2.QD (disk2.img): no such file");
  EXPECT_TRUE(DiagnosticPending());
  EXPECT_EQ(Written(false), "");
  DiagnosticBegin();
  DiagnosticAppend("disk ");
  DiagnosticAppendNumber(0);
  DiagnosticAppend(" ");
  DiagnosticAppendNumber(4294967295u);
  EXPECT_EQ(Written(true), "joinpak: disk 0 4294967295\n");
  EXPECT_FALSE(DiagnosticPending());
}

TEST(Diagnostic, ABeginReplacesAndAClearDropsTheCauseButNotTheNotes) {
  DiagnosticBegin();
  DiagnosticAppend("first");
  DiagnosticBegin();
  DiagnosticAppend("second");
  DiagnosticNoteBegin();
  DiagnosticAppend("a note");
  // The clear also closes the open line, so the append after it must not reach the finished note.
  DiagnosticClear();
  DiagnosticAppend(" goes nowhere after a clear");
  EXPECT_FALSE(DiagnosticPending());
  EXPECT_EQ(Written(true), "joinpak: a note\n");

  DiagnosticBegin();
  DiagnosticAppend("second");
  DiagnosticClear();
  DiagnosticAppend("nowhere");
  EXPECT_EQ(Written(true), "");
}

TEST(Diagnostic, NotesAreWrittenAtAnyEndOnceEach) {
  for (int i = 0; i < 5; ++i) {
    DiagnosticNoteBegin();
    // Five notes give two lines, in order of first appearance; the repeats after "other" are
    // dropped too. The cause comes first although it is begun last.
    DiagnosticAppend(i == 2 ? "other" : "same");
  }
  DiagnosticBegin();
  DiagnosticAppend("cause");
  EXPECT_EQ(Written(true), "joinpak: cause\njoinpak: same\njoinpak: other\n");
}

TEST(Diagnostic, ControlCharactersOfAHostNameAreNotPassedToTheTerminal) {
  DiagnosticBegin();
  // Each control byte, 7F included, becomes one question mark; bytes from 80 up pass, so UTF-8
  // names stay readable.
  DiagnosticAppend("d\x1b]0;x\x07\n\x7f\xc3\xa9.img");
  EXPECT_EQ(Written(true), "joinpak: d?]0;x???\xc3\xa9.img\n");
}

TEST(Diagnostic, ALongLineIsCut) {
  DiagnosticBegin();
  std::string longName(2000, 'x');
  DiagnosticAppend(longName.c_str());
  DiagnosticAppend("tail");
  // The limit counts the text alone: prefix and newline come on top.
  EXPECT_EQ(Written(true), "joinpak: " + std::string(DIAGNOSTIC_LINE_BYTES, 'x') + "\n");
}

} // namespace

/*
** The merge run.  It tests no service for failure: every failure ends the
** run inside the service with its report.
*/
#include "merge_run.h"

#include "console/control_codes.h"
#include "console/text_screen.h"
#include "files/record_files.h"
#include "platform/platform.h"
#include "runtime/run_state.h"

/* One phase a line, one field a column. */
/* clang-format off */
const MergePhase MergePhases[PHASE_COUNT] = {
/*   piece                       label                   label counter last   stops at prompt prompt text
**                                                       row   row     block  its end  row */
    {LITERAL_ENTRY("VQUAD1.QD"), LITERAL_ENTRY("FILE1"), 11,   11,     138,   false,   0,     LITERAL_ENTRY("")},
    {LITERAL_ENTRY("VQUAD2.QD"), LITERAL_ENTRY("FILE2"), 12,   12,     295,   false,   20,    LITERAL_ENTRY("INSERT DISK 2 INTO THE ")},
    {LITERAL_ENTRY("VQUAD3.QD"), LITERAL_ENTRY("FILE3"), 13,   13,     295,   true,    22,    LITERAL_ENTRY("INSERT DISK 3 INTO THE ")},
};
/* clang-format on */

/* Where the run writes on the screen (1-based, as PlaceCursor takes it). */
enum {
  TITLE_ROW = 4,
  TITLE_COLUMN = 30,
  LABEL_COLUMN = 10,
  COMPLETION_ROW = 24,
  COMPLETION_COLUMN = 10,
  LAST_ROW = 25,
  FIRST_COLUMN = 1
};

void MakeDrivePrefix() {
  uint16_t i = 0;
  while (i < COMMAND_TAIL_MAX && CommandTailByte(i) == ' ')
    ++i;
  DrivePrefix.length = 0;
  for (; i < COMMAND_TAIL_MAX + 1; ++i) {
    uint8_t c = CommandTailByte(i);
    if (c == CC_RETURN || c == 0) break;
    DrivePrefix.bytes[DrivePrefix.length++] = (char)UpperAscii(c);
  }
}

void RunMerge() {
  MakeDrivePrefix();
  /* The output is opened before the screen is touched, so that a failure
  ** here is reported on the screen as the program found it. */
  OpenRecordFile(LITERAL("VORLAN.QD1"), OutputChannel, RECORD_LENGTH, MODE_RANDOM);
  ClearScreen();
  PlaceCursor(TITLE_ROW, TITLE_COLUMN, 0);
  WriteText(LITERAL("JOINPAK1"));

  for (const MergePhase *next = MergePhases; next < MergePhases + PHASE_COUNT; ++next) {
    const MergePhase &phase = *next;
    if (phase.promptRow != 0) {
      AskForDisk(phase);
    } else {
      SetText(SourcePath, TextOf(DrivePrefix));
      AppendText(SourcePath, phase.pieceName);
    }
    /* A piece is read, never made: a missing one is not created on the
    ** install disk and joined as zeros. */
    OpenExistingRecordFile(TextOf(SourcePath), SourceChannel, RECORD_LENGTH, MODE_RANDOM);
    PlaceCursor(phase.labelRow, LABEL_COLUMN, 0);
    WriteText(phase.label);
    CopyBlocks(phase);
    CloseChannels(1, SourceChannel);
  }

  CloseChannels(1, OutputChannel);
  PlaceCursor(COMPLETION_ROW, COMPLETION_COLUMN, NotGiven);
  WriteTextLine(LITERAL("Vorlanda is now installed."));
  PlaceCursor(LAST_ROW, FIRST_COLUMN, NotGiven);
  EndProgram();
}

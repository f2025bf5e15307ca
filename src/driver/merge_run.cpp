/*
** The merge run.  It tests no service for failure: every failure ends the
** run inside the service with its report.
*/
#include "merge_run.h"

#include "console/text_screen.h"
#include "files/record_files.h"
#include "platform/platform.h"
#include "runtime/run_state.h"

TextStore DrivePrefix;
TextStore SourcePath;
TextStore ExpectedName;
Text ReplyText;
int32_t BlockCounter;
uint8_t RecordBuffer[RECORD_LENGTH];

/* One phase a line, one field a column. */
/* clang-format off */
const MergePhase MergePhases[3] = {
/*   piece                 label             label counter last   stops at prompt prompt text
**                                           row   row     block  its end  row */
    {LITERAL("VQUAD1.QD"), LITERAL("FILE1"), 11,   11,     138,   false,   0,     LITERAL("")},
    {LITERAL("VQUAD2.QD"), LITERAL("FILE2"), 12,   12,     295,   false,   20,    LITERAL("INSERT DISK 2 INTO THE ")},
    {LITERAL("VQUAD3.QD"), LITERAL("FILE3"), 13,   13,     295,   true,    22,    LITERAL("INSERT DISK 3 INTO THE ")},
};
/* clang-format on */

enum { COMMAND_TAIL_MAX = 126 };

void MakeDrivePrefix() {
  uint16_t i = 0;
  while (i < COMMAND_TAIL_MAX && CommandTailByte(i) == ' ')
    ++i;
  DrivePrefix.length = 0;
  for (; i < COMMAND_TAIL_MAX + 1; ++i) {
    uint8_t c = CommandTailByte(i);
    if (c == 13 || c == 0) break;
    DrivePrefix.bytes[DrivePrefix.length++] = (char)UpperAscii(c);
  }
}

void RunMerge() {
  MakeDrivePrefix();
  /* The output is opened before the screen is touched, so that a failure
  ** here is reported on the screen as the program found it. */
  OpenRecordFile(LITERAL("VORLAN.QD1"), OutputChannel, RECORD_LENGTH, MODE_RANDOM);
  ClearScreen();
  PlaceCursor(4, 30, 0);
  WriteText(LITERAL("JOINPAK1"));

  for (const MergePhase &phase : MergePhases) {
    if (phase.promptRow != 0) {
      AskForDisk(phase);
    } else {
      SetText(SourcePath, TextOf(DrivePrefix));
      AppendText(SourcePath, phase.pieceName);
    }
    /* A piece is read, never made: a missing one is not created on the
    ** install disk and joined as zeros. */
    OpenExistingRecordFile(TextOf(SourcePath), SourceChannel, RECORD_LENGTH, MODE_RANDOM);
    PlaceCursor(phase.labelRow, 10, 0);
    WriteText(phase.label);
    CopyBlocks(phase);
    CloseChannels(1, SourceChannel);
  }

  CloseChannels(1, OutputChannel);
  PlaceCursor(24, 10, NotGiven);
  WriteTextLine(LITERAL("Vorlanda is now installed."));
  PlaceCursor(25, 1, NotGiven);
  EndProgram();
}

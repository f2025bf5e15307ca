/*
** The disk change prompt.  Any key ends the wait; the disk is taken only
** when the lookup returns the piece's name byte for byte.
*/
#include "merge_run.h"

#include "console/keyboard_poll.h"
#include "console/text_screen.h"
#include "files/directory_lookup.h"

enum { PROMPT_COLUMN = 20, MESSAGE_ROW = 15 };

void AskForDisk(const MergePhase &phase) {
  PlaceCursor(phase.promptRow, PROMPT_COLUMN, 0);
  WriteText(phase.promptText);
  WriteText(TextOf(DrivePrefix));
  WriteText(LITERAL(" DRIVE"));
  PlaceCursor(phase.promptRow + 1, PROMPT_COLUMN, 0);
  WriteText(LITERAL("PRESS ENTER TO CONTINUE"));
  for (;;) {
    do {
      ReplyText = PollKey();
    } while (ReplyText.length == 0);
    PlaceCursor(MESSAGE_ROW, PROMPT_COLUMN, 0);
    WriteText(LITERAL("                               "));
    SetText(SourcePath, TextOf(DrivePrefix));
    AppendText(SourcePath, phase.pieceName);
    SetText(ExpectedName, phase.pieceName);
    ReplyText = FirstMatchingName(TextOf(SourcePath));
    if (TextsEqual(ReplyText, TextOf(ExpectedName))) return;
    PlaceCursor(MESSAGE_ROW, PROMPT_COLUMN, 0);
    WriteText(LITERAL("***** W R O N G   D I S K *****"));
  }
}

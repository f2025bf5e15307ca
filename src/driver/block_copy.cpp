/*
** One copy phase: record by record from the piece on SourceChannel to the
** output on OutputChannel, with the block's number on the counter row.
*/
#include "merge_run.h"

#include "console/text_screen.h"
#include "files/record_files.h"

enum { COUNTER_COLUMN = 40 };

static inline void ShowCounter(const MergePhase &phase) {
  PlaceCursor(phase.counterRow, COUNTER_COLUMN, 0);
  WriteText(LITERAL("QUAD = "));
  WriteNumber(BlockCounter);
}

void CopyBlocks(const MergePhase &phase) {
  for (BlockCounter = 0; BlockCounter <= phase.lastBlock; ++BlockCounter) {
    if (!phase.stopsAtEndOfFile) ShowCounter(phase);
    ReadRecord(SourceChannel, RecordBuffer, RECORD_LENGTH);
    if (phase.stopsAtEndOfFile) {
      /* The short read's record is neither shown nor written. */
      if (AtEndOfFile(SourceChannel) != 0) return;
      ShowCounter(phase);
    }
    WriteRecord(OutputChannel, RecordBuffer, RECORD_LENGTH);
  }
}

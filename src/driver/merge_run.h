/*
** The merge run: the program's whole sequence from the drive prefix to the
** completion line, and the parts it is made of.
*/
#ifndef JOINPAK_MERGE_RUN_H
#define JOINPAK_MERGE_RUN_H

#include "driver/merge_state.h"
#include "runtime/text.h"

#include <cstdint>

enum { OutputChannel = 3, SourceChannel = 4, PHASE_COUNT = 3 };

struct MergePhase {
  Text pieceName;
  Text label;
  uint8_t labelRow;
  uint8_t counterRow;
  int32_t lastBlock;
  bool stopsAtEndOfFile;
  uint8_t promptRow; /* 0: the disk is not asked for */
  Text promptText;
};

extern const MergePhase MergePhases[PHASE_COUNT];

/* Each of the driver's steps stays a function of its own, even where the
** whole program is optimised at its link: an error report names the place
** of a service's call, which is in one of them. */

/* The main sequence; ends the program. */
NO_RETURN NO_INLINE void RunMerge();

/* The drive prefix from the command tail, as DOS stores it. */
NO_INLINE void MakeDrivePrefix();

/* Asks for the phase's disk until a lookup finds its piece. */
NO_INLINE void AskForDisk(const MergePhase &phase);

/* Copies one piece into the output, showing each block's number. */
NO_INLINE void CopyBlocks(const MergePhase &phase);

#endif

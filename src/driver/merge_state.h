/*
** What the merge run's steps share (merge_state.cpp): the texts of the
** paths and the reply, the block counter and the record's buffer.  The run
** and its steps read and write them; none of them owns them, so no step
** reaches back into the run that calls it.
*/
#ifndef JOINPAK_MERGE_STATE_H
#define JOINPAK_MERGE_STATE_H

#include "runtime/text.h"

#include <cstdint>

enum { RECORD_LENGTH = 4096 };

extern TextStore DrivePrefix;
extern TextStore SourcePath;
extern TextStore ExpectedName;
extern Text ReplyText;
extern int32_t BlockCounter;
extern uint8_t RecordBuffer[RECORD_LENGTH];

#endif

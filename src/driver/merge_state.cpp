/*
** What the merge run's steps share (see merge_state.h).
*/
#include "driver/merge_state.h"

TextStore DrivePrefix;
TextStore SourcePath;
TextStore ExpectedName;
Text ReplyText;
int32_t BlockCounter;
uint8_t RecordBuffer[RECORD_LENGTH];

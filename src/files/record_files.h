/*
** Record files: numbered channels on disk files, moved a whole record at a
** time.
*/
#ifndef JOINPAK_RECORD_FILES_H
#define JOINPAK_RECORD_FILES_H

#include "canonical_path.h"

#include "runtime/text.h"

#include <cstdint>

enum {
  MODE_RANDOM = 4,
  CHANNEL_POOL = 8,           /* open channels at once; another is "Out of memory" */
  CHANNEL_NUMBER_MAX = 255,   /* channels are numbered 1 to this */
  DEFAULT_RECORD_LENGTH = 128 /* an open that names no record length */
};

struct RecordChannel {
  uint8_t ChannelNumber; /* 0: the entry is free */
  uint8_t FileMode;
  uint16_t DosHandle;
  int16_t RecordLength;
  int32_t RecordIndex;
  bool LastReadComplete;
  bool AtNextRecord;
  bool OnDevice; /* SCRN, LPT1 to LPT3, COM1, COM2: no DOS file behind it */
  char FullPath[FULL_PATH_MAX + 1];
};

extern RecordChannel ChannelTable[CHANNEL_POOL];

void ResetChannelTable();

/* Opens `name` on `channel`; a missing file is created empty. */
SERVICE_ENTRY_POINT void OpenRecordFile(Text name, uint16_t channel, int16_t recordLength,
                                        uint16_t mode);
/* The same for a file that must exist: a missing one is "File not found",
** and nothing is created. */
SERVICE_ENTRY_POINT void OpenExistingRecordFile(Text name, uint16_t channel, int16_t recordLength,
                                                uint16_t mode);

SERVICE_ENTRY_POINT void ReadRecord(uint16_t channel, void *buffer, uint16_t length);
SERVICE_ENTRY_POINT void WriteRecord(uint16_t channel, const void *buffer, uint16_t length);
SERVICE_ENTRY_POINT int16_t AtEndOfFile(uint16_t channel);

/* A count and that many channel numbers; a count of 0 closes every channel. */
SERVICE_ENTRY_POINT void CloseChannels(int count, ...);
void CloseAllChannels();

#endif

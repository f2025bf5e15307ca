/*
** Record channels: opening, reading and writing whole records, the
** end-of-file test and closing.
**
** A record moves in one DOS call between the file and the caller's buffer.
** The file pointer is moved only when it does not already stand at the next
** record, so a run of whole records in order costs one move in all.
*/
#include "record_files.h"

#include "platform/platform.h"
#include "runtime/critical.h"
#include "runtime/errors.h"
#include "runtime/run_state.h"
#include "runtime/service.h"

#include <cstdarg>

RecordChannel ChannelTable[CHANNEL_POOL];

/* The device words a name may begin with ("SCRN:"), in the order of their
** numbers below. */
enum { DEVICE_WORD_LENGTH = 4 };
static const char *const DeviceWords[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                          "LPT1", "LPT2", "LPT3", "PIPE"};
enum {
  DEVICE_KYBD,
  DEVICE_SCRN,
  DEVICE_CONS,
  DEVICE_COM1,
  DEVICE_COM2,
  DEVICE_LPT1,
  DEVICE_LPT2,
  DEVICE_LPT3,
  DEVICE_PIPE,
  DEVICE_COUNT,
  DEVICE_NONE = -1
};

void ResetChannelTable() {
  for (RecordChannel *channel = ChannelTable; channel < ChannelTable + CHANNEL_POOL; ++channel)
    channel->ChannelNumber = 0;
}

/* Inline, as PrepareTransfer below: a record's read and write pass here. */
static inline ALWAYS_INLINE RecordChannel *FindChannel(uint16_t number) {
  if (number == 0 || number > CHANNEL_NUMBER_MAX) return NO_POINTER;
  for (RecordChannel *channel = ChannelTable; channel < ChannelTable + CHANNEL_POOL; ++channel)
    if (channel->ChannelNumber == number) return channel;
  return NO_POINTER;
}

/* Inline too: the channel's pointer then stays in a register. */
static inline ALWAYS_INLINE RecordChannel *OpenChannel(uint16_t number) {
  RecordChannel *channel = FindChannel(number);
  if (!channel) RaiseRunTimeError(RTE_BAD_FILE_NAME_OR_NUMBER);
  return channel;
}

static int DeviceWordOf(Text name) {
  if (name.length < DEVICE_WORD_LENGTH + 1 || name.bytes[DEVICE_WORD_LENGTH] != ':')
    return DEVICE_NONE;
  for (int word = 0; word < DEVICE_COUNT; ++word) {
    int i = 0;
    for (; i < DEVICE_WORD_LENGTH; ++i) {
      char c = (char)UpperAscii((uint8_t)name.bytes[i]);
      if (c != DeviceWords[word][i]) break;
    }
    if (i == DEVICE_WORD_LENGTH) return word;
  }
  return DEVICE_NONE;
}

/* DOS refused a transfer, a close or the last open retry: a sharing or lock
** violation is "Permission denied", anything else an access error. */
NO_RETURN static void RaiseRefusal() {
  if (DosHasExtendedErrors()) {
    uint16_t extended = DosExtendedError();
    if (extended == DE_SHARING_VIOLATION || extended == DE_LOCK_VIOLATION)
      RaiseRunTimeError(RTE_PERMISSION_DENIED);
  }
  RaiseRunTimeError(RTE_PATH_FILE_ACCESS_ERROR);
}

static void CloseHandleOf(RecordChannel *channel) {
  if (channel->OnDevice) {
    channel->ChannelNumber = 0;
    return;
  }
  NoteHandleBeingClosed(channel->DosHandle, &channel->ChannelNumber);
  DosResult result = DosClose(channel->DosHandle);
  NoteHandleBeingClosed(-1, NO_POINTER);
  channel->ChannelNumber = 0;
  if (result < 0) RaiseRefusal();
}

/* Creates a missing file empty and closes it again; the open is then made
** once more.  Raises what a failed creation means. */
static void CreateEmptyFile(const char *path) {
  DosResult created = DosCreate(path, 0);
  if (created < 0) {
    if (-created == DE_ACCESS_DENIED) {
      if (DosHasExtendedErrors() && DosExtendedError() != DE_CANNOT_MAKE_ENTRY)
        RaiseRunTimeError(RTE_PATH_FILE_ACCESS_ERROR);
      RaiseRunTimeError(RTE_TOO_MANY_FILES);
    }
    if (-created == DE_FILE_NOT_FOUND) RaiseRunTimeError(RTE_FILE_NOT_FOUND);
    RaiseRunTimeError(RTE_PATH_FILE_ACCESS_ERROR);
  }
  NoteHandleBeingClosed(created, NO_POINTER);
  DosClose((uint16_t)created);
  NoteHandleBeingClosed(-1, NO_POINTER);
}

/* Opens the file for reading and writing, or for as much as DOS allows;
** a read-only file gives a handle on which every write fails. */
static uint16_t OpenHandle(const char *path, bool mayCreate) {
  DosResult handle = DosOpen(path, OPEN_READ_WRITE);
  if (handle >= 0) return (uint16_t)handle;
  DosResult error = -handle;
  bool created = false, retried = false;
  for (;;) {
    if (error == DE_PATH_NOT_FOUND) RaiseRunTimeError(RTE_PATH_NOT_FOUND);
    if (error == DE_TOO_MANY_OPEN_FILES) RaiseRunTimeError(RTE_TOO_MANY_FILES);
    if (error == DE_FILE_NOT_FOUND) {
      if (!mayCreate || created) RaiseRunTimeError(RTE_FILE_NOT_FOUND);
      CreateEmptyFile(path);
      created = true;
      handle = DosOpen(path, OPEN_READ_WRITE);
      if (handle >= 0) return (uint16_t)handle;
      error = -handle;
      if (error == DE_FILE_NOT_FOUND) RaiseRunTimeError(RTE_FILE_NOT_FOUND);
      if (error != DE_ACCESS_DENIED) RaiseRunTimeError(RTE_PATH_FILE_ACCESS_ERROR);
    }
    if (error != DE_ACCESS_DENIED) RaiseRunTimeError(RTE_PATH_FILE_ACCESS_ERROR);
    if (retried) RaiseRefusal();
    retried = true;
    handle = DosOpen(path, OPEN_WRITE);
    if (handle < 0 && -handle == DE_ACCESS_DENIED) handle = DosOpen(path, OPEN_READ);
    if (handle >= 0) return (uint16_t)handle;
    error = -handle;
    if (error == DE_ACCESS_DENIED) RaiseRefusal();
    /* Any other refusal of a retry goes through the list again. */
  }
}

static RecordChannel *FreeEntry() {
  for (RecordChannel *channel = ChannelTable; channel < ChannelTable + CHANNEL_POOL; ++channel)
    if (channel->ChannelNumber == 0) return channel;
  return NO_POINTER;
}

/* A free entry of the pool made channel `number`, its next record record 1. */
static void FillEntry(RecordChannel *channel, uint16_t number, int16_t recordLength,
                      uint16_t handle, bool onDevice) {
  channel->ChannelNumber = (uint8_t)number;
  channel->FileMode = MODE_RANDOM;
  channel->DosHandle = handle;
  channel->RecordLength = recordLength;
  channel->RecordIndex = 0;
  channel->LastReadComplete = true;
  channel->AtNextRecord = false;
  channel->OnDevice = onDevice;
}

static void OpenChannelOn(Text name, uint16_t number, int16_t recordLength, uint16_t mode,
                          bool mayCreate) {
  if (number > CHANNEL_NUMBER_MAX) RaiseRunTimeError(RTE_BAD_FILE_NAME_OR_NUMBER);
  if (name.length == 0) RaiseRunTimeError(RTE_BAD_FILE_NAME_OR_NUMBER);
  int device = DeviceWordOf(name);
  char fullPath[FULL_PATH_MAX + 4];
  if (device == DEVICE_NONE && CanonicalPath(name, fullPath)) RaiseRunTimeError(RTE_BAD_FILE_NAME);
  if (number == 0) RaiseRunTimeError(RTE_BAD_FILE_NAME_OR_NUMBER);
  if (FindChannel(number)) RaiseRunTimeError(RTE_FILE_ALREADY_OPEN);
  if (recordLength == -1) recordLength = DEFAULT_RECORD_LENGTH;
  if (recordLength <= 0) RaiseRunTimeError(RTE_ILLEGAL_FUNCTION_CALL);
  if ((mode & 0xFF) != MODE_RANDOM) RaiseRunTimeError(RTE_BAD_FILE_MODE);
  /* The keyboard and the console cannot be opened for record access; PIPE
  ** was never there to be had.  The other devices get a channel, on which
  ** no record can be moved. */
  if (device == DEVICE_PIPE) RaiseRunTimeError(RTE_FEATURE_REMOVED);
  if (device == DEVICE_KYBD || device == DEVICE_CONS) RaiseRunTimeError(RTE_BAD_FILE_MODE);
  if (device != DEVICE_NONE) {
    RecordChannel *channel = FreeEntry();
    if (!channel) RaiseRunTimeError(RTE_OUT_OF_MEMORY);
    FillEntry(channel, number, recordLength, 0, true);
    CopyBytes(channel->FullPath, DeviceWords[device], 4);
    channel->FullPath[4] = ':';
    channel->FullPath[5] = 0;
    return;
  }

  uint16_t handle = OpenHandle(fullPath, mayCreate);
  RecordChannel *channel = FreeEntry();
  if (!channel) {
    DosClose(handle);
    RaiseRunTimeError(RTE_OUT_OF_MEMORY);
  }
  FillEntry(channel, number, recordLength, handle, false);
  CopyBytes(channel->FullPath, fullPath, sizeof channel->FullPath);

  /* A DOS device name as the last component opens the device itself. */
  DosResult info = DosDeviceInfo(handle);
  if (info >= 0 && (info & DI_CHARACTER_DEVICE)) {
    CloseHandleOf(channel);
    RaiseRunTimeError(RTE_BAD_FILE_MODE);
  }
}

SERVICE_ENTRY_POINT void OpenRecordFile(Text name, uint16_t channel, int16_t recordLength,
                                        uint16_t mode) {
  ENTER_SERVICE();
  OpenChannelOn(name, channel, recordLength, mode, true);
}

SERVICE_ENTRY_POINT void OpenExistingRecordFile(Text name, uint16_t channel, int16_t recordLength,
                                                uint16_t mode) {
  ENTER_SERVICE();
  OpenChannelOn(name, channel, recordLength, mode, false);
}

/* Checks the channel and the length and puts the file pointer at the
** channel's next record. */
static inline ALWAYS_INLINE RecordChannel *PrepareTransfer(uint16_t number, uint16_t length) {
  RecordChannel *channel = OpenChannel(number);
  if (length > (uint16_t)channel->RecordLength) RaiseRunTimeError(RTE_BAD_RECORD_LENGTH);
  if (channel->OnDevice) RaiseRunTimeError(RTE_BAD_FILE_MODE);
  if (!channel->AtNextRecord) {
    uint32_t index = (uint32_t)channel->RecordIndex;
    uint32_t recordLength = (uint32_t)channel->RecordLength;
    if (index > 0xFFFFFFFFu / recordLength) RaiseRunTimeError(RTE_BAD_RECORD_NUMBER);
    if (DosSeek(channel->DosHandle, index * recordLength) < 0)
      RaiseRunTimeError(RTE_BAD_RECORD_NUMBER);
  }
  channel->AtNextRecord = false;
  return channel;
}

static inline void FinishTransfer(RecordChannel *channel, uint16_t moved) {
  if (channel->RecordIndex == 0x7FFFFFFF) RaiseRunTimeError(RTE_BAD_RECORD_NUMBER);
  ++channel->RecordIndex;
  channel->LastReadComplete = true;
  channel->AtNextRecord = moved == (uint16_t)channel->RecordLength;
}

SERVICE_ENTRY_POINT void ReadRecord(uint16_t number, void *buffer, uint16_t length) {
  ENTER_SERVICE();
  RecordChannel *channel = PrepareTransfer(number, length);
  DosResult moved = DosRead(channel->DosHandle, buffer, length);
  if (moved < 0) RaiseRefusal();
  FinishTransfer(channel, (uint16_t)moved);
  if (moved < length) {
    FillBytes(static_cast<uint8_t *>(buffer) + moved, 0, (size_t)(length - moved));
    channel->LastReadComplete = false;
  }
}

SERVICE_ENTRY_POINT void WriteRecord(uint16_t number, const void *buffer, uint16_t length) {
  ENTER_SERVICE();
  RecordChannel *channel = PrepareTransfer(number, length);
  DosResult moved = DosWrite(channel->DosHandle, buffer, length);
  if (moved < 0) RaiseRefusal();
  FinishTransfer(channel, (uint16_t)moved);
  if (moved < length) {
    /* The disk is full; the bytes it took stay in the file. */
    CloseHandleOf(channel);
    RaiseRunTimeError(RTE_DISK_FULL);
  }
}

SERVICE_ENTRY_POINT int16_t AtEndOfFile(uint16_t number) {
  ENTER_SERVICE();
  return OpenChannel(number)->LastReadComplete ? 0 : -1;
}

void CloseAllChannels() {
  for (RecordChannel *channel = ChannelTable; channel < ChannelTable + CHANNEL_POOL; ++channel)
    if (channel->ChannelNumber != 0) CloseHandleOf(channel);
}

SERVICE_ENTRY_POINT void CloseChannels(int count, ...) {
  ENTER_SERVICE();
  if (count == 0) {
    CloseAllChannels();
    return;
  }
  va_list numbers;
  va_start(numbers, count);
  for (int i = 0; i < count; ++i) {
    RecordChannel *channel = FindChannel((uint16_t)va_arg(numbers, int));
    if (channel) CloseHandleOf(channel);
  }
  va_end(numbers);
}

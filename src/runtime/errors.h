/*
** Run-time errors: the numbers services raise, the message ids of the
** system's own failures, and the one operation that raises them.
*/
#ifndef JOINPAK_ERRORS_H
#define JOINPAK_ERRORS_H

#include "platform/compiler.h"
#include "text.h"

#include <cstdint>

/* ErrorCode values; the text of code n is message 1000h + n. */
enum {
  RTE_ILLEGAL_FUNCTION_CALL = 5,
  RTE_OVERFLOW = 6,
  RTE_OUT_OF_MEMORY = 7,
  RTE_DIVISION_BY_ZERO = 11,
  RTE_OUT_OF_STRING_SPACE = 14,
  RTE_DEVICE_TIMEOUT = 24,
  RTE_DEVICE_FAULT = 25,
  RTE_OUT_OF_PAPER = 27,
  RTE_BAD_FILE_NAME_OR_NUMBER = 52,
  RTE_FILE_NOT_FOUND = 53,
  RTE_BAD_FILE_MODE = 54,
  RTE_FILE_ALREADY_OPEN = 55,
  RTE_DEVICE_IO_ERROR = 57,
  RTE_BAD_RECORD_LENGTH = 59,
  RTE_DISK_FULL = 61,
  RTE_BAD_RECORD_NUMBER = 63,
  RTE_BAD_FILE_NAME = 64,
  RTE_TOO_MANY_FILES = 67,
  RTE_DEVICE_UNAVAILABLE = 68,
  RTE_PERMISSION_DENIED = 70,
  RTE_DISK_NOT_READY = 71,
  RTE_DISK_MEDIA_ERROR = 72,
  RTE_PATH_FILE_ACCESS_ERROR = 75,
  RTE_PATH_NOT_FOUND = 76,
  RTE_FEATURE_REMOVED = 80
};

/* MessageId values that are not error codes.  The class is the high byte. */
enum {
  MSG_ERROR_CLASS = 0x1000,
  MSG_UNPRINTABLE_ERROR = 0x10FF,
  MSG_HIT_ANY_KEY = 0x8007,
  MSG_IN = 0x8008,
  MSG_MODULE = 0x800B,
  MSG_AT_ADDRESS = 0x800C,
  MSG_STRING_SPACE_CORRUPT = 0x9000,
  MSG_OUT_OF_STACK_SPACE = 0x9007,
  MSG_NO_PLACE_FROM = 0x9800, /* values from here on are reported without a place */
  MSG_ARENA_ERROR = 0x9803,
  MSG_FAR_HEAP_CORRUPT = 0x9804,
  MSG_DOS_TOO_OLD = 0x9A04,
  MSG_FATAL_HEADING = 0x9AFF
};

/* Records `value` (an ErrorCode, or a MessageId of class 90h and above)
** and the place of the failing call, the driver's call of the service that
** is running, and ends the run: the frame around the driver writes the
** report and ends the program. */
NO_RETURN void RaiseRunTimeError(uint16_t value);

/* The same for a processor fault, whose place the processor gives. */
NO_RETURN void RaiseRunTimeErrorAt(uint16_t value, uint16_t segment, uint16_t offset);

#endif

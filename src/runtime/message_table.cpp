/*
** MessageTable in its stored form: for each entry the 16-bit id, low byte
** first, then the text and a NUL; the id FFFFh ends the table.  The entries
** are written as ids and texts, and the compiler lays them out.
*/
#include "message_table.h"

#include "errors.h"

#include <cstddef>

namespace {

struct MessageEntry {
  uint16_t id;
  const char *text;
};

/* The id of an error code's text. */
constexpr uint16_t ErrorText(int code) {
  return (uint16_t)(MSG_ERROR_CLASS + code);
}

/* One entry a line: the table reads as the list it is. */
/* clang-format off */
constexpr MessageEntry Entries[] = {
    {ErrorText(RTE_ILLEGAL_FUNCTION_CALL), "Illegal function call"},
    {ErrorText(RTE_OVERFLOW), "Overflow"},
    {ErrorText(RTE_OUT_OF_MEMORY), "Out of memory"},
    {ErrorText(RTE_DIVISION_BY_ZERO), "Division by zero"},
    {ErrorText(RTE_OUT_OF_STRING_SPACE), "Out of string space"},
    {ErrorText(RTE_DEVICE_TIMEOUT), "Device timeout"},
    {ErrorText(RTE_DEVICE_FAULT), "Device fault"},
    {ErrorText(RTE_OUT_OF_PAPER), "Out of paper"},
    {ErrorText(RTE_BAD_FILE_NAME_OR_NUMBER), "Bad file name or number"},
    {ErrorText(RTE_FILE_NOT_FOUND), "File not found"},
    {ErrorText(RTE_BAD_FILE_MODE), "Bad file mode"},
    {ErrorText(RTE_FILE_ALREADY_OPEN), "File already open"},
    {ErrorText(RTE_DEVICE_IO_ERROR), "Device I/O error"},
    {ErrorText(RTE_BAD_RECORD_LENGTH), "Bad record length"},
    {ErrorText(RTE_DISK_FULL), "Disk full"},
    {ErrorText(RTE_BAD_RECORD_NUMBER), "Bad record number"},
    {ErrorText(RTE_BAD_FILE_NAME), "Bad file name"},
    {ErrorText(RTE_TOO_MANY_FILES), "Too many files"},
    {ErrorText(RTE_DEVICE_UNAVAILABLE), "Device unavailable"},
    {ErrorText(RTE_PERMISSION_DENIED), "Permission denied"},
    {ErrorText(RTE_DISK_NOT_READY), "Disk not ready"},
    {ErrorText(RTE_DISK_MEDIA_ERROR), "Disk-media error"},
    {ErrorText(RTE_PATH_FILE_ACCESS_ERROR), "Path/File access error"},
    {ErrorText(RTE_PATH_NOT_FOUND), "Path not found"},
    {ErrorText(RTE_FEATURE_REMOVED), "Feature removed"},
    {MSG_UNPRINTABLE_ERROR, "Unprintable error"},
    {MSG_HIT_ANY_KEY, "Hit any key to return to system"},
    {MSG_IN, " in "},
    {MSG_MODULE, "module "},
    {MSG_AT_ADDRESS, " at address "},
    {MSG_STRING_SPACE_CORRUPT, "String space corrupt"},
    {MSG_OUT_OF_STACK_SPACE, "Out of stack space"},
    {MSG_ARENA_ERROR, "DOS memory-arena error"},
    {MSG_FAR_HEAP_CORRUPT, "Far heap corrupt"},
    {MSG_DOS_TOO_OLD, "R6004\r\n- DOS 2.10 or later required"},
    {MSG_FATAL_HEADING, "\r\nrun-time error "},
};
/* clang-format on */

constexpr size_t TextLength(const char *text) {
  size_t n = 0;
  while (text[n] != 0)
    ++n;
  return n;
}

constexpr size_t StoredSize() {
  size_t size = 2; /* the end mark */
  for (const MessageEntry &entry : Entries)
    size += 2 + TextLength(entry.text) + 1;
  return size;
}

struct StoredForm {
  char bytes[StoredSize()];
};

/* The entries in the stored form, made by the compiler. */
constexpr StoredForm Store() {
  StoredForm stored = {};
  size_t at = 0;
  for (const MessageEntry &entry : Entries) {
    stored.bytes[at++] = (char)(entry.id & 0xFF);
    stored.bytes[at++] = (char)(entry.id >> 8);
    for (const char *c = entry.text; *c != 0; ++c)
      stored.bytes[at++] = *c;
    stored.bytes[at++] = 0;
  }
  stored.bytes[at++] = (char)0xFF;
  stored.bytes[at++] = (char)0xFF;
  return stored;
}

constexpr StoredForm Stored = Store();

} // namespace

const char *const MessageTable = Stored.bytes;

static uint16_t IdAt(const char *entry) {
  return (uint16_t)((uint8_t)entry[0] | ((uint8_t)entry[1] << 8));
}

static bool FindMessage(uint16_t id, Text *text) {
  const char *entry = MessageTable;
  for (;;) {
    uint16_t entryId = IdAt(entry);
    if (entryId == 0xFFFF) return false;
    const char *bytes = entry + 2;
    uint16_t length = 0;
    while (bytes[length] != 0)
      ++length;
    if (entryId == id) {
      *text = Text{bytes, length};
      return true;
    }
    entry = bytes + length + 1;
  }
}

Text MessageText(uint16_t value) {
  if ((value >> 8) == 0) value = (uint16_t)(MSG_ERROR_CLASS + value);
  Text text = EmptyText;
  if (!FindMessage(value, &text)) FindMessage(MSG_UNPRINTABLE_ERROR, &text);
  return text;
}

/*
** MessageTable in its stored form: for each entry the 16-bit id, low byte
** first, then the text and a NUL; the id FFFFh ends the table.  The entries
** are written as ids and texts, and the compiler lays them out.
*/
#include "message_table.h"

#include "errors.h"

/* One entry a line: the table reads as the list it is.  ERROR(code, text)
** is the entry of error code `code`, MESSAGE(id, text) that of a MessageId. */
/* clang-format off */
#define MESSAGE_ENTRIES(ERROR, MESSAGE) \
    ERROR(RTE_ILLEGAL_FUNCTION_CALL, "Illegal function call") \
    ERROR(RTE_OVERFLOW, "Overflow") \
    ERROR(RTE_OUT_OF_MEMORY, "Out of memory") \
    ERROR(RTE_DIVISION_BY_ZERO, "Division by zero") \
    ERROR(RTE_OUT_OF_STRING_SPACE, "Out of string space") \
    ERROR(RTE_DEVICE_TIMEOUT, "Device timeout") \
    ERROR(RTE_DEVICE_FAULT, "Device fault") \
    ERROR(RTE_OUT_OF_PAPER, "Out of paper") \
    ERROR(RTE_BAD_FILE_NAME_OR_NUMBER, "Bad file name or number") \
    ERROR(RTE_FILE_NOT_FOUND, "File not found") \
    ERROR(RTE_BAD_FILE_MODE, "Bad file mode") \
    ERROR(RTE_FILE_ALREADY_OPEN, "File already open") \
    ERROR(RTE_DEVICE_IO_ERROR, "Device I/O error") \
    ERROR(RTE_BAD_RECORD_LENGTH, "Bad record length") \
    ERROR(RTE_DISK_FULL, "Disk full") \
    ERROR(RTE_BAD_RECORD_NUMBER, "Bad record number") \
    ERROR(RTE_BAD_FILE_NAME, "Bad file name") \
    ERROR(RTE_TOO_MANY_FILES, "Too many files") \
    ERROR(RTE_DEVICE_UNAVAILABLE, "Device unavailable") \
    ERROR(RTE_PERMISSION_DENIED, "Permission denied") \
    ERROR(RTE_DISK_NOT_READY, "Disk not ready") \
    ERROR(RTE_DISK_MEDIA_ERROR, "Disk-media error") \
    ERROR(RTE_PATH_FILE_ACCESS_ERROR, "Path/File access error") \
    ERROR(RTE_PATH_NOT_FOUND, "Path not found") \
    ERROR(RTE_FEATURE_REMOVED, "Feature removed") \
    MESSAGE(MSG_UNPRINTABLE_ERROR, "Unprintable error") \
    MESSAGE(MSG_HIT_ANY_KEY, "Hit any key to return to system") \
    MESSAGE(MSG_IN, " in ") \
    MESSAGE(MSG_MODULE, "module ") \
    MESSAGE(MSG_AT_ADDRESS, " at address ") \
    MESSAGE(MSG_STRING_SPACE_CORRUPT, "String space corrupt") \
    MESSAGE(MSG_OUT_OF_STACK_SPACE, "Out of stack space") \
    MESSAGE(MSG_ARENA_ERROR, "DOS memory-arena error") \
    MESSAGE(MSG_FAR_HEAP_CORRUPT, "Far heap corrupt") \
    MESSAGE(MSG_DOS_TOO_OLD, "R6004\r\n- DOS 2.10 or later required") \
    MESSAGE(MSG_FATAL_HEADING, "\r\nrun-time error ")
/* clang-format on */

/* The stored form is laid out by the compiler as a structure of bytes only,
** which has no padding: an entry is its id's two bytes and its text with
** the NUL, a member named after the id. */
#define ENTRY_MEMBER(name, text)                                                                   \
  struct {                                                                                         \
    char id[2];                                                                                    \
    char bytes[sizeof(text)];                                                                      \
  } name;
#define ID_BYTES(id)                                                                               \
  { (char)((id)&0xFF), (char)((id) >> 8) }
#define ERROR_ENTRY(code, text) {ID_BYTES(MSG_ERROR_CLASS + (code)), text},
#define MESSAGE_ENTRY(id, text) {ID_BYTES(id), text},

namespace {
struct StoredForm {
  /* read through MessageTable, as bytes */
  // cppcheck-suppress unusedStructMember
  MESSAGE_ENTRIES(ENTRY_MEMBER, ENTRY_MEMBER)
  // cppcheck-suppress unusedStructMember
  char end[2];
};
} // namespace

static const StoredForm Stored = {MESSAGE_ENTRIES(ERROR_ENTRY, MESSAGE_ENTRY) ID_BYTES(0xFFFF)};

const char *const MessageTable = reinterpret_cast<const char *>(&Stored);

static uint16_t IdAt(const char *entry) {
  return (uint16_t)((uint8_t)entry[0] | ((uint16_t)(uint8_t)entry[1] << 8));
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
      *text = MakeText(bytes, length);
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

/*
** MessageTable in its stored form: for each entry the 16-bit id, low byte
** first, then the text and a NUL; the id FFFFh ends the table.  The ids are
** written as separate literals so that no hex escape runs into a text.
*/
#include "message_table.h"

#include "errors.h"

#define MESSAGE(low, high, text) low high text "\0"

/* One entry a line: the table reads as the list it is. */
/* clang-format off */
const char MessageTable[] =
    MESSAGE("\x05", "\x10", "Illegal function call")
    MESSAGE("\x06", "\x10", "Overflow")
    MESSAGE("\x07", "\x10", "Out of memory")
    MESSAGE("\x0B", "\x10", "Division by zero")
    MESSAGE("\x0E", "\x10", "Out of string space")
    MESSAGE("\x18", "\x10", "Device timeout")
    MESSAGE("\x19", "\x10", "Device fault")
    MESSAGE("\x1B", "\x10", "Out of paper")
    MESSAGE("\x34", "\x10", "Bad file name or number")
    MESSAGE("\x35", "\x10", "File not found")
    MESSAGE("\x36", "\x10", "Bad file mode")
    MESSAGE("\x37", "\x10", "File already open")
    MESSAGE("\x39", "\x10", "Device I/O error")
    MESSAGE("\x3B", "\x10", "Bad record length")
    MESSAGE("\x3D", "\x10", "Disk full")
    MESSAGE("\x3F", "\x10", "Bad record number")
    MESSAGE("\x40", "\x10", "Bad file name")
    MESSAGE("\x43", "\x10", "Too many files")
    MESSAGE("\x44", "\x10", "Device unavailable")
    MESSAGE("\x46", "\x10", "Permission denied")
    MESSAGE("\x47", "\x10", "Disk not ready")
    MESSAGE("\x48", "\x10", "Disk-media error")
    MESSAGE("\x4B", "\x10", "Path/File access error")
    MESSAGE("\x4C", "\x10", "Path not found")
    MESSAGE("\x50", "\x10", "Feature removed")
    MESSAGE("\xFF", "\x10", "Unprintable error")
    MESSAGE("\x07", "\x80", "Hit any key to return to system")
    MESSAGE("\x08", "\x80", " in ")
    MESSAGE("\x0B", "\x80", "module ")
    MESSAGE("\x0C", "\x80", " at address ")
    MESSAGE("\x00", "\x90", "String space corrupt")
    MESSAGE("\x07", "\x90", "Out of stack space")
    MESSAGE("\x03", "\x98", "DOS memory-arena error")
    MESSAGE("\x04", "\x98", "Far heap corrupt")
    MESSAGE("\x04", "\x9A", "R6004\r\n- DOS 2.10 or later required")
    MESSAGE("\xFF", "\x9A", "\r\nrun-time error ")
    "\xFF\xFF";
/* clang-format on */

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

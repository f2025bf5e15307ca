/*
** The keyboard poll.  It takes one key out of the BIOS queue, or one byte of
** a redirected standard input, and never waits for one.
*/
#include "keyboard_poll.h"

#include "platform/platform.h"
#include "runtime/run_state.h"
#include "runtime/service.h"

static bool EnhancedKeyboard;
static char KeyBytes[2];

void ChooseKeyboardServices(uint8_t modelByte) {
  EnhancedKeyboard = modelByte != MODEL_PCJR && modelByte != MODEL_PC &&
                     (FarPeekByte(SEG_BIOS_DATA, BDA_KEYBOARD_FLAGS_3) & KEYBOARD_ENHANCED_PRESENT);
}

static Text KeyOf(uint8_t first, uint8_t second, uint16_t length) {
  KeyBytes[0] = (char)first;
  KeyBytes[1] = (char)second;
  return MakeText(KeyBytes, length);
}

SERVICE_ENTRY_POINT Text PollKey() {
  ENTER_SERVICE();
  if (!StdinIsConsole) {
    uint8_t byte = 0;
    if (DosRead(0, &byte, 1) == 1) return KeyOf(byte, 0, 1);
    /* The input ran out before the join was complete: end as at a normal
    ** end, but do not tell the caller that the join succeeded. */
    ReturnCode = RETURN_AFTER_REPORT;
    EndProgram();
  }
  uint16_t key = 0;
  if (!KeyboardPeek(EnhancedKeyboard, &key)) return EmptyText;
  key = KeyboardRead(EnhancedKeyboard);
  uint8_t character = (uint8_t)key, scan = (uint8_t)(key >> 8);
  if (character == 0) return KeyOf(0, scan, 2);
  if (EnhancedKeyboard && scan != 0 && (character == 0xE0 || character == 0xF0))
    return KeyOf(0, scan, 2);
  return KeyOf(character, 0, 1);
}

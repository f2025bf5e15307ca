/*
** The one-line report of a raised error.
**
** The report goes out through DOS's direct console output a character at a
** time, so it lands wherever DOS's cursor stands, or in the file standard
** output is redirected to.  The console's print position follows its line
** ends so that the screen can be given back where DOS left off.
*/
#include "error_report.h"

#include "console/control_codes.h"
#include "console/text_screen.h"
#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/message_table.h"

static const Text ModuleName = LITERAL_ENTRY("JOINPAK ");

void PutDosText(Text text) {
  for (uint16_t i = 0; i < text.length; ++i)
    DosDirectOutput((uint8_t)text.bytes[i]);
}

void PutDosLineEnd() {
  DosDirectOutput(CC_RETURN);
  DosDirectOutput(CC_LINE_FEED);
  FollowLineEnd();
}

static void PutHex(uint16_t value) {
  static const char Digits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4)
    DosDirectOutput((uint8_t)Digits[(value >> shift) & 15]);
}

void WriteReport(uint16_t value, uint16_t segment, uint16_t offset) {
  PutDosLineEnd();
  PutDosText(MessageText(value));
  if (value < MSG_NO_PLACE_FROM) {
    PutDosText(MessageText(MSG_IN));
    PutDosText(MessageText(MSG_MODULE));
    PutDosText(ModuleName);
    PutDosText(MessageText(MSG_AT_ADDRESS));
    PutHex(segment);
    DosDirectOutput(':');
    PutHex(offset);
  }
  PutDosLineEnd();
}

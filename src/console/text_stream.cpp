/*
** The redirected byte stream (see text_stream.h).  Its column counts the
** bytes since the last line end, with a tab to the next multiple of 8, up to
** 255, as DOS's console would have counted them.
*/
#include "text_stream.h"

#include "control_codes.h"
#include "fit_rule.h"

#include "platform/platform.h"

static uint8_t Column = 1;

void StartStream() {
  Column = 1;
}

static void PutStreamByte(uint8_t c) {
  DosWrite(1, &c, 1); /* a failing write loses the byte, as DOS's console would */
  if (c >= CC_LINE_FEED && c <= CC_RETURN)
    Column = 1;
  else if (c == CC_TAB)
    Column = (uint8_t)(((Column + TAB_WIDTH) & ~(TAB_WIDTH - 1)) + 1);
  else if (Column < 255)
    ++Column;
}

void PutInStream(const char *bytes, uint16_t length) {
  for (uint16_t i = 0; i < length; ++i) {
    uint8_t c = (uint8_t)bytes[i];
    if (c == CC_RETURN || c == CC_LINE_FEED) {
      PutStreamByte(CC_RETURN);
      PutStreamByte(CC_LINE_FEED);
    } else {
      PutStreamByte(c);
    }
  }
}

void PutItemInStream(const char *bytes, uint16_t length, uint8_t columns) {
  if (StartsNewLine(Column, length, columns)) PutInStream("\r", 1);
  PutInStream(bytes, length);
}

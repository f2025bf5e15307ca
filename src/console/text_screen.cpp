/*
** Writing to the text screen.
**
** Printable characters are stored straight into the text memory, a run at a
** time; the BIOS serves only for blanking, scrolling, the last row and the
** cursor.  With the cursor hidden, a run ends by updating the BIOS's cursor
** word and makes no BIOS call at all.  When standard output is not the
** console, the writes become a byte stream on handle 1 instead.
*/
#include "text_screen.h"

#include "control_codes.h"
#include "fit_rule.h"
#include "screen_state.h"
#include "text_stream.h"

#include "platform/platform.h"
#include "runtime/errors.h"
#include "runtime/run_state.h"
#include "runtime/service.h"

static bool IsControlCode(uint8_t c) {
  return c == CC_BELL || (c >= CC_TAB && c <= CC_RETURN) || (c >= CC_RIGHT && c <= CC_DOWN);
}

static inline uint8_t ScrollBottom() {
  return (uint8_t)(ScreenRows - 1);
}

static void ScrollAreaUp() {
  VideoScrollUp(1, TEXT_ATTRIBUTE, 0, 0, (uint8_t)(ScrollBottom() - 1),
                (uint8_t)(ScreenColumns - 1));
}

static inline uint8_t VisibleColumn() {
  return PrintPosition.column > ScreenColumns ? ScreenColumns : PrintPosition.column;
}

static void MoveHardwareCursor() {
  VideoSetCursorPosition(DisplayPage, (uint8_t)(PrintPosition.row - 1),
                         (uint8_t)(VisibleColumn() - 1));
}

static void LineAdvance() {
  PrintPosition.column = 1;
  if (PrintPosition.row == ScreenRows) PrintPosition.row = ScrollBottom();
  if (PrintPosition.row == ScrollBottom())
    ScrollAreaUp();
  else
    ++PrintPosition.row;
}

void FollowLineEnd() {
  PrintPosition.column = 1;
  if (PrintPosition.row == ScreenRows)
    PrintPosition.row = ScrollBottom();
  else if (PrintPosition.row != ScrollBottom())
    ++PrintPosition.row;
}

/* Stores one cell on a CGA: the store waits for a horizontal retrace until
** the vertical retrace is seen, after which the run goes on without waiting. */
static void StoreCellInRetrace(uint16_t offset, uint16_t cell, bool *inVerticalRetrace) {
  if (*inVerticalRetrace) {
    FarPokeWord(TextSegment, offset, cell);
    return;
  }
  uint8_t status;
  while ((status = PortIn(PORT_CGA_STATUS)) & CGA_STATUS_RETRACE) {
    if (status & CGA_STATUS_VERTICAL) {
      *inVerticalRetrace = true;
      FarPokeWord(TextSegment, offset, cell);
      return;
    }
  }
  InterruptsOff();
  while (((status = PortIn(PORT_CGA_STATUS)) & CGA_STATUS_RETRACE) == 0) {
  }
  FarPokeWord(TextSegment, offset, cell);
  InterruptsOn();
  if (status & CGA_STATUS_VERTICAL) *inVerticalRetrace = true;
}

/* Apart, so that the other adapters' stores do not pay for its registers. */
NO_INLINE static void StoreCellsInRetraces(uint16_t offset, const char *bytes, uint16_t n) {
  bool inVerticalRetrace = false;
  for (uint16_t i = 0; i < n; ++i)
    StoreCellInRetrace((uint16_t)(offset + 2 * i),
                       (uint16_t)((uint8_t)bytes[i] | (TEXT_ATTRIBUTE << 8)), &inVerticalRetrace);
}

/* How many of the first `length` bytes are printable, up to the first
** control code.  Characters below 32 are rare, and most of them are glyphs;
** the loop tests its end at the bottom, one jump a byte fewer. */
static inline ALWAYS_INLINE uint16_t PrintableRun(const char *bytes, uint16_t length) {
  const char *end = bytes + length;
  const char *p = bytes;
  if (p != end) {
    do {
      uint8_t c = (uint8_t)*p;
      if (c < 32 && IsControlCode(c)) break;
    } while (++p != end);
  }
  return (uint16_t)(p - bytes);
}

/* After printable characters: the BIOS's cursor word follows the print
** position, and the hardware cursor too, unless it is hidden and known to
** be. */
static inline void FollowStoredCells() {
  uint8_t row = PrintPosition.row;
  uint8_t column = PrintPosition.column > ScreenColumns ? ScreenColumns : PrintPosition.column;
  FarPokeWord(SEG_BIOS_DATA, CursorWordOffset,
              (uint16_t)(((uint16_t)(row - 1) << 8) | (column - 1)));
  if (CursorVisible || ShapeSent != SHAPE_HIDDEN) MoveHardwareCursor();
}

/* Stores `n` printable characters at the print position, whose row has room
** for them, and moves the position behind them.  What it needs after the
** store it reads again rather than keeps. */
static void StoreCells(const char *bytes, uint16_t n) {
  uint16_t offset = (uint16_t)(PageOffset + 2 * ((PrintPosition.row - 1) * ScreenColumns +
                                                 (PrintPosition.column - 1)));
  if (SnowWait)
    StoreCellsInRetraces(offset, bytes, n);
  else
    FarPokeCells(TextSegment, offset, bytes, n, TEXT_ATTRIBUTE);
  PrintPosition.column = (uint8_t)(PrintPosition.column + n);
  FollowStoredCells();
}

/* Stores the printable characters from `bytes` up to the first control code
** or the end of the row; returns how many it took. */
static uint16_t StoreRun(const char *bytes, uint16_t length) {
  if (PrintPosition.column == ScreenColumns + 1) LineAdvance();
  uint16_t room = (uint16_t)(ScreenColumns + 1 - PrintPosition.column);
  uint16_t n = PrintableRun(bytes, length < room ? length : room);
  StoreCells(bytes, n);
  return n;
}

static void ClearWholeScreen() {
  VideoScrollUp(0, TEXT_ATTRIBUTE, 0, 0, (uint8_t)(ScrollBottom() - 1),
                (uint8_t)(ScreenColumns - 1));
  VideoSetCursorPosition(DisplayPage, (uint8_t)(ScreenRows - 1), 0);
  VideoWriteCharacters(DisplayPage, ' ', TEXT_ATTRIBUTE, ScreenColumns);
  PrintPosition.row = 1;
  PrintPosition.column = 1;
  MoveHardwareCursor();
  SendCursorShape(CursorVisible ? ShownShape() : (uint16_t)SHAPE_HIDDEN, true);
}

static void ActOnControlCode(uint8_t c) {
  ScreenPosition &p = PrintPosition;
  switch (c) {
  case CC_BELL: DosDirectOutput(CC_BELL); break;
  case CC_TAB:
    do {
      static const char Blank = ' ';
      StoreRun(&Blank, 1);
    } while ((p.column - 1) % TAB_WIDTH != 0);
    break;
  case CC_LINE_FEED:
  case CC_RETURN: LineAdvance(); break;
  case CC_HOME: p.row = p.column = 1; break;
  case CC_CLEAR: ClearWholeScreen(); return;
  case CC_RIGHT:
    if (p.column + 1 <= ScreenColumns)
      ++p.column;
    else if (p.row < ScrollBottom()) {
      ++p.row;
      p.column = 1;
    } else
      p.column = ScreenColumns;
    break;
  case CC_LEFT:
    if (p.column > ScreenColumns)
      p.column = ScreenColumns;
    else if (p.column > 1)
      --p.column;
    else if (p.row > 1 && p.row <= ScrollBottom()) {
      --p.row;
      p.column = ScreenColumns;
    }
    break;
  case CC_UP:
    if (p.row > 1 && p.row <= ScrollBottom()) --p.row;
    break;
  case CC_DOWN:
    if (p.row < ScrollBottom()) ++p.row;
    break;
  }
  MoveHardwareCursor();
}

static void PutOnScreen(const char *bytes, uint16_t length) {
  uint16_t i = 0;
  while (i < length) {
    uint8_t c = (uint8_t)bytes[i];
    if (IsControlCode(c)) {
      ActOnControlCode(c);
      ++i;
    } else {
      i = (uint16_t)(i + StoreRun(bytes + i, (uint16_t)(length - i)));
    }
  }
}

/* An item on the screen by the fit rule and the character rules. */
NO_INLINE static void PutItemOnScreen(const char *bytes, uint16_t length) {
  if (StartsNewLine(PrintPosition.column, length, ScreenColumns)) LineAdvance();
  PutOnScreen(bytes, length);
}

/* An item, on the screen or in the stream; `printable` when the caller
** knows it holds no control code (a number's text).  The copy's counter,
** printable and within its row, takes the short way, twice per record. */
static inline ALWAYS_INLINE void WriteItem(const char *bytes, uint16_t length, bool printable) {
  if (!StdoutIsConsole) {
    PutItemInStream(bytes, length, ScreenColumns);
    return;
  }
  if (length == 0) return;
  PrepareScreen();
  if (length <= RoomInRow(PrintPosition.column, ScreenColumns) &&
      (printable || PrintableRun(bytes, length) == length))
    StoreCells(bytes, length);
  else
    PutItemOnScreen(bytes, length);
}

static void WriteLineEnd() {
  static const char LineEnd = CC_RETURN;
  if (StdoutIsConsole) {
    PrepareScreen();
    ActOnControlCode(LineEnd);
  } else {
    PutInStream(&LineEnd, 1);
  }
}

SERVICE_ENTRY_POINT void WriteText(Text text) {
  ENTER_SERVICE();
  WriteItem(text.bytes, text.length, false);
}

SERVICE_ENTRY_POINT void WriteTextLine(Text text) {
  ENTER_SERVICE();
  WriteItem(text.bytes, text.length, false);
  WriteLineEnd();
}

/* The text of the last number made, at the end of room for the longest. */
enum { NUMBER_TEXT_ROOM = 12 };
static char NumberBytes[NUMBER_TEXT_ROOM];

/* The value whose text NumberBytes holds from NumberStart on; NumberStart
** is NO_POINTER until a number is made. */
static int32_t NumberMade;
static char *NumberStart = NO_POINTER;

/* The text of the number after the last one made, from the last one's text:
** only the digits that change are written (the counters count up by one). */
static char *MakeNextNumberText() {
  char *p = NumberBytes + NUMBER_TEXT_ROOM - 2; /* the last digit */
  while (*p == '9')
    *p-- = '0';
  if (*p == ' ') { /* the sign's place: one digit more */
    *p = '1';
    *--p = ' ';
    NumberStart = p;
  } else {
    ++*p;
  }
  return NumberStart;
}

/* Makes the text form of `value` so that it ends where NumberBytes ends, and returns
** where it starts.  The digits are made from the right, straight into
** place, in 16 bits while the number fits them (the counters always do). */
static char *MakeNumberText(int32_t value) {
  /* value - 1 does not overflow for a value above 0, and the last one made
  ** is then 0 or more. */
  if (NumberStart != NO_POINTER && value > 0 && value - 1 == NumberMade) {
    NumberMade = value;
    return MakeNextNumberText();
  }
  uint32_t magnitude = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
  char *p = NumberBytes + NUMBER_TEXT_ROOM;
  *--p = ' ';
  while (magnitude > 0xFFFF) {
    *--p = (char)('0' + magnitude % 10);
    magnitude /= 10;
  }
  /* One division a digit: wpp would divide again for the remainder. */
  uint16_t small = (uint16_t)magnitude;
  do {
    uint16_t tenth = (uint16_t)(small / 10);
    *--p = (char)('0' + (small - tenth * 10));
    small = tenth;
  } while (small != 0);
  *--p = value < 0 ? '-' : ' ';
  NumberMade = value;
  NumberStart = p;
  return p;
}

Text NumberText(int32_t value) {
  char *start = MakeNumberText(value);
  return MakeText(start, (uint16_t)(NumberBytes + NUMBER_TEXT_ROOM - start));
}

/* Without a Text in between: it would go through memory, once per record. */
SERVICE_ENTRY_POINT void WriteNumber(int32_t value) {
  ENTER_SERVICE();
  char *start = MakeNumberText(value);
  WriteItem(start, (uint16_t)(NumberBytes + NUMBER_TEXT_ROOM - start), true);
}

SERVICE_ENTRY_POINT void ClearScreen() {
  ENTER_SERVICE();
  PrepareScreen();
  ClearWholeScreen();
}

/* 1 <= value <= last, in one unsigned comparison: 0 and below wrap past it. */
static inline bool IsFrom1To(int32_t value, uint8_t last) {
  return (uint32_t)value - 1u < last;
}

SERVICE_ENTRY_POINT void PlaceCursor(int32_t row, int32_t column, int32_t visibility) {
  ENTER_SERVICE();
  PrepareScreen();
  if (visibility != NotGiven) {
    if ((uint32_t)visibility > 1) RaiseRunTimeError(RTE_ILLEGAL_FUNCTION_CALL);
    CursorVisible = visibility != 0;
  }
  /* Each value is tested once; the position changes only when both pass. */
  uint8_t newRow = PrintPosition.row;
  uint8_t newColumn = PrintPosition.column;
  if (row != NotGiven) {
    if (!IsFrom1To(row, ScreenRows)) RaiseRunTimeError(RTE_ILLEGAL_FUNCTION_CALL);
    newRow = (uint8_t)row;
  }
  if (column != NotGiven) {
    if (!IsFrom1To(column, ScreenColumns)) RaiseRunTimeError(RTE_ILLEGAL_FUNCTION_CALL);
    newColumn = (uint8_t)column;
  }
  PrintPosition.row = newRow;
  PrintPosition.column = newColumn;
  MoveHardwareCursor();
  SendCursorShape(CursorVisible ? ShownShape() : (uint16_t)SHAPE_HIDDEN, false);
}

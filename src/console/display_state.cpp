/*
** Taking the display's state at start and giving it back at the end.
**
** The console keeps the text mode it finds.  Only when the display is in a
** graphics mode, or shows rows or columns the console does not support,
** does the first screen operation set a text mode of the size chosen here.
*/
#include "screen_state.h"
#include "text_screen.h"
#include "text_stream.h"

#include "platform/platform.h"

// Records the display state found at start, picks the screen size and text memory the console will
// use, and puts back part of that state at the end. StartConsole must run first, since it fills
// the shared variables that the others read. It changes little itself: it notes a needed mode set
// or scroll, and PrepareFirstScreenUse carries these out. That call also sets ScreenUsed, without
// which RestoreConsole leaves the display alone.
uint8_t ScreenRows;
uint8_t ScreenColumns;
ScreenPosition PrintPosition;
uint8_t DisplayPage;
uint16_t TextSegment;
uint16_t PageOffset;
bool CursorVisible;
bool SnowWait;
uint16_t CursorWordOffset;
uint16_t ShapeSent;
bool ScreenUsed;

static AdapterKind Adapter;
static bool Monochrome;
static bool EnhancedMonitor;
static uint8_t StartMode;
static uint8_t StartPage;
static uint16_t StartShape;
static uint8_t StartEquipment;
static bool ModeMustBeSet;
static bool StartScrollNeeded;

static AdapterKind FindAdapter(bool *monochrome, bool *enhanced) {
  uint8_t code = 0;
  // The order matters: a VGA BIOS also answers the EGA query, so asking that first would report a
  // VGA as an EGA.
  if (VideoDisplayCode(&code)) {
    *monochrome =
        code == DCC_MDA || code == DCC_EGA_MONO || code == DCC_VGA_MONO || code == DCC_MCGA_MONO;
    *enhanced = true;
    return KIND_VGA;
  }
  uint8_t mono = 0, switches = 0;
  if (VideoEgaInfo(&mono, &switches)) {
    *monochrome = mono != 0;
    // Only the low four bits count here, so a switch byte of 0x69 gives 9 and means an enhanced
    // monitor.
    uint8_t setting = (uint8_t)(switches & 0x0F);
    *enhanced = setting == 0x03 || setting == 0x09;
    return KIND_EGA;
  }
  *enhanced = false;
  if ((FarPeekByte(SEG_BIOS_DATA, BDA_EQUIPMENT) & EQUIPMENT_VIDEO_MASK) == EQUIPMENT_VIDEO_MONO) {
    *monochrome = true;
    return KIND_MDA;
  }
  *monochrome = false;
  return KIND_CGA;
}

/* A CGA shows snow when its memory is written outside the retraces.  Only a
** status port whose retrace bit moves is taken for a real CGA. */
static bool RetraceBitMoves() {
  uint8_t first = (uint8_t)(PortIn(PORT_CGA_STATUS) & CGA_STATUS_RETRACE);
  // The count bounds the wait: a bit that never changes ends the loop with false, while a moving
  // one returns at its first change.
  for (uint32_t i = 0; i < 65536; ++i)
    if ((PortIn(PORT_CGA_STATUS) & CGA_STATUS_RETRACE) != first) return true;
  return false;
}

static bool IsTextMode(uint8_t mode) {
  return mode <= MODE_LAST_COLOUR_TEXT || mode == MODE_MONOCHROME;
}

void StartConsole() {
  uint8_t mode = 0, columns = 0, page = 0;
  VideoGetState(&mode, &columns, &page);
  uint8_t rowsLessOne = VideoFontRows();
  // A zero from the BIOS means no row count is available, so the usual one is assumed; 42 would
  // give 43 rows.
  uint8_t biosRows = rowsLessOne == 0 ? (uint8_t)ROWS_USUAL : (uint8_t)(rowsLessOne + 1);
  Adapter = FindAdapter(&Monochrome, &EnhancedMonitor);
  StartMode = mode;
  StartEquipment = FarPeekByte(SEG_BIOS_DATA, BDA_EQUIPMENT);

  ScreenColumns = columns == COLUMNS_NARROW ? COLUMNS_NARROW : COLUMNS_WIDE;
  if (mode == MODE_MONOCHROME) Monochrome = true;
  TextSegment = Monochrome ? SEG_MONO_TEXT : SEG_COLOUR_TEXT;
  bool enhancedAdapter = Adapter == KIND_EGA || Adapter == KIND_VGA;
  // An unsupported row count leaves ROWS_USUAL here. It then differs from biosRows, which makes
  // ModeMustBeSet true below.
  ScreenRows = ROWS_USUAL;
  if (biosRows == ROWS_EGA && enhancedAdapter) ScreenRows = ROWS_EGA;
  if (biosRows == ROWS_VGA && Adapter == KIND_VGA) ScreenRows = ROWS_VGA;
  uint16_t pageSize = ScreenColumns == COLUMNS_NARROW ? PAGE_SIZE_NARROW : PAGE_SIZE_WIDE;
  if (ScreenRows != ROWS_USUAL) pageSize = FarPeekWord(SEG_BIOS_DATA, BDA_PAGE_SIZE);

  DisplayPage = StartPage = page;
  PageOffset = (uint16_t)(page * pageSize);
  CursorWordOffset = (uint16_t)(BDA_CURSORS + 2 * page);
  VideoSelectPage(page);

  uint8_t row = 0, column = 0, startLine = 0, endLine = 0;
  VideoGetCursor(page, &row, &column, &startLine, &endLine);
  StartShape = (uint16_t)(((uint16_t)startLine << 8) | endLine);
  // ShownShape reads Monochrome and ScreenRows, so both must be settled before this line.
  if (startLine > endLine) StartShape = ShownShape();
  // The BIOS counts rows and columns from 0, PrintPosition from 1.
  PrintPosition.row = (uint8_t)(row + 1);
  PrintPosition.column = (uint8_t)(column + 1);

  ModeMustBeSet = !(IsTextMode(mode) && columns == ScreenColumns && biosRows == ScreenRows);
  StartScrollNeeded = false;
  if (ModeMustBeSet) {
    PrintPosition.row = 1;
    PrintPosition.column = 1;
  }
  // The print position is kept off the last row. With 25 rows, a cursor on row 25 moves to 24, and
  // the pending scroll moves the text up with it.
  if (PrintPosition.row >= ScreenRows) {
    PrintPosition.row = (uint8_t)(ScreenRows - 1);
    StartScrollNeeded = true;
  }
  if (PrintPosition.column > ScreenColumns) PrintPosition.column = ScreenColumns;

  CursorVisible = false;
  StartStream();
  ShapeSent = NO_SHAPE_SENT;
  ScreenUsed = false;
  // The tests run from left to right, so the status port is polled only on a colour CGA.
  SnowWait = Adapter == KIND_CGA && !Monochrome && RetraceBitMoves();
}

uint16_t ShownShape() {
  return Monochrome && ScreenRows == ROWS_USUAL ? (uint16_t)SHAPE_SHOWN_MONO
                                                : (uint16_t)SHAPE_SHOWN;
}

void SendShapeToBios(uint16_t shape) {
  VideoSetCursorShape((uint8_t)(shape >> 8), (uint8_t)shape);
  ShapeSent = shape;
}

/* The palette the console leaves loaded: grey on black in every case. */
static void LoadPalette() {
  static const uint8_t Mono[17] = {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x00,
                                   0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x00};
  static const uint8_t Enhanced[17] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38,
                                       0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x00};
  static const uint8_t Normal[17] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x10,
                                     0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x00};
  if (Adapter != KIND_EGA && Adapter != KIND_VGA) return;
  if (Monochrome)
    VideoSetPalette(Mono);
  else
    VideoSetPalette(EnhancedMonitor ? Enhanced : Normal);
}

void PrepareFirstScreenUse() {
  ScreenUsed = true;
  if (ModeMustBeSet) {
    // An odd starting mode selects the colour variant of the new text mode, an even one the grey;
    // a monochrome display ignores this.
    bool odd = StartMode >= 1 && StartMode <= MODE_LAST_ODD_CHECKED && (StartMode & 1) != 0;
    uint8_t mode = MODE_MONOCHROME;
    if (!Monochrome)
      mode = (uint8_t)((ScreenColumns == COLUMNS_NARROW ? MODE_40_GREY : MODE_80_GREY) +
                       (odd ? MODE_COLOUR : 0));
    VideoSetMode(mode);
  }
  // Setting a mode makes page 0 active, so the page is selected after it.
  VideoSelectPage(DisplayPage);
  // The bottom row stays out of the scroll: with 25 rows, the window covers BIOS rows 0 to 23.
  if (StartScrollNeeded)
    VideoScrollUp(1, TEXT_ATTRIBUTE, 0, 0, (uint8_t)(ScreenRows - 2), (uint8_t)(ScreenColumns - 1));
  LoadPalette();
}

void RestoreConsole() {
  if (!ScreenUsed) return;
  if (Adapter != KIND_VGA) FarPokeByte(SEG_BIOS_DATA, BDA_EQUIPMENT, StartEquipment);
  LoadPalette();
  // The column may stand past the row's end. On 80 columns, 81 becomes 80, which the BIOS takes as
  // 79.
  uint8_t column = PrintPosition.column > ScreenColumns ? ScreenColumns : PrintPosition.column;
  VideoSetCursorPosition(DisplayPage, (uint8_t)(PrintPosition.row - 1), (uint8_t)(column - 1));
  VideoSelectPage(StartPage);
  VideoSetCursorShape((uint8_t)(StartShape >> 8), (uint8_t)StartShape);
}

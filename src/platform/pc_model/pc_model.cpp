/*
** The PC model: memory regions, BIOS video and keyboard services.
**
** The BIOS behaviour follows the IBM PC/AT and VGA BIOS interfaces as far as
** JOINPAK relies on them: a mode set blanks the memory and homes the cursors,
** function 06h scrolls or blanks a window of the active page, 09h writes
** without moving the cursor, the teletype wraps and scrolls the whole screen.
*/
#include "pc_model.h"
#include "pc_model_readback.h"

#include "platform/platform.h"

#include <cstring>

// Keeps a small PC in plain arrays: text memory of both adapters, BIOS data area, program prefix
// and a few ports, with the BIOS video and keyboard services working on them. ModelReset copies a
// machine description and fills the arrays, and comes before any other call. From then on mode,
// geometry, cursor and page live in the BIOS data area, where the services, the accessors and far
// pokes meet. Screen changes go out through the videoChanged hook; keys come in by ModelKeyPush
// and leave by KeyboardRead. Everything is static, so there is one machine at a time.
uint8_t ModelColourText[0x8000];
uint8_t ModelMonoText[0x8000];
uint8_t ModelBiosData[0x100];
uint8_t ModelPalette[17];
bool ModelPaletteLoaded;
uint8_t ModelPicMask;
int ModelInterruptsOffDepth;
unsigned ModelModeSets;
unsigned ModelBeeps;
// Counts the VideoScrollUp calls whose window reached past the screen before it was clamped.
unsigned ModelScrollsBeyondTheScreen;
// Counts bytes poked into colour text memory on a CGA while the status port had not last shown a
// retrace.
unsigned ModelSnow;

static uint8_t Psp[0x100];
static ModelMachine Machine;
// One slot more than the room, because equal head and tail mean empty: a full ring always keeps
// one slot free.
enum { KEY_QUEUE_SLOTS = MODEL_KEY_QUEUE_ROOM + 1 };
static uint16_t KeyQueue[KEY_QUEUE_SLOTS];
static unsigned KeyHead, KeyTail;
static uint32_t RetraceCounter;
static bool InRetrace; /* as the status port last showed it */
// The cursor as the CRTC holds it. Poking a cursor word in the BIOS data area does not move it;
// ProgramCrtcCursor does.
static uint8_t CrtcRow, CrtcColumn;

static uint16_t BdaWord(unsigned offset) {
  return (uint16_t)(ModelBiosData[offset] | (ModelBiosData[offset + 1] << 8));
}
static void SetBdaWord(unsigned offset, uint16_t value) {
  ModelBiosData[offset] = (uint8_t)value;
  ModelBiosData[offset + 1] = (uint8_t)(value >> 8);
}

static bool IsMonoMode(uint8_t mode) {
  return mode == 7 || mode == 0x0F;
}

static uint8_t ColumnsOfMode(uint8_t mode) {
  switch (mode) {
  case 0:
  case 1:
  case 4:
  case 5:
  case 0x0D:
  case 0x13: return 40;
  default: return 80;
  }
}

// Rounds a screen up to a multiple of 2048 bytes: 80 x 25 takes 4000 and gets 4096, 40 x 25 takes
// 2000 and gets 2048.
static uint16_t PageBytesFor(uint8_t columns, uint8_t rows) {
  uint16_t bytes = (uint16_t)(columns * rows * 2);
  return (uint16_t)((bytes + 2047) & ~2047u);
}

// `content` is true when cells may have been written, false when only the cursor, its shape or the
// active page changed.
static void VideoChanged(bool content) {
  if (Machine.hooks.videoChanged) Machine.hooks.videoChanged(content);
}

ModelMachine ModelStandardMachine() {
  ModelMachine m;
  m.display.adapter = ADAPTER_VGA;
  m.display.monochromeMonitor = false;
  m.display.enhancedMonitor = true;
  m.display.mode = 3;
  m.display.rows = 25;
  m.display.page = 0;
  m.display.cursorRow = 0;
  m.display.cursorColumn = 0;
  m.display.shapeStart = 6;
  m.display.shapeEnd = 7;
  m.display.retraceToggles = false;
  // Zero here and in egaSwitches means no fixed answer: VideoDisplayCode and VideoEgaInfo then
  // work one out from the monitor and mode.
  m.display.displayCode = 0;
  m.display.egaSwitches = 0;
  m.display.retraceStillFor = 0;
  m.modelByte = MODEL_PC_AT;
  m.enhancedKeyboard = true;
  m.programSegment = 0x1A2B;
  m.memoryTop = 0x9FFF;
  m.picMask = 0xB8;
  // Without hooks, changes go unreported and nothing refills an empty key queue, so a waiting
  // KeyboardRead needs a key queued beforehand.
  m.hooks = ModelHooks{nullptr, nullptr};
  return m;
}

static uint8_t *TextMemory() {
  return ModelIsMonochrome() ? ModelMonoText : ModelColourText;
}

// Blanks the whole of both adapters' memory, so every page is cleared and not just the active one.
static void BlankAllText() {
  for (unsigned i = 0; i < sizeof ModelColourText; i += 2) {
    ModelColourText[i] = ' ';
    ModelColourText[i + 1] = 0x07;
    ModelMonoText[i] = ' ';
    ModelMonoText[i + 1] = 0x07;
  }
}

// Sets the state without calling the videoChanged hook. The order matters inside: the data area is
// cleared first, and later words are computed from earlier ones.
void ModelReset(const ModelMachine &machine) {
  Machine = machine;
  const ModelDisplay &d = machine.display;
  memset(ModelBiosData, 0, sizeof ModelBiosData);
  memset(Psp, 0, sizeof Psp);
  memset(ModelPalette, 0, sizeof ModelPalette);
  ModelPaletteLoaded = false;
  ModelPicMask = machine.picMask;
  ModelInterruptsOffDepth = 0;
  ModelModeSets = 0;
  ModelBeeps = 0;
  ModelScrollsBeyondTheScreen = 0;
  KeyHead = KeyTail = 0;
  RetraceCounter = 0;
  InRetrace = false;
  ModelSnow = 0;
  CrtcRow = d.cursorRow;
  CrtcColumn = d.cursorColumn;
  BlankAllText();

  uint16_t equipment = 0x0001; /* one diskette drive, no maths coprocessor */
  // The same test as ModelIsMonochrome, made on the description because the mode byte that
  // function reads is not written yet.
  bool mono = IsMonoMode(d.mode) || d.adapter == ADAPTER_MDA;
  // A colour EGA or VGA leaves the video bits zero; other colour adapters get 10h for 40 columns
  // or 20h for 80.
  if (d.adapter == ADAPTER_EGA || d.adapter == ADAPTER_VGA)
    equipment |= mono ? EQUIPMENT_VIDEO_MONO : 0x00;
  else
    equipment |= mono ? EQUIPMENT_VIDEO_MONO : (ColumnsOfMode(d.mode) == 40 ? 0x10 : 0x20);
  SetBdaWord(BDA_EQUIPMENT, equipment);
  ModelBiosData[BDA_MODE] = d.mode;
  uint8_t columns = ColumnsOfMode(d.mode);
  SetBdaWord(BDA_COLUMNS, columns);
  SetBdaWord(BDA_PAGE_SIZE, PageBytesFor(columns, d.rows));
  ModelBiosData[BDA_ACTIVE_PAGE] = d.page;
  // Reads back the page size stored just above, so that must come first. Page 1 of an 80 x 25 mode
  // starts at 4096.
  SetBdaWord(BDA_PAGE_START, (uint16_t)(d.page * BdaWord(BDA_PAGE_SIZE)));
  // Row in the high byte, column in the low one: row 24, column 5 is 1805h.
  SetBdaWord((unsigned)(BDA_CURSORS + 2 * d.page), (uint16_t)((d.cursorRow << 8) | d.cursorColumn));
  ModelBiosData[BDA_SHAPE_START] = d.shapeStart;
  ModelBiosData[BDA_SHAPE_END] = d.shapeEnd;
  SetBdaWord(BDA_CRTC_PORT, mono ? PORT_MONO_CRTC : PORT_COLOUR_CRTC);
  ModelBiosData[BDA_ROWS_LESS_ONE] = (uint8_t)(d.rows - 1);
  ModelBiosData[BDA_CHAR_HEIGHT] = 16;
  ModelBiosData[BDA_KEYBOARD_FLAGS_3] = machine.enhancedKeyboard ? KEYBOARD_ENHANCED_PRESENT : 0;
  SetBdaWord(BDA_KEYBOARD_HEAD, 0x1E);

  Psp[0] = 0xCD; /* INT 20h */
  Psp[1] = 0x20;
  Psp[PSP_MEMORY_TOP] = (uint8_t)machine.memoryTop;
  Psp[PSP_MEMORY_TOP + 1] = (uint8_t)(machine.memoryTop >> 8);
  // An empty command tail is a lone carriage return; its length byte is already zero from the
  // memset.
  Psp[PSP_COMMAND_TAIL] = 13;
}

void ModelSetCommandTail(const char *tail, uint16_t length) {
  // A longer tail is cut. The carriage return put after it is not counted in the length byte.
  if (length > COMMAND_TAIL_MAX) length = COMMAND_TAIL_MAX;
  memcpy(Psp + PSP_COMMAND_TAIL, tail, length);
  Psp[PSP_COMMAND_TAIL + length] = 13;
  Psp[PSP_TAIL_LENGTH] = (uint8_t)length;
}

uint8_t ModelActivePage() {
  return ModelBiosData[BDA_ACTIVE_PAGE];
}
uint8_t ModelColumns() {
  return (uint8_t)BdaWord(BDA_COLUMNS);
}
uint8_t ModelRows() {
  return (uint8_t)(ModelBiosData[BDA_ROWS_LESS_ONE] + 1);
}
// Judged from the mode byte as it stands now, so a mode set can switch TextMemory to the other
// array.
bool ModelIsMonochrome() {
  return IsMonoMode(ModelBiosData[BDA_MODE]) || Machine.display.adapter == ADAPTER_MDA;
}
uint16_t ModelPageBytes() {
  return BdaWord(BDA_PAGE_SIZE);
}
uint8_t *ModelPageMemory() {
  unsigned start = BdaWord(BDA_PAGE_START);
  // The start word can be poked to anything; a page that would run past the 32K array is taken
  // from its beginning instead.
  if (start + ModelPageBytes() > sizeof ModelColourText) start = 0;
  return TextMemory() + start;
}

void ModelCursor(uint8_t *row, uint8_t *column, bool *visible) {
  uint16_t word = BdaWord((unsigned)(BDA_CURSORS + 2 * ModelActivePage()));
  *row = (uint8_t)(word >> 8);
  *column = (uint8_t)word;
  // Bit 5 of the start line hides the cursor, and so does a start below the end line: 6 to 7
  // shows, 0Eh to 7 does not.
  uint8_t start = ModelBiosData[BDA_SHAPE_START];
  *visible = (start & 0x20) == 0 && (start & 0x1F) <= (ModelBiosData[BDA_SHAPE_END] & 0x1F);
}

void ModelHardwareCursor(uint8_t *row, uint8_t *column) {
  *row = CrtcRow;
  *column = CrtcColumn;
}

/* The BIOS programs the CRTC from the active page's cursor word. */
static void ProgramCrtcCursor() {
  uint16_t word = BdaWord((unsigned)(BDA_CURSORS + 2 * ModelActivePage()));
  CrtcRow = (uint8_t)(word >> 8);
  CrtcColumn = (uint8_t)word;
}

/* ---------------------------------------------------------- memory, ports */

uint16_t ProgramSegment() {
  return Machine.programSegment;
}

/* Where the modelled memory lies in the first megabyte. */
static uint32_t Linear(uint16_t segment, uint16_t offset) {
  // Different pairs can name one byte: B800:0010 and B801:0000 both give B8010h. The sum is not
  // wrapped at one megabyte.
  return ((uint32_t)segment << 4) + offset;
}
static const uint32_t COLOUR_TEXT = (uint32_t)SEG_COLOUR_TEXT << 4;
static const uint32_t MONO_TEXT = (uint32_t)SEG_MONO_TEXT << 4;
static const uint32_t BIOS_DATA = (uint32_t)SEG_BIOS_DATA << 4;

// Finds the array byte behind a far address, or null outside the modelled regions; the callers
// decide what null means.
static uint8_t *FarByte(uint16_t segment, uint16_t offset) {
  uint32_t linear = Linear(segment, offset);
  if (linear >= COLOUR_TEXT && linear < COLOUR_TEXT + sizeof ModelColourText)
    return &ModelColourText[linear - COLOUR_TEXT];
  if (linear >= MONO_TEXT && linear < MONO_TEXT + sizeof ModelMonoText)
    return &ModelMonoText[linear - MONO_TEXT];
  if (linear >= BIOS_DATA && linear < BIOS_DATA + sizeof ModelBiosData)
    return &ModelBiosData[linear - BIOS_DATA];
  // The program's segment is configurable, so it is looked at last and the fixed regions win where
  // they overlap.
  uint32_t psp = Linear(Machine.programSegment, 0);
  if (linear >= psp && linear < psp + sizeof Psp) return &Psp[linear - psp];
  return nullptr;
}

/* Both adapters' memory, which lies in one run. */
static bool IsTextMemory(uint32_t linear) {
  return linear >= MONO_TEXT && linear < COLOUR_TEXT + sizeof ModelColourText;
}
/* The cursor words of the pages, the shape and the active page. */
static bool IsCursorWord(uint32_t linear) {
  return linear >= BIOS_DATA + BDA_CURSORS && linear <= BIOS_DATA + BDA_ACTIVE_PAGE;
}

uint8_t FarPeekByte(uint16_t segment, uint16_t offset) {
  // Answered only for this exact segment and offset, since the ROM has no array behind it.
  if (segment == SEG_ROM_BIOS && offset == ROM_MODEL_BYTE) return Machine.modelByte;
  uint8_t *p = FarByte(segment, offset);
  // Memory that is not modelled reads as FFh, while writes to it are dropped in FarPokeByte.
  return p ? *p : 0xFF;
}

uint16_t FarPeekWord(uint16_t segment, uint16_t offset) {
  // Low byte first. The second offset wraps within the segment, so a word at FFFFh takes its high
  // byte from offset 0.
  return (uint16_t)(FarPeekByte(segment, offset) |
                    (FarPeekByte(segment, (uint16_t)(offset + 1)) << 8));
}

void FarPokeByte(uint16_t segment, uint16_t offset, uint8_t value) {
  uint8_t *p = FarByte(segment, offset);
  if (!p) return;
  *p = value;
  uint32_t linear = Linear(segment, offset);
  // InRetrace changes only when the status port is read, so one read that shows a retrace covers
  // the writes up to the next read.
  if (linear >= COLOUR_TEXT && linear < COLOUR_TEXT + sizeof ModelColourText &&
      Machine.display.adapter == ADAPTER_CGA && Machine.display.retraceToggles && !InRetrace)
    ++ModelSnow;
  if (IsTextMemory(linear) || IsCursorWord(linear)) VideoChanged(IsTextMemory(linear));
}

void FarPokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  // The hook can run twice for one cell, the first time with the new character still in its old
  // attribute.
  FarPokeByte(segment, offset, (uint8_t)value);
  FarPokeByte(segment, (uint16_t)(offset + 1), (uint8_t)(value >> 8));
}

void FarPokeCells(uint16_t segment, uint16_t offset, const char *characters, uint16_t count,
                  uint8_t attribute) {
  // Each character goes through uint8_t before the attribute is joined to it; a negative char
  // would otherwise set the attribute's bits.
  for (uint16_t i = 0; i < count; ++i)
    FarPokeWord(segment, (uint16_t)(offset + 2 * i),
                (uint16_t)((uint8_t)characters[i] | (attribute << 8)));
}

uint8_t PortIn(uint16_t port) {
  if (port == PORT_PIC_MASK) return ModelPicMask;
  if (port == PORT_CGA_STATUS) {
    if (!Machine.display.retraceToggles) return 0;
    /* A horizontal retrace every other read, and a vertical retrace once in
    ** 64 reads, when the display is not drawn either (bit 0 with bit 3). */
    if (RetraceCounter < Machine.display.retraceStillFor) {
      ++RetraceCounter;
      InRetrace = false;
      return 0;
    }
    /* Counted from the end of the still reads, so that the first read
    ** after them shows the bit moved. */
    uint32_t moving = ++RetraceCounter - Machine.display.retraceStillFor;
    // With retraceStillFor at 3, reads one to three give 0 and the fourth has `moving` 1, which
    // sets the bit; the fifth clears it. Read 64 of the moving ones is even, so the next line sets
    // both bits for it.
    uint8_t value = (moving & 1) ? (uint8_t)CGA_STATUS_RETRACE : (uint8_t)0;
    if (moving % 64 == 0) value = (uint8_t)(CGA_STATUS_RETRACE | CGA_STATUS_VERTICAL);
    InRetrace = (value & CGA_STATUS_RETRACE) != 0;
    return value;
  }
  return 0xFF;
}

void PortOut(uint16_t port, uint8_t value) {
  if (port == PORT_PIC_MASK) ModelPicMask = value;
}

void InterruptsOff() {
  ++ModelInterruptsOffDepth;
}
void InterruptsOn() {
  // An unmatched call leaves the depth at zero, so a later InterruptsOff still counts as one.
  if (ModelInterruptsOffDepth > 0) --ModelInterruptsOffDepth;
}

/* ---------------------------------------------------------------- INT 10h */

void VideoSetMode(uint8_t mode) {
  ++ModelModeSets;
  uint8_t columns = ColumnsOfMode(mode);
  // Stored before ModelIsMonochrome is asked below, as the cursor shape and CRTC port depend on
  // the new mode.
  ModelBiosData[BDA_MODE] = mode;
  SetBdaWord(BDA_COLUMNS, columns);
  // A mode set always returns to 25 rows, even when ModelReset started the machine with 43 or 50.
  ModelBiosData[BDA_ROWS_LESS_ONE] = 24;
  SetBdaWord(BDA_PAGE_SIZE, PageBytesFor(columns, 25));
  ModelBiosData[BDA_ACTIVE_PAGE] = 0;
  SetBdaWord(BDA_PAGE_START, 0);
  for (unsigned i = 0; i < 8; ++i)
    SetBdaWord(BDA_CURSORS + 2 * i, 0);
  bool mono = ModelIsMonochrome();
  ModelBiosData[BDA_SHAPE_START] = mono ? 0x0B : 0x06;
  ModelBiosData[BDA_SHAPE_END] = mono ? 0x0C : 0x07;
  SetBdaWord(BDA_CRTC_PORT, mono ? PORT_MONO_CRTC : PORT_COLOUR_CRTC);
  BlankAllText();
  ProgramCrtcCursor();
  // Reported last, because the hook may draw from this state at once.
  VideoChanged(true);
}

void VideoSetCursorShape(uint8_t startLine, uint8_t endLine) {
  ModelBiosData[BDA_SHAPE_START] = startLine;
  ModelBiosData[BDA_SHAPE_END] = endLine;
  VideoChanged(false);
}

void VideoSetCursorPosition(uint8_t page, uint8_t row, uint8_t column) {
  SetBdaWord((unsigned)(BDA_CURSORS + 2 * (page & 7)), (uint16_t)((row << 8) | column));
  // The mask keeps the page within the eight cursor words. The CRTC follows only the active page's
  // cursor.
  if ((page & 7) == ModelActivePage()) ProgramCrtcCursor();
  VideoChanged(false);
}

void VideoGetCursor(uint8_t page, uint8_t *row, uint8_t *column, uint8_t *startLine,
                    uint8_t *endLine) {
  uint16_t word = BdaWord((unsigned)(BDA_CURSORS + 2 * (page & 7)));
  *row = (uint8_t)(word >> 8);
  *column = (uint8_t)word;
  *startLine = ModelBiosData[BDA_SHAPE_START];
  *endLine = ModelBiosData[BDA_SHAPE_END];
}

void VideoSelectPage(uint8_t page) {
  uint16_t size = BdaWord(BDA_PAGE_SIZE);
  // A page that does not fit in 32K is refused and nothing changes: with 4096-byte pages, 7 ends
  // exactly at the limit and 8 is past it.
  if ((unsigned)(page + 1) * size > sizeof ModelColourText) return;
  ModelBiosData[BDA_ACTIVE_PAGE] = page;
  SetBdaWord(BDA_PAGE_START, (uint16_t)(page * size));
  ProgramCrtcCursor();
  VideoChanged(false);
}

// Addresses a cell of the active page without checking the coordinates, so they must lie on the
// screen.
static uint8_t *Cell(uint8_t row, uint8_t column) {
  return ModelPageMemory() + 2 * (row * ModelColumns() + column);
}

void VideoScrollUp(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom,
                   uint8_t right) {
  uint8_t columns = ModelColumns();
  uint8_t rows = ModelRows();
  // Counted before the clamping below, which would hide it.
  if (right >= columns || bottom >= rows) ++ModelScrollsBeyondTheScreen;
  if (right >= columns) right = (uint8_t)(columns - 1);
  if (bottom >= rows) bottom = (uint8_t)(rows - 1);
  if (top > bottom || left > right) return;
  unsigned height = (unsigned)(bottom - top + 1);
  // Zero lines, or at least the window's height, blanks the whole window: the copy loop then has
  // no row to move.
  if (lines == 0 || lines >= height) lines = (uint8_t)height;
  unsigned width = (unsigned)(right - left + 1) * 2;
  // Going downwards, each row is read before it is overwritten. With rows 5 to 10 and 2 lines, 7
  // to 10 move to 5 to 8, and 9 and 10 are blanked.
  for (unsigned row = top; row + lines <= bottom; ++row)
    memmove(Cell((uint8_t)row, left), Cell((uint8_t)(row + lines), left), width);
  for (unsigned row = bottom + 1 - lines; row <= bottom; ++row)
    for (unsigned column = left; column <= right; ++column) {
      uint8_t *cell = Cell((uint8_t)row, (uint8_t)column);
      cell[0] = ' ';
      cell[1] = attribute;
    }
  VideoChanged(true);
}

void VideoWriteCharacters(uint8_t page, uint8_t character, uint8_t attribute, uint16_t count) {
  uint16_t word = BdaWord((unsigned)(BDA_CURSORS + 2 * (page & 7)));
  // Works on the given page, active or not, from that page's own cursor.
  uint8_t *base = TextMemory() + (page & 7) * BdaWord(BDA_PAGE_SIZE);
  unsigned index = (unsigned)((word >> 8) * ModelColumns() + (word & 0xFF));
  unsigned cells = (unsigned)ModelColumns() * ModelRows();
  // Runs on over row ends but stops at the end of the screen: at row 24, column 78 of 80 x 25, a
  // count of 5 writes 2 cells.
  for (unsigned i = 0; i < count && index + i < cells; ++i) {
    base[2 * (index + i)] = character;
    base[2 * (index + i) + 1] = attribute;
  }
  VideoChanged(true);
}

void VideoGetState(uint8_t *mode, uint8_t *columns, uint8_t *page) {
  *mode = ModelBiosData[BDA_MODE];
  *columns = ModelColumns();
  *page = ModelActivePage();
}

void VideoSetPalette(const uint8_t *registers17) {
  if (Machine.display.adapter != ADAPTER_EGA && Machine.display.adapter != ADAPTER_VGA) return;
  memcpy(ModelPalette, registers17, sizeof ModelPalette);
  ModelPaletteLoaded = true;
}

uint8_t VideoFontRows() {
  if (Machine.display.adapter != ADAPTER_EGA && Machine.display.adapter != ADAPTER_VGA) return 0;
  // The number of rows less one, so 24 for a 25-row screen; 0 above says that the adapter gives no
  // answer.
  return ModelBiosData[BDA_ROWS_LESS_ONE];
}

bool VideoEgaInfo(uint8_t *monochrome, uint8_t *switches) {
  if (Machine.display.adapter != ADAPTER_EGA && Machine.display.adapter != ADAPTER_VGA)
    return false;
  *monochrome = ModelIsMonochrome() || Machine.display.monochromeMonitor ? 1 : 0;
  /* Switch setting 9: an enhanced colour display in its high-resolution mode. */
  *switches = Machine.display.enhancedMonitor ? 0x09 : 0x08;
  // A setting given in the machine description overrides the one derived from the monitor.
  if (Machine.display.egaSwitches != 0) *switches = Machine.display.egaSwitches;
  return true;
}

bool VideoDisplayCode(uint8_t *displayCode) {
  if (Machine.display.adapter != ADAPTER_VGA) return false;
  *displayCode = Machine.display.displayCode;
  if (*displayCode == 0)
    *displayCode = (Machine.display.monochromeMonitor || ModelIsMonochrome()) ? 7 : 8;
  return true;
}

// Takes the cursor from the active page, applies one character, scrolls if the row left the
// screen, and stores the cursor back.
void ModelTeletype(uint8_t character) {
  uint8_t page = ModelActivePage();
  uint8_t row, column, start, end;
  VideoGetCursor(page, &row, &column, &start, &end);
  uint8_t columns = ModelColumns();
  uint8_t rows = ModelRows();
  switch (character) {
  // Returns at once: the bell neither moves the cursor nor reports a change.
  case 7: ++ModelBeeps; return;
  case 8:
    // Only steps back; it erases nothing and stays at column 0 instead of going to the row above.
    if (column > 0) --column;
    break;
  case 10: ++row; break;
  case 13: column = 0; break;
  default:
    // Writes the character byte alone, so the cell keeps its attribute.
    Cell(row, column)[0] = character;
    VideoChanged(true);
    if (++column >= columns) {
      column = 0;
      ++row;
    }
    break;
  }
  // Reached by a line feed on the last row or by a wrap from its last column. The new row is blank
  // in attribute 07h and the cursor stays on it.
  if (row >= rows) {
    VideoScrollUp(1, 0x07, 0, 0, (uint8_t)(rows - 1), (uint8_t)(columns - 1));
    row = (uint8_t)(rows - 1);
  }
  VideoSetCursorPosition(page, row, column);
}

/* ---------------------------------------------------------------- INT 16h */

bool ModelKeyPush(uint16_t key) {
  unsigned next = (KeyTail + 1) % KEY_QUEUE_SLOTS;
  // A full queue refuses the new key and keeps the old ones.
  if (next == KeyHead) return false;
  KeyQueue[KeyTail] = key;
  KeyTail = next;
  return true;
}

void ModelKeyFlush() {
  KeyHead = KeyTail = 0;
}
unsigned ModelKeysWaiting() {
  // The slot count is added before subtracting so that the unsigned difference cannot go below
  // zero when the tail has wrapped behind the head.
  return (KeyTail + KEY_QUEUE_SLOTS - KeyHead) % KEY_QUEUE_SLOTS;
}

/* What the standard pair makes of a key that only the enhanced pair knows:
** the grey cursor keys lose their E0h, F11, F12 and the like are dropped. */
static bool TranslateForStandard(uint16_t *key) {
  uint8_t scan = (uint8_t)(*key >> 8), character = (uint8_t)*key;
  /* The keypad's grey Enter and slash come as the main keyboard's keys. */
  if (scan == 0xE0 && (character == 0x0D || character == 0x0A)) {
    *key = (uint16_t)(0x1C00 | character);
    return true;
  }
  if (scan == 0xE0 && character == '/') {
    *key = 0x352F;
    return true;
  }
  // Must follow the two E0h cases, which this limit would drop as well. False makes NextKey
  // discard the key.
  if (scan > 0x84) return false;
  // 48E0h becomes 4800h. With scan code 0, the character stands for itself and is kept.
  if (character == 0xE0 && scan != 0) *key = (uint16_t)(scan << 8);
  if (character == 0xF0 && scan != 0) *key = (uint16_t)(scan << 8);
  return true;
}

// Finds the next key this pair may see and leaves it at the head of the queue. Translation changes
// only the caller's copy, so an enhanced read after a standard peek still gets the original.
static bool NextKey(bool enhanced, bool mustWait, uint16_t *key) {
  for (;;) {
    // The hook may push keys, so the queue is tested again afterwards. A waiting call keeps coming
    // back here until one arrives.
    if (KeyHead == KeyTail && Machine.hooks.keyboardIdle) Machine.hooks.keyboardIdle(mustWait);
    if (KeyHead == KeyTail) {
      if (!mustWait) return false;
      continue;
    }
    *key = KeyQueue[KeyHead];
    if (enhanced || TranslateForStandard(key)) return true;
    // A key the standard pair does not know is removed for good, even when the caller only peeks.
    KeyHead = (KeyHead + 1) % KEY_QUEUE_SLOTS;
  }
}

bool KeyboardPeek(bool enhanced, uint16_t *key) {
  return NextKey(enhanced, false, key);
}

uint16_t KeyboardRead(bool enhanced) {
  uint16_t key = 0;
  NextKey(enhanced, true, &key);
  // NextKey left the returned key at the head; this is what takes it out of the queue.
  KeyHead = (KeyHead + 1) % KEY_QUEUE_SLOTS;
  return key;
}

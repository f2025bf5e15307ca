/*
** A model of the parts of an IBM PC that JOINPAK touches outside DOS: the
** text memory of the colour and monochrome adapters, the BIOS data area, the
** model byte in ROM, the program segment prefix, the CGA status port, the
** first interrupt controller's mask register, the BIOS video services and the
** BIOS keyboard queue.
**
** Both stand-ins for the PC, host/ and sim/, link this model; it defines the
** platform seam's Video*, Keyboard*, Far*, Port* and Interrupts* functions,
** ProgramSegment and DescribeCodeAddress (code_address.cpp).  Beside it: the
** interrupt vector table (vector_table.h) and DOS's names (dos_names.h).
** What differs between them comes through the hooks at the bottom.
*/
#ifndef JOINPAK_PC_MODEL_H
#define JOINPAK_PC_MODEL_H

#include <cstdint>

enum ModelAdapter { ADAPTER_MDA, ADAPTER_CGA, ADAPTER_EGA, ADAPTER_VGA };

/* The display as the program finds it at start. */
struct ModelDisplay {
  ModelAdapter adapter;
  bool monochromeMonitor; /* an EGA or VGA driving a monochrome monitor */
  bool enhancedMonitor;   /* an EGA with an enhanced colour monitor, or any VGA monitor */
  uint8_t mode;
  uint8_t rows; /* 25, 43 or 50; others for an odd text mode */
  uint8_t page;
  uint8_t cursorRow; /* 0-based */
  uint8_t cursorColumn;
  uint8_t shapeStart;
  uint8_t shapeEnd;
  bool retraceToggles;      /* a CGA whose status port shows its retraces */
  uint8_t displayCode;      /* what a VGA's BIOS reports as the active display (1Ah); 0: 7 or 8 */
  uint8_t egaSwitches;      /* an EGA's switch setting (12h/10h, CL); 0: 9 or 8 by the monitor */
  uint32_t retraceStillFor; /* status reads before a CGA's retrace bit starts to move */
};

/* What the model asks of the stand-in that runs it, set with the machine:
** the model calls up only through these (either may be null). */
struct ModelHooks {
  /* The keyboard queue is empty and the program asks for a key.  The
  ** stand-in may push keys; with mustWait it should not come back without
  ** one. */
  void (*keyboardIdle)(bool mustWait);
  /* Something the display shows has changed: its content (memory, mode,
  ** scrolling) or only the cursor or the page. */
  void (*videoChanged)(bool content);
};

struct ModelMachine {
  ModelDisplay display;
  uint8_t modelByte; /* F000:FFFE */
  bool enhancedKeyboard;
  uint16_t programSegment;
  uint16_t memoryTop; /* PSP:0002, the segment after the program's block */
  uint8_t picMask;    /* the first interrupt controller's mask register (port 21h) */
  ModelHooks hooks;
};

/* A PC/AT with a VGA in 80x25 colour text, cursor at the top left. */
ModelMachine ModelStandardMachine();
void ModelReset(const ModelMachine &machine);

/* The PSP's command tail (offset 81h on, ended by a carriage return). */
void ModelSetCommandTail(const char *tail, uint16_t length);

/* What a stand-in reads back to show the screen (the tests read more:
** pc_model_readback.h). */
uint8_t ModelColumns();
uint8_t ModelRows();
/* The text memory of the active page. */
uint8_t *ModelPageMemory();
void ModelCursor(uint8_t *row, uint8_t *column, bool *visible);

/* The BIOS teletype (INT 10h 0Eh) on the active page: what DOS does with a
** character written to the console.  The whole screen scrolls at its foot. */
void ModelTeletype(uint8_t character);

/* BIOS keyboard queue: 15 entries, as the BIOS keeps them (in 16 slots, one
** of which stays free to tell a full queue from an empty one). */
enum { MODEL_KEY_QUEUE_ROOM = 15 };
bool ModelKeyPush(uint16_t key);
void ModelKeyFlush();
unsigned ModelKeysWaiting();

#endif

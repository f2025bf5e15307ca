/*
** The JOINPAK process in WebAssembly: the command tail from the arguments
** the page or the stream runner passes, DOS 5.0's process services, and the
** way out.  Vectors are the process's own table, as on Linux; there are no
** signals, so the Ctrl-C exit is only kept, and the divide fault comes from
** the compiler's check (web_faults.cpp).  The environment (the drives'
** variables) is set by the caller before the program starts.
*/
#include "platform/host/diagnostic.h"
#include "platform/host/host.h"
#include "platform/host/host_keys.h"
#include "platform/pc_model/vector_table.h"
#include "platform/web/web.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static bool BreakCheck;

enum { DOS_VERSION = 0x0005, MEMORY_PARAGRAPHS = 0x8000 };

void HostExit(int code) {
  SendPendingOutput();
  WebRestoreTitle();
  DiagnosticWrite(STDERR_FILENO, code == 255); /* a report ends with 255 */
  exit(code);
}

/* Ctrl+F9 or Shift+F9, the page's Stop. */
void HostEndByKey(uint16_t key) {
  SendPendingOutput();
  WebRestoreTitle();
  DiagnosticNoteBegin();
  DiagnosticAppend(key == KEY_SHIFT_F9 ? "ended by Shift+F9" : "ended by Ctrl+F9");
  DiagnosticWrite(STDERR_FILENO, false);
  exit(130); /* as an interrupted program ends */
}

/* -------------------------------------------------------- DOS process */

uint16_t DosVersion() {
  return DOS_VERSION;
}
uint8_t DosGetBreakCheck() {
  return BreakCheck ? 1 : 0;
}
void DosSetBreakCheck(uint8_t on) {
  BreakCheck = on != 0;
}
FarVector DosGetVector(uint8_t number) {
  return VectorTable[number];
}
void DosSetVector(uint8_t number, FarVector vector) {
  VectorTable[number] = vector;
}
DosResult DosResizeBlock(uint16_t, uint16_t paragraphs, uint16_t *largest) {
  *largest = MEMORY_PARAGRAPHS;
  if (paragraphs > MEMORY_PARAGRAPHS) return -DE_NOT_ENOUGH_MEMORY;
  return 0;
}
void DosTerminate(uint8_t returnCode) {
  HostExit(returnCode);
}
void DosTerminateOldStyle() {
  HostExit(0);
}
uint16_t StackSpace() {
  return 0xFFFF;
}

/* ------------------------------------------------------------- start */

static const char UsageLine[] = "usage: joinpak [-h] [-V] [--] [DRIVE]\n";

/* The words are joined again with single blanks, as the Linux program
** makes its tail; options come before `--`. */
int main(int argc, char **argv) {
  char tail[COMMAND_TAIL_MAX + 1];
  size_t length = 0;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char *word = argv[i];
    if (options && strcmp(word, "--") == 0) {
      options = false;
      continue;
    }
    if (options && word[0] == '-') {
      if (strcmp(word, "-h") == 0 || strcmp(word, "--help") == 0) {
        printf("%sJoins VQUAD1.QD, VQUAD2.QD and VQUAD3.QD from DRIVE into VORLAN.QD1.\n",
               UsageLine);
        return 0;
      }
      if (strcmp(word, "-V") == 0 || strcmp(word, "--version") == 0) {
        printf("joinpak %s\n", JOINPAK_VERSION);
        return 0;
      }
      fprintf(stderr, "joinpak: unknown option '%s'\n%sTry 'joinpak --help' for more.\n", word,
              UsageLine);
      return 2;
    }
    size_t size = strlen(word);
    if (length + 1 + size > COMMAND_TAIL_MAX) {
      fprintf(stderr, "joinpak: the drive given is longer than the %d characters DOS passes\n",
              COMMAND_TAIL_MAX);
      return 255;
    }
    tail[length++] = ' ';
    memcpy(tail + length, word, size);
    length += size;
  }
  ModelMachine machine = ModelStandardMachine();
  machine.hooks = ModelHooks{WebKeyboardIdle, WebVideoChanged};
  WebConsoleStart();
  ModelReset(machine);
  ModelSetCommandTail(tail, (uint16_t)length);
  ResetVectorTable();
  HostDosStart();
  StartProgram();
}

/*
** The JOINPAK process in WebAssembly: the command tail from the arguments
** the page or the stream runner passes, and the start.  The environment
** (the drives' variables) is set by the caller before the program starts.
*/
#include "platform/host/host.h"
#include "platform/pc_model/vector_table.h"
#include "platform/web/web.h"

#include <cstdio>
#include <cstring>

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
  HostDosStart(DosConsole{DosDirectOutput, SendPendingOutput, TerminalShowDiskSets,
                          TerminalFlushInput, TerminalGivesKeys(), TerminalDrawsScreen()});
  StartProgram();
}

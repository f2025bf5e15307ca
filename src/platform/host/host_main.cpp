/*
** The JOINPAK process on Linux: the command line and the start.  The way
** out, which always gives the terminal back, is host_exit.cpp's.
*/
#include "host.h"

#include "platform/disk/disk_poll.h"
#include "platform/pc_model/vector_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

/* ------------------------------------------------------------- start */

static const char UsageLine[] = "usage: joinpak [-h] [-V] [--] [DRIVE]\n";

static void Help() {
  printf("%s", UsageLine);
  printf("Joins VQUAD1.QD, VQUAD2.QD and VQUAD3.QD from DRIVE (such as a:) into\n"
         "VORLAN.QD1 in the current directory, asking for the second and the third\n"
         "disk in turn.\n"
         "\n"
         "  -h, --help     print this help and stop\n"
         "  -V, --version  print the version and stop\n"
         "  --             end of options: what follows is DRIVE, even with a '-'\n"
         "\n"
         "Variables:\n"
         "  JOINPAK_DRIVE_X  the disk in drive X: (C: is the current directory unless\n"
         "                   set), or several disks separated by ':', a disk set\n"
         "  JOINPAK_COLUMNS  40 or 80: the width of the PC's text mode\n"
         "\n"
         "Keys of the host, never passed to the program:\n"
         "  Ctrl+F4 or Shift+F4  swap: the next disk of every set goes in\n"
         "  Ctrl+F9 or Shift+F9  end the run at once (return code 130)\n"
         "With the keys from a pipe or a file, each prompt puts the next disk in.\n"
         "\n"
         "Kinds of disk, told by their content, all read-only:\n"
         "  directory        the disk's files\n"
         "  floppy image     a raw FAT12 or FAT16 image (dd, mformat, an emulator's)\n"
         "  hard disk image  its first FAT partition, or IMAGE@@OFFSET as in mtools\n"
         "  list of disks    an .m3u playlist or a text file of paths: a disk set\n"
         "  block device     a floppy drive: /dev/fd0, a USB drive's /dev/sdX\n"
         "  zip, 7z or tar   of disk images: a disk set; of the pieces: one disk\n"
         "  gzip, xz, bzip2  one image, compressed\n"
         "  IMD, TD0, CQM    ImageDisk, TeleDisk and CopyQM floppy files\n"
         "\n"
         "Returns 0 after a complete join, 255 after any failure, 2 for a bad option,\n"
         "130 after the end key.  The manual: man joinpak (docs/joinpak.1).\n");
}

/* What the words before the drive ask for. */
enum OptionsResult { RUN, HELP, VERSION, BAD_OPTION };

static OptionsResult Refuse(const char *option, int length) {
  fprintf(stderr, "joinpak: unknown option '%.*s'\n%sTry 'joinpak --help' for more.\n", length,
          option, UsageLine);
  return BAD_OPTION;
}

/* Options come before `--`, anywhere among the words; every other word is
** the command tail.  `skip` is set to the index of the `--` that is not part
** of it (0: none).  Short options may be bundled, as getopt takes them
** (`-hV`); each of ours answers at once, so a bundle's first letter decides,
** and a letter of no option is refused by itself. */
static OptionsResult ReadOptions(int argc, char **argv, int *skip) {
  *skip = 0;
  for (int i = 1; i < argc; ++i) {
    const char *word = argv[i];
    if (strcmp(word, "--") == 0) {
      *skip = i;
      return RUN;
    }
    if (word[0] != '-') continue;
    if (strcmp(word, "--help") == 0) return HELP;
    if (strcmp(word, "--version") == 0) return VERSION;
    if (word[1] == '-' || word[1] == '\0') return Refuse(word, (int)strlen(word));
    if (word[1] == 'h') return HELP;
    if (word[1] == 'V') return VERSION;
    const char letter[] = {'-', word[1]};
    return Refuse(letter, 2);
  }
  return RUN;
}

/* DOS passes the text after the program's name as it was typed; the shell
** has already split it, so the words are joined again with single blanks.
** Options are not part of it: before `--` no word begins with '-'. */
static bool MakeCommandTail(int argc, char **argv, int skip, char *tail, size_t *length) {
  size_t n = 0;
  for (int i = 1; i < argc; ++i) {
    if (i == skip) continue;
    size_t word = strlen(argv[i]);
    if (n + 1 + word > COMMAND_TAIL_MAX) return false;
    tail[n++] = ' ';
    memcpy(tail + n, argv[i], word);
    n += word;
  }
  *length = n;
  return true;
}

/* A standard handle that was closed when the program started would be
** taken by the next file opened, which would then be read as keys or
** written as the screen; it stands for the NUL device instead. */
static void KeepStandardHandles() {
  for (int fd = 0; fd < 3; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
      exit(RETURN_AFTER_REPORT);
}

int main(int argc, char **argv) {
  KeepStandardHandles();
  int skip = 0;
  switch (ReadOptions(argc, argv, &skip)) {
  case HELP: Help(); return 0;
  case VERSION: printf("joinpak %s\n", JOINPAK_VERSION); return 0;
  case BAD_OPTION: return 2;
  case RUN: break;
  }
  char tail[COMMAND_TAIL_MAX + 1];
  size_t length = 0;
  if (!MakeCommandTail(argc, argv, skip, tail, &length)) {
    fprintf(stderr, "joinpak: the drive given is longer than the %d characters DOS passes\n",
            COMMAND_TAIL_MAX);
    return RETURN_AFTER_REPORT;
  }
  InstallSignals();
  ModelMachine machine = ModelStandardMachine();
  machine.hooks = ModelHooks{ConsoleKeyboardIdle, ConsoleVideoChanged};
  char message[200];
  if (!TerminalStart(&machine, message, sizeof message)) {
    fprintf(stderr, "%s\n", message);
    return RETURN_AFTER_REPORT;
  }
  atexit(TerminalRestore);
  /* A long decode, or the wait for a floppy archive's child, still sees
  ** the end key. */
  DiskSetPoll(WatchForEndKey);
  ModelReset(machine);
  ModelSetCommandTail(tail, (uint16_t)length);
  ResetVectorTable();
  HostDosStart(DosConsole{DosDirectOutput, SendPendingOutput, TerminalShowDiskSets,
                          TerminalFlushInput, TerminalGivesKeys(), TerminalDrawsScreen()});
  StartProgram();
}

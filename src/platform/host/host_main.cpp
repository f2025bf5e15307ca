/*
** The JOINPAK process on Linux: the command tail from the command line, DOS
** 5.0's process services, and the way out, which always gives the terminal
** back, whatever ends the program.
**
** Interrupt vectors are the process's own table.  The Ctrl-C exit (23h) is
** SIGINT: while the program's handler is on it, SIGINT is ignored, as DOS
** would carry on.  The divide fault (00h) is SIGFPE.  Every signal whose
** default ends the process gives the terminal back and sends what standard
** output buffers first, and then takes its usual course; the handlers are
** on before the terminal is touched.  Signals the parent ignores stay
** ignored (nohup, trap '' PIPE), as for any Unix tool; the processor's
** faults cannot be ignored.  SIGXFSZ is ignored: writing past a file-size
** limit is then a write that fails with EFBIG, a full disk.
*/
#include "host.h"

#include "platform/disk/disk_poll.h"
#include "platform/host/diagnostic.h"
#include "platform/host/host_drive.h"
#include "platform/host/host_keys.h"
#include "platform/pc_model/vector_table.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>

static bool BreakCheck;

enum { MEMORY_PARAGRAPHS = 0x8000 };

void HostExit(int code) {
  DiskEndHelpers();
  SendPendingOutput();
  TerminalRestore();
  bool reported = code == RETURN_AFTER_REPORT;
  if (DiagnosticWillWrite(reported) && isatty(STDERR_FILENO)) TerminalStartLine(false);
  DiagnosticWrite(STDERR_FILENO, reported);
  exit(code);
}

/* Ctrl+F9, as DOSBox ends with it; Shift+F9 where the desktop takes it. */
void HostEndByKey(uint16_t key) {
  DiskEndHelpers();
  SendPendingOutput();
  TerminalRestore();
  TerminalStartLine(true); /* the run stopped wherever the cursor was */
  DiagnosticNoteBegin();
  DiagnosticAppend(key == KEY_SHIFT_F9 ? "ended by Shift+F9" : "ended by Ctrl+F9");
  DiagnosticWrite(STDERR_FILENO, false);
  exit(128 + SIGINT);
}

/* ------------------------------------------------------------ signals */

static bool InterruptIgnored; /* SIGINT was ignored when the program started */

/* The signal is held while its handler runs; it ends the process as soon
** as the handler returns, by its default action. */
static void EndBySignal(int signal) {
  DiskEndHelpers();
  TerminalLeaveBySignal();
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  raise(signal);
}

/* Stopped, the program gives the terminal back; continued, it takes it again
** and draws the screen.  The stop itself happens inside this handler, so
** that a stop the system discards (a process group without a shell to
** continue it) also comes back here. */
static void OnStop(int signal) {
  TerminalLeaveBySignal();
  struct sigaction action = {}, previous;
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, &previous);
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, signal);
  sigprocmask(SIG_UNBLOCK, &mask, nullptr);
  raise(signal); /* returns once the process is continued, or at once */
  // cppcheck-suppress unreachableCode
  sigaction(signal, &previous, nullptr);
  TerminalResume();
}

/* A stop that could not be caught (SIGSTOP) left the terminal as it was,
** but whatever ran meanwhile may have written on it. */
static void OnContinue(int) {
  TerminalResume();
}

static void OnResize(int) {
  TerminalResized();
}

static void OnDivideFault(int signal, siginfo_t *, void *context) {
  InterruptHandler handler = HandlerOn(INT_DIVIDE_FAULT);
  if (!handler) EndBySignal(signal);
  InterruptFrame frame = {};
  frame.number = INT_DIVIDE_FAULT;
  const ucontext_t *uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
  const void *place = reinterpret_cast<const void *>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  const void *place = reinterpret_cast<const void *>(uc->uc_mcontext.gregs[REG_EIP]);
#else
  const void *place = nullptr;
  (void)uc;
#endif
  DescribeCodeAddress(place, &frame.faultSegment, &frame.faultOffset);
  handler(&frame); /* raises "Division by zero" and ends the program */
  EndBySignal(signal);
}

/* Puts `handler` on `signal`, unless the parent left it ignored.  A handler
** that ends the program holds every other signal meanwhile, so that the
** terminal is given back once and whole; the others hold none, so that
** nothing keeps an ending signal waiting while they draw. */
static void Catch(int signal, void (*handler)(int)) {
  struct sigaction action = {}, previous = {};
  if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  if (handler == EndBySignal)
    sigfillset(&action.sa_mask);
  else
    sigemptyset(&action.sa_mask);
  action.sa_handler = handler;
  sigaction(signal, &action, nullptr);
}

static void InstallSignals() {
  static const int Ending[] = {SIGTERM, SIGHUP,  SIGQUIT,   SIGABRT,  SIGPIPE, SIGUSR1,
                               SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,  SIGXCPU, SIGSYS,
                               SIGTRAP, SIGPOLL, SIGPWR,    SIGSTKFLT};
  for (int s : Ending)
    Catch(s, EndBySignal);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
    Catch(s, EndBySignal);
  struct sigaction previous = {};
  sigaction(SIGINT, nullptr, &previous);
  InterruptIgnored = previous.sa_handler == SIG_IGN;
  Catch(SIGINT, EndBySignal); /* until the program puts its handler on 23h */
  Catch(SIGTSTP, OnStop);
  Catch(SIGCONT, OnContinue);
  Catch(SIGWINCH, OnResize);

  struct sigaction action = {};
  sigfillset(&action.sa_mask);
  action.sa_handler = EndBySignal;
  static const int Faults[] = {SIGSEGV, SIGBUS, SIGILL};
  for (int s : Faults)
    sigaction(s, &action, nullptr);
  action.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &action, nullptr);
  struct sigaction fault = {};
  sigemptyset(&fault.sa_mask);
  fault.sa_sigaction = OnDivideFault;
  fault.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigaction(SIGFPE, &fault, nullptr);
}

/* -------------------------------------------------------- DOS process */

uint16_t DosVersion() {
  return HOST_DOS_VERSION;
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
  if (number == INT_CTRL_C_EXIT) {
    struct sigaction action = {};
    sigfillset(&action.sa_mask);
    action.sa_handler = HandlerOn(INT_CTRL_C_EXIT) || InterruptIgnored ? SIG_IGN : EndBySignal;
    sigaction(SIGINT, &action, nullptr);
  }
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
  HostDosStart();
  StartProgram();
}

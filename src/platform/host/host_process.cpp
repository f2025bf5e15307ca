/*
** DOS 5.0's process services that are Linux's own (a vector set, the end),
** and the signals; the others are every host's (dos_process.cpp).
**
** Interrupt vectors are the process's own table.  The Ctrl-C exit (23h) is
** SIGINT: while the program's handler is on it, SIGINT is ignored, as DOS
** would carry on.  The divide fault (00h) is SIGFPE.  Every signal whose
** default ends the process gives the terminal back and sends what standard
** output buffers first (host_exit.cpp), and then takes its usual course;
** the handlers are on before the terminal is touched.  Signals the parent
** ignores stay ignored (nohup, trap '' PIPE), as for any Unix tool; the
** processor's faults cannot be ignored.  SIGXFSZ is ignored: writing past a
** file-size limit is then a write that fails with EFBIG, a full disk.
*/
#include "host.h"

#include "platform/host/host_drive.h"
#include "platform/pc_model/vector_table.h"

#include <csignal>
#include <ucontext.h>

/* ------------------------------------------------------------ signals */

static bool InterruptIgnored; /* SIGINT was ignored when the program started */

/* The signal is held while its handler runs; it ends the process as soon
** as the handler returns, by its default action. */
static void EndBySignal(int signal) {
  HostLeaveBySignal();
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
  HostGiveBackBySignal();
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

void InstallSignals() {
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

void DosSetVector(uint8_t number, FarVector vector) {
  VectorTable[number] = vector;
  if (number == INT_CTRL_C_EXIT) {
    struct sigaction action = {};
    sigfillset(&action.sa_mask);
    action.sa_handler = HandlerOn(INT_CTRL_C_EXIT) || InterruptIgnored ? SIG_IGN : EndBySignal;
    sigaction(SIGINT, &action, nullptr);
  }
}

void DosTerminate(uint8_t returnCode) {
  HostExit(returnCode);
}
void DosTerminateOldStyle() {
  HostExit(0);
}

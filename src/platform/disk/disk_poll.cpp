#include "platform/disk/disk_poll.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

static DiskPollFunction Poll;
static volatile sig_atomic_t Helper; /* its pid, or 0 */

void DiskSetPoll(DiskPollFunction poll) {
  Poll = poll;
}

void DiskPoll() {
  if (Poll) Poll();
}

void DiskHelperStarted(int pid) {
  Helper = pid;
}

void DiskHelperReaped() {
  Helper = 0;
}

void DiskEndHelpers() {
  pid_t helper = Helper;
  if (helper <= 0) return;
  int saved = errno; /* a signal's handler leaves errno as it found it */
  kill(helper, SIGKILL);
  while (waitpid(helper, nullptr, 0) < 0 && errno == EINTR) {
  }
  Helper = 0;
  errno = saved;
}

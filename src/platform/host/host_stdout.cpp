/*
** Standard output when it is not the terminal, buffered; and the writes
** that every part of the host makes to a descriptor that may not take
** everything at once.
*/
#include "host.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

uint8_t StdoutBuffer[STDOUT_BUFFER_BYTES];
volatile size_t StdoutLength;
static volatile size_t StdoutSent; /* of StdoutLength, what a write took already */

/* A signal may still end the program while a write waits. */
bool WriteAll(int fd, const void *data, volatile size_t *sent, size_t length, int patienceMs) {
  const char *bytes = static_cast<const char *>(data);
  while (*sent < length) {
    ssize_t n = write(fd, bytes + *sent, length - *sent);
    if (n > 0) {
      *sent += (size_t)n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd out = {fd, POLLOUT, 0};
      int ready = poll(&out, 1, patienceMs);
      if (ready > 0 || (ready < 0 && errno == EINTR)) continue;
    }
    return false; /* a terminal that went away takes nothing more */
  }
  return true;
}

void StdoutFlush() {
  WriteAll(1, StdoutBuffer, &StdoutSent, StdoutLength, -1);
  StdoutLength = StdoutSent = 0;
}

void StdoutSendOnLeaving(int patienceMs) {
  WriteAll(1, StdoutBuffer, &StdoutSent, StdoutLength, patienceMs);
}

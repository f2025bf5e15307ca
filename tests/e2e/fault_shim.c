/*
 * A file system that misbehaves, for the end-to-end tests: preloaded into
 * the Linux program (LD_PRELOAD), it makes chosen calls fail or fall short
 * the way network and user-space file systems do.  Each fault is chosen by
 * an environment variable; a file is named by the last component of its
 * path (for a descriptor, of the path the system gives for it):
 *
 *   JOINPAK_FAULT_SHORT_READS=N      every read of a regular file gives at
 *                                    most N bytes
 *   JOINPAK_FAULT_CLOSE=NAME:ERRNO   closing NAME fails (the descriptor is
 *                                    released all the same, as Linux does)
 *   JOINPAK_FAULT_READDIR=NAME:ERRNO reading the entries of directory NAME
 *   JOINPAK_FAULT_STAT=NAME:ERRNO    the status of NAME (fstatat)
 *   JOINPAK_FAULT_OPEN=NAME:ERRNO    opening NAME
 *   JOINPAK_FAULT_HOLD=NAME:N:MARK   the Nth read of NAME (read, or stdio's
 *                                    fread and fgetc) creates MARK and then
 *                                    waits for a signal; MARK is a file, or
 *                                    a directory in a process that may open
 *                                    nothing for writing
 *   JOINPAK_FAULT_PAUSE=NAME:N:MARK  the same, counting preads too, but the
 *                                    read goes on once MARK is removed
 *   JOINPAK_FAULT_TOUCH=NAME:N:MARK  the Nth read of NAME (preads counted)
 *                                    creates MARK, and goes on
 *   JOINPAK_FAULT_PRCTL=OPTION:ERRNO prctl with that option fails (22: the
 *                                    seccomp filter, as where there is none)
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

struct Fault {
  char name[256];
  int error;
};

/* Reads "NAME:ERRNO" from `variable`; false when it is not set. */
static int FaultOf(const char *variable, struct Fault *fault) {
  const char *value = getenv(variable);
  if (!value) return 0;
  const char *colon = strrchr(value, ':');
  if (!colon || (size_t)(colon - value) >= sizeof fault->name) return 0;
  memcpy(fault->name, value, (size_t)(colon - value));
  fault->name[colon - value] = 0;
  fault->error = atoi(colon + 1);
  return 1;
}

static const char *LastComponent(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

/* Whether descriptor `fd` stands for a file whose path ends in `name`. */
static int DescriptorNamed(int fd, const char *name) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0) return 0;
  path[n] = 0;
  return strcmp(LastComponent(path), name) == 0;
}

static int Matches(const char *variable, int fd, const char *path) {
  struct Fault fault;
  if (!FaultOf(variable, &fault)) return 0;
  if (path ? strcmp(LastComponent(path), fault.name) != 0 : !DescriptorNamed(fd, fault.name))
    return 0;
  errno = fault.error;
  return 1;
}

#define NEXT(type, name) ((type)dlsym(RTLD_NEXT, name))

/* Whether this read of `fd` is the Nth of the file the variable names;
** then MARK is made. */
static int NthRead(const char *variable, int *reads, int fd, char marker[4096]) {
  const char *value = getenv(variable);
  if (!value) return 0;
  char name[256];
  int nth = 0;
  if (sscanf(value, "%255[^:]:%d:%4095s", name, &nth, marker) != 3) return 0;
  if (!DescriptorNamed(fd, name) || ++*reads != nth) return 0;
  int made = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (made >= 0)
    close(made);
  else
    mkdir(marker, 0755);
  return 1;
}

static void PauseIfChosen(int fd) {
  static int reads, touches;
  char marker[4096];
  NthRead("JOINPAK_FAULT_TOUCH", &touches, fd, marker);
  if (NthRead("JOINPAK_FAULT_PAUSE", &reads, fd, marker)) {
    struct stat status;
    while (stat(marker, &status) == 0) {
      struct timespec wait = {0, 5 * 1000 * 1000};
      nanosleep(&wait, NULL);
    }
  }
}

static void HoldIfChosen(int fd) {
  static int reads;
  char marker[4096];
  PauseIfChosen(fd);
  if (NthRead("JOINPAK_FAULT_HOLD", &reads, fd, marker)) {
    for (;;)
      pause(); /* until a signal ends the program */
  }
}

ssize_t read(int fd, void *buffer, size_t count) {
  HoldIfChosen(fd);
  const char *shortReads = getenv("JOINPAK_FAULT_SHORT_READS");
  struct stat status;
  if (shortReads && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    size_t most = (size_t)atoi(shortReads);
    if (most > 0 && count > most) count = most;
  }
  return NEXT(ssize_t(*)(int, void *, size_t), "read")(fd, buffer, count);
}

size_t fread(void *buffer, size_t size, size_t count, FILE *stream) {
  HoldIfChosen(fileno(stream));
  return NEXT(size_t(*)(void *, size_t, size_t, FILE *), "fread")(buffer, size, count, stream);
}

size_t __fread_chk(void *buffer, size_t room, size_t size, size_t count, FILE *stream) {
  HoldIfChosen(fileno(stream));
  return NEXT(size_t(*)(void *, size_t, size_t, size_t, FILE *), "__fread_chk")(buffer, room, size,
                                                                               count, stream);
}

int fgetc(FILE *stream) {
  HoldIfChosen(fileno(stream));
  return NEXT(int (*)(FILE *), "fgetc")(stream);
}

ssize_t pread(int fd, void *buffer, size_t count, off_t offset) {
  PauseIfChosen(fd);
  return NEXT(ssize_t(*)(int, void *, size_t, off_t), "pread")(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void *buffer, size_t count, off_t offset) {
  PauseIfChosen(fd);
  return NEXT(ssize_t(*)(int, void *, size_t, off_t), "pread64")(fd, buffer, count, offset);
}

int prctl(int option, unsigned long a, unsigned long b, unsigned long c, unsigned long d) {
  const char *value = getenv("JOINPAK_FAULT_PRCTL");
  int chosen = 0, error = 0;
  if (value && sscanf(value, "%d:%d", &chosen, &error) == 2 && chosen == option) {
    errno = error;
    return -1;
  }
  return NEXT(int (*)(int, unsigned long, unsigned long, unsigned long, unsigned long),
              "prctl")(option, a, b, c, d);
}

int close(int fd) {
  int failing = Matches("JOINPAK_FAULT_CLOSE", fd, NULL);
  int error = errno;
  int result = NEXT(int (*)(int), "close")(fd);
  if (!failing) return result;
  errno = error;
  return -1;
}

ssize_t getdents64(int fd, void *buffer, size_t count) {
  if (Matches("JOINPAK_FAULT_READDIR", fd, NULL)) return -1;
  return NEXT(ssize_t(*)(int, void *, size_t), "getdents64")(fd, buffer, count);
}

int fstatat(int directory, const char *path, struct stat *status, int flags) {
  if (Matches("JOINPAK_FAULT_STAT", -1, path)) return -1;
  return NEXT(int (*)(int, const char *, struct stat *, int), "fstatat")(directory, path, status,
                                                                         flags);
}

int open(const char *path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(rest, int) : 0;
  va_end(rest);
  if (Matches("JOINPAK_FAULT_OPEN", -1, path)) return -1;
  return NEXT(int (*)(const char *, int, ...), "open")(path, flags, mode);
}

int openat(int directory, const char *path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(rest, int) : 0;
  va_end(rest);
  if (Matches("JOINPAK_FAULT_OPEN", -1, path)) return -1;
  return NEXT(int (*)(int, const char *, int, ...), "openat")(directory, path, flags, mode);
}

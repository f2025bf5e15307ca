#include "platform/disk/floppy_archive.h"

#include "platform/disk/disk_kind.h"
#include "platform/disk/image_buffer.h"

#include <cerrno>
#include <cstring>

/* TeleDisk's "advanced compression" (td, lower case) is left out: libdsk
** reads it only through a temporary file it decompresses it into. */
const char *FloppyArchiveDriver(const uint8_t *head, size_t length) {
  switch (KindOfDisk(head, length)) {
  case DISK_IMD: return "imd";
  case DISK_TD0: return head[0] == 'T' ? "tele" : nullptr;
  case DISK_CQM: return "copyqm";
  default: return nullptr;
  }
}

#ifndef JOINPAK_LIBDSK

bool FloppyArchiveBuiltIn() {
  return false;
}
bool FloppyArchiveInstalled() {
  return false;
}
int FloppyArchiveLoad(int) {
  return EMEDIUMTYPE;
}
int FloppyArchiveDecode(const char *, const char *, FloppySector, void *) {
  return EMEDIUMTYPE;
}
const char *FloppyArchiveFailure() {
  return "";
}

#else

#include "platform/disk/disk_poll.h"
#include "platform/disk/shared_library.h"
#include "platform/disk/teledisk_check.h"
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <libdsk.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define JOINPAK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define JOINPAK_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef JOINPAK_ADDRESS_SANITIZER
#define JOINPAK_ADDRESS_SANITIZER 0
#endif

bool FloppyArchiveBuiltIn() {
  return true;
}

#define JOINPAK_LIBDSK_CALLS(X) X(dsk_open) X(dsk_getgeom) X(dsk_lread) X(dsk_close)

/* libdsk's calls, found once, by the first floppy archive a run reads. */
struct Libdsk {
#define JOINPAK_SLOT(name) decltype(&::name) name;
  JOINPAK_LIBDSK_CALLS(JOINPAK_SLOT)
#undef JOINPAK_SLOT
};

static Libdsk Dsk;

#ifdef JOINPAK_LINK_DIRECT /* the fuzz targets link it, instrumented or not */
static bool LoadLibdsk() {
#define JOINPAK_TAKE(name) Dsk.name = &::name;
  JOINPAK_LIBDSK_CALLS(JOINPAK_TAKE)
#undef JOINPAK_TAKE
  return true;
}
#else
static bool LoadLibdsk() {
  void *library = SharedLibraryOpen(JOINPAK_LIBDSK_SONAME);
  bool found = library != nullptr;
#define JOINPAK_FIND(name) found = found && SharedLibraryFind(library, #name, &Dsk.name);
  JOINPAK_LIBDSK_CALLS(JOINPAK_FIND)
#undef JOINPAK_FIND
  if (!found && library) dlclose(library);
  return found;
}
#endif

bool FloppyArchiveInstalled() {
  static signed char tried;
  return LoadedOnce(&tried, LoadLibdsk);
}

enum { LARGEST_SECTOR = 8192 };

int FloppyArchiveDecode(const char *path, const char *driver, FloppySector sector, void *context) {
  if (!FloppyArchiveInstalled()) return EMEDIUMTYPE;
  DSK_PDRIVER drive = nullptr;
  /* The file has the format's first bytes: one libdsk will not open is
  ** damaged. */
  if (Dsk.dsk_open(&drive, path, driver, nullptr) != DSK_ERR_OK || !drive) return EIO;
  DSK_GEOMETRY geometry;
  int result = 0;
  if (Dsk.dsk_getgeom(drive, &geometry) != DSK_ERR_OK) {
    result = EMEDIUMTYPE;
  } else {
    uint64_t bytes = geometry.dg_secsize;
    uint64_t count = (uint64_t)geometry.dg_cylinders * geometry.dg_heads * geometry.dg_sectors;
    if (bytes < 128 || bytes > LARGEST_SECTOR || count == 0 || count * bytes > IMAGE_BUFFER_BYTES) {
      result = EMEDIUMTYPE;
    } else {
      static uint8_t data[LARGEST_SECTOR];
      for (uint32_t index = 0; index < count; ++index) {
        bool read = Dsk.dsk_lread(drive, &geometry, data, index) == DSK_ERR_OK;
        if (!sector(index, (uint32_t)bytes, read ? data : nullptr, context)) break;
      }
    }
  }
  Dsk.dsk_close(&drive);
  return result;
}

/* ------------------------------------------------------------ the child */

/* What the child sends: a header, then for each sector a byte that says
** whether it was read, and the sector's bytes (zero when it was not). */
struct Header {
  uint32_t result; /* FloppyArchiveDecode's */
  uint32_t sectorBytes;
};

/* The child's pipe takes all of it, or the parent has gone. */
static bool SendToParent(int fd, const void *data, size_t length) {
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= (size_t)n;
  }
  return true;
}

struct ChildSend {
  int pipe;
  bool headerSent;
};

static bool SendSector(uint32_t, uint32_t bytes, const uint8_t *data, void *context) {
  ChildSend *send = static_cast<ChildSend *>(context);
  if (!send->headerSent) {
    Header header = {0, bytes};
    if (!SendToParent(send->pipe, &header, sizeof header)) return false;
    send->headerSent = true;
  }
  static const uint8_t Zero[LARGEST_SECTOR] = {};
  uint8_t read = data ? 1 : 0;
  return SendToParent(send->pipe, &read, 1) && SendToParent(send->pipe, data ? data : Zero, bytes);
}

enum { CHILD_SECONDS = 10, CHILD_MEMORY = 256 * 1024 * 1024, DEADLINE_MS = 30000 };

/* A sanitizer's hook at a fault, which a test harness may have set. */
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

/* The image's descriptor and the pipe in the child, where every other one
** the parent had (its output file, the terminal, other disks) is closed. */
enum { CHILD_IMAGE_FD = 3, CHILD_PIPE_FD = 4 };

/* Keeps 0 to 2 on /dev/null, the image on 3 and the pipe on 4, and closes
** the rest; false when that cannot be done.  A fork keeps descriptors
** marked close-on-exec as well, so each one is closed here. */
static bool KeepOnlyImageAndPipe(int image, int pipe) {
  int null = open("/dev/null", O_RDWR);
  if (null < 0) return false;
  /* Above 4 first, so that moving one onto 3 or 4 cannot take the other. */
  int highImage = fcntl(image, F_DUPFD, CHILD_PIPE_FD + 1);
  int highPipe = fcntl(pipe, F_DUPFD, CHILD_PIPE_FD + 1);
  if (highImage < 0 || highPipe < 0) return false;
  for (int fd = 0; fd < 3; ++fd)
    if (dup2(null, fd) != fd) return false; /* libdsk writes its own remarks on 2 */
  if (dup2(highImage, CHILD_IMAGE_FD) != CHILD_IMAGE_FD) return false;
  if (dup2(highPipe, CHILD_PIPE_FD) != CHILD_PIPE_FD) return false;
  return close_range(CHILD_PIPE_FD + 1, ~0u, 0) == 0;
}

/* libdsk opens its file for reading and writing, and for reading only when
** that fails.  The child may open nothing for writing (its filter answers
** EROFS, as a read-only file system would), so neither the image nor any
** other file of the user's is ever open for writing in it, whatever the
** library does on a damaged image. */
#if defined(__x86_64__)
#define JOINPAK_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__i386__)
#define JOINPAK_AUDIT_ARCH AUDIT_ARCH_I386
#elif defined(__aarch64__)
#define JOINPAK_AUDIT_ARCH AUDIT_ARCH_AARCH64
#elif defined(__arm__)
#define JOINPAK_AUDIT_ARCH AUDIT_ARCH_ARM
#elif defined(__riscv) && __riscv_xlen == 64
#define JOINPAK_AUDIT_ARCH AUDIT_ARCH_RISCV64
#endif

#ifdef JOINPAK_AUDIT_ARCH
static bool OpenNothingForWriting() {
  enum : uint32_t {
    WRITING = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND,
    REFUSED = SECCOMP_RET_ERRNO | EROFS,
    UNKNOWN = SECCOMP_RET_ERRNO | ENOSYS /* glibc then uses openat */
  };
  const uint32_t flagsOfOpenat = offsetof(struct seccomp_data, args[2]);
#ifdef __NR_open
  const uint32_t flagsOfOpen = offsetof(struct seccomp_data, args[1]);
#endif
  struct sock_filter filter[] = {
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, JOINPAK_AUDIT_ARCH, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS), /* the child makes no other calls */
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
#if defined(__x86_64__)
    BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u /* x32's calls */, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
#endif
#ifdef __NR_openat2
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat2, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, UNKNOWN),
#endif
#ifdef __NR_creat
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_creat, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, REFUSED),
#endif
#ifdef __NR_open
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 2),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flagsOfOpen),
    BPF_JUMP(BPF_JMP | BPF_JA, 2, 0, 0),
#endif
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 4),
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, flagsOfOpenat),
    BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, WRITING, 0, 1),
    BPF_STMT(BPF_RET | BPF_K, REFUSED),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {(unsigned short)(sizeof filter / sizeof filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
#else
static bool OpenNothingForWriting() {
  return false; /* no filter is known for this processor */
}
#endif

/* The child: ended with its parent, its own bounds, no terminal, the
** parent's signal handlers undone, nothing of the parent's open but the
** image, read-only, and the pipe, and no file opened for writing; the
** image is read by its name in /proc (libdsk opens files by name). */
[[noreturn]] static void RunChild(pid_t parent, int fd, const char *driver, int pipe) {
  /* A parent that ends, however, takes the child with it; one that ended
  ** before this line has already left it to another parent. */
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(1);
  /* A fault ends the child as a fault does, whatever the parent would do
  ** on one of its own. */
  static const int Signals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH, SIGCONT,
                                SIGPIPE, SIGSEGV, SIGBUS, SIGFPE,  SIGILL,  SIGABRT,  SIGTRAP};
  for (int number : Signals)
    signal(number, number == SIGPIPE ? SIG_IGN : SIG_DFL);
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(nullptr);
  struct rlimit cpu = {CHILD_SECONDS, CHILD_SECONDS};
  setrlimit(RLIMIT_CPU, &cpu);
#if !JOINPAK_ADDRESS_SANITIZER /* whose shadow memory alone is larger */
  struct rlimit memory = {CHILD_MEMORY, CHILD_MEMORY};
  setrlimit(RLIMIT_AS, &memory);
#endif
  struct rlimit core = {0, 0};
  setrlimit(RLIMIT_CORE, &core);
  /* The image again, for reading only, whatever the parent opened it for. */
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  int image = open(path, O_RDONLY | O_NOCTTY);
  if (image < 0 || !KeepOnlyImageAndPipe(image, pipe)) _exit(1);
  // cppcheck-suppress knownConditionTrueFalse ; false on a processor with no filter known
  if (!OpenNothingForWriting()) {
    Header header = {(uint32_t)EPERM, 0}; /* read it would not be, as promised */
    SendToParent(CHILD_PIPE_FD, &header, sizeof header);
    _exit(0);
  }
  snprintf(path, sizeof path, "/proc/self/fd/%d", CHILD_IMAGE_FD);
  ChildSend send = {CHILD_PIPE_FD, false};
  int result = FloppyArchiveDecode(path, driver, SendSector, &send);
  if (!send.headerSent) {
    Header header = {(uint32_t)(result ? result : EMEDIUMTYPE), 0};
    SendToParent(CHILD_PIPE_FD, &header, sizeof header);
  }
  _exit(0);
}

static long long NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* Reads exactly `length` bytes before the deadline; false at the end of
** the pipe, on an error or when time is up.  The caller's poll runs while
** the child is slow, so that its end key still ends the run. */
static bool ReadAll(int fd, void *data, size_t length, long long deadline) {
  uint8_t *bytes = static_cast<uint8_t *>(data);
  while (length > 0) {
    DiskPoll();
    long long left = deadline - NowMs();
    if (left <= 0) return false;
    struct pollfd wait = {fd, POLLIN, 0};
    int ready = poll(&wait, 1, left < DISK_POLL_INTERVAL_MS ? (int)left : DISK_POLL_INTERVAL_MS);
    if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
    if (ready < 0) return false;
    ssize_t n = read(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= (size_t)n;
  }
  return true;
}

static char Failure[160]; /* what the last check that failed found */

/* Takes what the child sends into the buffer: 0, EMEDIUMTYPE as the child
** found (or when it could not be kept from opening files for writing), or
** EIO for a child that stopped short. */
static int Receive(int pipe, long long deadline, uint32_t *length) {
  Header header;
  if (!ReadAll(pipe, &header, sizeof header, deadline)) return EIO;
  if (header.result != 0) {
    /* The child ends now: its end is waited for (the pipe's end), so that
    ** it is not ended as one that hung, and its status holds. */
    uint8_t more;
    while (ReadAll(pipe, &more, 1, deadline)) {
    }
  }
  if (header.result == EPERM) {
    snprintf(Failure, sizeof Failure,
             "it is not read here: this system gives the child that would read it no way to "
             "open nothing for writing (a seccomp filter)");
    return EMEDIUMTYPE;
  }
  if (header.result != 0) return header.result == EMEDIUMTYPE ? EMEDIUMTYPE : EIO;
  uint32_t bytes = header.sectorBytes;
  if (bytes < 128 || bytes > LARGEST_SECTOR) return EIO;
  uint8_t *image = ImageBufferBegin();
  if (!image) return EIO;
  uint32_t at = 0;
  for (;;) {
    uint8_t read = 0;
    if (!ReadAll(pipe, &read, 1, deadline)) break; /* the end, or a child that died */
    if (at + bytes > IMAGE_BUFFER_BYTES || read > 1) return EIO;
    if (!ReadAll(pipe, image + at, bytes, deadline)) return EIO;
    if (!read) ImageBufferMarkBad(at, bytes);
    at += bytes;
  }
  *length = at;
  return 0;
}

const char *FloppyArchiveFailure() {
  return Failure;
}

static long ReadImage(void *context, uint64_t offset, void *buffer, size_t count) {
  int fd = *static_cast<int *>(context);
  for (;;) {
    ssize_t got = pread(fd, buffer, count, (off_t)offset);
    if (got >= 0 || errno != EINTR) return got;
  }
}

int FloppyArchiveLoad(int fd) {
  ImageKey key;
  if (!ImageKeyOf(fd, 0, &key)) return EIO;
  if (ImageBufferHolds(key)) return 0;
  Failure[0] = 0;
  /* Loaded here, before the child is made, so that a library that is not
  ** installed is told apart from a file it cannot read. */
  if (!FloppyArchiveInstalled()) return EMEDIUMTYPE;
  uint8_t head[4] = {};
  const char *driver = pread(fd, head, sizeof head, 0) == (ssize_t)sizeof head
                           ? FloppyArchiveDriver(head, sizeof head)
                           : nullptr;
  if (!driver) return EMEDIUMTYPE;
  /* libdsk gives a TeleDisk sector whose data was changed as if it were
  ** sound: the checks the file keeps are made first. */
  if (strcmp(driver, "tele") == 0 && TeleDiskCheck(ReadImage, &fd, Failure, sizeof Failure) != 0)
    return ImageBufferFinish(key, 0, EIO);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return EIO;
  pid_t parent = getpid();
  pid_t child = fork();
  if (child < 0) {
    close(ends[0]);
    close(ends[1]);
    return EIO;
  }
  if (child == 0) RunChild(parent, fd, driver, ends[1]);
  DiskHelperStarted(child);
  close(ends[1]);
  uint32_t length = 0;
  int result = Receive(ends[0], NowMs() + DEADLINE_MS, &length);
  close(ends[0]);
  /* A child still there has hung, or sent what it should not: it is
  ** ended.  One that has ended already keeps its status. */
  kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  DiskHelperReaped();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result = EIO; /* it died on the image */
  return ImageBufferFinish(key, length, result);
}

#endif

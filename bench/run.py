#!/usr/bin/env python3
"""Benchmarks of the Linux program, side by side with cat and dd.

    bench/run.py [--rounds N] [--binary build/joinpak]

Over the same three pieces of 731 records (139, 296 and 296 records of 4096
bytes) it measures:
  - the full join (keys from redirected input, screen to a file) against
    `cat VQUAD1.QD VQUAD2.QD VQUAD3.QD > out` and a 4096-byte-block `dd`,
    interleaved in one run, minimum and median, each as a ratio to the cat
    run that meets the same output file: once with the file the round before
    left there (cat truncates it, the join writes over it) and once with no
    output file at all; a small C launcher times each run from fork to
    reaped, as a shell would start it;
  - the system calls per record on the data files;
  - the terminal bytes and write calls of a run in an 80 x 25 pseudo-terminal,
    per counter update;
  - the CPU used and the wake-ups per second (voluntary context switches)
    while a disk prompt waits, over 10 seconds;
  - callgrind instructions per record;
  - peak resident memory of the whole process against cat's, and that of a
    join from a zip of the pieces;
  - heap allocations in a run, and whether they grow with the records copied.
"""

import argparse
import os
import pty
import re
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RECORD = 4096
COUNTS = (139, 296, 296)
RECORDS = sum(COUNTS)


def make_pieces(directory, third=296):
    os.makedirs(directory, exist_ok=True)
    for number, count in zip((1, 2, 3), COUNTS[:2] + (third,)):
        with open(os.path.join(directory, "VQUAD%d.QD" % number), "wb") as f:
            f.write(os.urandom(count * RECORD))


LAUNCHER = r"""
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
/* launch ROUNDS PLAN: runs the plan's steps one after another, ROUNDS times,
   back to back as a shell loop would. A step is a line of tab-separated
   fields: label, working directory, a file to remove first (or -), the
   standard input and output files (opened in the child, output truncated, as
   the shell does for `< in > out`), then the program and its arguments. Every
   run starts on a settled file system, after a sync. For each run it prints:
   label, nanoseconds from fork to reaped, the child's peak resident KB and
   its exit status. */
enum { STEPS = 16, FIELDS = 16 };
static char lines[STEPS][1024];
static char *fields[STEPS][FIELDS + 1];

int main(int argc, char **argv) {
  if (argc != 3) return 2;
  int rounds = atoi(argv[1]), steps = 0;
  FILE *plan = fopen(argv[2], "r");
  if (!plan) return 2;
  while (steps < STEPS && fgets(lines[steps], sizeof lines[steps], plan)) {
    lines[steps][strcspn(lines[steps], "\n")] = 0;
    int n = 0;
    for (char *f = strtok(lines[steps], "\t"); f && n < FIELDS; f = strtok(0, "\t"))
      fields[steps][n++] = f;
    if (n < 6) return 2;
    fields[steps][n] = 0;
    steps++;
  }
  for (int round = 0; round < rounds; round++) {
    for (int s = 0; s < steps; s++) {
      char **f = fields[s];
      if (strcmp(f[2], "-") != 0) unlink(f[2]);
      sync(); /* no write-back of an earlier run's pages competes with this one */
      struct timespec start, end;
      clock_gettime(CLOCK_MONOTONIC, &start);
      pid_t pid = fork();
      if (pid == 0) {
        int in = open(f[3], O_RDONLY);
        int out = open(f[4], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_WRONLY);
        if (chdir(f[1]) != 0 || in < 0 || out < 0 || null < 0) _exit(126);
        dup2(in, 0); dup2(out, 1); dup2(null, 2);
        execvp(f[5], f + 5);
        _exit(127);
      }
      int status; struct rusage usage;
      wait4(pid, &status, 0, &usage);
      clock_gettime(CLOCK_MONOTONIC, &end);
      long long ns = (end.tv_sec - start.tv_sec) * 1000000000LL + (end.tv_nsec - start.tv_nsec);
      printf("%s\t%lld\t%ld\t%d\n", f[0], ns, usage.ru_maxrss,
             WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
  }
  return 0;
}
"""


def timing(launcher, binary, work, env, rounds):
    """Interleaved rounds of the join, cat and dd, each once writing over the
    output file the round before left and once with no output file there.
    `cat > out` truncates the file it finds; the join never shortens
    VORLAN.QD1 and writes over the blocks that are there. Returns the seconds
    and the peak resident KB of every run, by step."""
    pieces = [os.path.join(work, "disk", "VQUAD%d.QD" % n) for n in (1, 2, 3)]
    install = os.path.join(work, "install")
    output = os.path.join(install, "VORLAN.QD1")
    cat_out = os.path.join(work, "cat.out")
    keys = os.path.join(work, "keys")
    with open(keys, "wb") as f:
        f.write(b"\r\r")
    screen = os.path.join(work, "screen")
    join = [install, "-", keys, screen, binary, "a:"]
    cat = [work, "-", os.devnull, cat_out, "cat"] + pieces
    dd = [work, "-", os.devnull, os.devnull, "dd", "if=" + os.path.join(work, "all"),
          "of=" + os.path.join(work, "dd.out"), "bs=4096", "status=none"]
    steps = [["join, output there"] + join, ["cat, output there"] + cat,
             ["join, new output", install, output] + join[2:],
             ["cat, new output", work, cat_out] + cat[2:],
             ["dd bs=4096, output there"] + dd]
    plan = os.path.join(work, "plan")
    with open(plan, "w") as f:
        for step in steps:
            f.write("\t".join(step) + "\n")
    # One untimed round leaves the output files that the first timed round's
    # "output there" steps write over.
    subprocess.run([launcher, "1", plan], env=env, stdout=subprocess.DEVNULL, check=True)
    r = subprocess.run([launcher, str(rounds), plan], env=env, stdout=subprocess.PIPE,
                       check=True, text=True)
    times = dict((step[0], []) for step in steps)
    rss = dict((step[0], 0) for step in steps)
    for line in r.stdout.splitlines():
        label, ns, kb, status = line.split("\t")
        if status != "0":
            raise SystemExit("%s: returned %s" % (label, status))
        times[label].append(int(ns) / 1e9)
        rss[label] = max(rss[label], int(kb))
    return times, rss


def zip_memory(launcher, binary, work, env):
    """The peak resident KB of a join from a zip of the pieces, which loads
    libarchive (with what it brings) and holds the disk decoded in memory;
    None without zip, or in a build that does not read zip archives."""
    if not shutil.which("zip"):
        return None
    archive = os.path.join(work, "pieces.zip")
    subprocess.run(["zip", "-q", "-j", archive] +
                   [os.path.join(work, "disk", "VQUAD%d.QD" % n) for n in (1, 2, 3)], check=True)
    install = os.path.join(work, "install")
    plan = os.path.join(work, "zip-plan")
    with open(plan, "w") as f:
        f.write("\t".join(["zip", install, "-", os.path.join(work, "keys"), os.devnull, "env",
                           "JOINPAK_DRIVE_A=" + archive, binary, "a:"]) + "\n")
    r = subprocess.run([launcher, "5", plan], env=env, stdout=subprocess.PIPE, check=True,
                       text=True)
    runs = [line.split("\t") for line in r.stdout.splitlines()]
    if any(status != "0" for _, _, _, status in runs):
        return None
    return max(int(kb) for _, _, kb, _ in runs)


def against_cat(results):
    """Each step's minimum as a ratio to that of the cat step that meets the
    same output file (the same words after the comma), with that step's name."""
    ratios = {}
    for name, times in results.items():
        baseline = "cat," + name.split(",", 1)[1]
        ratios[name] = (min(times) / min(results[baseline]), baseline)
    return ratios


def syscalls_per_record(binary, work, env):
    install = os.path.join(work, "install")
    trace = os.path.join(work, "trace")
    subprocess.run(["strace", "-f", "-y", "-o", trace, "-e",
                    "trace=read,write,lseek,pread64,pwrite64", binary, "a:"], cwd=install, env=env,
                   input=b"\r\r", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    counts = {}
    pattern = re.compile(r"^(?:\d+\s+)?(\w+)\(\d+<([^>]*)>")
    for line in open(trace):
        m = pattern.match(line)
        if m and os.path.basename(m.group(2)) in ("VQUAD1.QD", "VQUAD2.QD", "VQUAD3.QD",
                                                  "VORLAN.QD1"):
            counts[m.group(1)] = counts.get(m.group(1), 0) + 1
    return counts


def terminal_run(binary, work, env):
    """A full join in an 80 x 25 pseudo-terminal: bytes and write calls sent
    to the terminal, and the CPU used while the disk-2 prompt waits."""
    install = os.path.join(work, "install")
    trace = os.path.join(work, "tty-trace")
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    argv = [binary, "a:"]
    if shutil.which("strace"):
        argv = ["strace", "-y", "-o", trace, "-e", "trace=write"] + argv
    p = subprocess.Popen(argv, cwd=install, env=env, stdin=slave, stdout=slave, stderr=slave,
                         start_new_session=True)
    os.close(slave)
    received = bytearray()
    prompts = 0
    cost = None
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.5)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            received += chunk
        if received.count(b"PRESS ENTER TO CONTINUE") > prompts:
            prompts += 1
            if prompts == 1:
                cost = cost_while_waiting(p.pid, p)
            os.write(master, b"\r")
        if p.poll() is not None and not ready:
            break
    p.wait()
    os.close(master)
    writes = None
    if os.path.exists(trace):
        # The terminal's output goes through a descriptor of its own.
        writes = sum(1 for line in open(trace)
                     if line.startswith("write(") and "</dev/pts/" in line.split(",")[0])
    return len(received), writes, cost


def cost_while_waiting(pid, process, seconds=10.0):
    """CPU (percent of one core) and wake-ups per second (voluntary context
    switches) of the program while its disk prompt waits."""
    target = pid
    children = subprocess.run(["pgrep", "-P", str(pid)], stdout=subprocess.PIPE).stdout.split()
    if children:  # under strace, the program is strace's child
        target = int(children[0])

    def ticks():
        fields = open("/proc/%d/stat" % target).read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])

    def switches():
        for line in open("/proc/%d/status" % target):
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
        return 0

    first, woken, start = ticks(), switches(), time.monotonic()
    time.sleep(seconds)  # a measurement window, not a wait for a state
    elapsed = time.monotonic() - start
    used = (ticks() - first) / os.sysconf("SC_CLK_TCK")
    return 100.0 * used / elapsed, (switches() - woken) / elapsed


def callgrind_instructions(binary, work, env, third):
    directory = os.path.join(work, "cg-disk-%d" % third)
    make_pieces(directory, third)
    install = os.path.join(work, "cg-install-%d" % third)
    os.makedirs(install, exist_ok=True)
    out = os.path.join(work, "callgrind.%d" % third)
    e = dict(env, JOINPAK_DRIVE_A=directory)
    r = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, binary,
                        "a:"], cwd=install, env=e, input=b"\r\r", stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
    m = re.search(rb"refs:\s+([\d,]+)", r.stderr)
    return int(m.group(1).replace(b",", b"")) if m else None


def heap_allocations(binary, work, env, third):
    directory = os.path.join(work, "cg-disk-%d" % third)
    install = os.path.join(work, "mc-install-%d" % third)
    os.makedirs(install, exist_ok=True)
    e = dict(env, JOINPAK_DRIVE_A=directory)
    r = subprocess.run(["valgrind", "--tool=memcheck", binary, "a:"], cwd=install, env=e,
                       input=b"\r\r", stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    m = re.search(rb"total heap usage: ([\d,]+) allocs", r.stderr)
    return int(m.group(1).replace(b",", b"")) if m else None


def main():
    sys.stdout.reconfigure(line_buffering=True)
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=100)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "joinpak"))
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    work = tempfile.mkdtemp(prefix="joinpak-bench.")
    checks = []

    def check(what, figure, met):
        checks.append((what, figure, "met" if met else "NOT MET"))

    try:
        disk = os.path.join(work, "disk")
        make_pieces(disk)
        with open(os.path.join(work, "all"), "wb") as f:
            for n in (1, 2, 3):
                f.write(open(os.path.join(disk, "VQUAD%d.QD" % n), "rb").read())
        install = os.path.join(work, "install")
        os.makedirs(install)
        env = dict(os.environ, JOINPAK_DRIVE_A=disk)
        launcher = os.path.join(work, "launch")
        with open(launcher + ".c", "w") as f:
            f.write(LAUNCHER)
        subprocess.run(["cc", "-O2", "-o", launcher, launcher + ".c"], check=True)

        print("JOINPAK benchmarks: three pieces of %d records (%d bytes), %d rounds"
              % (RECORDS, RECORDS * RECORD, args.rounds))
        results, rss = timing(launcher, binary, work, env, args.rounds)
        print("\n%-26s %8s %10s   %s" % ("", "min ms", "median ms", "min / min of cat"))
        ratios = against_cat(results)
        for name, times in results.items():
            ratio, baseline = ratios[name]
            print("%-26s %8.2f %10.2f   %.2f (%s)" % (name, min(times) * 1e3,
                                                     statistics.median(times) * 1e3, ratio,
                                                     baseline))
        # A repeated `cat ... > out` meets the out it left; the join's like case
        # is a VORLAN.QD1 left by the round before.
        ratio = ratios["join, output there"][0]
        check("full join <= 1.3 x cat", "%.2f x" % ratio, ratio <= 1.3)
        fresh = ratios["join, new output"][0]

        if shutil.which("strace"):
            counts = syscalls_per_record(binary, work, env)
            reads, writes = counts.get("read", 0) / RECORDS, counts.get("write", 0) / RECORDS
            print("\nsystem calls on the data files per record: read %.3f, write %.3f, "
                  "lseek %d in all, pread/pwrite %d"
                  % (reads, writes, counts.get("lseek", 0),
                     counts.get("pread64", 0) + counts.get("pwrite64", 0)))
            check("1 read and 1 write per record", "%.3f and %.3f" % (reads, writes),
                  reads == 1 and writes == 1)

        total, writes, cost = terminal_run(binary, work, env)
        print("\nterminal (80 x 25 pseudo-terminal): %d bytes in all, %.1f bytes per counter "
              "update (%d updates), %s write calls" % (total, total / RECORDS, RECORDS,
                                                       writes if writes is not None else "?"))
        check("<= 16 terminal bytes per counter update", "%.1f" % (total / RECORDS),
              total / RECORDS <= 16)
        if cost is not None:
            cpu, wakeups = cost
            print("while the disk prompt waits (10 s): %.2f %% of one core, %.1f wake-ups per "
                  "second" % (cpu, wakeups))
            check("no CPU at a prompt", "%.2f %%" % cpu, cpu < 0.1)
            check("0 wake-ups per second at a prompt", "%.1f/s" % wakeups, wakeups < 0.5)

        rss_join, rss_cat = rss["join, output there"], rss["cat, output there"]
        print("\npeak resident memory: join %d KB, cat %d KB, ratio %.2f"
              % (rss_join, rss_cat, rss_join / rss_cat))
        check("peak memory <= 1.5 x cat", "%.2f x" % (rss_join / rss_cat),
              rss_join <= 1.5 * rss_cat)
        zipped = zip_memory(launcher, binary, work, env)
        if zipped is not None:
            print("peak resident memory of a join from a zip of the pieces (libarchive loaded, "
                  "the disk decoded in memory): %d KB" % zipped)

        if shutil.which("valgrind"):
            full = callgrind_instructions(binary, work, env, 296)
            short = callgrind_instructions(binary, work, env, 10)
            print("callgrind: %d instructions for the whole join, %.0f per record copied"
                  % (full, (full - short) / (296 - 10)))
            many = heap_allocations(binary, work, env, 296)
            few = heap_allocations(binary, work, env, 10)
            print("heap allocations: %d with 731 records, %d with 445 (%s per record)"
                  % (many, few, "none" if many == few else "some"))
            check("no heap allocation per record", "%d and %d" % (many, few), many == few)

        print("\ntargets:")
        for what, figure, verdict in checks:
            print("  %-42s %-16s %s" % (what, figure, verdict))
        print("  (into a new file, where every 4096-byte write allocates a page of the\n"
              "   page cache that cat's 128 KB writes allocate 32 at a time: %.2f x cat)"
              % fresh)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

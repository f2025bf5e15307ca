#!/usr/bin/env python3
"""Benchmarks of the Linux program, side by side with cat and dd.

    bench/run.py [--rounds N] [--binary build/joinpak]

Over the same three pieces of 731 records (139, 296 and 296 records of 4096
bytes) it measures:
  - the full join (keys from redirected input, screen to a file) against
    `cat VQUAD1.QD VQUAD2.QD VQUAD3.QD > out` and a 4096-byte-block `dd`,
    interleaved in one run, minimum and median, as ratios to cat; the join is
    timed once writing a new VORLAN.QD1 and once writing over the one the
    previous round left (the program never shortens it, so a repeated run
    writes over the blocks that are there, as `cat > out` cannot);
  - the system calls per record on the data files;
  - the terminal bytes and write calls of a run in an 80 x 25 pseudo-terminal,
    per counter update;
  - the CPU used while a disk prompt waits;
  - callgrind instructions per record;
  - peak resident memory of the whole process against cat's;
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
    for number, count in zip((1, 2, 3), (139, 296, third)):
        with open(os.path.join(directory, "VQUAD%d.QD" % number), "wb") as f:
            f.write(os.urandom(count * RECORD))


def timed(argv, cwd, env, stdin_bytes=b"", stdout_path=os.devnull):
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        p = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.PIPE, stdout=out,
                             stderr=subprocess.DEVNULL)
        p.communicate(stdin_bytes)
        elapsed = time.perf_counter() - start
    if p.returncode != 0:
        raise SystemExit("%s returned %d" % (argv[0], p.returncode))
    return elapsed


LAUNCHER = r"""
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
int main(int argc, char **argv) {
  (void)argc;
  pid_t pid = fork();
  if (pid == 0) { execvp(argv[1], argv + 1); _exit(127); }
  int status; struct rusage usage;
  wait4(pid, &status, 0, &usage);
  fprintf(stderr, "%ld\n", usage.ru_maxrss);
  return 0;
}
"""


def peak_rss_kb(launcher, argv, cwd, env, stdin_bytes=b""):
    """The peak resident memory of a process started by a small launcher, so
    that no large parent's pages count as the child's."""
    r = subprocess.run([launcher] + argv, cwd=cwd, env=env, input=stdin_bytes,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(r.stderr.split()[-1])


def timing(binary, work, env, rounds):
    pieces = [os.path.join(work, "disk", "VQUAD%d.QD" % n) for n in (1, 2, 3)]
    install = os.path.join(work, "install")
    output = os.path.join(install, "VORLAN.QD1")
    results = {"join, new output": [], "join, output there": [], "cat": [], "dd bs=4096": []}
    for _ in range(rounds):
        if os.path.exists(output):
            os.remove(output)
        results["join, new output"].append(
            timed([binary, "a:"], install, env, b"\r\r", os.path.join(work, "screen")))
        results["join, output there"].append(
            timed([binary, "a:"], install, env, b"\r\r", os.path.join(work, "screen")))
        results["cat"].append(timed(["cat"] + pieces, work, env, b"", os.path.join(work, "cat.out")))
        results["dd bs=4096"].append(
            timed(["dd", "if=" + os.path.join(work, "all"), "of=" + os.path.join(work, "dd.out"),
                   "bs=4096", "status=none"], work, env))
    return results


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
        argv = ["strace", "-o", trace, "-e", "trace=write"] + argv
    p = subprocess.Popen(argv, cwd=install, env=env, stdin=slave, stdout=slave, stderr=slave,
                         start_new_session=True)
    os.close(slave)
    received = bytearray()
    prompts = 0
    cpu_percent = None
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
                cpu_percent = cpu_while_waiting(p.pid, p)
            os.write(master, b"\r")
        if p.poll() is not None and not ready:
            break
    p.wait()
    os.close(master)
    writes = None
    if os.path.exists(trace):
        writes = sum(1 for line in open(trace) if line.startswith("write(1,"))
    return len(received), writes, cpu_percent


def cpu_while_waiting(pid, process, seconds=2.0):
    target = pid
    children = subprocess.run(["pgrep", "-P", str(pid)], stdout=subprocess.PIPE).stdout.split()
    if children:  # under strace, the program is strace's child
        target = int(children[0])

    def ticks():
        fields = open("/proc/%d/stat" % target).read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])

    first, start = ticks(), time.monotonic()
    time.sleep(seconds)  # a measurement window, not a wait for a state
    used = (ticks() - first) / os.sysconf("SC_CLK_TCK")
    return 100.0 * used / (time.monotonic() - start)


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
    parser.add_argument("--rounds", type=int, default=25)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "joinpak"))
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    work = tempfile.mkdtemp(prefix="joinpak-bench.")
    try:
        disk = os.path.join(work, "disk")
        make_pieces(disk)
        with open(os.path.join(work, "all"), "wb") as f:
            for n in (1, 2, 3):
                f.write(open(os.path.join(disk, "VQUAD%d.QD" % n), "rb").read())
        os.makedirs(os.path.join(work, "install"))
        env = dict(os.environ, JOINPAK_DRIVE_A=disk)

        print("JOINPAK benchmarks: three pieces of %d records (%d bytes), %d rounds"
              % (RECORDS, RECORDS * RECORD, args.rounds))
        results = timing(binary, work, env, args.rounds)
        cat_min = min(results["cat"])
        print("\n%-22s %10s %10s %10s" % ("", "min ms", "median ms", "min/cat"))
        for name, times in results.items():
            print("%-22s %10.2f %10.2f %10.2f" % (name, min(times) * 1e3,
                                                  statistics.median(times) * 1e3,
                                                  min(times) / cat_min))

        if shutil.which("strace"):
            counts = syscalls_per_record(binary, work, env)
            print("\nsystem calls on the data files per record: read %.3f, write %.3f, "
                  "lseek %d in all, pread/pwrite %d"
                  % (counts.get("read", 0) / RECORDS, counts.get("write", 0) / RECORDS,
                     counts.get("lseek", 0), counts.get("pread64", 0) + counts.get("pwrite64", 0)))

        total, writes, cpu = terminal_run(binary, work, env)
        print("\nterminal (80 x 25 pseudo-terminal): %d bytes in all, %.1f bytes per counter "
              "update (%d updates), %s write calls" % (total, total / RECORDS, RECORDS,
                                                       writes if writes is not None else "?"))
        if cpu is not None:
            print("CPU while the disk prompt waits: %.2f %% of one core" % cpu)

        launcher = os.path.join(work, "launch")
        with open(launcher + ".c", "w") as f:
            f.write(LAUNCHER)
        subprocess.run(["cc", "-O2", "-o", launcher, launcher + ".c"], check=True)
        rss_join = peak_rss_kb(launcher, [binary, "a:"], os.path.join(work, "install"), env,
                               b"\r\r")
        rss_cat = peak_rss_kb(launcher, ["cat"] + [os.path.join(disk, "VQUAD%d.QD" % n)
                                                    for n in (1, 2, 3)], work, env)
        print("\npeak resident memory: join %d KB, cat %d KB, ratio %.2f"
              % (rss_join, rss_cat, rss_join / rss_cat))

        if shutil.which("valgrind"):
            full = callgrind_instructions(binary, work, env, 296)
            short = callgrind_instructions(binary, work, env, 10)
            print("callgrind: %d instructions for the whole join, %.0f per record copied"
                  % (full, (full - short) / (296 - 10)))
            many = heap_allocations(binary, work, env, 296)
            few = heap_allocations(binary, work, env, 10)
            print("heap allocations: %d with 731 records, %d with 445 (%s per record)"
                  % (many, few, "none" if many == few else "some"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""What a join costs in calls on its drives, and in time against cat, for each
kind of disk set.

    bench/drive_calls.py [--rounds N] [--binary build/joinpak]

Over the same three pieces of 731 records as bench/run.py, each join with its
keys from a file (one Enter a prompt, which puts the set's next disk in):
  - from three directories (JOINPAK_DRIVE_A=d1:d2:d3): the opens and the stats
    that name a drive's path (strace), and the whole join's time against
    `cat` into a new file and over an existing one (--rounds pairs, run in
    turn, minimum against minimum);
  - from three loop devices (as root, losetup): the opens of each device, by
    the device in the drive and by the others;
  - from a zip of three floppy images: the opens of the zip, and the passes
    over it (a read at its start);
  - from one FAT16 image that holds the three pieces each in one piece of
    clusters, and from three floppy images: the preads of the images per
    record copied.
Each figure is printed beside its goal.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

BENCH = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH)
import run as bench  # noqa: E402  (the pieces, the launcher, the timing)
sys.path.insert(0, os.path.join(os.path.dirname(BENCH), "tests", "e2e"))
from harness import mtools  # noqa: E402  (mtools told to take any image, written once)

RECORDS = bench.RECORDS
# Calls that name a path, as strace prints them: the call and its path.
PATH_CALL = re.compile(r'^(?:\d+\s+)?(openat|newfstatat|statx|faccessat2?)'
                       r'\((?:AT_FDCWD|-?\d+)(?:<[^>]*>)?, "([^"]*)"'
                       r'|^(?:\d+\s+)?(stat|lstat|open|access)\("([^"]*)"')


def strace(binary, cwd, env, trace, calls=None):
    argv = ["strace", "-f", "-y", "-o", trace]
    if calls:
        argv += ["-e", "trace=" + calls]
    subprocess.run(argv + [binary, "a:"], cwd=cwd, env=env, input=b"\r\r",
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    with open(trace) as f:
        return f.read().splitlines()


def path_calls(lines, paths):
    """Opens and stats whose path is one of `paths`: (opens, stats, opens
    that only take the name (O_PATH)), by path."""
    counts = {p: [0, 0, 0] for p in paths}
    for line in lines:
        m = PATH_CALL.match(line)
        if not m:
            continue
        call, path = (m.group(1), m.group(2)) if m.group(1) else (m.group(3), m.group(4))
        if path not in counts:
            continue
        if call.startswith("open"):
            counts[path][2 if "O_PATH" in line else 0] += 1
        else:
            counts[path][1] += 1
    return counts


def preads_of(lines, names):
    """preads on descriptors that name one of the files (strace -y)."""
    pattern = re.compile(r'^(?:\d+\s+)?pread64\(\d+<([^>]*)>')
    count = 0
    for line in lines:
        m = pattern.match(line)
        if m and os.path.basename(m.group(1)) in names:
            count += 1
    return count


def make_image(path, files, size_kb=1440, fat16=False):
    if fat16:
        mtools("mformat", "-C", "-T", "16384", "-h", "2", "-s", "32", "-c", "8", "-i", path, "::")
    else:
        mtools("mformat", "-C", "-f", str(size_kb), "-i", path, "::")
    mtools("mcopy", "-i", path, *files, "::")


def main():
    sys.stdout.reconfigure(line_buffering=True)
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=40)
    parser.add_argument("--binary", default=os.path.join(os.path.dirname(BENCH), "build",
                                                         "joinpak"))
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if not shutil.which("strace"):
        print("skipped: strace is not installed")
        return 77
    work = tempfile.mkdtemp(prefix="joinpak-drives.")
    rows = []

    def row(what, figure, goal, met):
        rows.append((what, figure, goal, "met" if met else "NOT MET"))

    devices = []
    try:
        disk = os.path.join(work, "disk")
        bench.make_pieces(disk)
        pieces = [os.path.join(disk, "VQUAD%d.QD" % n) for n in (1, 2, 3)]
        with open(os.path.join(work, "all"), "wb") as f:
            for piece in pieces:
                with open(piece, "rb") as p:
                    f.write(p.read())
        install = os.path.join(work, "install")
        os.makedirs(install)
        folders = []
        for n, piece in enumerate(pieces, 1):
            folder = os.path.join(work, "d%d" % n)
            os.makedirs(folder)
            shutil.copy(piece, folder)
            folders.append(folder)
        sets = dict(os.environ, JOINPAK_DRIVE_A=":".join(folders))

        # Three directories: the calls that name a drive's path.
        lines = strace(binary, install, sets, os.path.join(work, "trace-dirs"))
        counts = path_calls(lines, folders + [":".join(folders)])
        opens = sum(c[0] + c[2] for c in counts.values())
        stats = sum(c[1] for c in counts.values())
        print("three directories: %d opens and %d stats of the drive's paths (%s)" % (
            opens, stats, ", ".join("%s %d/%d" % ("the value" if ":" in p else os.path.basename(p),
                                                  c[0] + c[2], c[1])
                                    for p, c in counts.items())))
        row("opens of drive paths, a join from three directories", str(opens), "at most 12",
            opens <= 12)
        row("stats of drive paths, a join from three directories", str(stats), "at most 12",
            stats <= 12)

        # The time of a join from three directories against cat.
        launcher = os.path.join(work, "launch")
        with open(launcher + ".c", "w") as f:
            f.write(bench.LAUNCHER)
        subprocess.run(["cc", "-O2", "-o", launcher, launcher + ".c"], check=True)
        results, _ = bench.timing(launcher, binary, work, sets, args.rounds)
        ratios = bench.against_cat(results)
        for name in ("join, new output", "join, output there"):
            ratio, baseline = ratios[name]
            print("%s: min %.2f ms against %.2f ms for %s: %.2f x" % (
                name, min(results[name]) * 1e3, min(results[baseline]) * 1e3, baseline, ratio))
        fresh = ratios["join, new output"][0]
        there = ratios["join, output there"][0]
        row("a new VORLAN.QD1 from three directories, against cat into a new file",
            "%.2f x" % fresh, "at most 1.3 x", fresh <= 1.3)
        row("over an existing VORLAN.QD1, against cat over an existing file",
            "%.2f x" % there, "at most 0.8 x", there <= 0.8)

        # Floppy images: one each, a FAT16 image of all three, a zip of them.
        images = []
        for n, piece in enumerate(pieces, 1):
            image = os.path.join(work, "f%d.img" % n)
            make_image(image, [piece])
            images.append(image)
        big = os.path.join(work, "fat16.img")
        make_image(big, pieces, fat16=True)
        for label, value, names in (
                ("one FAT16 image", big, ["fat16.img"]),
                ("three floppy images", ":".join(images), [os.path.basename(i) for i in images])):
            lines = strace(binary, install, dict(os.environ, JOINPAK_DRIVE_A=value),
                           os.path.join(work, "trace-img"), "pread64")
            per = preads_of(lines, names) / RECORDS
            print("%s: %.3f preads of the image per record" % (label, per))
            row("preads per record, from %s (each piece contiguous)" % label, "%.3f" % per,
                "at most 1.05", per <= 1.05)

        if shutil.which("zip"):
            archive = os.path.join(work, "set.zip")
            subprocess.run(["zip", "-q", "-j", archive] + images, check=True)
            lines = strace(binary, install, dict(os.environ, JOINPAK_DRIVE_A=archive),
                           os.path.join(work, "trace-zip"))
            opens = path_calls(lines, [archive])[archive][0]
            start = re.compile(r'^(?:\d+\s+)?pread64\(\d+<[^>]*set\.zip>, .*, 0\) = ')
            passes = sum(1 for line in lines if start.match(line))
            print("a zip of three images: %d opens, %d reads at its start, for 3 disks" % (
                opens, passes))
            row("opens of a zip set of three images (2 disk changes)", str(opens),
                "one per disk change", opens <= 3)

        if os.geteuid() == 0 and shutil.which("losetup"):
            for image in images:
                r = subprocess.run(["losetup", "-r", "-f", "--show", image],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                if r.returncode != 0:
                    break
                devices.append(r.stdout.decode().strip())
            if len(devices) == 3:
                lines = strace(binary, install, dict(os.environ, JOINPAK_DRIVE_A=":".join(devices)),
                               os.path.join(work, "trace-dev"))
                counts = path_calls(lines, devices)
                reopen = sum(1 for line in lines if '"/proc/self/fd/' in line and "openat" in line)
                mounts = sum(1 for line in lines
                             if re.match(r'^(?:\d+\s+)?openat\(AT_FDCWD(?:<[^>]*>)?, "/dev/loop',
                                         line))
                opens = sum(c[0] for c in counts.values()) + reopen
                print("three loop devices: %d mounts, %d opens of the devices (%s), %d of them "
                      "through /proc/self/fd; %d opens that take the name only (O_PATH)" % (
                          mounts, opens, ", ".join("%s %d" % (p, c[0]) for p, c in
                                                   counts.items()), reopen,
                          sum(c[2] for c in counts.values())))
                row("opens of a block device per mount (three loop devices)",
                    "%d for %d mounts" % (opens, mounts), "one", opens <= mounts)
            else:
                print("no loop devices: the block device figure is left out")
        else:
            print("not root, or no losetup: the block device figure is left out")

        print("\n%-74s %-16s %-20s %s" % ("measure", "figure", "goal", ""))
        for what, figure, goal, met in rows:
            print("%-74s %-16s %-20s %s" % (what, figure, goal, met))
    finally:
        for device in devices:
            subprocess.run(["losetup", "-d", device], stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The looping directory chain: how long the Linux program takes to report it.

    bench/loop_image.py [--rounds N] [--binary build/joinpak]

The image is the crafted FAT16 volume of the reader's test: 65,524 clusters
of 32 KB declared in 213,504 bytes, and a directory SUB whose chain runs 2,
3, 2, ...  The program is asked for A:\\SUB\\VQUAD1.QD; the lookup meets the
loop.  Printed: the time of a whole run (start to exit, the report
included), minimum and median, and the reads of the image file in one run
(strace, when installed).
"""

import argparse
import os
import shutil
import statistics
import struct
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def looped_image(path):
    fat, root = 512, 512 + 256 * 512
    data = root + 512 * 32
    image = bytearray(data + 2 * 32768)
    total = 1 + 256 + 32 + 65524 * 64
    image[0:3] = b"\xEB\x3C\x90"
    struct.pack_into("<HBHBHHBH", image, 11, 512, 64, 1, 1, 512, 0, 0xF8, 256)
    struct.pack_into("<I", image, 32, total)
    struct.pack_into("<HHHH", image, fat, 0xFFF8, 0xFFFF, 3, 2)
    image[root:root + 11] = b"SUB        "
    image[root + 11] = 0x10
    struct.pack_into("<H", image, root + 26, 2)
    for at in range(data, len(image), 32):
        image[at:at + 11] = b"FILLER  BIN"
        image[at + 11] = 0x20
    with open(path, "wb") as f:
        f.write(image)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=50)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "joinpak"))
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="joinpak-loop.")
    try:
        image = os.path.join(work, "looped.img")
        looped_image(image)
        env = dict(os.environ, JOINPAK_DRIVE_A=image)
        command = [os.path.abspath(args.binary), "a:\\sub\\"]
        times = []
        for _ in range(args.rounds):
            start = time.perf_counter()
            r = subprocess.run(command, cwd=work, env=env, input=b"\r", stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL)
            times.append(time.perf_counter() - start)
        report = r.stdout.decode("latin-1").strip().splitlines()[-1]
        print("report: %s (return code %d)" % (report, r.returncode))
        print("whole run: min %.1f ms, median %.1f ms over %d runs"
              % (min(times) * 1000, statistics.median(times) * 1000, args.rounds))
        if shutil.which("strace"):
            trace = os.path.join(work, "trace")
            subprocess.run(["strace", "-f", "-e", "trace=pread64", "-o", trace] + command,
                           cwd=work, env=env, input=b"\r", stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            with open(trace) as f:
                reads = [line for line in f if "pread64(" in line]
            print("reads of the image in one run: %d (%d bytes)"
                  % (len(reads), sum(int(line.rsplit("=", 1)[1].split()[0]) for line in reads
                                     if line.rsplit("=", 1)[1].split()[0].isdigit())))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

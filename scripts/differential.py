#!/usr/bin/env python3
"""Differential run of the disk readers: random floppy images made by
mtools, each also zipped (zip), gzipped (gzip) and converted to ImageDisk
(dsktrans), and the program run on every form of each.  Every form must
join to the same bytes, and those must be the join of the pieces mtools
was given.

Each image is a random DOS floppy format (160 KB to 2.88 MB) with a random
cluster size and root directory, other files and a subdirectory beside
the pieces, and files deleted before the pieces are copied, so that their
chains are fragmented.  The three pieces are on the one disk, so three
Enter keys join them.

The images also depend on the time they are made at: mtools dates the
files with it and draws the volume's serial number from it, and those bytes
change everything a compressor makes of the image.  It is the run's clock,
now by default; a failing line names it, and --clock replays it (only
dsktrans's own note of the date in an ImageDisk header is not replayed).

    scripts/differential.py [--count N] [--seed S] [--clock T] [--jobs J] [--binary PATH]

Prints one line per failing form and a summary; exits 1 on any failure,
77 when a tool is missing."""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import MTOOLS_ENV, expected_join  # noqa: E402  (written once)

FORMATS = [160, 180, 320, 360, 720, 1200, 1440, 2880]  # KB, as mformat -f takes them


def quiet(*args, cwd, clock):
    subprocess.run(list(args), check=True, cwd=cwd,
                   env=dict(MTOOLS_ENV, SOURCE_DATE_EPOCH=str(clock)),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def put(cwd, image, name, data, clock):
    host = os.path.join(cwd, "file.tmp")
    with open(host, "wb") as f:
        f.write(data)
    quiet("mcopy", "-i", image, host, "::" + name, cwd=cwd, clock=clock)


def make_image(cwd, rng, clock, seed):
    """A random floppy with the three pieces on it, made at `clock`; the
    pieces."""
    kilobytes = rng.choice(FORMATS)
    image = os.path.join(cwd, "disk.img")
    serial = random.Random(clock * 1000003 + seed).getrandbits(32)  # mformat's, from its clock
    options = ["-C", "-f", str(kilobytes), "-N", "%08X" % serial, "-i", image]
    if rng.random() < 0.5:
        options += ["-c", str(rng.choice([1, 2, 4]))]
    if rng.random() < 0.3:
        options += ["-r", str(rng.choice([4, 7, 14]))]
    quiet("mformat", *options, "::", cwd=cwd, clock=clock)
    room = kilobytes * 1024 * 6 // 10  # leave room for the others and the slack of clusters
    # Fillers copied then deleted in part: the pieces' chains run through the gaps.
    fillers = []
    for n in range(rng.randint(0, 5)):
        name = "FILL%d.DAT" % n
        size = rng.randint(0, room // 8)
        put(cwd, image, name, rng.randbytes(size), clock)
        fillers.append(name)
    for name in fillers:
        if rng.random() < 0.6:
            quiet("mdel", "-i", image, "::" + name, cwd=cwd, clock=clock)
    if rng.random() < 0.5:
        quiet("mmd", "-i", image, "::SUB", cwd=cwd, clock=clock)
        put(cwd, image, "SUB/OTHER.TXT", rng.randbytes(rng.randint(0, 5000)), clock)
    share = room // 2
    sizes = [rng.randint(0, share // 3) for _ in range(3)]
    pieces = [rng.randbytes(size) for size in sizes]
    for number, piece in enumerate(pieces, 1):
        put(cwd, image, "VQUAD%d.QD" % number, piece, clock)
    os.remove(os.path.join(cwd, "file.tmp"))
    os.utime(image, (clock, clock))  # the time zip and gzip keep of it
    return image, kilobytes, pieces


def forms(cwd, image, clock):
    zipped = os.path.join(cwd, "disk.zip")
    quiet("zip", "-q", "-j", zipped, image, cwd=cwd, clock=clock)
    gzipped = os.path.join(cwd, "disk.img.gz")
    with open(gzipped, "wb") as f:
        subprocess.run(["gzip", "-c", image], check=True, stdout=f)
    imd = os.path.join(cwd, "disk.imd")
    quiet("dsktrans", "-itype", "raw", "-otype", "imd", image, imd, cwd=cwd, clock=clock)
    return [("raw", image), ("zip", zipped), ("gzip", gzipped), ("imd", imd)]


def join(binary, cwd, disk):
    install = os.path.join(cwd, "install")
    shutil.rmtree(install, ignore_errors=True)
    os.makedirs(install)
    r = subprocess.run([binary, "a:"], input=b"\r\r\r", cwd=install,
                       env=dict(os.environ, JOINPAK_DRIVE_A=disk), stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=120)
    said = r.stderr.decode("latin-1").strip().splitlines()
    said = said[-1] if said else ""
    try:
        with open(os.path.join(install, "VORLAN.QD1"), "rb") as f:
            return r.returncode, f.read(), said
    except OSError:
        return r.returncode, None, said


def one(binary, seed, clock, scratch):
    rng = random.Random(seed)
    cwd = tempfile.mkdtemp(prefix="case.", dir=scratch)
    try:
        image, kilobytes, pieces = make_image(cwd, rng, clock, seed)
        expected = expected_join(*pieces)
        failures = []
        for form, path in forms(cwd, image, clock):
            code, output, said = join(binary, cwd, path)
            if code != 0 or output != expected:
                failures.append("seed %d clock %d (%d KB) %s: return code %d, %s%s" % (
                    seed, clock, kilobytes, form, code,
                    "no output" if output is None else "%d bytes, expected %d%s" % (
                        len(output), len(expected), "" if output == expected else ", differ"),
                    "; stderr: " + said if said else ""))
        return failures
    finally:
        shutil.rmtree(cwd, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--seed", type=int, default=20)
    parser.add_argument("--clock", type=int, default=None,
                        help="the time the images are made at, in seconds since 1970 (now)")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get(
        "CMAKE_BUILD_PARALLEL_LEVEL", min(6, os.cpu_count() or 1))))
    parser.add_argument("--binary", default=os.environ.get(
        "JOINPAK_BIN", os.path.join(ROOT, "build", "joinpak")))
    args = parser.parse_args()
    missing = [t for t in ("mformat", "mcopy", "mdel", "mmd", "zip", "gzip", "dsktrans")
               if not shutil.which(t)]
    if missing or not os.path.exists(args.binary):
        print("skipped: missing " + ", ".join(missing or [args.binary]))
        return 77
    clock = int(time.time()) if args.clock is None else args.clock
    scratch = tempfile.mkdtemp(prefix="joinpak-differential.")
    start = time.monotonic()
    try:
        with ThreadPoolExecutor(args.jobs) as pool:
            results = list(pool.map(lambda s: one(args.binary, s, clock, scratch),
                                    range(args.seed, args.seed + args.count)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    failures = [line for result in results for line in result]
    for line in failures:
        print(line)
    print("%d images, %d forms each (raw, zip, gzip, ImageDisk): %d failing forms, %.1f s" % (
        args.count, 4, len(failures), time.monotonic() - start))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

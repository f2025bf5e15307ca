#!/usr/bin/env python3
"""What decoding an archive costs the Linux program.

    bench/archive_decode.py [--binary build/joinpak] [--rounds N] [--keep DIR]

  - A tar.bz2 of about 1.2 MB whose first entry is 10 GB of zeros, then the
    three images: the processor time (user + system) until the run is
    refused at the limit of one pass, and the line it gives.
  - A set of two zips of 10,000 entries each (the images split 2 + 1 between
    them, the rest small files) against one such zip of the three images:
    the processor time of each join, minimum and median, and their ratio.
  - A tar.gz of the three images, against the three images themselves:
    the processor time of a join from each.

Fixtures are made once by tar, bzip2, gzip, zip and mtools (the 10 GB one
takes about a minute); --keep keeps them in DIR for the next run.
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness  # noqa: E402
from harness import make_image  # noqa: E402


def cpu_run(binary, args, drive, cwd, keys):
    """Runs a join; its return code, stderr and the processor time it used."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    env = dict(os.environ, JOINPAK_DRIVE_A=drive)
    r = subprocess.run([binary] + args, input=keys, cwd=cwd, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return r.returncode, r.stderr, cpu


def fixtures(directory):
    pieces = harness.pieces(seed=26)
    images = []
    for number, piece in enumerate(pieces, 1):
        path = os.path.join(directory, "disk%d.img" % number)
        if not os.path.exists(path):
            make_image(path, {"VQUAD%d.QD" % number: piece}, label="DISK%d" % number)
        images.append(path)
    zeros = os.path.join(directory, "zeros.tbz")
    if not os.path.exists(zeros):
        big = os.path.join(directory, "zeros.bin")
        with open(big, "wb") as f:
            f.truncate(10 * 1024 ** 3)
        subprocess.run(["tar", "-cjf", zeros + ".new", "zeros.bin", "disk1.img", "disk2.img",
                        "disk3.img"], cwd=directory, check=True)
        os.remove(big)
        os.replace(zeros + ".new", zeros)
    many = os.path.join(directory, "many")
    if not os.path.exists(os.path.join(directory, "one.zip")):
        os.makedirs(many, exist_ok=True)
        names = []
        for n in range(10000 - 3):
            names.append("f%05d.txt" % n)
            with open(os.path.join(many, names[-1]), "wb") as f:
                f.write(b"file %d\n" % n)
        for image in images:
            shutil.copy(image, many)

        def zipped(out, entries):
            listing = os.path.join(directory, "list")
            with open(listing, "w") as f:
                f.write("\n".join(entries) + "\n")
            with open(listing) as f:
                subprocess.run(["zip", "-q", "-@", os.path.join(directory, out)], cwd=many,
                               stdin=f, check=True)
        zipped("one.zip", ["disk1.img", "disk2.img", "disk3.img"] + names)
        files = names + ["g%05d.txt" % n for n in range(10000 - len(names) - 1)]
        for name in files[len(names):]:
            with open(os.path.join(many, name), "wb") as f:
                f.write(b"other\n")
        zipped("a.zip", ["disk1.img", "disk2.img"] + files[:10000 - 2])
        zipped("b.zip", ["disk3.img"] + files[:10000 - 1])
    tgz = os.path.join(directory, "set.tgz")
    if not os.path.exists(tgz):
        subprocess.run(["tar", "-czf", tgz, "disk1.img", "disk2.img", "disk3.img"],
                       cwd=directory, check=True)
    return images, zeros, tgz


def measure(binary, drive, cwd, rounds, keys=b"\r\r"):
    times = []
    for _ in range(rounds):
        output = os.path.join(cwd, "VORLAN.QD1")
        if os.path.exists(output):
            os.remove(output)
        code, err, cpu = cpu_run(binary, ["a:"], drive, cwd, keys)
        if code != 0:
            sys.exit("the join from %s failed (%d): %s" % (drive, code, err.decode()))
        times.append(cpu)
    return min(times), statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=harness.BINARY)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--keep", help="a directory for the fixtures, kept")
    options = parser.parse_args()
    directory = options.keep or tempfile.mkdtemp(prefix="joinpak-bench.")
    os.makedirs(directory, exist_ok=True)
    try:
        images, zeros, tgz = fixtures(directory)
        install = os.path.join(directory, "install")
        os.makedirs(install, exist_ok=True)

        print("tar.bz2 of 10 GB of zeros and the three images (%d bytes):"
              % os.path.getsize(zeros))
        for _ in range(3):
            code, err, cpu = cpu_run(options.binary, ["a:"], zeros, install, b"\r\r")
            print("  return code %d after %.3f s of processor time" % (code, cpu))
        print("  " + err.decode().strip())

        one = measure(options.binary, os.path.join(directory, "one.zip"), install,
                      options.rounds)
        two = measure(options.binary, os.path.join(directory, "a.zip") + ":" +
                      os.path.join(directory, "b.zip"), install, options.rounds)
        print("one zip of 10,000 entries with the three images: min %.3f s, median %.3f s"
              % one)
        print("a set of two zips of 10,000 entries each (2 + 1 images): min %.3f s, "
              "median %.3f s" % two)
        print("  ratio of the two to the one: %.2f (min), %.2f (median)"
              % (two[0] / one[0], two[1] / one[1]))

        plain = measure(options.binary, ":".join(images), install, options.rounds)
        packed = measure(options.binary, tgz, install, options.rounds)
        print("the three images: min %.3f s; their tar.gz: min %.3f s" % (plain[0], packed[0]))
    finally:
        if not options.keep:
            shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""How soon the end key ends a run that is busy with a disk.

    bench/end_key.py [--rounds N] [--binary build/joinpak] [--shim build/libfault_shim.so]

The program runs in a pseudo-terminal of its own; Ctrl+F9 is typed while
  - libdsk's child reads an ImageDisk image, held in a read by the fault
    layer (tests/e2e/fault_shim.c), as a slow or hung file system holds it;
  - a tar.bz2 is decoded whose first entry is 1 GB of zeros, once the run
    has used 0.3 s of processor time on it;
and the time from the key to the program's end is measured, with the
return code and whether any process of the run is left.  The same for
SIGTERM while the child is held.  Needs mtools (mformat, mcopy) and
dsktrans (libdsk-utils).
"""

import argparse
import bz2
import io
import os
import pty
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tarfile
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import children, copy_onto, mtools, process_state  # noqa: E402  (written once)

CTRL_F9 = b"\x1b[20;5~"


def floppy(path, piece):
    mtools("mformat", "-C", "-f", "1440", "-i", path, "::")
    copy_onto(path, {"VQUAD1.QD": piece}, os.path.dirname(path))
    return path


def zeros_then_image(path, image, gigabytes=1):
    """A tar.bz2 whose first entry is `gigabytes` GB of zeros, the image after."""
    class Zeros(io.RawIOBase):
        def __init__(self, size):
            self.left = size

        def readable(self):
            return True

        def readinto(self, buffer):
            n = min(len(buffer), self.left)
            buffer[:n] = bytes(n)
            self.left -= n
            return n

    size = gigabytes << 30
    with open(path, "wb") as raw:
        compressor = bz2.BZ2Compressor(9)

        class Sink:
            def write(self, data):
                raw.write(compressor.compress(data))
                return len(data)

        with tarfile.open(fileobj=Sink(), mode="w|") as tar:
            info = tarfile.TarInfo("zeros.bin")
            info.size = size
            tar.addfile(info, io.BufferedReader(Zeros(size), 1 << 20))
            tar.add(image, arcname="disk1.img")
        raw.write(compressor.flush())
    return path


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def alive(pid):
    return process_state(pid) not in (None, "Z")


def wait_until(predicate, seconds=60):
    end = time.monotonic() + seconds
    while not predicate():
        if time.monotonic() > end:
            raise RuntimeError("timed out")
        time.sleep(0.001)


def one_run(binary, cwd, env, ready, end):
    """Starts the program, waits until `ready(pid)`, ends it with `end(pid,
    master)`; the milliseconds to its end, its code, and whether a child of
    it still runs."""
    master, slave = pty.openpty()
    process = subprocess.Popen([binary, "a:"], cwd=cwd, env=env, stdin=slave, stdout=slave,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(slave)
    try:
        def drain():
            while select.select([master], [], [], 0)[0]:
                try:
                    os.read(master, 65536)
                except OSError:
                    return
        wait_until(lambda: (drain(), ready(process.pid))[1])
        kids = children(process.pid)
        start = time.monotonic()
        end(process.pid, master)
        while process.poll() is None:
            drain()
            time.sleep(0.0002)
        took = (time.monotonic() - start) * 1000
        return took, process.returncode, any(alive(kid) for kid in kids)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(master)


def report(what, runs):
    times = [t for t, _, _ in runs]
    print("%-44s min %6.1f ms  median %6.1f ms  max %6.1f ms  codes %s  children left %d"
          % (what, min(times), statistics.median(times), max(times),
             sorted(set(c for _, c, _ in runs)), sum(1 for _, _, left in runs if left)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "joinpak"))
    parser.add_argument("--shim", default=os.path.join(ROOT, "build", "libfault_shim.so"))
    args = parser.parse_args()
    for tool in ("mformat", "mcopy", "dsktrans"):
        if not shutil.which(tool):
            print("%s is not installed" % tool)
            return 1
    work = tempfile.mkdtemp(prefix="joinpak-endkey.")
    try:
        image = floppy(os.path.join(work, "disk1.img"), os.urandom(139 * 4096))
        imd = os.path.join(work, "disk1.imd")
        subprocess.run(["dsktrans", "-itype", "raw", "-otype", "imd", image, imd], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        marker = os.path.join(work, "held")
        held = dict(os.environ, TERM="xterm", JOINPAK_DRIVE_A=imd, LD_PRELOAD=args.shim,
                    JOINPAK_FAULT_HOLD="disk1.imd:2:" + marker)

        def child_held(pid):
            return os.path.exists(marker) and children(pid)

        def fresh():
            if os.path.isdir(marker):
                os.rmdir(marker)
            elif os.path.exists(marker):
                os.remove(marker)

        runs = []
        for _ in range(args.rounds):
            fresh()
            runs.append(one_run(args.binary, work, held, child_held,
                                lambda pid, master: os.write(master, CTRL_F9)))
        report("Ctrl+F9, libdsk's child held in a read", runs)
        runs = []
        for _ in range(args.rounds):
            fresh()
            runs.append(one_run(args.binary, work, held, child_held,
                                lambda pid, master: os.kill(pid, signal.SIGTERM)))
        report("SIGTERM, libdsk's child held in a read", runs)

        archive = zeros_then_image(os.path.join(work, "zeros.tar.bz2"), image)
        decoding = dict(os.environ, TERM="xterm", JOINPAK_DRIVE_A=archive)
        runs = [one_run(args.binary, work, decoding, lambda pid: cpu_seconds(pid) >= 0.3,
                        lambda pid, master: os.write(master, CTRL_F9))
                for _ in range(args.rounds)]
        report("Ctrl+F9, a tar.bz2 of 1 GB of zeros decoding", runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

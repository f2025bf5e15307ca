#!/usr/bin/env python3
"""The web build's sizes and a join's time in the page beside the Linux program's.

    bench/web_join.py [--rounds 5] [--build build] [--browsers chromium,firefox]

Sizes, against their goals: the WebAssembly module (at most 120 KB, 50 KB
gzipped) and the page's own script and style, page.js, disks.js and
page.css (at most 30 KB); the emscripten loader (joinpak.js) and fflate are
printed beside them, and are not the page's own.

Time: a 3 MB join (pieces of 139, 296 and 296 records on three 1.44 MB
floppy images made with mtools).  The Linux program (build/joinpak) runs it
with its keys from a pipe, timed whole as a process from start to exit.
The page runs it in Chromium (playwright-core) and in Firefox ESR
(puppeteer-core), served over http on 127.0.0.1, the images already chosen:
its time is the program's own, from the module's main to its exit, less the
waits for a key at the two prompts (the page's window.joinpakPage.busyMs),
so neither the module's loading nor the person is counted.  Each is the
minimum over the rounds, with the median beside it; the ratio is the page's
minimum over the Linux program's (goal: at most 3).

The web build (build/web, emscripten) and the test drivers
(build/web/test-npm) are made as the tests make them (tests/web/web_build.py).
"""

import argparse
import gzip
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402
import web_build  # noqa: E402
from harness import make_image  # noqa: E402

RECORDS = (139, 296, 296)
GOALS = {"wasm": 120 * 1024, "wasm gzipped": 50 * 1024, "page's own": 30 * 1024}


def size_line(name, files, goal=None, gzipped=False):
    data = b"".join(open(f, "rb").read() for f in files)
    size = len(gzip.compress(data, 9)) if gzipped else len(data)
    verdict = ""
    if goal:
        verdict = "  goal <= %d KB: %s" % (goal // 1024, "met" if size <= goal else "MISSED")
    print("%-34s %9d bytes (%6.1f KB)%s" % (name, size, size / 1024, verdict))


def linux_times(binary, drive, rounds):
    times = []
    for _ in range(rounds):
        cwd = tempfile.mkdtemp(prefix="joinpak-bench.")
        env = dict(os.environ, JOINPAK_DRIVE_A=drive)
        start = time.perf_counter()
        r = subprocess.run([binary, "a:"], input=b"\r\r", cwd=cwd, env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        times.append((time.perf_counter() - start) * 1000)
        shutil.rmtree(cwd)
        if r.returncode != 0:
            sys.exit("the Linux program failed: %s" % r.stderr.decode())
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--browsers", default="chromium,firefox")
    args = parser.parse_args()
    os.environ.setdefault("JOINPAK_WEB_BUILD", os.path.join(os.path.abspath(args.build), "web"))
    web_build.BUILD = os.environ["JOINPAK_WEB_BUILD"]
    build = web_build.ensure_build()
    modules = web_build.ensure_test_modules()
    site = os.path.join(build, "site")

    print("sizes (build/web/site):")
    size_line("joinpak.wasm", [os.path.join(site, "joinpak.wasm")], GOALS["wasm"])
    size_line("joinpak.wasm gzipped", [os.path.join(site, "joinpak.wasm")], GOALS["wasm gzipped"],
              gzipped=True)
    own = [os.path.join(site, n) for n in ("page.js", "disks.js", "page.css")]
    size_line("page.js + disks.js + page.css", own, GOALS["page's own"])
    size_line("  the same gzipped", own, gzipped=True)
    size_line("index.html", [os.path.join(site, "index.html")])
    size_line("joinpak.js (emscripten's loader)", [os.path.join(site, "joinpak.js")])
    size_line("fflate.js (npm, 0.8.4)", [os.path.join(site, "fflate.js")])
    size_line("site-single/index.html", [os.path.join(build, "site-single", "index.html")])

    root = tempfile.mkdtemp(prefix="joinpak-bench.")
    try:
        pieces = harness.pieces(seed=3, sizes=tuple(n * harness.RECORD for n in RECORDS))
        images = [make_image(os.path.join(root, "disk%d.img" % (n + 1)), {"VQUAD%d.QD" % (n + 1): p})
                  for n, p in enumerate(pieces)]
        expected = harness.expected_join(*pieces)
        with open(os.path.join(root, "expected.bin"), "wb") as f:
            f.write(expected)
        print("\na %d-byte join, %d rounds, minimum (median):" % (len(expected), args.rounds))
        linux = linux_times(os.path.join(os.path.abspath(args.build), "joinpak"), ":".join(images),
                            args.rounds)
        print("%-34s %8.1f ms (%.1f)" % ("Linux program (keys from a pipe)", min(linux),
                                         statistics.median(linux)))
        env = dict(os.environ, NODE_PATH=os.path.join(modules, "node_modules"))
        for browser in args.browsers.split(","):
            r = subprocess.run(["node", os.path.join(ROOT, "bench", "web_join.js"), browser, site, root,
                                str(args.rounds)], env=env, stdout=subprocess.PIPE, timeout=1800)
            if r.returncode != 0:
                print("%-34s failed" % browser)
                continue
            times = json.loads(r.stdout)
            ratio = min(times) / min(linux)
            print("%-34s %8.1f ms (%.1f)  %.2f x Linux, goal <= 3: %s" % (
                "page in " + browser, min(times), statistics.median(times), ratio,
                "met" if ratio <= 3 else "MISSED"))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

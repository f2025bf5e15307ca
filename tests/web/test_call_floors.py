#!/usr/bin/env python3
"""The floors read off the calls of the web build's objects, and no circle
of calls in it (scripts/call_loops.py): the page's module links the host's
DOS file services under a console and a start of its own, which the Linux
build's objects do not show.  Builds build/web first when it is not up to
date; skips when emscripten, node or npm is missing.
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_build  # noqa: E402

CHECKER = os.path.join(web_build.ROOT, "scripts", "call_loops.py")


def main():
    build = web_build.ensure_build()
    return subprocess.run([sys.executable, CHECKER, "--build", build]).returncode


if __name__ == "__main__":
    sys.exit(main())

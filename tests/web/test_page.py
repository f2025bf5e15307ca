#!/usr/bin/env python3
"""The page in a real browser: the disks made here, the cases driven by
page_test.js (playwright-core for Chromium, puppeteer-core over WebDriver
BiDi for Firefox ESR), over http on 127.0.0.1 and from file:// (the
single-file page).

  test_page.py chromium|firefox

The browser is the one installed (chromium or firefox-esr on PATH, or
JOINPAK_CHROMIUM / JOINPAK_FIREFOX); the drivers come from the npm registry
at their locked versions (tests/web/package-lock.json), installed into the
build by npm ci.  Without the browser, emscripten, node or npm the test
skips with the reason.  JOINPAK_WEB_SHOTS=DIR keeps screenshots there.
"""

import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
sys.path.insert(0, HERE)

import harness  # noqa: E402
import web_build  # noqa: E402
from harness import read_bytes  # noqa: E402

BROWSERS = {"chromium": ("JOINPAK_CHROMIUM", ("chromium", "chromium-browser"), "chromium"),
            "firefox": ("JOINPAK_FIREFOX", ("firefox-esr", "firefox"), "firefox-esr")}


def make_fixtures(root):
    p1, p2, p3 = harness.pieces(seed=11)
    with open(os.path.join(root, "expected.bin"), "wb") as f:
        f.write(harness.expected_join(p1, p2, p3))
    images = harness.disk_images(root, (p1, p2, p3), labels=False)
    with zipfile.ZipFile(os.path.join(root, "disks.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        for image in images:
            z.write(image, os.path.basename(image))
    # A wrong disk first: disk 3 where disk 2 is asked for, then the set.
    for name, image in zip(("1.img", "2.img", "3.img", "4.img"),
                           (images[0], images[2], images[1], images[2])):
        shutil.copyfile(image, os.path.join(root, name))
    damaged = bytearray(read_bytes(images[1]))
    damaged[0] = 0  # no jump: a boot sector DOS does not take
    with open(os.path.join(root, "disk2-damaged.img"), "wb") as f:
        f.write(damaged)


def browser_path(kind):
    variable, names, package = BROWSERS[kind]
    if os.environ.get(variable):
        return os.environ[variable]
    for name in names:
        if shutil.which(name):
            return shutil.which(name)
    web_build.skip("%s is not installed (Debian: %s)" % (kind, package))


def main():
    kind = sys.argv[1] if len(sys.argv) == 2 else ""
    if kind not in BROWSERS:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    for tool in ("mformat", "mcopy"):
        if not harness.have(tool):
            web_build.skip("the disks are made with %s (Debian: mtools)" % tool)
    browser = browser_path(kind)
    build = web_build.ensure_build()
    modules = web_build.ensure_test_modules()
    root = tempfile.mkdtemp(prefix="joinpak-page.")
    try:
        make_fixtures(root)
        env = dict(os.environ, NODE_PATH=os.path.join(modules, "node_modules"))
        env[BROWSERS[kind][0]] = browser
        shots = os.environ.get("JOINPAK_WEB_SHOTS", "")
        failed = False
        for origin, site in (("http", os.path.join(build, "site")),
                             ("file", os.path.join(build, "site-single"))):
            print("%s, %s:" % (kind, "over http on 127.0.0.1" if origin == "http" else "from file://"),
                  flush=True)
            r = subprocess.run(["node", os.path.join(HERE, "page_test.js"), kind, origin, root, site]
                               + ([shots] if shots else []), env=env, timeout=900)
            failed = failed or r.returncode != 0
        return 1 if failed else 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

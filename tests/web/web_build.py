"""The web build the page's tests run against, made once for all of them.

The tests of tests/web run in parallel under ctest; the first to come
builds build/web with emscripten (emcmake cmake, then cmake --build, which
also runs npm ci for the page's library), the others wait on a lock and
find it made.  Without emscripten or npm, the tests skip with the reason.
"""

import fcntl
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.path.abspath(os.environ.get("JOINPAK_WEB_BUILD", os.path.join(ROOT, "build", "web")))
SKIP = 77


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIP)


def missing_tools():
    return [tool for tool in ("emcmake", "em++", "node", "npm") if not shutil.which(tool)]


def ensure_build():
    """Builds build/web when it is not up to date; returns its directory."""
    missing = missing_tools()
    if missing:
        skip("the web build needs " + ", ".join(missing) +
             " (Debian: emscripten, nodejs, npm)")
    os.makedirs(BUILD, exist_ok=True)
    with open(os.path.join(BUILD, ".build-lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        env = dict(os.environ, NODE_PATH="/usr/share/nodejs")
        if not os.path.exists(os.path.join(BUILD, "CMakeCache.txt")):
            subprocess.run(["emcmake", "cmake", "-S", ROOT, "-B", BUILD], check=True, env=env,
                           stdout=subprocess.DEVNULL)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.run(["cmake", "--build", BUILD, "-j" + jobs], check=True, env=env,
                       stdout=subprocess.DEVNULL)
    return BUILD


def ensure_test_modules():
    """The page tests' drivers (playwright-core, puppeteer-core) at their
    locked versions, installed into the build once; returns the directory
    that holds node_modules."""
    modules = os.path.join(BUILD, "test-npm")
    os.makedirs(modules, exist_ok=True)
    with open(os.path.join(BUILD, ".test-npm-lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        lock_file = os.path.join(HERE, "package-lock.json")
        installed = os.path.join(modules, "package-lock.json")
        if not (os.path.exists(installed) and open(installed).read() == open(lock_file).read()
                and os.path.isdir(os.path.join(modules, "node_modules"))):
            for name in ("package.json", "package-lock.json"):
                shutil.copyfile(os.path.join(HERE, name), os.path.join(modules, name))
            subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--ignore-scripts",
                            "--loglevel=error"], cwd=modules, check=True, stdout=subprocess.DEVNULL)
    return modules

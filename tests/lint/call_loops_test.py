#!/usr/bin/env python3
"""scripts/call_loops.py on the objects of a build: they pass as they are,
and an object planted among them that calls against the floors, or that
closes a circle of calls, fails the check, named.

    call_loops_test.py BUILD_DIR    (CXX: the compiler that makes the plants)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECKER = os.path.join(ROOT, "scripts", "call_loops.py")
BUILD = None

# Each plant: the modules its objects stand for, their sources, and what the
# checker must say of them.
PLANTS = [
    ("the disk library calling the host's drives",
     [("platform/disk/planted",
       "#include <cstdint>\nint Fail(uint16_t error);\nint Planted() { return Fail(2); }\n")],
     "platform/disk/planted (platform/disk, floor 2) calls platform/host/host_drive"),
    ("the terminal calling the console above it",
     [("platform/host/host_terminal",
       "void WatchForEndKey();\nvoid TerminalPlanted() { WatchForEndKey(); }\n")],
     "platform/host/host_terminal (floor 3 of platform/host) calls platform/host/host_console"),
    ("a platform calling the core from elsewhere than its start",
     [("platform/host/host_console",
       "extern \"C\" void StartProgram();\nvoid ConsolePlanted() { StartProgram(); }\n")],
     "a platform calls the core only from the start of its process"),
    ("two modules of one folder calling each other",
     [("driver/planted_a", "void PlantedB();\nvoid PlantedA() { PlantedB(); }\n"),
      ("driver/planted_b", "void PlantedA();\nvoid PlantedB() { PlantedA(); }\n")],
     "circle of calls between modules under src/: driver/planted_a, driver/planted_b"),
]


class CallFloors(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="call_loops_")

    def tearDown(self):
        shutil.rmtree(self.work)

    def check(self, plants=()):
        argv = [sys.executable, CHECKER, "--build", BUILD]
        for module, path in plants:
            argv += ["--plant", "%s=%s" % (module, path)]
        return subprocess.run(argv, capture_output=True, text=True)

    def test_the_build_as_it_is_passes(self):
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_each_planted_call_fails(self):
        compiler = os.environ.get("CXX") or shutil.which("c++") or "g++"
        for what, objects, said in PLANTS:
            with self.subTest(what):
                plants = []
                for n, (module, source) in enumerate(objects):
                    path = os.path.join(self.work, "plant%d.o" % n)
                    subprocess.run([compiler, "-c", "-x", "c++", "-", "-o", path],
                                   input=source, text=True, check=True)
                    plants.append((module, path))
                result = self.check(plants)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(said, result.stdout)


if __name__ == "__main__":
    if len(sys.argv) < 2 or not os.path.isdir(sys.argv[1]):
        print(__doc__)
        sys.exit(2)
    BUILD = sys.argv.pop(1)
    if not shutil.which("nm"):
        print("nm (binutils) is not installed; skipping")
        sys.exit(77)
    unittest.main()

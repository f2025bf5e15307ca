#!/usr/bin/env python3
"""scripts/include_loops.py on a copy of src/: the copy as it is passes, and
each include planted against the floors or into a loop fails it, named."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECKER = os.path.join(ROOT, "scripts", "include_loops.py")

# The file the include is planted in, what is planted, and what the checker
# must say of it.
PLANTED = [
    ("platform/disk/fat_image.cpp", '#include "platform/host/host.h"',
     "platform/disk/fat_image.cpp (platform/disk, floor 2) includes platform/host/host.h"),
    ("platform/disk/sector_source.h", '#include "platform/host/host_drive.h"',
     "includes platform/host/host_drive.h"),
    ("platform/host/disk_set.cpp", '#include "platform/host/host_drive.h"',
     "platform/host/disk_set (floor 2 of platform/host) includes platform/host/host_drive"),
    ("platform/host/host_terminal.cpp", '#include "platform/host/host.h"\n'
     '#include "platform/host/host_dos.h"', "includes platform/host/host_dos"),
    ("platform/host/new_part.cpp", '#include "host.h"',
     "the module new_part has no floor in MODULE_FLOORS"),
    ("platform/disk/fat_image.h", '#include "platform/disk/disk_layers.h"',
     "include loop between modules under src/: platform/disk/disk_layers, "
     "platform/disk/fat_image"),
    ("console/text_screen.cpp", '#include "platform/host/host.h"',
     "outside src/platform/ only"),
]


class IncludeFloors(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="include_loops_")
        self.src = os.path.join(self.work, "src")
        shutil.copytree(os.path.join(ROOT, "src"), self.src)

    def tearDown(self):
        shutil.rmtree(self.work)

    def check(self):
        return subprocess.run([sys.executable, CHECKER, "--src", self.src],
                              capture_output=True, text=True)

    def test_the_tree_as_it_is_passes(self):
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_each_planted_include_fails(self):
        for path, planted, said in PLANTED:
            with self.subTest(path=path, planted=planted):
                target = os.path.join(self.src, path)
                before = None
                if os.path.exists(target):
                    with open(target) as f:
                        before = f.read()
                # A header that does not exist is made, empty, for the include
                # to lead somewhere.
                made = []
                for line in planted.splitlines():
                    name = line.split('"')[1]
                    header = os.path.join(self.src, name)
                    if not os.path.exists(header):
                        open(header, "w").close()
                        made.append(header)
                with open(target, "w") as f:
                    f.write(planted + "\n" + (before or ""))
                result = self.check()
                if before is None:
                    os.remove(target)
                else:
                    with open(target, "w") as f:
                        f.write(before)
                for header in made:
                    os.remove(header)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(said, result.stdout)


if __name__ == "__main__":
    unittest.main()

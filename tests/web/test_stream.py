#!/usr/bin/env python3
"""The web build's stream mode in node against the Linux program, byte for
byte: the same disks, the same keys from a pipe, the same working directory,
and then the same standard output (the report's address aside), standard
error, return code and VORLAN.QD1.

The disks are floppy images made with mtools; a zip and a gzip of them are
read by the Linux program with libarchive and in the stream mode as the page
reads them (fflate).  A division by zero is made inside the program at the
disk 2 prompt: on Linux by the processor's signal, in the web build by a
division of ours (JOINPAK_WEB_FAULT).
"""

import gzip
import os
import re
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "e2e"))
sys.path.insert(0, HERE)

import harness  # noqa: E402
import web_build  # noqa: E402
from harness import read_bytes  # noqa: E402

PLACE = re.compile(rb"at address [0-9A-F]{4}:[0-9A-F]{4}")
PROMPT = b"PRESS ENTER TO CONTINUE"


READ_CALL = {"x86_64": "0", "aarch64": "63", "i686": "3"}.get(os.uname().machine)


def waits_for_keys(pid):
    """Whether the process is in a read of its standard input; where the
    read's number is not known, whether it sleeps."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
        if READ_CALL is None:
            with open("/proc/%d/stat" % pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] == "S"
    except OSError:
        return False
    return len(fields) > 1 and fields[0] == READ_CALL and int(fields[1], 16) == 0


def masked(stdout):
    return PLACE.sub(b"at address SSSS:OOOO", stdout)


class StreamMode(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.build = web_build.ensure_build()
        cls.runner = os.path.join(cls.build, "joinpak-node.js")
        cls.root = tempfile.mkdtemp(prefix="joinpak-web.")
        cls.p1, cls.p2, cls.p3 = harness.pieces(seed=7)
        cls.expected = harness.expected_join(cls.p1, cls.p2, cls.p3)
        cls.images = harness.disk_images(cls.root, (cls.p1, cls.p2, cls.p3), labels=False)
        with zipfile.ZipFile(cls.path("disks.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            for image in cls.images:
                z.write(image, os.path.basename(image))
        cls.gzipped = []
        for image in cls.images:
            with open(image + ".gz", "wb") as f:
                f.write(gzip.compress(read_bytes(image), mtime=0))
            cls.gzipped.append(image + ".gz")
        with tarfile.open(cls.path("disks.tar"), "w", format=tarfile.USTAR_FORMAT) as t:
            for image in cls.images:
                t.add(image, os.path.basename(image))
        damaged = bytearray(read_bytes(cls.images[1]))
        damaged[0] = 0  # no jump: a boot sector DOS does not take
        with open(cls.path("damaged.img"), "wb") as f:
            f.write(damaged)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    @classmethod
    def path(cls, *parts):
        return os.path.join(cls.root, *parts)

    def both(self, drive, keys):
        """Runs the Linux program and the stream mode on drive A = `drive`,
        each in a fresh working directory; returns both results and outputs."""
        results = []
        for name, command in (("linux", [harness.BINARY]), ("web", ["node", self.runner])):
            cwd = tempfile.mkdtemp(dir=self.root, prefix=name + ".")
            env = dict(os.environ, JOINPAK_DRIVE_A=drive)
            r = subprocess.run(command + ["a:"], input=keys, cwd=cwd, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=harness.DEADLINE * 4)
            out = os.path.join(cwd, "VORLAN.QD1")
            results.append((r, read_bytes(out) if os.path.exists(out) else None))
        return results

    def assertSame(self, linux, web):
        (l, lout), (w, wout) = linux, web
        self.assertEqual(masked(w.stdout), masked(l.stdout))
        self.assertEqual(w.stderr.decode("utf-8", "replace"), l.stderr.decode("utf-8", "replace"))
        self.assertEqual(w.returncode, l.returncode)
        self.assertEqual(wout, lout)

    def test_the_cases_give_what_the_linux_program_gives(self):
        images = ":".join(self.images)
        d1, d2, d3 = self.images
        cases = [
            ("three images", images, b"\r\r", 0),
            ("a zip of them", self.path("disks.zip"), b"\r\r", 0),
            ("each gzipped", ":".join(self.gzipped), b"\r\r", 0),
            ("a tar of them", self.path("disks.tar"), b"\r\r", 0),
            ("a wrong disk first", ":".join([d1, d3, d2, d3]), b"\r\r\r", 0),
            ("a damaged disk", ":".join([d1, self.path("damaged.img"), d3]), b"\r\r", 255),
            ("no disk", self.path("no-such.img"), b"\r", 255),
        ]
        for what, drive, keys, code in cases:
            with self.subTest(what):
                linux, web = self.both(drive, keys)
                self.assertEqual(linux[0].returncode, code, linux[0].stderr)
                self.assertSame(linux, web)
                if code == 0:
                    self.assertEqual(web[1], self.expected)

    def test_the_kinds_the_page_does_not_read_are_named(self):
        kinds = [
            ("a 7z archive", b"7z\xbc\xaf\x27\x1c\x00\x04", "the Linux program also reads 7z"),
            ("an xz file", b"\xfd7zXZ\x00\x00", "the Linux program also reads 7z, xz"),
            ("a bzip2 file", b"BZh91AY&SY", "the Linux program also reads 7z, xz and bzip2"),
            ("an ImageDisk image", b"IMD 1.18: 01/01/2000\r\n\x1a", "with libdsk"),
            ("a TeleDisk image", b"TD\x00\x00\x00\x00", "with libdsk"),
            ("a CopyQM image", b"CQ\x14\x00\x02", "with libdsk"),
        ]
        for name, head, linux in kinds:
            with self.subTest(name):
                disk = self.path("disk.kind")
                with open(disk, "wb") as f:
                    f.write(head + bytes(2048))
                r = self.web_fault(disk, "")
                self.assertEqual(r.returncode, 255)
                self.assertIn(b"Disk-media error in module JOINPAK", r.stdout)
                self.assertRegex(r.stderr.decode(), "^joinpak: %s: %s, which this page does not read "
                                 r"\(.+\)\n$" % (re.escape(disk), name))
                self.assertIn(linux, r.stderr.decode())

    def test_a_damaged_container_is_refused_before_its_bytes_are_used(self):
        def changed(name, at, suffix):
            data = bytearray(read_bytes(self.path(name)))
            data[at] ^= 0xFF
            path = self.path("changed." + suffix)
            with open(path, "wb") as f:
                f.write(data)
            return path
        zipped = read_bytes(self.path("disks.zip"))
        stored_at = zipped.index(b"disk1.img") + len(b"disk1.img") + 100  # inside the first entry
        cases = [
            ("a zip entry's data", changed("disks.zip", stored_at, "zip"), "in the zip archive is damaged"),
            ("a gzip file's CRC-32", changed(os.path.basename(self.gzipped[0]), -8, "gz"),
             "the gzip file is damaged (its CRC-32 or length does not match)"),
            ("a tar header", changed("disks.tar", 10, "tar"), "its checksum does not match"),
        ]
        for what, drive, line in cases:
            with self.subTest(what):
                cwd = tempfile.mkdtemp(dir=self.root, prefix="web.")
                r = subprocess.run(["node", self.runner, "a:"], input=b"\r\r", cwd=cwd,
                                   env=dict(os.environ, JOINPAK_DRIVE_A=drive),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   timeout=harness.DEADLINE * 4)
                self.assertEqual(r.returncode, 255)
                self.assertIn(line, r.stderr.decode())
                out = os.path.join(cwd, "VORLAN.QD1")
                self.assertFalse(os.path.exists(out) and os.path.getsize(out) > 0)

    def linux_divide(self, drive):
        """The Linux program at the disk 2 prompt, its divide fault a signal."""
        cwd = tempfile.mkdtemp(dir=self.root, prefix="linux.")
        p = subprocess.Popen([harness.BINARY, "a:"], cwd=cwd, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=dict(os.environ, JOINPAK_DRIVE_A=drive))
        seen = b""
        while PROMPT not in seen:  # the output is sent before the keys are read
            chunk = os.read(p.stdout.fileno(), 4096)
            self.assertTrue(chunk, "the Linux program ended before its prompt")
            seen += chunk
        # The fault comes while the program waits in its read of the keys, as
        # the web build's does; a signal that came while it still sent its
        # output would meet the flush half done.
        harness.wait_until(lambda: waits_for_keys(p.pid), "the Linux program to read its keys")
        os.kill(p.pid, signal.SIGFPE)
        rest, err = p.communicate(timeout=harness.DEADLINE)
        return seen + rest, err, p.returncode

    def web_fault(self, drive, fault):
        cwd = tempfile.mkdtemp(dir=self.root, prefix="web.")
        env = dict(os.environ, JOINPAK_DRIVE_A=drive, JOINPAK_WEB_FAULT=fault)
        return subprocess.run(["node", self.runner, "a:"], input=b"", cwd=cwd, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=harness.DEADLINE * 4)

    def test_a_division_by_zero_is_the_programs_report(self):
        drive = ":".join(self.images)
        out, err, code = self.linux_divide(drive)
        self.assertEqual(code, 255, err)
        self.assertIn(b"Division by zero in module JOINPAK", out)
        web = self.web_fault(drive, "divide")
        self.assertEqual(masked(web.stdout), masked(out))
        self.assertEqual(web.stderr, err)
        self.assertEqual(web.returncode, code)

    def test_any_other_trap_is_stopped_with_its_line(self):
        drive = ":".join(self.images)
        web = self.web_fault(drive, "trap")
        self.assertEqual(web.returncode, 255)
        self.assertIn(PROMPT, web.stdout)
        self.assertNotIn(b"in module JOINPAK", web.stdout)
        self.assertRegex(web.stderr.decode(), r"^joinpak: the page stopped the run: .+\n$")


if __name__ == "__main__":
    missing = [tool for tool in ("mformat", "mcopy", "fsck.fat") if not harness.have(tool)
               and not os.path.exists("/usr/sbin/" + tool) and not os.path.exists("/sbin/" + tool)]
    if missing:
        web_build.skip("the disks are made with " + ", ".join(missing) +
                       " (Debian: mtools, dosfstools)")
    unittest.main()

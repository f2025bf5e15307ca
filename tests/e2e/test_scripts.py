"""What a script and a person meet around the join: a disk set joined with
piped keys, one key per prompt; the one line on standard error that names
the file and the reason; the options, refused or answered before anything
is created or the terminal is touched; and the end key."""

import gzip
import lzma
import os
import random
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

RECORD = harness.RECORD
WRONG_DISK = b"***** W R O N G   D I S K *****"


class Unattended(harness.Pieces):
    """Three floppy images in a folder, as a user has them."""

    seed = 19

    def setUp(self):
        super().setUp()
        harness.disk_images(self.ws.root, self.pieces, labels=False, name="d%d.img")

    def shell(self, command, cwd=None):
        """Runs `command` in bash as a user would type it, with joinpak on PATH."""
        env = dict(os.environ, PATH=os.path.dirname(harness.BINARY) + ":" + os.environ["PATH"])
        return subprocess.run(["bash", "-c", command], cwd=cwd or self.ws.root, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=harness.DEADLINE)

    def output(self):
        with open(self.ws.path("VORLAN.QD1"), "rb") as f:
            return f.read()

    def test_the_one_line_pipe_joins_a_set_byte_exact(self):
        r = self.shell(r"printf '\r\r' | JOINPAK_DRIVE_A=d1.img:d2.img:d3.img joinpak a: > log")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        self.assertEqual(self.output(), self.expected)
        with open(self.ws.path("log"), "rb") as f:
            log = f.read()
        self.assertNotIn(WRONG_DISK, log)
        self.assertTrue(log.endswith(b"Vorlanda is now installed.\r\n"))

    def test_a_set_out_of_order_needs_one_more_key_per_wrong_disk(self):
        # Each key read at a prompt puts the next disk in first; after the
        # last disk the first comes again.
        cases = [("d1.img:d2.img:d3.img", 2, 0),
                 ("d1.img:d3.img:d2.img", 4, 2),  # 3 at prompt 2, then 1 at prompt 3
                 ("d1.img:d1.img:d2.img:d3.img", 3, 1)]
        for disks, keys, wrong in cases:
            for given in (keys - 1, keys):
                with self.subTest(disks=disks, keys=given):
                    if os.path.exists(self.ws.path("VORLAN.QD1")):
                        os.unlink(self.ws.path("VORLAN.QD1"))
                    r = self.shell("printf '%s' | JOINPAK_DRIVE_A=%s joinpak a:"
                                   % (r"\r" * given, disks))
                    shown = r.stdout.count(WRONG_DISK)
                    if given == keys:
                        self.assertEqual(r.returncode, 0, r.stderr)
                        self.assertEqual(r.stderr, b"")
                        self.assertEqual(shown, wrong)
                        self.assertEqual(self.output(), self.expected)
                    else:
                        self.assertEqual(r.returncode, 255)
                        self.assertEqual(r.stderr,
                                         b"joinpak: the keys ended at the disk 3 prompt\n")

    def test_each_line_on_stderr_in_its_case(self):
        with open(self.ws.path("disks.zip"), "wb") as f:  # an NTFS volume, whatever its name
            f.write(b"\xEB\x52\x90NTFS    " + bytes(2000))
        os.makedirs(self.ws.path("empty"))
        cases = [
            # the file is missing: DOS name, host path, reason
            ("d2.img", "a:", b"", 255,
             b"joinpak: A:\\VQUAD1.QD (d2.img): no such file\n"),
            ("empty", "a:", b"", 255,
             b"joinpak: A:\\VQUAD1.QD (empty): no such file\n"),
            ("missing", "a:", b"", 255,
             b"joinpak: A: (missing): no disk in the drive: no such directory or image\n"),
            (None, "b:", b"", 255, b"joinpak: B: no such drive (JOINPAK_DRIVE_B is not set)\n"),
            ("empty", "a:/sub/", b"", 255,
             b"joinpak: A:/SUB/VQUAD1.QD (empty): no such directory\n"),
            # where the keys ran out
            ("d1.img:d2.img:d3.img", "a:", b"\r", 255,
             b"joinpak: the keys ended at the disk 3 prompt\n"),
            ("d1.img", "a:", b"", 255, b"joinpak: the keys ended at the disk 2 prompt\n"),
        ]
        for drive, tail, keys, code, line in cases:
            with self.subTest(drive=drive, tail=tail, keys=keys):
                if os.path.exists(self.ws.path("VORLAN.QD1")):
                    os.unlink(self.ws.path("VORLAN.QD1"))
                env = {"JOINPAK_DRIVE_A": drive} if drive else {}
                r = harness.run([tail], {}, self.ws.root, stdin=keys, env_extra=env)
                self.assertEqual(r.returncode, code)
                self.assertEqual(r.stderr, line)

    def test_a_line_names_what_an_image_is_when_it_is_no_disk(self):
        with open(self.ws.path("disks.zip"), "wb") as f:  # an NTFS volume, whatever its name
            f.write(b"\xEB\x52\x90NTFS    " + bytes(2000))
        r = harness.run(["a:"], {"A": "disks.zip"}, self.ws.root)
        self.assertEqual(r.returncode, 255)
        self.assertIn(b"Disk-media error in module JOINPAK", r.stdout)
        self.assertRegex(r.stderr, rb"^joinpak: [^\n]*disks\.zip[^\n]*: [^\n]+\n$")

    def test_a_compressed_file_of_no_disk_is_named(self):
        noise = random.Random(19).randbytes(100000)
        cases = [("noise.gz", gzip.compress(noise), "a gzip file"),
                 ("noise.xz", lzma.compress(noise), "an xz file")]
        for name, data, kind in cases:
            with self.subTest(name=name):
                with open(self.ws.path(name), "wb") as f:
                    f.write(data)
                r = harness.run(["a:"], {"A": name}, self.ws.root)
                self.assertEqual(r.returncode, 255)
                if b"this build does not read" in r.stderr:
                    continue  # built without libarchive: said so instead
                self.assertIn(b"Disk-media error in module JOINPAK", r.stdout)
                self.assertEqual(r.stderr, b"joinpak: %s: %s whose content is not a disk image\n"
                                 % (name.encode(), kind.encode()))

    def test_an_output_longer_before_is_told_even_after_a_complete_join(self):
        before = 2517000  # longer than the join's 1,822,720 bytes
        with open(self.ws.path("VORLAN.QD1"), "wb") as f:
            f.write(b"\xAA" * before)
        r = self.shell(r"printf '\r\r' | JOINPAK_DRIVE_A=d1.img:d2.img:d3.img joinpak a: > log")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stderr, b"joinpak: VORLAN.QD1: the last %d bytes are from before "
                         b"(it is never shortened)\n" % (before - len(self.expected)))
        self.assertEqual(self.output(), self.expected + b"\xAA" * (before - len(self.expected)))
        # A shorter one is written over whole, and nothing is said.
        with open(self.ws.path("VORLAN.QD1"), "wb") as f:
            f.write(b"\xAA" * 1000)
        r = self.shell(r"printf '\r\r' | JOINPAK_DRIVE_A=d1.img:d2.img:d3.img joinpak a: > log")
        self.assertEqual((r.returncode, r.stderr), (0, b""))

    def test_a_read_only_output_names_the_file(self):
        with open(self.ws.path("VORLAN.QD1"), "wb"):
            pass
        os.chmod(self.ws.path("VORLAN.QD1"), 0o444)
        r = self.shell(r"printf '\r\r' | JOINPAK_DRIVE_A=d1.img:d2.img:d3.img joinpak a: > log")
        self.assertEqual(r.returncode, 255)
        self.assertEqual(r.stderr, b"joinpak: C:\\VORLAN.QD1 (%s): a read-only file\n"
                         % os.path.realpath(self.ws.root).encode())


class Options(unittest.TestCase):
    def setUp(self):
        self.ws = harness.Workspace()

    def tearDown(self):
        self.ws.remove()

    def test_answers_and_refusals_leave_no_file(self):
        cases = [(["--version"], 0, rb"^joinpak \d+\.\d+\.\d+\n$", b""),
                 (["-V"], 0, rb"^joinpak \d+\.\d+\.\d+\n$", b""),
                 (["--help"], 0, rb"^usage: joinpak \[-h\] \[-V\] \[--\] \[DRIVE\]\n", b""),
                 (["-h"], 0, rb"^usage: joinpak", b""),
                 (["--verison"], 2, rb"^$", b"joinpak: unknown option '--verison'\n"),
                 (["a:", "-x"], 2, rb"^$", b"joinpak: unknown option '-x'\n"),
                 (["-"], 2, rb"^$", b"joinpak: unknown option '-'\n"),
                 # bundled short options, as getopt takes them: the first answers
                 (["-hV"], 0, rb"^usage: joinpak", b""),
                 (["-Vh"], 0, rb"^joinpak \d+\.\d+\.\d+\n$", b""),
                 (["a:", "-hx"], 0, rb"^usage: joinpak", b""),
                 (["-xh"], 2, rb"^$", b"joinpak: unknown option '-x'\n"),
                 (["-V-"], 0, rb"^joinpak \d+\.\d+\.\d+\n$", b""),
                 (["--hV"], 2, rb"^$", b"joinpak: unknown option '--hV'\n")]
        for args, code, out, err in cases:
            with self.subTest(args=args):
                r = harness.run(args, {}, self.ws.install)
                self.assertEqual(r.returncode, code)
                self.assertRegex(r.stdout, out)
                self.assertTrue(r.stderr.startswith(err), r.stderr)
                if code == 2:
                    self.assertIn(b"usage: joinpak", r.stderr)
                self.assertEqual(os.listdir(self.ws.install), [])

    def test_a_help_line_fits_the_terminal(self):
        r = harness.run(["--help"], {}, self.ws.install)
        self.assertTrue(all(len(line) < 80 for line in r.stdout.split(b"\n")))

    def test_the_help_names_the_keys_the_variables_and_the_manual(self):
        # A user who cannot get out, or does not know what a drive may name,
        # reads --help first.
        r = harness.run(["--help"], {}, self.ws.install)
        text = r.stdout.decode()
        for needed in ("Ctrl+F4", "Shift+F4", "Ctrl+F9", "Shift+F9", "JOINPAK_DRIVE_X",
                       "JOINPAK_COLUMNS", "man joinpak", "zip, 7z or tar", "gzip, xz, bzip2",
                       "IMD, TD0, CQM", ".m3u", "@@"):
            with self.subTest(needed=needed):
                self.assertIn(needed, text)

    def test_double_dash_ends_the_options(self):
        # The tail "-x" is then the drive prefix, as DOS would pass it: a name
        # in the current directory.
        r = harness.run(["--", "-x"], {}, self.ws.install)
        self.assertEqual(r.returncode, 255)
        self.assertRegex(r.stdout.decode("latin-1"), harness.report("File not found"))
        self.assertEqual(r.stderr, b"joinpak: C:\\-XVQUAD1.QD (%s): no such file\n"
                         % os.path.realpath(self.ws.install).encode())

    def test_an_unknown_option_leaves_the_terminal_alone(self):
        t = harness.Terminal(self.ws, "echo before; " + harness.BINARY + " --bogus")
        try:
            self.assertEqual(t.wait_finished(), 2)
            rows = t.rows()
            self.assertEqual(rows[0], "before")  # nothing cleared
            self.assertEqual(rows[1], "joinpak: unknown option '--bogus'")
            self.assertTrue(t.settings_given_back())
        finally:
            t.close()


class EndKey(harness.ThreeDisks):
    seed = 20

    def test_the_end_key_gives_the_terminal_back_with_130(self):
        for key, name in (("C-F9", "Ctrl+F9"), ("S-F9", "Shift+F9")):
            with self.subTest(key=key):
                t = harness.Terminal(self.ws, harness.BINARY + " a: 2>" + self.ws.path("err"),
                                     env={"JOINPAK_DRIVE_A": self.drive})
                t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
                t.send(key)
                self.assertEqual(t.wait_finished(), 130)
                self.assertTrue(t.settings_given_back())
                with open(self.ws.path("err"), "rb") as f:
                    self.assertEqual(f.read(), b"joinpak: ended by %s\n" % name.encode())
                # the output as it was: the first piece's records
                self.assertEqual(self.ws.output(),
                                 harness.expected_join(self.p1, self.p2, self.p3)[:139 * RECORD])
                self.assertEqual(t.rows()[20], "                   PRESS ENTER TO CONTINUE")
                t.close()

    def test_the_line_of_the_end_key_goes_below_the_screen(self):
        # After a wrong disk the cursor stands in the middle of the screen;
        # the line and the shell's prompt after it still leave the screen whole.
        t = harness.Terminal(self.ws, harness.BINARY + " a:", env={"JOINPAK_DRIVE_A": self.drive})
        try:
            t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
            t.send("Enter")
            t.wait_for_text("W R O N G", row=15)
            screen = t.rows()
            t.send("C-F9")
            self.assertEqual(t.wait_finished(), 130)
            t.wait_for_text("joinpak: ended by Ctrl+F9")
            # every text of the screen where it was (or one row up, when the
            # line's own line end scrolled the terminal), the line below all
            self.assertEqual([r for r in t.rows() if r],
                             [r for r in screen if r] + ["joinpak: ended by Ctrl+F9"])
        finally:
            t.close()

    def test_the_end_key_ends_the_wait_after_a_report_too(self):
        t = harness.Terminal(self.ws, harness.BINARY + " a:", env={"JOINPAK_DRIVE_A": self.drive})
        try:
            t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
            os.rename(self.disk1, self.disk1 + ".out")  # the drive's door is open
            t.send("Enter")
            t.wait_for_text("Hit any key to return to system")
            t.send("C-F9")
            self.assertEqual(t.wait_finished(), 130)
            self.assertTrue(t.settings_given_back())
            self.assertTrue(any(r.startswith("joinpak: ended by Ctrl+F9") for r in t.rows()))
        finally:
            t.close()


if __name__ == "__main__":
    harness.main(tools=("mformat", "mcopy", "tmux", "bash"), fsck=True)

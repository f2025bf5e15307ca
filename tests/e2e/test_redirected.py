"""The Linux program with redirected input and output, as an installation
procedure runs it: files, return codes and the report."""

import os
import resource
import signal
import stat
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

report = harness.report


class RedirectedRuns(unittest.TestCase):
    def setUp(self):
        self.ws = harness.Workspace()
        self.p1, self.p2, self.p3 = harness.pieces(seed=7)

    def tearDown(self):
        self.ws.remove()

    def one_disk(self, files):
        return self.ws.disk("disk", files)

    def all_pieces(self):
        return self.one_disk({"VQUAD1.QD": self.p1, "VQUAD2.QD": self.p2, "VQUAD3.QD": self.p3})

    def test_full_join_returns_0(self):
        disk = self.all_pieces()
        r = harness.run(["a:"], {"A": disk}, self.ws.install, stdin=b"\r\r")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(self.ws.output(), harness.expected_join(self.p1, self.p2, self.p3))
        self.assertTrue(r.stdout.startswith(b"JOINPAK1FILE1QUAD =  0 QUAD =  1 "))
        self.assertTrue(r.stdout.endswith(b"Vorlanda is now installed.\r\n"))

    def test_host_names_match_in_any_case(self):
        disk = self.one_disk({"vquad1.qd": self.p1, "VQuad2.Qd": self.p2, "VQUAD3.QD": self.p3})
        r = harness.run(["A:"], {"A": disk}, self.ws.install, stdin=b"xx")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(self.ws.output(), harness.expected_join(self.p1, self.p2, self.p3))

    def test_missing_first_piece_creates_nothing(self):
        disk = self.one_disk({"VQUAD2.QD": self.p2, "VQUAD3.QD": self.p3})
        r = harness.run(["a:"], {"A": disk}, self.ws.install, stdin=b"\r\r")
        self.assertEqual(r.returncode, 255)
        self.assertRegex(r.stdout.decode("latin-1"), report("File not found"))
        self.assertEqual(sorted(os.listdir(disk)), ["VQUAD2.QD", "VQUAD3.QD"])
        self.assertEqual(self.ws.output(), b"")  # opened, never written

    def test_input_that_runs_out_is_not_success(self):
        disk = self.one_disk({"VQUAD1.QD": self.p1, "VQUAD3.QD": self.p3})
        r = harness.run(["a:"], {"A": disk}, self.ws.install, stdin=b"\r\r")
        self.assertEqual(r.returncode, 255)
        self.assertEqual(r.stdout.count(b"***** W R O N G   D I S K *****"), 2)
        self.assertNotIn(b"in module", r.stdout)
        self.assertEqual(len(self.ws.output()), 139 * harness.RECORD)
        self.assertEqual(sorted(os.listdir(disk)), ["VQUAD1.QD", "VQUAD3.QD"])

    def test_failures_and_their_reports(self):
        disk = self.all_pieces()
        missing = self.ws.path("no-such-disk")
        cases = [
            ("unmapped drive letter", ["q:"], {"A": disk}, "Device unavailable"),
            ("mapped directory missing", ["a:"], {"A": missing}, "Disk not ready"),
            ("directory on the drive missing", ["a:\\sub\\"], {"A": disk}, "Path not found"),
            ("bad character", ["a:<"], {"A": disk}, "Bad file name"),
        ]
        for name, args, drives, message in cases:
            with self.subTest(name):
                r = harness.run(args, drives, self.ws.install, stdin=b"\r\r")
                self.assertEqual(r.returncode, 255)
                self.assertRegex(r.stdout.decode("latin-1"), report(message))

    def test_read_only_output_fails_at_the_first_write(self):
        disk = self.all_pieces()
        output = os.path.join(self.ws.install, "VORLAN.QD1")
        with open(output, "wb") as f:
            f.write(b"old content")
        os.chmod(output, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
        r = harness.run(["a:"], {"A": disk}, self.ws.install, stdin=b"\r\r")
        self.assertEqual(r.returncode, 255)
        self.assertRegex(r.stdout.decode("latin-1"), report("Path/File access error"))
        self.assertIn(b"QUAD =  0 ", r.stdout)
        self.assertNotIn(b"QUAD =  1 ", r.stdout)
        self.assertEqual(self.ws.output(), b"old content")

    def test_older_longer_output_keeps_its_tail(self):
        disk = self.all_pieces()
        old = bytes([0xAA]) * (800 * harness.RECORD)
        with open(os.path.join(self.ws.install, "VORLAN.QD1"), "wb") as f:
            f.write(old)
        r = harness.run(["a:"], {"A": disk}, self.ws.install, stdin=b"\r\r")
        self.assertEqual(r.returncode, 0)
        joined = harness.expected_join(self.p1, self.p2, self.p3)
        self.assertEqual(self.ws.output(), joined + old[len(joined):])

    def test_closed_standard_input_is_an_input_that_has_ended(self):
        disk = self.all_pieces()
        env = dict(os.environ, JOINPAK_DRIVE_A=disk)
        r = subprocess.run([harness.BINARY, "a:"], cwd=self.ws.install, env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           preexec_fn=lambda: os.close(0), timeout=harness.DEADLINE)
        self.assertEqual(r.returncode, 255)
        self.assertEqual(len(self.ws.output()), 139 * harness.RECORD)

    def test_standard_input_that_cannot_be_read_is_named(self):
        # As `joinpak a: < .`: the first prompt's read fails; the run ends as
        # at the end of its input, and standard error says why.
        disk = self.all_pieces()
        env = dict(os.environ, JOINPAK_DRIVE_A=disk)
        fd = os.open(self.ws.install, os.O_RDONLY | os.O_DIRECTORY)
        try:
            r = subprocess.run([harness.BINARY, "a:"], cwd=self.ws.install, env=env, stdin=fd,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=harness.DEADLINE)
        finally:
            os.close(fd)
        self.assertEqual(r.returncode, 255)
        self.assertEqual(r.stderr, b"joinpak: standard input: is a directory\n")
        self.assertTrue(r.stdout.endswith(b"PRESS ENTER TO CONTINUE"), r.stdout[-100:])
        self.assertEqual(len(self.ws.output()), 139 * harness.RECORD)

    def run_on_read_only_output(self, disk):
        """Runs the join with the install directory mounted read-only, in a
        mount namespace of its own; None where mounting is not allowed."""
        script = ("mount --bind {d} {d} && mount -o remount,bind,ro {d} && cd {d} && "
                  "JOINPAK_DRIVE_A={a} {b} a:").format(d=harness.shell_quote(self.ws.install),
                                                     a=harness.shell_quote(disk),
                                                     b=harness.shell_quote(harness.BINARY))
        probe = subprocess.run(["unshare", "-m", "sh", "-c", "mount --bind / /mnt 2>/dev/null"])
        if probe.returncode != 0:
            return None
        return subprocess.run(["unshare", "-m", "sh", "-c", script], input=b"\r\r",
                              stdout=subprocess.PIPE, timeout=harness.DEADLINE)

    def test_a_read_only_file_system_is_a_write_protected_disk(self):
        disk = self.all_pieces()
        # A new output cannot be created: the open fails.
        r = self.run_on_read_only_output(disk)
        if r is None:
            self.skipTest("mounting is not allowed here")
        self.assertEqual(r.returncode, 255)
        self.assertRegex(r.stdout.decode("latin-1"), report("Permission denied"))
        self.assertNotIn(b"JOINPAK1", r.stdout)
        # An existing output opens, as on a write-protected floppy, and the
        # first record write fails.
        with open(os.path.join(self.ws.install, "VORLAN.QD1"), "wb") as f:
            f.write(b"old")
        r = self.run_on_read_only_output(disk)
        self.assertEqual(r.returncode, 255)
        self.assertRegex(r.stdout.decode("latin-1"), report("Permission denied"))
        self.assertIn(b"JOINPAK1FILE1QUAD =  0 ", r.stdout)
        self.assertNotIn(b"QUAD =  1 ", r.stdout)
        self.assertEqual(self.ws.output(), b"old")

    def test_links_inside_a_drive_are_not_followed(self):
        outside = self.ws.disk("outside", {"VQUAD1.QD": self.p1})
        disk = self.one_disk({"VQUAD2.QD": self.p2, "VQUAD3.QD": self.p3})
        os.symlink(os.path.join(outside, "VQUAD1.QD"), os.path.join(disk, "VQUAD1.QD"))
        r = harness.run(["a:"], {"A": disk}, self.ws.install, stdin=b"\r\r")
        self.assertEqual(r.returncode, 255)
        self.assertRegex(r.stdout.decode("latin-1"), report("File not found"))


class RedirectedSignals(harness.OneDisk):
    """What a signal or a limit does to a run whose output goes to a file or
    a pipe: the output written so far is there, a file-size limit is a full
    disk, a signal the parent ignores stays ignored."""

    seed = 19

    def setUp(self):
        super().setUp()
        self.env = dict(os.environ, JOINPAK_DRIVE_A=self.disk)

    def test_a_signal_during_a_copy_sends_what_was_written(self):
        marker = self.ws.path("holding")
        env = dict(self.env, **harness.faults(hold="VQUAD2.QD:50:" + marker))
        screen = self.ws.path("screen")
        with open(screen, "wb") as out:
            p = subprocess.Popen([harness.BINARY, "a:"], cwd=self.ws.install, env=env,
                                 stdin=subprocess.PIPE, stdout=out)
            p.stdin.write(b"\r\r")
            p.stdin.close()
            harness.wait_until(lambda: os.path.exists(marker), "the copy to reach record 50")
            p.send_signal(signal.SIGUSR1)
            self.assertEqual(p.wait(timeout=harness.DEADLINE), -signal.SIGUSR1)
        with open(screen, "rb") as f:
            written = f.read()
        self.assertTrue(written.endswith(b"QUAD =  49 "), written[-60:])  # its counter shows
        self.assertIn(b"FILE2", written)

    def test_a_file_size_limit_is_a_full_disk(self):
        # At a record boundary the write fails at once (EFBIG), inside a
        # record it is taken short: both are "Disk full".
        for limit, records in ((200 * harness.RECORD, 200), (200 * harness.RECORD + 100, 200)):
            with self.subTest(limit=limit):
                output = os.path.join(self.ws.install, "VORLAN.QD1")
                if os.path.exists(output):
                    os.unlink(output)
                r = subprocess.run(
                    [harness.BINARY, "a:"], cwd=self.ws.install, env=self.env, input=b"\r\r",
                    stdout=subprocess.PIPE, timeout=harness.DEADLINE,
                    preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
                self.assertEqual(r.returncode, 255)
                self.assertRegex(r.stdout.decode("latin-1"), report("Disk full"))
                self.assertEqual(self.ws.output(), harness.expected_join(
                    self.p1, self.p2, self.p3)[:limit])
                self.assertGreaterEqual(len(self.ws.output()), records * harness.RECORD)

    def test_a_broken_pipe_the_parent_ignores_is_no_end(self):
        # As after `trap '' PIPE`: writes to a pipe nobody reads fail, and
        # the join goes on to its end.
        reader, writer = os.pipe()
        os.close(reader)
        try:
            p = subprocess.Popen([harness.BINARY, "a:"], cwd=self.ws.install, env=self.env,
                                 stdin=subprocess.PIPE, stdout=writer, restore_signals=False,
                                 preexec_fn=lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN))
            p.communicate(b"\r\r", timeout=harness.DEADLINE)
        finally:
            os.close(writer)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(self.ws.output(), harness.expected_join(self.p1, self.p2, self.p3))


if __name__ == "__main__":
    unittest.main()

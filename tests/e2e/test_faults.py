"""The Linux program on a file system that misbehaves, as network and
user-space file systems do: short reads, failing closes, directories that
cannot be read.  The faults come from a layer of ours preloaded into the
program (fault_shim.c).  A join is exact or ends with the right report and
return code 255; nothing is reported as a success that is not one."""

import errno
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

report = harness.report
INSTALLED = b"Vorlanda is now installed."


class FaultyFileSystem(harness.OneDisk):
    seed = 11

    def join(self, keys=b"\r\r", **chosen):
        return harness.run(["a:"], {"A": self.disk}, self.ws.install, stdin=keys,
                           env_extra=harness.faults(**chosen))

    def test_short_reads_still_give_the_exact_join(self):
        for most in (1000, 4095, 1):
            with self.subTest(most=most):
                if os.path.exists(os.path.join(self.ws.install, "VORLAN.QD1")):
                    os.unlink(os.path.join(self.ws.install, "VORLAN.QD1"))
                r = self.join(short_reads=most)
                self.assertEqual(r.returncode, 0, r.stdout[-400:])
                self.assertEqual(self.ws.output(),
                                 harness.expected_join(self.p1, self.p2, self.p3))
                self.assertTrue(r.stdout.endswith(INSTALLED + b"\r\n"))

    def test_short_reads_are_short(self):
        # The same join under strace: each record of the first piece was
        # read in pieces of 1000 bytes, so the layer above did its work.
        if not harness.have("strace"):
            self.skipTest("strace is not installed")
        trace = self.ws.path("trace")
        env = dict(os.environ, JOINPAK_DRIVE_A=self.disk, **harness.faults(short_reads=1000))
        env["ASAN_OPTIONS"] += ":detect_leaks=0"  # LeakSanitizer cannot run under ptrace
        r = subprocess.run(["strace", "-f", "-y", "-o", trace, "-e", "trace=read",
                            harness.BINARY, "a:"], input=b"\r\r", cwd=self.ws.install, env=env,
                           stdout=subprocess.PIPE, timeout=harness.DEADLINE)
        self.assertEqual(r.returncode, 0)
        with open(trace) as f:
            reads = [line for line in f if "VQUAD1.QD>" in line and "read(" in line]
        self.assertEqual(len(reads), 139 * 5)  # 4 of 1000 bytes and one of 96 per record
        self.assertEqual(self.ws.output(), harness.expected_join(self.p1, self.p2, self.p3))

    def test_a_failing_close_of_the_output_is_a_failure(self):
        cases = [("ENOSPC", "Path/File access error"), ("EDQUOT", "Path/File access error"),
                 ("EFBIG", "Path/File access error"), ("EPERM", "Path/File access error"),
                 ("EIO", "Device I/O error")]
        for name, message in cases:
            with self.subTest(name):
                with open(os.path.join(self.ws.install, "VORLAN.QD1"), "wb"):
                    pass  # the only close of VORLAN.QD1 is the one at the end
                r = self.join(close="VORLAN.QD1:%d" % getattr(errno, name))
                self.assertEqual(r.returncode, 255, r.stdout[-400:])
                self.assertRegex(r.stdout.decode("latin-1"), report(message))
                self.assertNotIn(INSTALLED, r.stdout[-400:])

    def test_directory_access_errors_name_their_cause(self):
        cases = [
            ("the drive's directory cannot be read", dict(readdir="disk:%d" % errno.EIO),
             "Device I/O error", 0),
            ("the status of the first piece fails", dict(stat="VQUAD1.QD:%d" % errno.EIO),
             "Device I/O error", 0),
            ("the status of the second piece fails at the prompt",
             dict(stat="VQUAD2.QD:%d" % errno.EIO), "Device I/O error", 139),
            ("the drive's directory may not be opened", dict(open="disk:%d" % errno.EACCES),
             "Path/File access error", None),
        ]
        for name, chosen, message, records in cases:
            with self.subTest(name):
                output = os.path.join(self.ws.install, "VORLAN.QD1")
                if os.path.exists(output):
                    os.unlink(output)
                r = self.join(**chosen)
                self.assertEqual(r.returncode, 255, r.stdout[-400:])
                self.assertRegex(r.stdout.decode("latin-1"), report(message))
                self.assertNotIn(b"W R O N G", r.stdout[-400:])
                if records is not None:
                    self.assertEqual(len(self.ws.output()), records * harness.RECORD)

    def test_a_directory_and_a_file_of_one_8_3_name_are_one_entry(self):
        # Whichever of the two the directory's own order puts first is the
        # entry the name stands for, for the lookup and the open alike: a
        # directory there hides the file after it.
        seen_directory_first = False
        for number, directory_first in enumerate((True, False)):
            with self.subTest(directory_created_first=directory_first):
                disk = self.ws.disk("fold%d" % number, {"VQUAD1.QD": self.p1,
                                                        "VQUAD3.QD": self.p3})
                for make_directory in (directory_first, not directory_first):
                    if make_directory:
                        os.mkdir(os.path.join(disk, "VQUAD2.QD"))
                    else:
                        with open(os.path.join(disk, "vquad2.qd"), "wb") as f:
                            f.write(self.p2)
                order = [n for n in os.listdir(disk) if n.upper() == "VQUAD2.QD"]
                output = os.path.join(self.ws.install, "VORLAN.QD1")
                if os.path.exists(output):
                    os.unlink(output)
                r = harness.run(["a:"], {"A": disk}, self.ws.install, stdin=b"\r\r")
                if order[0] == "VQUAD2.QD":
                    seen_directory_first = True
                    # No file of that name: the wrong disk, on every key.
                    self.assertEqual(r.returncode, 255, r.stdout[-400:])
                    self.assertEqual(r.stdout.count(b"***** W R O N G   D I S K *****"), 2)
                    self.assertNotIn(b"in module", r.stdout[-400:])
                    self.assertEqual(len(self.ws.output()), 139 * harness.RECORD)
                else:
                    self.assertEqual(r.returncode, 0, r.stdout[-400:])
                    self.assertEqual(self.ws.output(),
                                     harness.expected_join(self.p1, self.p2, self.p3))
        if not seen_directory_first:
            self.skipTest("this file system never lists the directory first")


if __name__ == "__main__":
    harness.main(shim=True)

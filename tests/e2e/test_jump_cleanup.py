"""A critical error leaves the host's file services by a jump, which runs
none of their clean-up.  So nothing a failing open or creation held may be
left behind it: under strace, every directory the program opened is closed
again before it ends.  The failures come from the fault layer (fault_shim.c)
preloaded into the program."""

import errno
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

OPEN = re.compile(r"^(?:\[pid\s+\d+\]\s+|\d+\s+)?openat\(.*O_DIRECTORY.*\)\s+=\s+(\d+)")
CLOSE = re.compile(r"^(?:\[pid\s+\d+\]\s+|\d+\s+)?close\((\d+)\)")


class DirectoriesAfterACriticalError(harness.OneDisk):
    seed = 5

    def left_open(self, error, output_there):
        """Runs the join with every open of VORLAN.QD1 failing with the
        errno; gives the report and the directories still open at the end."""
        output = os.path.join(self.ws.install, "VORLAN.QD1")
        if output_there:
            with open(output, "wb") as f:
                f.write(b"old")
        elif os.path.exists(output):
            os.unlink(output)
        trace = self.ws.path("trace")
        env = dict(os.environ, JOINPAK_DRIVE_A=self.disk)
        env.update(harness.faults(open="VORLAN.QD1:%d" % error))
        env["ASAN_OPTIONS"] += ":detect_leaks=0"  # LeakSanitizer cannot run under ptrace
        r = subprocess.run(["strace", "-f", "-o", trace, "-e", "trace=openat,close",
                            harness.BINARY, "a:"], input=b"\r\r", cwd=self.ws.install, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=harness.DEADLINE)
        directories = set()
        with open(trace) as f:
            for line in f:
                m = OPEN.match(line)
                if m:
                    directories.add(int(m.group(1)))
                    continue
                m = CLOSE.match(line)
                if m:
                    directories.discard(int(m.group(1)))
        return r, directories

    def test_the_open_and_the_creation_close_their_directory_before_the_raise(self):
        cases = [
            # what fails, the errno, whether VORLAN.QD1 is there, the report
            ("open", errno.EIO, True, "Device I/O error"),
            ("creation", errno.EIO, False, "Device I/O error"),
            ("creation", errno.EROFS, False, "Permission denied"),
        ]
        for what, error, there, message in cases:
            with self.subTest(what=what, errno=errno.errorcode[error]):
                r, directories = self.left_open(error, there)
                self.assertEqual(r.returncode, 255, r.stderr)
                self.assertRegex(r.stdout.decode("latin-1"), harness.report(message))
                self.assertEqual(directories, set(), "directories left open at the end")


if __name__ == "__main__":
    harness.main(tools=("strace",), shim=True)

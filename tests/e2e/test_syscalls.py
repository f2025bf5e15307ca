"""One read and one write system call per record, and one seek per channel."""

import collections
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

CALL = re.compile(r"^(?:\[pid\s+\d+\]\s+|\d+\s+)?(read|write|lseek|pread64|pwrite64|readv|writev)"
                  r"\((\d+)<([^>]*)>")


class SystemCalls(unittest.TestCase):
    def test_one_call_per_record(self):
        ws = harness.Workspace()
        try:
            p1, p2, p3 = harness.pieces(seed=3, sizes=(139 * 4096, 296 * 4096, 200 * 4096 + 10))
            disk = ws.disk("disk", {"VQUAD1.QD": p1, "VQUAD2.QD": p2, "VQUAD3.QD": p3})
            trace = ws.path("trace")
            # LeakSanitizer cannot run under ptrace; the other tests cover leaks.
            env = dict(os.environ, JOINPAK_DRIVE_A=disk,
                       ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
            r = subprocess.run(["strace", "-f", "-y", "-o", trace, "-e",
                                "trace=read,write,lseek,pread64,pwrite64,readv,writev",
                                harness.BINARY, "a:"], input=b"\r\r", cwd=ws.install, env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            calls = collections.Counter()
            with open(trace) as f:
                for line in f:
                    m = CALL.match(line)
                    if m:
                        calls[(m.group(1), os.path.basename(m.group(3)))] += 1
            self.assertEqual(calls[("read", "VQUAD1.QD")], 139)
            self.assertEqual(calls[("read", "VQUAD2.QD")], 296)
            # 200 whole, then the short one, whose read goes on until the
            # file system says the file has ended.
            self.assertEqual(calls[("read", "VQUAD3.QD")], 202)
            self.assertEqual(calls[("write", "VORLAN.QD1")], 139 + 296 + 200)
            for name in ("VQUAD1.QD", "VQUAD2.QD", "VQUAD3.QD", "VORLAN.QD1"):
                self.assertEqual(calls[("lseek", name)], 1, name)
            for name in ("VQUAD1.QD", "VQUAD2.QD", "VQUAD3.QD", "VORLAN.QD1"):
                for other in ("pread64", "pwrite64", "readv", "writev"):
                    self.assertEqual(calls[(other, name)], 0)
        finally:
            ws.remove()


if __name__ == "__main__":
    harness.main(tools=("strace",))

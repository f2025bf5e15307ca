"""The Linux program in a real terminal: screens, keys, disk changes, the
report and its prompt, and the terminal given back on every way out."""

import os
import re
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

FINAL_SCREEN = [
    "",
    "",
    "                             JOINPAK1",
    "",
    "",
    "",
    "",
    "",
    "",
    "         FILE1                         QUAD =  138",
    "         FILE2                         QUAD =  295",
    "         FILE3                         QUAD =  9",
    "",
    "",
    "",
    "",
    "",
    "",
    "                   INSERT DISK 2 INTO THE A: DRIVE",
    "                   PRESS ENTER TO CONTINUE",
    "                   INSERT DISK 3 INTO THE A: DRIVE",
    "                   PRESS ENTER TO CONTINUE",
    "         Vorlanda is now installed.",
    "",
    "",
]

WRONG_DISK = "***** W R O N G   D I S K *****"


def sane(settings):
    """The terminal is back in its cooked mode, echoing."""
    words = settings.split()
    return "echo" in words and "icanon" in words and "-echo" not in words


class TerminalRuns(unittest.TestCase):
    def setUp(self):
        self.ws = harness.Workspace()
        self.p1, self.p2, self.p3 = harness.pieces()
        self.disk1 = self.ws.disk("disk1", {"VQUAD1.QD": self.p1})
        self.disk2 = self.ws.disk("disk2", {"VQUAD2.QD": self.p2})
        self.disk3 = self.ws.disk("disk3", {"VQUAD3.QD": self.p3})
        self.drive = self.ws.link_drive(self.disk1)
        self.terminal = None

    def tearDown(self):
        if self.terminal:
            self.terminal.close()
        self.ws.remove()

    def start(self, tail="a:", width=80, height=25, drive=None):
        env = {"JOINPAK_DRIVE_A": drive or self.drive}
        self.terminal = harness.Terminal(self.ws, harness.BINARY + " " + tail, width, height, env)
        return self.terminal

    def test_full_join_leaves_the_finished_screen(self):
        t = self.start()
        t.wait_for_text("INSERT DISK 2 INTO THE A: DRIVE", row=20)
        self.ws.link_drive(self.disk2)
        t.send("Enter")
        t.wait_for_text("INSERT DISK 3 INTO THE A: DRIVE", row=22)
        self.ws.link_drive(self.disk3)
        t.send("Enter")
        self.assertEqual(t.wait_finished(), 0)
        self.assertEqual(t.rows(), FINAL_SCREEN)
        self.assertEqual(t.cursor(), (25, 1, True))
        self.assertTrue(sane(t.terminal_settings()))
        self.assertEqual(self.ws.output(), harness.expected_join(self.p1, self.p2, self.p3))

    def test_wrong_disk_until_the_link_points_at_the_right_one(self):
        t = self.start()
        t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
        t.send("Enter")  # disk 1 is still in the drive
        t.wait_for_text(WRONG_DISK, row=15)
        self.assertEqual(t.rows()[14].index(WRONG_DISK), 19)
        self.ws.link_drive(self.disk2)
        t.send("Enter")
        t.wait_for_text("INSERT DISK 3", row=22)
        self.assertEqual(t.rows()[14].strip(), "")
        self.ws.link_drive(self.disk3)
        t.send("Enter")
        self.assertEqual(t.wait_finished(), 0)
        self.assertEqual(self.ws.output(), harness.expected_join(self.p1, self.p2, self.p3))

    def test_report_then_return_prompt_waits_for_one_key(self):
        t = self.start()
        t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
        os.rename(self.disk1, self.disk1 + ".out")  # the drive's door is open
        t.send("Enter")
        t.wait_for_text("Hit any key to return to system")
        rows = t.rows()
        self.assertRegex(rows[15], r"^Disk not ready in module JOINPAK  at address "
                                   r"[0-9A-F]{4}:[0-9A-F]{4}$")
        self.assertEqual(rows[17], "Hit any key to return to system")
        self.assertFalse(t.finished())
        t.send("x")
        self.assertEqual(t.wait_finished(), 255)
        self.assertEqual(t.cursor()[2], True)
        self.assertTrue(sane(t.terminal_settings()))

    def test_terminal_given_back_after_sigterm(self):
        t = self.start()
        t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
        pid = harness.wait_until(t.program_pid, "the program's pid")
        os.kill(pid, signal.SIGTERM)
        t.wait_finished()
        self.assertTrue(sane(t.terminal_settings()))
        self.assertTrue(t.cursor()[2])

    def test_divide_fault_is_reported_as_division_by_zero(self):
        t = self.start()
        t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
        pid = harness.wait_until(t.program_pid, "the program's pid")
        os.kill(pid, signal.SIGFPE)  # what the processor's divide fault is on Linux
        t.wait_for_text("Hit any key to return to system")
        self.assertTrue(any(re.match(r"^Division by zero in module JOINPAK  at address "
                                     r"[0-9A-F]{4}:[0-9A-F]{4}$", row) for row in t.rows()))
        t.send("Enter")
        self.assertEqual(t.wait_finished(), 255)
        self.assertTrue(sane(t.terminal_settings()))

    def test_ctrl_c_is_a_key_not_an_end(self):
        t = self.start()
        t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
        t.send("C-c")  # disk 1 still in: the lookup fails, the run goes on
        t.wait_for_text(WRONG_DISK, row=15)
        self.assertFalse(t.finished())
        self.ws.link_drive(self.disk2)
        t.send("C-c")
        t.wait_for_text("INSERT DISK 3", row=22)
        self.ws.link_drive(self.disk3)
        t.send("Enter")
        self.assertEqual(t.wait_finished(), 0)

    def test_too_small_a_terminal_is_refused_before_drawing(self):
        t = self.start(width=80, height=24)
        self.assertEqual(t.wait_finished(), 255)
        text = "".join(t.rows())
        self.assertIn("needs at least 40 columns and 25 rows", text)
        self.assertNotIn("JOINPAK1", text)
        self.assertFalse(os.path.exists(os.path.join(self.ws.install, "VORLAN.QD1")))

    def test_forty_columns_on_a_narrow_terminal(self):
        t = self.start(width=60, height=25)
        t.wait_for_text("JOINPAK1")
        rows = t.rows()
        self.assertEqual(rows[3][29:37], "JOINPAK1")
        # On 40 columns the texts that do not fit the rest of their row start
        # the next one, as the fit rule says.
        t.wait_for_text("PRESS ENTER TO CONTINUE", row=22)
        rows = t.rows()
        self.assertEqual(rows[10], "         FILE1")
        self.assertEqual(rows[11], "QUAD =  138")
        self.assertEqual(rows[20], "INSERT DISK 2 INTO THE A: DRIVE")
        self.assertEqual(rows[21], "PRESS ENTER TO CONTINUE")
        self.assertTrue(all(len(r) <= 40 for r in rows))


if __name__ == "__main__":
    if not harness.have("tmux"):
        print("tmux is not installed; skipping")
        sys.exit(harness.SKIP)
    unittest.main()

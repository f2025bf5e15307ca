"""The Linux program in a real terminal: screens, keys, disk changes, the
report and its prompt, and the terminal given back on every way out."""

import os
import re
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "screens"))
import golden  # noqa: E402

FINAL_SCREEN = golden.final_screen()

WRONG_DISK = harness.WRONG_DISK


def find_pid(marker):
    out = subprocess.run(["pgrep", "-f", "JOINPAK_DRIVE_A=%s|joinpak a:" % marker],
                         stdout=subprocess.PIPE).stdout.split()
    for pid in out:
        try:
            with open("/proc/%s/environ" % pid.decode(), "rb") as f:
                if ("JOINPAK_DRIVE_A=" + marker).encode() in f.read():
                    return int(pid)
        except OSError:
            pass
    return None


def sane(settings):
    """The terminal is back in its cooked mode, echoing."""
    words = settings.split()
    return "echo" in words and "icanon" in words and "-echo" not in words


class TerminalRuns(harness.ThreeDisks):
    def start(self, tail="a:", width=80, height=25, drive=None, env_extra=None):
        env = {"JOINPAK_DRIVE_A": drive or self.drive}
        env.update(env_extra or {})
        self.terminal = harness.Terminal(self.ws, harness.BINARY + " " + tail, width, height, env)
        return self.terminal

    def change_disks_to_the_end(self, t, top=0):
        """At the disk-2 prompt: puts disk 2 in, then disk 3, and sees the run
        end with return code 0.  `top`: mode rows above the terminal's view."""
        self.ws.link_drive(self.disk2)
        t.send("Enter")
        t.wait_for_text("INSERT DISK 3 INTO THE A: DRIVE", row=22 - top)
        self.ws.link_drive(self.disk3)
        t.send("Enter")
        self.assertEqual(t.wait_finished(), 0)

    def test_full_join_leaves_the_finished_screen(self):
        t = self.start()
        t.wait_for_text("INSERT DISK 2 INTO THE A: DRIVE", row=20)
        self.change_disks_to_the_end(t)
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

    def test_an_escape_sequence_longer_than_the_input_buffer_is_no_end(self):
        # More bytes of one unfinished sequence than the program takes in at
        # once: they are dropped as no key, the bytes after them are keys
        # (each '1' the wrong-disk line), and the prompt goes on waiting.
        t = self.start()
        t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
        t.send("-l", "\x1b[" + "1" * 300)
        t.wait_for_text(WRONG_DISK, row=15)
        self.assertFalse(t.finished())
        self.change_disks_to_the_end(t)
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

    def test_a_stop_that_is_discarded_leaves_the_program_in_charge(self):
        # Under tmux's sh -c the program's process group has no shell to
        # continue it, so the system discards SIGTSTP: the program must take
        # its raw terminal back and go on.
        t = self.start()
        t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
        pid = harness.wait_until(t.program_pid, "the program's pid")
        os.kill(pid, signal.SIGTSTP)

        def raw_again():
            out = subprocess.run(["stty", "-a", "-F", t.tty()], stdout=subprocess.PIPE).stdout
            return "-icanon" in out.decode().split()
        harness.wait_until(raw_again, "the raw terminal back")
        t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
        self.change_disks_to_the_end(t)
        self.assertEqual(t.rows(), FINAL_SCREEN)
        self.assertTrue(sane(t.terminal_settings()))

    def test_ctrl_z_under_a_shell_then_fg(self):
        # Keys from a pipe leave the terminal's own Ctrl+Z working: the shell
        # stops the program, and fg brings it back with its screen redrawn.
        self.ws.disk("disk1", {"VQUAD2.QD": self.p2, "VQUAD3.QD": self.p3})
        keys = self.ws.path("keys")
        os.mkfifo(keys)
        stopped = self.ws.path("stopped")
        rc = self.ws.path("rc")
        t = harness.Terminal(self.ws, "exec env -i PATH=/usr/bin:/bin TERM=screen HOME=%s "
                             "PS1='$ ' bash --norc --noprofile -i" % harness.shell_quote(self.ws.root))
        self.terminal = t
        t.send("-l", "sleep 600 > %s & JOINPAK_DRIVE_A=%s %s a: < %s; echo $? > %s"
               % (keys, self.disk1, harness.BINARY, keys, stopped))
        t.send("Enter")
        t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
        pid = harness.wait_until(lambda: find_pid(self.disk1), "the program's pid")
        t.send("C-z")
        harness.wait_until(lambda: harness.process_state(pid) == "T", "the program to stop")
        t.wait_for_text("Stopped")
        harness.wait_until(lambda: os.path.exists(stopped) and harness.read_text(stopped).strip(),
                           "the shell to see the stop")
        self.assertEqual(harness.read_text(stopped).strip(), "148")  # 128 + SIGTSTP
        t.send("-l", "fg; echo $? > " + rc)
        t.send("Enter")
        harness.wait_until(lambda: harness.process_state(pid) not in ("T", None),
                           "the program to go on")
        t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
        with open(keys, "wb") as f:
            f.write(b"\r\r")
        harness.wait_until(lambda: os.path.exists(rc) and harness.read_text(rc).strip(),
                           "the program to end")
        self.assertEqual(harness.read_text(rc).strip(), "0")
        t.wait_for_text("$", row=25)
        self.assertEqual(t.rows()[:23], FINAL_SCREEN[:23])
        self.assertEqual(self.ws.output(), harness.expected_join(self.p1, self.p2, self.p3))

    def test_screen_drawn_again_after_a_resize(self):
        t = self.start()
        t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
        before = t.rows()
        with open(t.tty(), "w") as tty:  # another program writes over the screen
            tty.write("\033[H\033[2Jscribbled")
        t.wait_for_text("scribbled", row=1)
        t.tmux("resize-window", "-t", "main", "-x", "81", "-y", "25")
        harness.wait_until(lambda: t.rows() == before, "the screen drawn again")
        self.change_disks_to_the_end(t)
        self.assertEqual(t.rows(), FINAL_SCREEN)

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
        for width, height in ((39, 25), (80, 15)):
            with self.subTest(size=(width, height)):
                t = self.start(width=width, height=height)
                self.assertEqual(t.wait_finished(), 255)
                text = "".join("".join(t.rows()).split())  # wrapped at any blank
                self.assertIn("needsatleast40columnsand16rows", text)
                self.assertNotIn("JOINPAK1", text)
                self.assertFalse(os.path.exists(os.path.join(self.ws.install, "VORLAN.QD1")))
                self.assertTrue(t.settings_given_back())
                t.close()

    def test_whole_runs_on_terminals_of_other_sizes(self):
        # Fewer rows than the text mode: its bottom rows; more: the mode's
        # 25 rows at the top.  The prompts stay where the view puts them.
        cases = [((80, 24), FINAL_SCREEN[1:], (24, 1, True)),
                 ((100, 30), FINAL_SCREEN + [""] * 5, (25, 1, True)),
                 ((80, 18), FINAL_SCREEN[7:], (18, 1, True)),
                 # Narrower: the 80-column screen's left part, its text whole.
                 ((60, 25), FINAL_SCREEN, (25, 1, True)),
                 ((52, 20), FINAL_SCREEN[5:], (20, 1, True))]
        for (width, height), final, cursor in cases:
            with self.subTest(size=(width, height)):
                self.drive = self.ws.link_drive(self.disk1)
                output = os.path.join(self.ws.install, "VORLAN.QD1")
                if os.path.exists(output):
                    os.unlink(output)
                t = self.start(width=width, height=height)
                top = max(0, 25 - height)
                t.wait_for_text("INSERT DISK 2 INTO THE A: DRIVE", row=20 - top)
                self.change_disks_to_the_end(t, top)
                self.assertEqual(t.rows(), final)
                self.assertEqual(t.cursor(), cursor)
                self.assertTrue(t.settings_given_back())
                self.assertEqual(self.ws.output(),
                                 harness.expected_join(self.p1, self.p2, self.p3))
                t.close()

    def test_a_resize_during_a_prompt_moves_the_view(self):
        t = self.start()
        t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
        whole = t.rows()
        t.resize(80, 20)  # the mode's rows 6 to 25
        harness.wait_until(lambda: t.rows() == whole[5:], "the bottom rows drawn")
        t.resize(90, 27)  # all of it again, at the top
        harness.wait_until(lambda: t.rows() == whole + ["", ""], "the whole screen drawn")
        t.resize(80, 24)
        harness.wait_until(lambda: t.rows() == whole[1:], "the bottom 24 rows drawn")
        self.change_disks_to_the_end(t, top=1)
        self.assertEqual(t.rows(), FINAL_SCREEN[1:])
        self.assertTrue(t.settings_given_back())

    def test_forty_columns_on_a_terminal_too_narrow_for_the_text_or_when_chosen(self):
        for width, chosen in ((51, None), (60, "40"), (80, "40")):
            with self.subTest(width=width, JOINPAK_COLUMNS=chosen):
                t = self.start(width=width, height=25,
                               env_extra={"JOINPAK_COLUMNS": chosen} if chosen else None)
                t.wait_for_text("JOINPAK1")
                rows = t.rows()
                self.assertEqual(rows[3][29:37], "JOINPAK1")
                # On 40 columns the texts that do not fit the rest of their
                # row start the next one, as the fit rule says.
                t.wait_for_text("PRESS ENTER TO CONTINUE", row=22)
                rows = t.rows()
                self.assertEqual(rows[10], "         FILE1")
                self.assertEqual(rows[11], "QUAD =  138")
                self.assertEqual(rows[20], "INSERT DISK 2 INTO THE A: DRIVE")
                self.assertEqual(rows[21], "PRESS ENTER TO CONTINUE")
                self.assertTrue(all(len(r) <= 40 for r in rows))
                t.close()

    def test_a_width_that_is_not_a_mode_is_refused(self):
        t = self.start(env_extra={"JOINPAK_COLUMNS": "60"})
        self.assertEqual(t.wait_finished(), 255)
        self.assertIn("JOINPAK_COLUMNS is '60'; it may be 40 or 80", "".join(t.rows()))
        self.assertFalse(os.path.exists(os.path.join(self.ws.install, "VORLAN.QD1")))
        self.assertTrue(t.settings_given_back())


class DumbTerminals(unittest.TestCase):
    """A terminal that takes no escape sequences gets the screen's texts as a
    byte stream, and its keys as any terminal's."""

    def test_no_escape_byte_on_a_dumb_or_unknown_terminal(self):
        for term in ("dumb", None, ""):
            with self.subTest(TERM=term):
                ws = harness.Workspace()
                p1, p2, p3 = harness.pieces(seed=5)
                disk = ws.disk("disk", {"VQUAD1.QD": p1, "VQUAD2.QD": p2, "VQUAD3.QD": p3})
                env = dict(os.environ, JOINPAK_DRIVE_A=disk)
                env.pop("TERM", None)
                if term is not None:
                    env["TERM"] = term
                t = harness.Pty(["a:"], ws.install, env)
                try:
                    t.wait_for(b"PRESS ENTER TO CONTINUE")
                    t.send(b"\r")
                    t.wait_for(b"PRESS ENTER TO CONTINUE", count=2)
                    t.send(b"\r")
                    self.assertEqual(t.wait_ended(), 0)
                    self.assertNotIn(b"\x1b", t.received)
                    self.assertTrue(t.received.startswith(b"JOINPAK1FILE1QUAD =  0 "))
                    self.assertTrue(t.received.endswith(b"Vorlanda is now installed.\r\n"))
                    self.assertTrue(t.settings_given_back())
                    self.assertEqual(ws.output(), harness.expected_join(p1, p2, p3))
                finally:
                    t.close()
                    ws.remove()


if __name__ == "__main__":
    harness.main(tools=("tmux",))

"""Signals in a real terminal: every signal that ends the program gives the
terminal back (its settings as `stty -g` showed them before, the cursor
shown), at a prompt, during a copy and right at the start; a file-size
limit is a full disk; signals the parent ignores stay ignored; and a
terminal that takes no more output does not keep the program from ending."""

import os
import platform
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

# Every signal whose default action ends the process, and that a test can
# send from outside.
ENDING = ["SIGUSR1", "SIGUSR2", "SIGALRM", "SIGVTALRM", "SIGPROF", "SIGXCPU", "SIGSYS",
          "SIGTRAP", "SIGSTKFLT", "SIGPWR", "SIGIO", "SIGHUP", "SIGTERM", "SIGQUIT", "SIGPIPE",
          "SIGABRT", "SIGSEGV", "SIGBUS", "SIGILL"]

# Starts the program again and again and ends it with SIGTERM between 0 and
# 1.5 ms after its exec; says how often the terminal's settings were lost.
STARTS = r"""
import os, signal, sys, termios, time
binary, rounds = sys.argv[1], int(sys.argv[2])
before = termios.tcgetattr(0)
lost = 0
for i in range(rounds):
    pid = os.fork()
    if pid == 0:
        os.execv(binary, [binary, "a:"])
    while True:  # until the exec has happened
        try:
            if os.readlink("/proc/%d/exe" % pid) == binary:
                break
        except OSError:
            pass
    time.sleep((i % 16) * 0.0001)
    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    if termios.tcgetattr(0) != before:
        lost += 1
        termios.tcsetattr(0, termios.TCSANOW, before)
print("settings lost after %d of %d starts" % (lost, rounds))
sys.exit(1 if lost else 0)
"""


def signal_number(name):
    return getattr(signal, name)


def process_status(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return line.split()[1]
    return None


def waits_to_write(pid):
    """Whether the program sleeps in a write or in a poll for output (on
    x86-64, where the system call is known: a waiting prompt sleeps in
    ppoll), elsewhere whether it sleeps at all."""
    if process_status(pid, "State")[0] != "S":
        return False
    if platform.machine() != "x86_64":
        return True
    return harness.read_text("/proc/%d/syscall" % pid).split()[0] in ("1", "7")  # write, poll


class Signals(harness.ThreeDisks):
    seed = 13

    def start(self, command=None, env=None):
        environment = {"JOINPAK_DRIVE_A": self.drive}
        environment.update(env or {})
        if self.terminal:
            self.terminal.close()
        self.terminal = harness.Terminal(self.ws, command or harness.BINARY + " a:", 80, 25,
                                         environment)
        return self.terminal

    def assert_given_back(self, t):
        self.assertTrue(t.settings_given_back(), t.terminal_settings())
        self.assertTrue(t.cursor()[2], "the cursor is hidden")

    def test_every_ending_signal_at_a_prompt(self):
        for name in ENDING:
            with self.subTest(name):
                t = self.start()
                t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
                pid = harness.wait_until(t.program_pid, "the program's pid")
                os.kill(pid, signal_number(name))
                self.assertEqual(t.wait_finished(), 128 + signal_number(name))
                self.assert_given_back(t)
        for offset in (0, 5, signal.SIGRTMAX - signal.SIGRTMIN):
            with self.subTest("SIGRTMIN+%d" % offset):
                t = self.start()
                t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
                pid = harness.wait_until(t.program_pid, "the program's pid")
                os.kill(pid, signal.SIGRTMIN + offset)
                self.assertEqual(t.wait_finished(), 128 + signal.SIGRTMIN + offset)
                self.assert_given_back(t)

    def test_sigusr1_during_a_copy(self):
        marker = self.ws.path("holding")
        self.ws.link_drive(self.ws.disk("disk1", {"VQUAD2.QD": self.p2}))
        t = self.start(env=harness.faults(hold="VQUAD1.QD:100:" + marker))
        harness.wait_until(lambda: os.path.exists(marker), "the copy to reach record 100")
        # The program has taken the terminal: raw.
        stty = subprocess.run(["stty", "-a", "-F", t.tty()], stdout=subprocess.PIPE).stdout
        self.assertIn("-icanon", stty.decode().split())
        pid = harness.wait_until(t.program_pid, "the program's pid")
        os.kill(pid, signal.SIGUSR1)
        self.assertEqual(t.wait_finished(), 128 + signal.SIGUSR1)
        self.assert_given_back(t)

    def test_a_file_size_limit_at_a_record_boundary_is_a_full_disk(self):
        # 1600 blocks of 512 bytes are 200 records: the write of record 201,
        # in the second piece, meets the limit.
        t = self.start(command="ulimit -f 1600; " + harness.BINARY + " a:")
        t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
        self.ws.link_drive(self.disk2)
        t.send("Enter")
        t.wait_for_text("Hit any key to return to system")
        self.assertTrue(any(r.startswith("Disk full in module JOINPAK  at address ")
                            for r in t.rows()), t.rows())
        t.send("x")
        self.assertEqual(t.wait_finished(), 255)
        self.assert_given_back(t)
        self.assertEqual(self.ws.output(),
                         harness.expected_join(self.p1, self.p2, self.p3)[:200 * harness.RECORD])

    def test_sigterm_right_at_the_start(self):
        script = self.ws.path("starts.py")
        with open(script, "w") as f:
            f.write(STARTS)
        t = self.start(command="python3 %s %s 200" % (harness.shell_quote(script),
                                                      harness.shell_quote(harness.BINARY)))
        self.assertEqual(t.wait_finished(), 0, t.rows())
        self.assert_given_back(t)

    def test_sighup_under_nohup_is_ignored(self):
        # nohup sends its own output to nohup.out; the program is given the
        # terminal back by the shell it runs, and keeps SIGHUP ignored.
        command = ("nohup sh -c 'exec \"$0\" a: < /dev/tty > /dev/tty' %s 2> /dev/null"
                   % harness.shell_quote(harness.BINARY))
        t = self.start(command=command)
        t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
        pid = harness.wait_until(t.program_pid, "the program's pid")
        self.assertEqual(int(process_status(pid, "SigIgn"), 16) & (1 << (signal.SIGHUP - 1)),
                         1 << (signal.SIGHUP - 1))
        os.kill(pid, signal.SIGHUP)
        self.ws.link_drive(self.disk2)
        t.send("Enter")
        t.wait_for_text("INSERT DISK 3 INTO THE A: DRIVE", row=22)
        self.ws.link_drive(self.disk3)
        t.send("Enter")
        self.assertEqual(t.wait_finished(), 0)
        self.assert_given_back(t)
        self.assertEqual(self.ws.output(), harness.expected_join(self.p1, self.p2, self.p3))


class StalledTerminal(harness.OneDisk):
    seed = 17

    def test_sigterm_ends_the_program_while_the_terminal_takes_nothing(self):
        import termios
        env = dict(os.environ, JOINPAK_DRIVE_A=self.disk, TERM="xterm")
        t = harness.Pty(["a:"], self.ws.install, env)
        try:
            t.wait_for(b"PRESS ENTER TO CONTINUE")
            # The terminal's output is stopped, as Ctrl+S does, and a resize
            # makes the program draw the whole screen again: it waits for
            # the terminal, which takes nothing.
            termios.tcflow(t.slave, termios.TCOOFF)
            os.kill(t.process.pid, signal.SIGWINCH)
            harness.wait_until(lambda: waits_to_write(t.process.pid),
                               "the program to wait for the terminal")
            os.kill(t.process.pid, signal.SIGTERM)
            self.assertEqual(t.wait_ended(deadline=10), -signal.SIGTERM)
            self.assertTrue(t.settings_given_back())
        finally:
            termios.tcflow(t.slave, termios.TCOON)
            t.close()


if __name__ == "__main__":
    harness.main(tools=("tmux",))

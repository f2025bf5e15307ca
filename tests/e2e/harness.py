"""Helpers for running the Linux program end to end.

Sample disks are directories; a drive letter is mapped to one through
JOINPAK_DRIVE_X.  A run in a real terminal happens inside tmux on a private
server, with keys sent by send-keys and the screen read by capture-pane.
Every wait polls for a state with a generous deadline; nothing sleeps for a
fixed time.
"""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

RECORD = 4096
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BINARY = os.path.abspath(os.environ.get("JOINPAK_BIN", os.path.join(ROOT, "build", "joinpak")))
DEADLINE = 30.0

SKIP = 77  # what ctest is told means "skipped"

PLACE = r"[0-9A-F]{4}:[0-9A-F]{4}"

WRONG_DISK = "***** W R O N G   D I S K *****"  # the line at a prompt that met another disk


def report(message):
    """The report line of `message` in a redirected standard output."""
    return re.compile(re.escape("\r\n" + message + " in module JOINPAK  at address ") + PLACE +
                      re.escape("\r\n"))


def pieces(seed=1, sizes=(139 * RECORD, 296 * RECORD, 10 * RECORD + 100)):
    rng = random.Random(seed)
    return [rng.randbytes(n) for n in sizes]


def expected_join(p1, p2, p3):
    def fixed(piece, count):
        piece = piece[: count * RECORD]
        return piece + bytes(count * RECORD - len(piece))
    whole3 = min(len(p3) // RECORD, 296)
    return fixed(p1, 139) + fixed(p2, 296) + p3[: whole3 * RECORD]


class Workspace:
    """A temporary tree: disk directories, a drive link, an install directory."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="joinpak-e2e.")
        self.install = self.path("install")
        os.makedirs(self.install)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def disk(self, name, files):
        directory = self.path(name)
        os.makedirs(directory, exist_ok=True)
        for file_name, data in files.items():
            with open(os.path.join(directory, file_name), "wb") as f:
                f.write(data)
        return directory

    def link_drive(self, target):
        """Points the drive link at a disk directory, as one atomic rename."""
        link = self.path("drive-a")
        temporary = link + ".new"
        os.symlink(target, temporary)
        os.replace(temporary, link)
        return link

    def output(self):
        with open(os.path.join(self.install, "VORLAN.QD1"), "rb") as f:
            return f.read()

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


SHIM = os.environ.get("JOINPAK_FAULT_SHIM", os.path.join(ROOT, "build", "libfault_shim.so"))


def faults(**chosen):
    """The environment that preloads the fault layer (tests/e2e/fault_shim.c)
    with the faults chosen, such as close="VORLAN.QD1:28"."""
    env = {"LD_PRELOAD": SHIM,
           "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}
    for name, value in chosen.items():
        env["JOINPAK_FAULT_" + name.upper()] = str(value)
    return env


def run(args, env_drives, cwd, stdin=b"", timeout=DEADLINE, env_extra=None):
    env = dict(os.environ)
    for letter, directory in env_drives.items():
        env["JOINPAK_DRIVE_" + letter.upper()] = directory
    env.update(env_extra or {})
    return subprocess.run([BINARY] + args, input=stdin, cwd=cwd, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)


def wait_until(predicate, what, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


class Terminal:
    """One tmux pane of a fixed size running one command."""

    def __init__(self, workspace, command, width=80, height=25, env=None):
        self.socket = "joinpak-" + uuid.uuid4().hex[:12]
        self.workspace = workspace
        self.done = workspace.path("done-" + self.socket)
        config = workspace.path("tmux.conf")
        with open(config, "w") as f:
            f.write("set -g status off\nset -g remain-on-exit off\n")
        settings = workspace.path("stty-" + self.socket)
        exports = "".join("export %s=%s; " % (k, shell_quote(v)) for k, v in (env or {}).items())
        # Before and after the program, the same terminal reports its
        # settings, so that a test can check that they were given back.
        self.before = settings + ".before"
        self.after = settings + ".after"
        script = ("cd %s && stty -g > %s; %s%s; rc=$?; stty -g > %s; stty -a > %s; "
                  "echo $rc > %s; exec sleep 3600"
                  % (shell_quote(workspace.install), shell_quote(self.before), exports, command,
                     shell_quote(self.after), shell_quote(settings), shell_quote(self.done)))
        self.settings = settings
        self.tmux("-f", config, "new-session", "-d", "-s", "main", "-x", str(width),
                  "-y", str(height), "sh -c " + shell_quote(script))

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout.decode()

    def rows(self):
        return self.tmux("capture-pane", "-p", "-t", "main").split("\n")[:-1]

    def wait_for_text(self, text, row=None):
        def found():
            rows = self.rows()
            if row is not None:
                return len(rows) >= row and text in rows[row - 1]
            return any(text in r for r in rows)
        wait_until(found, repr(text))

    def send(self, *keys):
        self.tmux("send-keys", "-t", "main", *keys)

    def cursor(self):
        """Row and column (1-based) and whether the cursor is shown."""
        x, y, flag = self.tmux("display", "-p", "-t", "main",
                               "#{cursor_x} #{cursor_y} #{cursor_flag}").split()
        return int(y) + 1, int(x) + 1, flag == "1"

    def tty(self):
        return self.tmux("display", "-p", "-t", "main", "#{pane_tty}").strip()

    def program_pid(self):
        shell = self.tmux("display", "-p", "-t", "main", "#{pane_pid}").strip()
        out = subprocess.run(["pgrep", "-P", shell], stdout=subprocess.PIPE).stdout.split()
        return int(out[0]) if out else None

    def finished(self):
        return os.path.exists(self.done) and read_text(self.done).strip() != ""

    def wait_finished(self):
        wait_until(self.finished, "the program to end")
        return int(read_text(self.done))

    def terminal_settings(self):
        return read_text(self.settings)

    def settings_given_back(self):
        """Whether `stty -g` after the program says what it said before."""
        return read_text(self.before) == read_text(self.after)

    def resize(self, width, height):
        self.tmux("resize-window", "-t", "main", "-x", str(width), "-y", str(height))

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def process_state(pid):
    """The one-letter state of process `pid`, or None when there is none."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def children(pid):
    out = subprocess.run(["pgrep", "-P", str(pid)], stdout=subprocess.PIPE).stdout.split()
    return [int(child) for child in out]


def read_text(path):
    with open(path) as f:
        return f.read()


def shell_quote(text):
    return "'" + str(text).replace("'", "'\\''") + "'"


def have(tool):
    return shutil.which(tool) is not None


def quiet(*args, cwd=None):
    """Runs a tool that makes a fixture; it must succeed, and says nothing."""
    subprocess.run(list(args), check=True, cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def fsck_tool():
    for candidate in ("fsck.fat", "/usr/sbin/fsck.fat", "/sbin/fsck.fat"):
        if shutil.which(candidate):
            return shutil.which(candidate)
    return None


MTOOLS_ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLSRC="/dev/null")


def mtools(*args):
    subprocess.run(list(args), check=True, env=MTOOLS_ENV, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def copy_onto(image, files, scratch):
    """Copies `files` ({"SUB/NAME": bytes}) onto a FAT volume that mtools
    reaches as `image` (a file, or "file@@offset"), by way of a host file in
    `scratch`; the directories on the way are made."""
    made = set()
    host = os.path.join(scratch, "piece.tmp")
    for name, data in files.items():
        parts = name.split("/")
        for depth in range(1, len(parts)):
            directory = "/".join(parts[:depth])
            if directory not in made:
                mtools("mmd", "-i", image, "::" + directory)
                made.add(directory)
        with open(host, "wb") as f:
            f.write(data)
        mtools("mcopy", "-i", image, host, "::" + name)
    if os.path.exists(host):
        os.remove(host)


def make_image(path, files, label=None, attributes=None, scratch=None, kilobytes=1440):
    """A floppy image (1.44 MB unless told) with `files`, as copy_onto puts
    them; `attributes` maps a name to mattrib's flags.  fsck.fat must find
    it sound."""
    mtools("mformat", "-C", "-f", str(kilobytes), "-i", path,
           *(["-v", label] if label else []), "::")
    copy_onto(path, files, scratch or os.path.dirname(path))
    for name, flags in (attributes or {}).items():
        mtools("mattrib", "-i", path, *flags.split(), "::" + name)
    subprocess.run([fsck_tool(), "-n", path], check=True, stdout=subprocess.DEVNULL)
    return path


def disk_images(directory, pieces, labels=True, scratch=None, name="disk%d.img"):
    """A disk set of floppy images in `directory`: image N holds piece N as
    VQUADN.QD, labelled DISKN unless told otherwise."""
    return [make_image(os.path.join(directory, name % n), {"VQUAD%d.QD" % n: piece},
                       label="DISK%d" % n if labels else None, scratch=scratch)
            for n, piece in enumerate(pieces, 1)]


def main(tools=(), fsck=False, program=False, shim=False):
    """Runs the file's tests, or skips them all (with the reason) when a tool
    they need is missing, or the program or the fault layer is not built."""
    if program and not os.path.exists(BINARY):
        print("no program at " + BINARY)
        sys.exit(SKIP)
    if shim and not os.path.exists(SHIM):
        print("the fault layer %s is not built; skipping" % SHIM)
        sys.exit(SKIP)
    missing = [tool for tool in tools if not have(tool)]
    if fsck and not fsck_tool():
        missing.append("fsck.fat (dosfstools)")
    if missing:
        print("not installed: %s; skipping" % ", ".join(missing))
        sys.exit(SKIP)
    unittest.main()


class Pty:
    """The program on a pseudo-terminal of our own: every byte it sends is
    kept, and the test may stop reading, or stop the terminal's output."""

    def __init__(self, args, cwd, env, rows=25, columns=80, program=None):
        """Runs joinpak with `args`, or `program` (a whole command) instead."""
        import fcntl
        import pty
        import struct
        import termios
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.settings = termios.tcgetattr(self.slave)
        self.received = bytearray()
        self.process = subprocess.Popen((program or [BINARY]) + args, cwd=cwd, env=env, stdin=self.slave,
                                        stdout=self.slave, stderr=self.slave,
                                        start_new_session=True,
                                        preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))

    def read_some(self):
        import select
        ready, _, _ = select.select([self.master], [], [], 0.05)
        if ready:
            try:
                self.received += os.read(self.master, 65536)
            except OSError:
                pass

    def wait_for(self, text, count=1):
        def seen():
            self.read_some()
            return self.received.count(text) >= count
        wait_until(seen, repr(text))

    def send(self, data):
        os.write(self.master, data)

    def wait_ended(self, deadline=DEADLINE):
        def ended():
            self.read_some()
            return self.process.poll() is not None
        wait_until(ended, "the program to end", deadline)
        return self.process.returncode

    def settings_given_back(self):
        import termios
        return termios.tcgetattr(self.slave) == self.settings

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        os.close(self.slave)


class Pieces(unittest.TestCase):
    """A workspace, the three pieces of `seed` (as a list and one by one) and
    the bytes their join must give."""

    seed = 1

    def setUp(self):
        self.ws = Workspace()
        self.pieces = pieces(seed=self.seed)
        self.p1, self.p2, self.p3 = self.pieces
        self.expected = expected_join(*self.pieces)

    def tearDown(self):
        self.ws.remove()

    # A run whose disks are put in at the prompts, with the keys from a pipe.
    def run_with_steps(self, drive, steps, tail="a:"):
        """Runs with the keys coming through a pipe: for each step, once
        `ready(screen)` holds, `change()` puts a disk in, and only then is a
        key sent.  Gives the return code and the screen's bytes."""
        screen = self.ws.path("screen")
        with open(screen, "wb") as out:
            process = subprocess.Popen([BINARY, tail], stdin=subprocess.PIPE, stdout=out,
                                       cwd=self.ws.install,
                                       env=dict(os.environ, JOINPAK_DRIVE_A=drive))
            try:
                for ready, change in steps:
                    wait_until(lambda: ready(read_bytes(screen)) or process.poll() is not None,
                               "the next prompt")
                    change()
                    process.stdin.write(b"\r")
                    process.stdin.flush()
                process.stdin.close()
                code = process.wait(timeout=DEADLINE)
            finally:
                if process.poll() is None:
                    process.kill()
        return code, read_bytes(screen)

    def run_with_changes(self, drive, changes):
        """At the prompts for disk 2 and 3, `changes` puts that disk in."""
        return self.run_with_steps(drive, zip((self.records(139), self.records(435)), changes))

    def records(self, count):
        return lambda screen: self.written() >= count * RECORD

    def link(self, disk):
        return lambda: self.ws.link_drive(disk)

    def written(self):
        try:
            return os.path.getsize(os.path.join(self.ws.install, "VORLAN.QD1"))
        except OSError:
            return 0

    def assert_joined(self, code, screen):
        """A run that ended well, met no wrong disk and joined the pieces."""
        self.assertEqual(code, 0, screen[-300:])
        self.assertNotIn(WRONG_DISK.encode(), screen)
        self.assertEqual(self.ws.output(), self.expected)


class OneDisk(unittest.TestCase):
    """The three pieces on one disk directory, `self.disk`, for runs that
    change no disk."""

    seed = 1

    def setUp(self):
        self.ws = Workspace()
        self.p1, self.p2, self.p3 = pieces(seed=self.seed)
        self.disk = self.ws.disk("disk", {"VQUAD1.QD": self.p1, "VQUAD2.QD": self.p2,
                                          "VQUAD3.QD": self.p3})

    def tearDown(self):
        self.ws.remove()


class ThreeDisks(unittest.TestCase):
    """Disks 1 to 3 as directories, drive A: a link to disk 1, and at most
    one terminal at a time, closed at the end."""

    seed = 1

    def setUp(self):
        self.ws = Workspace()
        self.p1, self.p2, self.p3 = pieces(seed=self.seed)
        self.disk1 = self.ws.disk("disk1", {"VQUAD1.QD": self.p1})
        self.disk2 = self.ws.disk("disk2", {"VQUAD2.QD": self.p2})
        self.disk3 = self.ws.disk("disk3", {"VQUAD3.QD": self.p3})
        self.drive = self.ws.link_drive(self.disk1)
        self.terminal = None

    def tearDown(self):
        if self.terminal:
            self.terminal.close()
        self.ws.remove()

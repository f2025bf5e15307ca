"""A real DOS for JOINPAK.COM: FreeDOS booted in qemu-system-i386, headless.

Everything is made without root in a private temporary directory: a 32 MB
FAT16 hard disk that boots FreeDOS, holding the program under test in
C:\\GAME, and 1.44 MB floppies made with mtools.  The disk's boot sector is
our own (tests/dos/boot_sector.py, assembled by the build into build/boot);
the tester's FreeDOS gives KERNEL.SYS and COMMAND.COM (and ATTRIB.COM for a
case that uses it) from the directory $JOINPAK_FREEDOS_DIR names.  The
machine runs with its monitor on a unix socket in that directory; through it
a test types keys, changes and ejects floppies and reads the 80x25 text
memory.  The disks are read back with mtools once the machine is off.

AUTOEXEC.BAT runs one command, writes its ERRORLEVEL to C:\\RC.TXT, dumps
the screen with SCRDUMP.COM and switches the machine off through qemu's
isa-debug-exit port, after a disk reset that writes DOS's buffers out.

    machine = Machine(work, com=".../JOINPAK.COM", scrdump=".../SCRDUMP.COM",
                      boot="build/boot")
    machine.floppy("A", {"VQUAD1.QD": data})
    machine.start("JOINPAK A:")
    machine.wait_for_text("INSERT DISK 2")
    machine.change_floppy("A", {"VQUAD2.QD": data2})
    ...
    result = machine.finish()       # waits until the machine is off
    result.return_code, result.screen, machine.read_c("GAME/VORLAN.QD1")
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import boot_sector  # noqa: E402
import qemu_monitor  # noqa: E402

HD_SIZE = 32 * 1024 * 1024
PARTITION_OFFSET = 63 * 512
SECTORS = (HD_SIZE - PARTITION_OFFSET) // 512
# The hard disk's geometry, in its BPB and as qemu tells the BIOS: the boot
# sector reads by CHS.
HEADS, SECTORS_PER_TRACK = 16, 63
FLOPPY_SIZE = 1474560

# A machine that does not reach the state a test waits for within this is
# taken as hung; the waits are for states, so a slow machine only waits longer.
DEADLINE = 180

# POWEROFF.COM: INT 21h 0Dh (disk reset: DOS writes its buffers), then
# "out 0F4h, al" to qemu's isa-debug-exit port, which ends qemu; INT 20h
# should the port not be there.
POWEROFF_COM = bytes([0xB4, 0x0D, 0xCD, 0x21, 0xB0, 0x00, 0xE6, 0xF4, 0xCD, 0x20])
DEBUG_EXIT_PORT = "0xf4"

# What a boot disk needs of the tester's FreeDOS: its kernel and its shell.
FREEDOS_FILES = ("KERNEL.SYS", "COMMAND.COM")
FREEDOS_VARIABLE = "JOINPAK_FREEDOS_DIR"

# Keys that `type_text` can send, as qemu's sendkey names.
_KEY_NAMES = {" ": "spc", "\r": "ret", "\\": "backslash", ":": "shift-semicolon",
              ".": "dot", "-": "minus", ">": "shift-dot", "<": "shift-comma",
              "/": "slash", "=": "equal", "+": "shift-equal", "*": "asterisk",
              "_": "shift-minus"}


def freedos_dir():
    """The tester's FreeDOS directory, $JOINPAK_FREEDOS_DIR, or None."""
    return os.environ.get(FREEDOS_VARIABLE) or None


def freedos_file(directory, name):
    """The path of `name` in the FreeDOS directory, whatever the case of its
    letters there, or None."""
    if directory and os.path.isdir(directory):
        for entry in sorted(os.listdir(directory)):
            if entry.upper() == name and os.path.isfile(os.path.join(directory, entry)):
                return os.path.join(directory, entry)
    return None


def _tool(name):
    """A tool, also from the sbin directories a user's PATH may leave out."""
    found = shutil.which(name)
    if found:
        return found
    for directory in ("/usr/sbin", "/sbin"):
        path = os.path.join(directory, name)
        if os.access(path, os.X_OK):
            return path
    return None


MBR_PATHS = ("/usr/lib/syslinux/mbr/mbr.bin", "/usr/share/syslinux/mbr.bin")


def missing_freedos(freedos, names=FREEDOS_FILES):
    """Why the FreeDOS files `names` cannot be had, or None."""
    if not freedos:
        return ("%s is not set: it names a directory with a FreeDOS kernel and shell (%s)"
                % (FREEDOS_VARIABLE, ", ".join(names)))
    absent = [name for name in names if not freedos_file(freedos, name)]
    if absent:
        return "%s=%s has no %s" % (FREEDOS_VARIABLE, freedos, ", ".join(absent))
    return None


def missing(freedos, boot):
    """Why FreeDOS cannot be run here, or None: `boot` is the directory of
    our boot sectors."""
    for tool, package in (("qemu-system-i386", "qemu-system-x86"), ("sfdisk", "fdisk"),
                          ("mformat", "mtools"), ("mcopy", "mtools")):
        if not _tool(tool):
            return "%s is not installed (package %s)" % (tool, package)
    if not any(os.path.exists(path) for path in MBR_PATHS):
        return "no syslinux mbr.bin (package syslinux-common)"
    if not os.path.exists(boot_sector.code_for(boot, 16)):
        return ("no boot sector %s: nasm assembles it at the build (package nasm)"
                % boot_sector.code_for(boot, 16))
    return missing_freedos(freedos)


def _run(*command):
    completed = subprocess.run(command, capture_output=True)
    if completed.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(command), completed.stderr.decode()))
    return completed.stdout


def dos_lines(lines):
    """A text file's bytes as DOS writes them."""
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def make_floppy(path, files, label="DISK", serial=None):
    """A 1.44 MB FAT12 floppy image holding `files` ({dos path: bytes});
    names are kept in upper case so that mtools writes no long names."""
    command = [_tool("mformat"), "-C", "-f", "1440", "-i", path, "-v", label]
    if serial is not None:
        command += ["-N", "%08X" % serial]
    _run(*command, "::")
    copy_in(path, files)


def copy_in(image, files, offset=0):
    """Puts `files` ({dos path with / : bytes}) on a FAT image."""
    target = image + ("@@%d" % offset if offset else "")
    staging = image + ".in"
    made = set()
    for name, data in sorted(files.items()):
        parts = name.split("/")
        for depth in range(1, len(parts)):
            directory = "/".join(parts[:depth])
            if directory not in made:
                _run(_tool("mmd"), "-i", target, "::/" + directory)
                made.add(directory)
        with open(staging, "wb") as f:
            f.write(data)
        _run(_tool("mcopy"), "-o", "-i", target, staging, "::/" + name)
    if os.path.exists(staging):
        os.remove(staging)


def copy_out(image, name, offset=0):
    """The bytes of one file on a FAT image, or None when it is not there."""
    target = image + ("@@%d" % offset if offset else "")
    completed = subprocess.run([_tool("mtype"), "-i", target, "::/" + name],
                               capture_output=True)
    if completed.returncode != 0:
        return None
    return completed.stdout


def list_dir(image, directory="", offset=0):
    """The names in one directory of a FAT image (upper case, no labels)."""
    target = image + ("@@%d" % offset if offset else "")
    out = _run(_tool("mdir"), "-b", "-i", target, "::/" + directory).decode("latin-1")
    return sorted(os.path.basename(line.rstrip("/")) for line in out.splitlines() if line)


def blank_hard_disk(path, size, partition=None):
    """A disk of `size` zero bytes; with `partition` ("start=63, type=6"),
    syslinux's MBR and that one partition, active."""
    with open(path, "wb") as f:
        f.truncate(size)
    if partition is None:
        return
    subprocess.run([_tool("sfdisk"), "-q", path], input=(partition + ", bootable\n").encode(),
                   check=True, capture_output=True)
    mbr = next(p for p in MBR_PATHS if os.path.exists(p))
    with open(mbr, "rb") as f:
        code = f.read(440)
    with open(path, "r+b") as f:
        f.write(code)


def make_hard_disk(path):
    """The machines' C:, empty: a FAT16 partition from sector 63."""
    blank_hard_disk(path, HD_SIZE, "start=63, type=6")
    target = "%s@@%d" % (path, PARTITION_OFFSET)
    _run(_tool("mformat"), "-i", target, "-T", str(SECTORS), "-h", str(HEADS),
         "-s", str(SECTORS_PER_TRACK), "-H", str(PARTITION_OFFSET // 512), "-v", "FREEDOS", "::")


def hard_disk_options(path):
    """qemu's options for the first hard disk, with the BIOS's geometry the
    one in our BPBs."""
    cylinders = os.path.getsize(path) // (HEADS * SECTORS_PER_TRACK * 512)
    return ["-drive", "file=%s,format=raw,if=none,id=hd0" % path,
            "-device", "ide-hd,drive=hd0,bus=ide.0,unit=0,lcyls=%d,lheads=%d,lsecs=%d"
            % (cylinders, HEADS, SECTORS_PER_TRACK)]


def make_boot_disk(path, freedos, boot, files, autoexec):
    """The FAT16 hard disk that boots FreeDOS with our boot sector (from the
    directory `boot`), with `files` on it and the autoexec's lines."""
    make_hard_disk(path)
    boot_sector.install(path, PARTITION_OFFSET, boot)
    system = {}
    for name in FREEDOS_FILES:
        with open(freedos_file(freedos, name), "rb") as f:
            system[name] = f.read()
    system["FDCONFIG.SYS"] = dos_lines(["SHELL=C:\\COMMAND.COM C:\\ /E:512 /P=C:\\AUTOEXEC.BAT"])
    system["AUTOEXEC.BAT"] = dos_lines(autoexec)
    system["POWEROFF.COM"] = POWEROFF_COM
    system.update(files)
    copy_in(path, system, PARTITION_OFFSET)


def autoexec_lines(command, before=(), after=()):
    """Runs `command` in C:\\GAME, notes its ERRORLEVEL in C:\\RC.TXT (one
    GOTO per branch), dumps the screen into C:\\GAME and powers off."""
    return (["@ECHO OFF", "C:", "CD \\GAME"] + list(before) + [
        command,
        "IF ERRORLEVEL 255 GOTO RC255",
        "IF ERRORLEVEL 1 GOTO RCOTHER",
        "ECHO 0>C:\\RC.TXT",
        "GOTO DUMP",
        ":RC255",
        "ECHO 255>C:\\RC.TXT",
        "GOTO DUMP",
        ":RCOTHER",
        "ECHO other>C:\\RC.TXT",
        ":DUMP",
        "C:",
        "CD \\GAME",
        "C:\\SCRDUMP",
    ] + list(after) + ["C:\\POWEROFF"])


def find_on_screen(screen, text):
    """The 1-based row and column of the first place `text` stands in the
    rows of `screen`, or None."""
    for row, line in enumerate(screen, 1):
        column = line.find(text)
        if column >= 0:
            return row, column + 1
    return None


class Result:
    """What a run left on the disks: its return code, the screen after it
    (SCRDUMP's files) and the cursor and segment there."""

    def __init__(self, machine, exit_status):
        self.exit_status = exit_status
        code = machine.read_c("RC.TXT")
        self.return_code = code.decode("ascii").strip() if code is not None else None
        text = machine.read_c("GAME/SCREEN.TXT")
        self.screen = text.decode("cp437").split("\r\n")[:-1] if text else []
        cells = machine.read_c("GAME/SCREEN.BIN") or b""
        self.attributes = cells[1::2]
        state = (machine.read_c("GAME/STATE.TXT") or b"").decode("ascii").split()
        self.cursor = (int(state[0]), int(state[1])) if len(state) == 3 else None
        self.segment = state[2] if len(state) == 3 else None

    def find(self, text):
        """The 1-based row and column of the first place `text` stands."""
        return find_on_screen(self.screen, text)


class Machine:
    """One FreeDOS machine in its own temporary directory."""

    def __init__(self, work, com, scrdump, boot, freedos=None, c_files=None):
        """`com` is put on C: as C:\\GAME\\JOINPAK.COM; `c_files` ({path under
        C:\\ with /: bytes}) go on C: as well.  `boot` is the directory of our
        boot sectors; `freedos` the FreeDOS directory, $JOINPAK_FREEDOS_DIR
        unless given."""
        self.work = work
        self.boot = boot
        self.freedos = freedos or freedos_dir()
        os.makedirs(work, exist_ok=True)
        self.hd = os.path.join(work, "hd.img")
        with open(com, "rb") as f:
            self.files = {"GAME/JOINPAK.COM": f.read()}
        with open(scrdump, "rb") as f:
            self.files["SCRDUMP.COM"] = f.read()
        self.files.update(c_files or {})
        self.floppies = {}
        self.images = 0
        self.process = None
        self.monitor = None
        self.log = None
        self.socket_dir = None

    # ------------------------------------------------------------ disks

    def floppy(self, drive, files, label="DISK", serial=None, read_only=False, image=None):
        """Makes a floppy image for drive A or B (before `start`); `image`
        gives ready bytes of an image instead of files."""
        path = self._new_image(drive, files, label, serial, image)
        self.floppies[drive] = (path, read_only)
        return path

    def _new_image(self, drive, files, label, serial, image):
        self.images += 1
        path = os.path.join(self.work, "%s%d.img" % (drive.lower(), self.images))
        if image is not None:
            with open(path, "wb") as f:
                f.write(image)
        else:
            make_floppy(path, files, label, serial)
        return path

    def read_c(self, name):
        return copy_out(self.hd, name, PARTITION_OFFSET)

    def list_c(self, directory=""):
        return list_dir(self.hd, directory, PARTITION_OFFSET)

    def read_floppy(self, drive, name):
        return copy_out(self.floppies[drive][0], name)

    # ------------------------------------------------------------ the run

    def start(self, command, before=(), after=()):
        """Boots FreeDOS, which runs `command` from C:\\GAME at once."""
        make_boot_disk(self.hd, self.freedos, self.boot, self.files,
                       autoexec_lines(command, before, after))
        # A unix socket's path must be short: it lives in its own /tmp dir.
        self.socket_dir = tempfile.mkdtemp(prefix="joinpak-qemu-")
        socket_path = os.path.join(self.socket_dir, "monitor.sock")
        command_line = [
            _tool("qemu-system-i386"), "-m", "16", "-boot", "c", "-display", "none",
            "-no-reboot",
        ] + hard_disk_options(self.hd) + [
            "-device", "isa-debug-exit,iobase=%s,iosize=0x01" % DEBUG_EXIT_PORT,
            "-monitor", "unix:%s,server,nowait" % socket_path,
        ]
        for index, drive in enumerate("AB"):
            if drive in self.floppies:
                path, read_only = self.floppies[drive]
                command_line += ["-drive", "file=%s,format=raw,if=floppy,index=%d%s"
                                 % (path, index, ",readonly=on" if read_only else "")]
            else:
                command_line += ["-drive", "if=floppy,index=%d" % index]
        self.log = open(os.path.join(self.work, "qemu.log"), "wb")
        self.process = subprocess.Popen(command_line, stdout=self.log, stderr=subprocess.STDOUT)
        try:
            self.monitor = qemu_monitor.Monitor(socket_path, self.process, DEADLINE)
        except RuntimeError:
            raise RuntimeError("qemu did not start: see %s" % self.log.name)

    def command(self, text):
        """One human-monitor command; returns its answer."""
        return self.monitor.command(text)

    def send_key(self, name):
        """One key by qemu's name: ret, a, ctrl-c, ctrl-pause, f1..."""
        self.command("sendkey " + name)

    def type_text(self, text):
        for character in text:
            if character.isupper():
                self.send_key("shift-" + character.lower())
            else:
                self.send_key(_KEY_NAMES.get(character, character))

    def change_floppy(self, drive, files=None, label="DISK", serial=None, image=None,
                      read_only=False):
        """Puts a new floppy into the drive (the change line is set)."""
        path = self._new_image(drive, files or {}, label, serial, image)
        self.floppies[drive] = (path, read_only)
        self.command("change floppy%d %s raw%s" % ("AB".index(drive), path,
                                                   " read-only" if read_only else ""))
        return path

    def eject(self, drive):
        self.command("eject -f floppy%d" % "AB".index(drive))

    def read_memory(self, address, count):
        """`count` bytes of the machine's memory from linear `address`."""
        return self.monitor.read_memory(address, count)

    def running(self):
        return self.process is not None and self.process.poll() is None

    def text_rows(self):
        """The 25 rows of the text page at B800:0000, as the monitor reads
        its memory."""
        return self.monitor.text_rows()

    def wait_for(self, condition, what, seconds=DEADLINE):
        """Polls the screen until `condition(rows)` holds; returns the rows."""
        deadline = time.time() + seconds
        while True:
            rows = self.text_rows()
            if condition(rows):
                return rows
            if self.process.poll() is not None:
                raise RuntimeError("the machine went off while waiting for %s" % what)
            if time.time() > deadline:
                raise RuntimeError("gave up waiting for %s; the screen:\n%s"
                                   % (what, "\n".join(r.rstrip() for r in rows)))
            time.sleep(0.1)

    def wait_for_text(self, text, row=None, seconds=DEADLINE):
        """Waits until `text` stands on the screen (on 1-based `row` if given)."""
        def shown(rows):
            if row is not None:
                return len(rows) >= row and text in rows[row - 1]
            return any(text in r for r in rows)
        return self.wait_for(shown, repr(text), seconds)

    def finish(self, seconds=DEADLINE):
        """Waits until the machine has switched itself off; the disks can
        then be read."""
        try:
            status = self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            rows = self.text_rows()
            self.stop()
            raise RuntimeError("the machine did not switch off; the screen:\n%s"
                               % "\n".join(r.rstrip() for r in rows))
        self.close()
        return Result(self, status)

    def stop(self):
        """Ends qemu (a machine that is hung or not needed any more)."""
        if self.process:
            qemu_monitor.end(self.process, self.monitor)
        self.close()

    def close(self):
        if self.monitor:
            self.monitor.close()
            self.monitor = None
        if self.log:
            self.log.close()
            self.log = None
        if self.socket_dir:
            shutil.rmtree(self.socket_dir, ignore_errors=True)
            self.socket_dir = None

"""Disks as people have them: the three images made by mtools, then packed
by other programs (zip, 7z, tar, gzip, xz, bzip2) or converted by dsktrans
to the floppy archive formats (ImageDisk, TeleDisk, CopyQM).  Each form
joins byte for byte; a damaged copy of each gives its report, and never
ends the program in any other way (the libdsk inputs under fixtures/ crash
or hang libdsk itself); an image larger than DOS's largest disk is refused.
A zip of the three images is a disk set in natural order (disk10 after
disk2), swapped with Ctrl+F4 in a real terminal (tmux).  A tool that is
missing skips its forms.  The libraries are loaded only by a disk that
needs one, and one that is not installed is named."""

import os
import random
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import make_image, quiet, read_bytes  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
report = harness.report


def pack(form, image, out):
    """`image` packed as `form` into `out`, by the program people use."""
    directory, name = os.path.split(image)
    if form == "zip":
        quiet("zip", "-q", "-j", out, image)
    elif form == "7z":
        quiet("7z", "a", "-bd", out, image)
    elif form == "tar":
        quiet("tar", "-cf", out, "-C", directory, name)
    elif form in ("gzip", "xz", "bzip2"):
        with open(out, "wb") as f:
            subprocess.run([form, "-c", image], check=True, stdout=f)
    else:  # a floppy archive format, by libdsk's own converter
        quiet("dsktrans", "-itype", "raw", "-otype", form, image, out)
    return out


def teledisk_raw_sector(data, cylinder):
    """Where the data of the first sector kept as it is (not compressed)
    on `cylinder` is in a TeleDisk image, and that sector's number."""
    at = 12
    if data[7] & 0x80:  # a comment
        at += 10 + (data[14] | data[15] << 8)
    while data[at] != 0xFF:
        count, track = data[at], data[at + 1]
        at += 4
        for _ in range(count):
            number, flags = data[at + 2], data[at + 4]
            at += 6
            if flags & 0x30:
                continue
            length, encoding = data[at] | data[at + 1] << 8, data[at + 2]
            if track == cylinder and encoding == 0:
                return at + 3 + 100, number
            at += 2 + length
    raise AssertionError("no such sector")


TOOLS = {"zip": "zip", "7z": "7z", "tar": "tar", "gzip": "gzip", "xz": "xz", "bzip2": "bzip2",
         "imd": "dsktrans", "tele": "dsktrans", "copyqm": "dsktrans"}


class ArchiveRuns(harness.Pieces):
    seed = 20

    def setUp(self):
        super().setUp()
        self.disks = harness.disk_images(self.ws.root, self.pieces)

    def packed(self, form):
        return [pack(form, disk, self.ws.path("%s.%s" % (os.path.basename(disk), form)))
                for disk in self.disks]

    def test_every_form_joins_byte_for_byte(self):
        for form, needed in TOOLS.items():
            with self.subTest(form):
                if not harness.have(needed):
                    self.skipTest(needed + " is not installed")
                forms = self.packed(form)
                drive = self.ws.path("drive")
                shutil.copy(forms[0], drive)
                os.remove(os.path.join(self.ws.install, "VORLAN.QD1")) if os.path.exists(
                    os.path.join(self.ws.install, "VORLAN.QD1")) else None
                code, out = self.run_with_changes(
                    drive, [lambda: os.replace(forms[1], drive),
                            lambda: os.replace(forms[2], drive)])
                self.assertEqual(code, 0, out[-400:])
                self.assertEqual(self.ws.output(), self.expected)

    def test_bytes_further_in_that_look_like_another_kind_leave_the_archive_one(self):
        # What an archive holds may carry another kind's signature where that
        # kind has it: ext2's two bytes at 1080 (a gzip of a random floppy
        # had them in its compressed data, once in tens of runs), 55h AAh at
        # 510.  Here a gzip header's comment and a tar's first file put them
        # there; each is still the archive its first bytes say.
        def planted(data, table):
            data = bytearray(data)
            if table:  # four entries a table could have, and its signature (no NUL in them)
                entry = b"\x80\x01\x01\x01\x06\xFE\xFF\xFF" + b"\x3F" * 4 + b"\x40" * 4
                data[446:512] = entry * 4 + b"\x55\xAA"
            data[1080:1082] = b"\x53\xEF"
            return bytes(data)

        def commented_gzip(disk, out):
            packed = pack("gzip", disk, out + ".plain")
            with open(packed, "rb") as f:
                data = f.read()
            name_end = data.index(b"\0", 10) + 1  # the gzip tool writes the file's name
            comment = planted(b"\0" * name_end + b"x" * 1100, True)[name_end:]
            header = data[:3] + bytes([data[3] | 0x10]) + data[4:name_end]
            with open(out, "wb") as f:
                f.write(header + comment + b"\0" + data[name_end:])
            return out

        def tar_after_a_file(disk, out):
            first = self.ws.path("SETUP.DAT")
            with open(first, "wb") as f:
                f.write(planted(bytes(2048), False)[512:])  # its data begins at 512
            quiet("tar", "-cf", out, "-C", self.ws.root, "SETUP.DAT", "-C",
                  os.path.dirname(disk), os.path.basename(disk))
            return out

        for form, make in (("gzip", commented_gzip), ("tar", tar_after_a_file)):
            with self.subTest(form):
                if not harness.have(form):
                    self.skipTest(form + " is not installed")
                forms = [make(disk, self.ws.path("%s.planted.%s" % (os.path.basename(disk), form)))
                         for disk in self.disks]
                with open(forms[0], "rb") as f:
                    head = f.read(1082)
                self.assertEqual(head[1080:1082], b"\x53\xEF")
                if form == "gzip":
                    self.assertEqual(head[510:512], b"\x55\xAA")
                drive = self.ws.path("drive")
                shutil.copy(forms[0], drive)
                output = os.path.join(self.ws.install, "VORLAN.QD1")
                os.remove(output) if os.path.exists(output) else None
                code, out = self.run_with_changes(
                    drive, [lambda: os.replace(forms[1], drive),
                            lambda: os.replace(forms[2], drive)])
                self.assertEqual(code, 0, out[-400:])
                self.assertEqual(self.ws.output(), self.expected)

    def run_damaged(self, data, message):
        path = self.ws.path("damaged")
        with open(path, "wb") as f:
            f.write(data)
        r = harness.run(["a:"], {"A": path}, self.ws.install, stdin=b"\r\r", timeout=120)
        self.assertEqual(r.returncode, 255, r.stdout[-300:])
        self.assertRegex(r.stdout.decode("latin-1"), report(message))
        self.assertEqual(read_bytes(path), data)  # never written
        if message == "Device I/O error":  # the line on stderr says which file and what it is
            self.assertRegex(r.stderr, rb"^joinpak: [^\n]*damaged: an? [^\n]* (that is damaged|"
                                       rb"that libdsk cannot read)[^\n]*\n")
        return r

    def test_damaged_copies_give_their_reports(self):
        def flipped(data, at):
            data = bytearray(data)
            data[at] ^= 0xFF
            return bytes(data)

        cases = []
        for form in ("zip", "7z", "gzip", "xz", "bzip2"):
            if harness.have(TOOLS[form]):
                data = read_bytes(pack(form, self.disks[0], self.ws.path("sound." + form)))
                cases.append((form + " with a byte of its data changed",
                              flipped(data, len(data) // 2), "Device I/O error"))
                cases.append((form + " cut short", data[: len(data) // 2], "Device I/O error"))
        tar = read_bytes(pack("tar", self.disks[0], self.ws.path("sound.tar")))
        cases.append(("tar with its header's checksum wrong", flipped(tar, 148),
                      "Device I/O error"))
        if harness.have("dsktrans"):
            for form in ("imd", "tele", "copyqm"):
                data = read_bytes(pack(form, self.disks[0], self.ws.path("sound." + form)))
                cases.append((form + " cut short", data[: len(data) // 2], "Device I/O error"))
        lines = {}
        if harness.have("dsktrans"):  # libdsk reads a changed TeleDisk sector as sound: it is checked first
            data = read_bytes(pack("tele", self.disks[0], self.ws.path("sound.td0")))
            at, sector = teledisk_raw_sector(data, cylinder=20)
            what = "tele with a byte of a sector's data changed"
            cases.append((what, flipped(data, at), "Device I/O error"))
            lines[what] = (b"a TeleDisk image that is damaged: the CRC of sector %d of cylinder 20, "
                           b"head 0 does not hold\n" % sector)
        for what, data, message in cases:
            with self.subTest(what):
                r = self.run_damaged(data, message)
                if what in lines:
                    self.assertTrue(r.stderr.endswith(lines[what]), r.stderr)

    def test_a_floppy_archive_is_not_read_where_its_reader_cannot_be_confined(self):
        # Without a seccomp filter (the fault layer makes prctl refuse it)
        # libdsk could open the image for writing: it is not run at all.
        if not harness.have("dsktrans"):
            self.skipTest("dsktrans is not installed")
        disk = pack("imd", self.disks[0], self.ws.path("disk1.imd"))
        r = harness.run(["a:"], {"A": disk}, self.ws.install, stdin=b"\r",
                        env_extra=harness.faults(prctl="22:22"))
        self.assertEqual(r.returncode, 255)
        self.assertRegex(r.stdout.decode("latin-1"), report("Disk-media error"))
        self.assertIn(b"joinpak: " + disk.encode() + b": an ImageDisk image: it is not read here: "
                      b"this system gives the child that would read it no way to open nothing "
                      b"for writing (a seccomp filter)\n", r.stderr)

    def test_an_imagedisk_disk_says_that_its_data_is_not_checked(self):
        if not harness.have("dsktrans"):
            self.skipTest("dsktrans is not installed")
        disk = pack("imd", self.disks[0], self.ws.path("disk1.imd"))
        r = harness.run(["a:"], {"A": disk}, self.ws.install, stdin=b"\r")
        self.assertEqual(r.returncode, 255)  # the keys ended at the second prompt
        self.assertIn(b"joinpak: " + disk.encode() + b": an ImageDisk image keeps no checksum of "
                      b"its data: a changed byte in it cannot be seen\n", r.stderr)
        self.assertEqual(r.stderr.count(b"ImageDisk"), 1)  # read many times, said once

    def test_inputs_that_crash_or_hang_libdsk_give_a_report(self):
        # Found by fuzz/floppy_archive_fuzz.cpp from dsktrans-made seeds; each
        # kills or stalls a program that calls Debian's libdsk on it.
        for name in sorted(os.listdir(FIXTURES)):
            with self.subTest(name):
                self.run_damaged(read_bytes(os.path.join(FIXTURES, name)), "Device I/O error")

    def test_an_image_larger_than_dos_s_largest_disk_is_refused(self):
        big = self.ws.path("big.img")
        with open(big, "wb") as f:  # a boot sector's start, then 32 MB and one sector more
            f.write(read_bytes(self.disks[0])[:512])
            f.truncate(32 * 1024 * 1024 + 512)
        forms = [("gzip", pack("gzip", big, self.ws.path("big.gz")))]
        if harness.have("zip"):
            forms.append(("zip", pack("zip", big, self.ws.path("big.zip"))))
        for form, path in forms:
            with self.subTest(form):
                self.run_damaged(read_bytes(path), "Disk-media error")
                self.assertLess(os.path.getsize(path), 1024 * 1024)


class ArchivesOfPieces(harness.Pieces):
    """An archive that holds the pieces themselves is one disk, like a
    directory: its names in upper-case 8.3 form, its folders as folders."""
    seed = 22

    def setUp(self):
        super().setUp()
        self.files = self.ws.path("files")
        os.makedirs(os.path.join(self.files, "install"))
        for number, piece in enumerate(self.pieces, 1):
            # Lower-case names in a folder, as an archive made on Linux has them.
            with open(os.path.join(self.files, "install", "vquad%d.qd" % number), "wb") as f:
                f.write(piece)
        with open(os.path.join(self.files, "install", "A long name.txt"), "wb") as f:
            f.write(b"not seen by DOS\n")

    def test_the_pieces_in_an_archive_join_from_one_disk(self):
        forms = [("zip", ["zip", "-q", "-r"], "set.zip"), ("7z", ["7z", "a", "-bd"], "set.7z"),
                 ("tar", ["tar", "-czf"], "set.tgz"), ("tar", ["tar", "-cJf"], "set.txz")]
        for needed, command, name in forms:
            with self.subTest(name):
                if not harness.have(needed) or (name.endswith("txz") and not harness.have("xz")):
                    self.skipTest(needed + " is not installed")
                archive = self.ws.path(name)
                quiet(*command, archive, "install", cwd=self.files)
                output = os.path.join(self.ws.install, "VORLAN.QD1")
                if os.path.exists(output):
                    os.remove(output)
                r = harness.run(["a:\\install\\"], {"A": archive}, self.ws.install,
                                stdin=b"\r\r\r")
                self.assertEqual(r.returncode, 0, r.stdout[-300:])
                self.assertEqual(self.ws.output(), self.expected)

    def test_an_archive_with_many_files_in_its_root_before_the_pieces_joins(self):
        # More than the 512 entries of a hard disk's root: the volume's root
        # is made as large as the archive's, never cut short.
        if not harness.have("zip"):
            self.skipTest("zip is not installed")
        root = self.ws.path("root")
        os.makedirs(root)
        names = ["note%03d.txt" % n for n in range(600)]  # 8.3 names, all seen
        for name in names:
            with open(os.path.join(root, name), "wb") as f:
                f.write(name.encode())
        for number, piece in enumerate(self.pieces, 1):
            with open(os.path.join(root, "VQUAD%d.QD" % number), "wb") as f:
                f.write(piece)
        # and more files in a folder than the 1,024 a volume once held in all
        os.makedirs(os.path.join(root, "docs"))
        for n in range(1100):
            with open(os.path.join(root, "docs", "page%04d.txt" % n), "wb") as f:
                f.write(b"%d" % n)
        archive = self.ws.path("many.zip")
        quiet("zip", "-q", "-r", archive, *names, "docs", "VQUAD1.QD", "VQUAD2.QD", "VQUAD3.QD",
              cwd=root)
        r = harness.run(["a:"], {"A": archive}, self.ws.install, stdin=b"\r\r")
        self.assertEqual(r.returncode, 0, r.stdout[-300:] + r.stderr)
        self.assertEqual(self.ws.output(), self.expected)

    def test_an_archive_past_what_its_volume_holds_is_refused_with_the_limit(self):
        # Made with Python's zipfile: no tool people use makes 65,000 files
        # in a test's time.  Empty files take no cluster: only the limits
        # on files and on the root's entries are met.
        import zipfile
        cases = [("more files in the root than a FAT16 root holds",
                  ["n%05d.txt" % n for n in range(65521)],
                  "its root holds more than 65520 files and folders, the most a FAT16 root "
                  "directory holds"),
                 ("more files than its volume holds",
                  ["d%d/n%05d.txt" % (n % 4, n) for n in range(65536)],
                  "it holds more than 65535 files and folders, the most its volume holds here")]
        for what, names, cause in cases:
            with self.subTest(what):
                archive = self.ws.path("many.zip")
                with zipfile.ZipFile(archive, "w") as z:
                    for name in names:
                        z.writestr(name, b"")
                    for number, piece in enumerate(self.pieces, 1):
                        z.writestr("VQUAD%d.QD" % number, piece)
                r = harness.run(["a:"], {"A": archive}, self.ws.install, stdin=b"\r\r")
                self.assertEqual(r.returncode, 255, r.stdout[-300:])
                self.assertRegex(r.stdout.decode("latin-1"), report("Disk-media error"))
                self.assertIn(("joinpak: %s: a zip archive: %s\n" % (archive, cause)).encode(),
                              r.stderr)

    def test_an_archive_without_the_pieces_is_a_disk_without_them(self):
        # As a directory without the first piece: the first disk is read at
        # the start, so its piece is not found.
        archive = self.ws.path("other.zip")
        with open(self.ws.path("README.TXT"), "wb") as f:
            f.write(b"no piece here\n")
        quiet("zip", "-q", archive, "README.TXT", cwd=self.ws.root)
        directory = self.ws.disk("other", {"README.TXT": b"no piece here\n"})
        for disk in (archive, directory):
            r = harness.run(["a:"], {"A": disk}, self.ws.install, stdin=b"\r")
            self.assertEqual(r.returncode, 255)
            self.assertRegex(r.stdout.decode("latin-1"), report("File not found"))


class ArchiveSets(unittest.TestCase):
    """A zip of the three images is a set: Ctrl+F4 puts the next one in."""

    def setUp(self):
        if not harness.have("zip"):
            self.skipTest("zip is not installed")
        self.ws = harness.Workspace()
        p1, p2, p3 = harness.pieces(seed=21)
        self.expected = harness.expected_join(p1, p2, p3)
        # Named so that only the natural order puts them right: disk9 before
        # disk10 before disk11, stored in another order.
        for name, piece, number in (("disk11.img", p3, 3), ("disk9.img", p1, 1),
                                    ("disk10.img", p2, 2)):
            make_image(self.ws.path(name), {"VQUAD%d.QD" % number: piece})
        self.set = self.ws.path("set.zip")
        with open(self.ws.path("README"), "wb") as f:
            f.write(b"not a disk\n")
        quiet("zip", "-q", self.set, "disk11.img", "README", "disk9.img", "disk10.img",
              cwd=self.ws.root)
        self.terminal = None

    def tearDown(self):
        if getattr(self, "terminal", None):
            self.terminal.close()
        self.ws.remove()

    def test_the_images_of_a_zip_in_natural_order_join_with_the_swap_key(self):
        t = harness.Terminal(self.ws, harness.BINARY + " a:", env={"JOINPAK_DRIVE_A": self.set})
        self.terminal = t
        title = lambda: t.tmux("display", "-p", "-t", "main", "#{pane_title}").strip()  # noqa
        # Disk 1 is read at the start; the first prompt asks for disk 2.
        t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
        harness.wait_until(lambda: title() == "A: disk 1 of 3, set.zip", "the title")
        for disk in (2, 3):
            t.send("C-F4")
            harness.wait_until(lambda: title() == "A: disk %d of 3, set.zip" % disk, "the title")
            t.send("Enter")
            if disk == 2:
                t.wait_for_text("INSERT DISK 3 INTO THE A: DRIVE", row=22)
        self.assertEqual(t.wait_finished(), 0)
        self.assertEqual(self.ws.output(), self.expected)


def bytes_waiting(tty):
    """How many typed bytes the terminal holds that no one has read yet."""
    import fcntl
    import struct
    import termios
    fd = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0" * 4))[0]
    finally:
        os.close(fd)


class EndsWhileDecoding(unittest.TestCase):
    """The end key and the ending signals act while a disk is decoded: while
    libdsk's child reads a floppy archive (held in a read by the fault
    layer) and while libarchive decodes an archive.  The run ends with its
    code, the terminal given back, and no process of the run left."""

    def setUp(self):
        if not harness.have("tmux"):
            self.skipTest("tmux is not installed")
        self.ws = harness.Workspace()
        self.p1, _, _ = harness.pieces(seed=24)
        self.image = make_image(self.ws.path("disk1.img"), {"VQUAD1.QD": self.p1})
        self.marker = self.ws.path("held")
        self.terminal = None

    def tearDown(self):
        if self.terminal:
            self.terminal.close()
        self.ws.remove()

    def start(self, disk, **chosen):
        if self.terminal:
            self.terminal.close()
        env = {"JOINPAK_DRIVE_A": disk}
        env.update(harness.faults(**chosen))
        err = self.ws.path("err")
        self.terminal = harness.Terminal(self.ws, harness.BINARY + " a: 2>" + err, env=env)
        return self.terminal

    def held_child(self, disk):
        """A run whose libdsk child is held in a read of `disk`; its pids."""
        if os.path.exists(self.marker):
            os.rmdir(self.marker) if os.path.isdir(self.marker) else os.remove(self.marker)
        t = self.start(disk, hold="%s:2:%s" % (os.path.basename(disk), self.marker))
        harness.wait_until(lambda: os.path.exists(self.marker), "the child to be held")
        pid = harness.wait_until(t.program_pid, "the program's pid")
        child = harness.wait_until(lambda: harness.children(pid), "the child")[0]
        return t, pid, child

    def assert_ended(self, t, code, child, line):
        self.assertEqual(t.wait_finished(), code)
        self.assertTrue(t.settings_given_back(), t.terminal_settings())
        self.assertIn(harness.process_state(child), (None, "Z"))  # it runs no more
        if line is not None:
            with open(self.ws.path("err"), "rb") as f:
                self.assertEqual(f.read(), line)

    def floppy_archive(self):
        if not harness.have("dsktrans"):
            self.skipTest("dsktrans is not installed")
        return pack("imd", self.image, self.ws.path("disk1.imd"))

    def test_the_end_key_ends_a_run_while_libdsk_reads(self):
        disk = self.floppy_archive()
        for key, name in (("C-F9", b"Ctrl+F9"), ("S-F9", b"Shift+F9")):
            with self.subTest(key):
                t, _, child = self.held_child(disk)
                t.send(key)
                self.assert_ended(t, 130, child, b"joinpak: ended by " + name + b"\n")

    def test_no_child_is_left_after_a_signal_ends_the_run(self):
        disk = self.floppy_archive()
        t, pid, child = self.held_child(disk)
        os.kill(pid, signal.SIGTERM)
        self.assert_ended(t, 128 + signal.SIGTERM, child, None)
        # Killed, the parent runs no handler: the child goes with it all the same.
        t, pid, child = self.held_child(disk)
        os.kill(pid, signal.SIGKILL)
        self.assertEqual(t.wait_finished(), 128 + signal.SIGKILL)
        harness.wait_until(lambda: harness.process_state(child) in (None, "Z"), "the child to end")

    def test_the_child_holds_no_descriptor_but_its_pipe_and_the_image_read_only(self):
        disk = self.floppy_archive()
        t, _, child = self.held_child(disk)
        held = {}
        for fd in os.listdir("/proc/%d/fd" % child):
            target = os.readlink("/proc/%d/fd/%s" % (child, fd))
            with open("/proc/%d/fdinfo/%s" % (child, fd)) as f:
                flags = int(f.read().split("flags:")[1].split()[0], 8)
            held[int(fd)] = (target, flags & os.O_ACCMODE)
        image = os.path.realpath(disk)
        for fd, (target, mode) in held.items():
            with self.subTest(fd=fd, target=target):
                if fd <= 2:
                    self.assertEqual(target, "/dev/null")
                elif target.startswith("pipe:"):
                    self.assertEqual(mode, os.O_WRONLY)
                else:  # the image, as the program holds it and as libdsk opened it again
                    self.assertEqual((target, mode), (image, os.O_RDONLY))
        self.assertEqual(sum(1 for t_, _ in held.values() if t_.startswith("pipe:")), 1)
        t.send("C-F9")
        self.assert_ended(t, 130, child, b"joinpak: ended by Ctrl+F9\n")

    def test_the_end_key_ends_a_run_while_an_archive_is_decoded(self):
        if not harness.have("tar") or not harness.have("gzip"):
            self.skipTest("tar or gzip is not installed")
        # A first entry to read through before the image: the decode is
        # paused in a read of the file, the key typed, and the decode let go.
        # It ends long before the read that would mark the decode's later part.
        with open(self.ws.path("large.bin"), "wb") as f:
            f.write(random.Random(24).randbytes(24 * 1024 * 1024))
        archive = self.ws.path("set.tgz")
        quiet("tar", "-czf", archive, "large.bin", "disk1.img", cwd=self.ws.root)
        later = self.ws.path("later")
        t = self.start(archive, pause="set.tgz:4:" + self.marker, touch="set.tgz:204:" + later)
        harness.wait_until(lambda: os.path.exists(self.marker), "the decode to be paused")
        t.send("C-F9")
        harness.wait_until(lambda: bytes_waiting(t.tty()) > 0, "the key to be typed")
        os.remove(self.marker)
        self.assertEqual(t.wait_finished(), 130)
        self.assertTrue(t.settings_given_back(), t.terminal_settings())
        with open(self.ws.path("err"), "rb") as f:
            self.assertEqual(f.read(), b"joinpak: ended by Ctrl+F9\n")
        self.assertFalse(os.path.exists(later))


class LibrariesOnDemand(unittest.TestCase):
    """libarchive and libdsk are loaded by the first disk that needs one: a
    run from directories maps neither, and where one is not installed its
    kinds are refused with a line that says which package brings it."""

    def setUp(self):
        self.ws = harness.Workspace()
        self.pieces = harness.pieces(seed=23)
        self.directory = self.ws.disk("pieces", {"VQUAD%d.QD" % n: p
                                                 for n, p in enumerate(self.pieces, 1)})

    def tearDown(self):
        self.ws.remove()

    def loaded(self, disk):
        """The libraries the dynamic loader was asked for in a run from `disk`."""
        r = harness.run(["a:"], {"A": disk}, self.ws.install, stdin=b"\r\r\r",
                        env_extra={"LD_DEBUG": "libs"})
        return r, r.stderr

    def test_a_run_from_a_directory_loads_neither_library(self):
        r, debug = self.loaded(self.directory)
        self.assertEqual(r.returncode, 0, r.stdout[-300:])
        self.assertEqual(self.ws.output(), harness.expected_join(*self.pieces))
        self.assertIn(b"libc.so", debug)  # the loader did say what it loaded
        self.assertNotIn(b"libarchive", debug)
        self.assertNotIn(b"libdsk", debug)
        if harness.have("zip"):
            archive = self.ws.path("pieces.zip")
            quiet("zip", "-q", "-j", archive, *[os.path.join(self.directory, "VQUAD%d.QD" % n)
                                               for n in (1, 2, 3)])
            os.remove(os.path.join(self.ws.install, "VORLAN.QD1"))
            r, debug = self.loaded(archive)
            self.assertEqual(r.returncode, 0, r.stdout[-300:])
            self.assertIn(b"libarchive", debug)
            self.assertNotIn(b"libdsk", debug)

    def test_a_library_that_is_not_installed_is_named(self):
        # Libraries of those names without their functions stand for ones
        # that are missing: the loader finds them first.
        cc = shutil.which("cc")
        if not cc:
            self.skipTest("cc is not installed")
        empty = self.ws.path("empty")
        os.makedirs(empty)
        for soname in ("libarchive.so.13", "libdsk.so.4"):
            quiet(cc, "-shared", "-o", os.path.join(empty, soname), "-x", "c", "/dev/null")
        image = make_image(self.ws.path("disk1.img"), {"VQUAD1.QD": self.pieces[0]})
        cases = [(pack("gzip", image, self.ws.path("disk1.gz")),
                  b"a gzip file, which cannot be read here (libarchive is not installed: "
                  b"Debian package libarchive13)")]
        if harness.have("dsktrans"):
            cases.append((pack("imd", image, self.ws.path("disk1.imd")),
                          b"an ImageDisk image, which cannot be read here (libdsk is not "
                          b"installed: Debian package libdsk4)"))
        for disk, line in cases:
            with self.subTest(os.path.basename(disk)):
                r = harness.run(["a:"], {"A": disk}, self.ws.install, stdin=b"\r",
                                env_extra={"LD_LIBRARY_PATH": empty})
                self.assertEqual(r.returncode, 255, r.stdout[-300:])
                self.assertIn(b"joinpak: " + disk.encode() + b": " + line + b"\n", r.stderr)
                self.assertRegex(r.stdout.decode("latin-1"), report("Disk-media error"))


if __name__ == "__main__":
    harness.main(tools=("mformat",), fsck=True, program=True)

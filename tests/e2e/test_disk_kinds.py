"""Drives from disks as people have them, each made by another tool: hard
disk images with a partition table (sfdisk, mtools), their first FAT
partition or the one at @@offset; a list of disks (an .m3u playlist); a real
block device (a loop device, as root).  Each joins byte-exact, and a damaged
copy gives its report and its line on stderr.  Then files that hold no disk
(a socket, a FIFO, a character device, a name longer than PATH_MAX) are
drives without a disk."""

import os
import shutil
import socket
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import copy_onto, fsck_tool, mtools, read_bytes  # noqa: E402

report = harness.report
SECTOR = 512

# A hard disk of 24 MB: a Linux partition first, then two FAT ones.
LAYOUT = [  # (start sector, sectors, type)
    (2048, 8192, "83"),
    (10240, 20480, "6"),
    (30720, 16384, "4"),
]


def sfdisk(path, layout, size=24 * 1024 * 1024):
    with open(path, "wb") as f:
        f.truncate(size)
    table = "label: dos\n" + "".join("start=%d, size=%d, type=%s\n" % row for row in layout)
    subprocess.run(["sfdisk", "-q", path], input=table.encode(), check=True,
                   stdout=subprocess.DEVNULL)


def format_partition(path, start, sectors, files, scratch, cluster=None):
    """A FAT volume made by mformat in a partition, `files` copied onto it,
    and fsck.fat's word that it is sound (on a copy of the partition)."""
    at = "%s@@%d" % (path, start * SECTOR)
    mtools("mformat", "-T", str(sectors), *(["-c", str(cluster)] if cluster else []), "-i", at,
           "::")
    copy_onto(at, files, scratch)
    alone = os.path.join(scratch, "partition.tmp")
    with open(path, "rb") as f, open(alone, "wb") as out:
        f.seek(start * SECTOR)
        out.write(f.read(sectors * SECTOR))
    subprocess.run([fsck_tool(), "-n", alone], check=True, stdout=subprocess.DEVNULL)
    os.remove(alone)


class Runs(harness.Pieces):
    seed = 20

    def assert_joins_from_a_pipe(self, drive):
        """A whole run with two Enters from a pipe joins the pieces."""
        r = harness.run(["a:"], {"A": drive}, self.ws.install, stdin=b"\r\r")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.ws.output(), self.expected)

    def assert_refused(self, drive, message, line=None, stdin=b"\r\r"):
        r = harness.run(["a:"], {"A": drive}, self.ws.install, stdin=stdin)
        self.assertEqual(r.returncode, 255, r.stdout[-300:])
        self.assertRegex(r.stdout.decode("latin-1"), report(message))
        if line is not None:
            self.assertIn(("joinpak: " + line + "\n").encode(), r.stderr)
        return r


class HardDiskImages(Runs):
    def disks(self, layout, put_in):
        """Three hard disk images of `layout`, each piece in the partition
        `put_in` of its disk; the other FAT partitions hold a README."""
        images = []
        for number, piece in enumerate(self.pieces, 1):
            path = self.ws.path("hd%d.img" % number)
            sfdisk(path, layout)
            for index, (start, sectors, kind) in enumerate(layout):
                if kind == "83":
                    continue
                files = {"VQUAD%d.QD" % number: piece} if index == put_in else {"README": b"x"}
                format_partition(path, start, sectors, files, self.ws.root,
                                 cluster=2 if index == 1 else None)
            images.append(path)
        return images

    def test_a_hard_disk_image_is_its_first_fat_partition(self):
        hd1, hd2, hd3 = self.disks(LAYOUT, put_in=1)
        link = self.ws.link_drive(hd1)
        code, screen = self.run_with_changes(link, [lambda: self.ws.link_drive(hd2),
                                        lambda: self.ws.link_drive(hd3)])
        self.assert_joined(code, screen)

    def test_at_offset_picks_another_partition(self):
        hd1, hd2, hd3 = self.disks(LAYOUT, put_in=2)
        link = self.ws.link_drive(hd1)
        code, screen = self.run_with_changes("%s@@%dS" % (link, LAYOUT[2][0]),
                                 [lambda: self.ws.link_drive(hd2),
                                  lambda: self.ws.link_drive(hd3)])
        self.assert_joined(code, screen)
        # Without the offset, the first FAT partition holds no piece.
        os.remove(self.ws.path("install", "VORLAN.QD1"))
        self.ws.link_drive(hd1)
        self.assert_refused(link, "File not found")

    def test_damaged_tables_give_their_reports(self):
        hd1, _, _ = self.disks(LAYOUT, put_in=1)
        whole = read_bytes(hd1)
        cut = self.ws.path("cut.img")  # the partition runs past the image's end
        with open(cut, "wb") as f:
            f.write(whole[:(LAYOUT[1][0] + 100) * SECTOR])
        self.assert_refused(cut, "Device I/O error")
        linux = self.ws.path("linux.img")
        sfdisk(linux, [LAYOUT[0]])
        self.assert_refused(linux, "Disk-media error",
                            linux + ": an MBR partition table without a FAT12 or FAT16 partition")
        jumpless = bytearray(whole)  # the FAT partition's boot sector has no jump
        jumpless[LAYOUT[1][0] * SECTOR] = 0
        path = self.ws.path("jumpless.img")
        with open(path, "wb") as f:
            f.write(jumpless)
        self.assert_refused(path, "Disk-media error")
        self.assert_refused(hd1 + "@@1000", "Disk not ready",
                            hd1 + "@@1000: the offset after @@ is not a 512-byte sector's start")
        self.assertEqual(read_bytes(hd1), whole)  # never written

    def test_a_volume_larger_than_a_dos_disk_is_refused(self):
        big = self.ws.path("big.img")
        with open(big, "wb") as f:
            f.truncate(40 * 1024 * 1024)
        mtools("mformat", "-T", str(40 * 2048), "-i", big, "::")
        self.assert_refused(big, "Disk-media error",
                            big + ": 41943040 bytes, larger than a DOS disk can be (32 MB)")

    def test_other_file_systems_are_named(self):
        if not shutil.which("mkfs.ext2") and not os.path.exists("/usr/sbin/mkfs.ext2"):
            self.skipTest("mkfs.ext2 (e2fsprogs) is not installed")
        ext2 = self.ws.path("ext2.img")
        with open(ext2, "wb") as f:
            f.truncate(2 * 1024 * 1024)
        subprocess.run([shutil.which("mkfs.ext2") or "/usr/sbin/mkfs.ext2", "-q", "-F", ext2],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.assert_refused(ext2, "Disk-media error",
                            ext2 + ": an ext2 file system, which DOS does not read")


class Lists(Runs):
    def floppies(self, folder):
        os.makedirs(self.ws.path(folder), exist_ok=True)
        return harness.disk_images(self.ws.path(folder), self.pieces, labels=False,
                                   scratch=self.ws.root)

    def test_a_list_is_a_disk_set_relative_to_its_folder(self):
        if not harness.have("tmux"):
            self.skipTest("tmux is not installed")
        disk1, disk2, disk3 = self.floppies("game")
        # An .m3u as front-ends write it: notes, CR LF, blank lines, a path
        # relative to the list's folder and an absolute one.
        playlist = self.ws.path("game", "game.m3u")
        with open(playlist, "wb") as f:
            f.write(b"#EXTM3U\r\n#EXTINF:-1,Disk 1\r\ndisk1.img\r\n\r\n  disk2.img\r\n" +
                    disk3.encode() + b"\r\n")
        t = harness.Terminal(self.ws, harness.shell_quote(harness.BINARY) + " a:",
                             env={"JOINPAK_DRIVE_A": os.path.relpath(playlist, self.ws.install)})
        try:
            def title():
                return t.tmux("display", "-p", "-t", "main", "#{pane_title}").strip()
            for disk in (2, 3):
                t.wait_for_text("INSERT DISK %d INTO THE A: DRIVE" % disk)
                t.send("C-F4")
                harness.wait_until(lambda: title() == "A: disk %d of 3, disk%d.img" % (disk, disk),
                                   "the title of disk %d" % disk)
                t.send("Enter")
            self.assertEqual(t.wait_finished(), 0, "\n".join(t.rows()))
        finally:
            t.close()
        self.assertEqual(self.ws.output(), self.expected)

    def test_a_list_joins_with_one_key_a_prompt_from_a_pipe(self):
        self.floppies("set")
        playlist = self.ws.path("set", "set.m3u")
        with open(playlist, "w") as f:
            f.write("disk1.img\ndisk2.img\ndisk3.img\n")
        self.assert_joins_from_a_pipe(playlist)

    def test_a_list_with_a_byte_order_mark_joins(self):
        self.floppies("set")
        playlist = self.ws.path("set", "set.m3u")
        with open(playlist, "wb") as f:  # as an editor on Windows saves it
            f.write(b"\xef\xbb\xbf#EXTM3U\r\ndisk1.img\r\ndisk2.img\r\ndisk3.img\r\n")
        self.assert_joins_from_a_pipe(playlist)

    def test_an_archive_in_a_list_is_as_many_disks_as_it_holds(self):
        if not harness.have("zip"):
            self.skipTest("zip is not installed")
        disks = self.floppies("set")
        subprocess.run(["zip", "-q", "-j", self.ws.path("set", "set.zip")] + disks, check=True)
        playlist = self.ws.path("set", "set.m3u")
        with open(playlist, "w") as f:
            f.write("set.zip\n")
        self.assert_joins_from_a_pipe(playlist)
        # Among other disks, as in a set separated by ':'.
        os.remove(os.path.join(self.ws.install, "VORLAN.QD1"))
        subprocess.run(["zip", "-q", "-j", self.ws.path("set", "two.zip")] + disks[1:], check=True)
        with open(playlist, "w") as f:
            f.write("disk1.img\ntwo.zip\n")
        self.assert_joins_from_a_pipe(playlist)

    def test_a_list_larger_than_a_list_may_be_is_refused_with_its_limit(self):
        self.floppies("set")
        playlist = self.ws.path("set", "big.m3u")
        with open(playlist, "w") as f:
            f.write("# a long note\n" * 5000 + "disk1.img\n")
        size = os.path.getsize(playlist)
        self.assertGreater(size, 65536)
        self.assert_refused(playlist, "Disk-media error",
                            "%s: a list of disks of %d bytes, more than a list may have "
                            "(65536 bytes)" % (playlist, size))

    def test_a_list_in_a_list_is_no_disk(self):
        inner = self.ws.path("inner.m3u")
        with open(inner, "w") as f:
            f.write("disk1.img\n")
        outer = self.ws.path("outer.m3u")
        with open(outer, "w") as f:
            f.write("inner.m3u\n")
        self.assert_refused(outer, "Disk-media error",
                            inner + ": a list of disks, not a disk image")

    def test_a_list_member_too_long_to_open_is_no_disk(self):
        # Cut at PATH_MAX, the member would be the directory that holds the
        # pieces; whole, it is too long to open.
        self.ws.disk("pieces", {"VQUAD%d.QD" % n: p for n, p in enumerate(self.pieces, 1)})
        listing = self.ws.path("long.m3u")
        with open(listing, "w") as f:
            f.write("pieces" + "/" * 5000 + "\n")
        self.assert_refused(listing, "Disk not ready")


class NoDisk(Runs):
    def listing(self, *members):
        path = self.ws.path("members.m3u")
        with open(path, "w") as f:
            f.write("".join(member + "\n" for member in members))
        return path

    def test_files_that_hold_no_disk_are_drives_without_one(self):
        sock = self.ws.path("socket")
        server = socket.socket(socket.AF_UNIX)
        server.bind(sock)
        fifo = self.ws.path("fifo")
        os.mkfifo(fifo)
        pieces = self.ws.disk("pieces", {"VQUAD%d.QD" % n: p
                                         for n, p in enumerate(self.pieces, 1)})
        try:
            for what, drive in (("a socket", sock), ("a FIFO", fifo),
                                ("a character device", "/dev/null"),
                                # Cut at PATH_MAX this names the pieces' directory.
                                ("a name longer than PATH_MAX", pieces + "/" * 5000),
                                ("a set member longer than PATH_MAX",
                                 pieces + "/" * 5000 + ":" + pieces),
                                # Exactly PATH_MAX bytes: one too many to open,
                                # and none written past the buffer that holds it
                                # (the sanitizer build sees any).
                                ("a set member of exactly PATH_MAX bytes",
                                 pieces.ljust(4096, "/") + ":" + pieces),
                                ("a list member of exactly PATH_MAX bytes",
                                 self.listing(pieces.ljust(4096, "/")))):
                with self.subTest(what):
                    self.assert_refused(drive, "Disk not ready")
                    self.assertEqual(self.written(), 0)
        finally:
            server.close()


class BlockDevices(Runs):
    """A loop device stands in for a USB floppy drive: reattached to another
    image, it has had its floppy changed."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0 or not shutil.which("losetup"):
            self.skipTest("loop devices need root and losetup")
        self.device = None

    def tearDown(self):
        if self.device:
            subprocess.run(["losetup", "-d", self.device], stderr=subprocess.DEVNULL)
        super().tearDown()

    def attach(self, image):
        if self.device:
            subprocess.run(["losetup", "-d", self.device], check=True)
            subprocess.run(["losetup", "-r", self.device, image], check=True)
        else:
            r = subprocess.run(["losetup", "-r", "-f", "--show", image], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
            if r.returncode != 0:
                self.skipTest("no loop device: " + r.stderr.decode().strip())
            self.device = r.stdout.decode().strip()

    def test_a_block_device_is_a_drive_with_a_real_disk(self):
        disks = harness.disk_images(self.ws.root, self.pieces, labels=False)
        self.attach(disks[0])
        code, screen = self.run_with_changes(self.device, [lambda: self.attach(disks[1]),
                                               lambda: self.attach(disks[2])])
        self.assert_joined(code, screen)
        os.remove(self.ws.path("install", "VORLAN.QD1"))
        # A floppy that DOS would not take; then none in the drive.
        damaged = bytearray(read_bytes(disks[0]))
        damaged[0] = 0
        with open(self.ws.path("damaged.img"), "wb") as f:
            f.write(damaged)
        self.attach(self.ws.path("damaged.img"))
        self.assert_refused(self.device, "Disk-media error")
        subprocess.run(["losetup", "-d", self.device], check=True)
        self.assert_refused(self.device, "Disk not ready")
        self.device = None


if __name__ == "__main__":
    harness.main(tools=("mformat", "mcopy", "sfdisk"), fsck=True)

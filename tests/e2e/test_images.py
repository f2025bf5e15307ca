"""The Linux program reading its disks from FAT floppy images: images that
mtools made (and fsck.fat found sound), changed at the prompts by a link or
by replacing the file, pieces in subdirectories beside hidden and read-only
files, long names and a label; damaged images and what they report; an
image named for the output's drive.  Then disk sets in a real terminal
(tmux): the swap keys, the terminal's title and its return, and keys from
a pipe that stay bytes."""

import glob
import os
import shutil
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import make_image, read_bytes  # noqa: E402
from test_terminal import FINAL_SCREEN, sane  # noqa: E402

PLACE = harness.PLACE
WRONG_DISK = harness.WRONG_DISK.encode()
report = harness.report


def put_fat12(data, cluster, value, fat=512):
    """Sets a cluster's entry in the first FAT (one reserved sector before it)."""
    at = fat + cluster + cluster // 2
    if cluster & 1:
        data[at] = (data[at] & 0x0F) | ((value << 4) & 0xF0)
        data[at + 1] = value >> 4
    else:
        data[at] = value & 0xFF
        data[at + 1] = (data[at + 1] & 0xF0) | (value >> 8)


class ImageRuns(harness.Pieces):
    seed = 15

    def images(self):
        return harness.disk_images(self.ws.root, self.pieces)

    def test_full_join_from_three_images_behind_a_link(self):
        disk1, disk2, disk3 = self.images()
        link = self.ws.link_drive(disk1)
        code, out = self.run_with_changes(link, [self.link(disk2), self.link(disk3)])
        self.assert_joined(code, out)

    def test_replacing_the_image_file_is_a_disk_change(self):
        disk1, disk2, disk3 = self.images()
        drive = self.ws.path("drive.img")
        shutil.copy(disk1, drive)
        code, out = self.run_with_changes(
            drive, [lambda: os.replace(disk2, drive), lambda: os.replace(disk3, drive)])
        self.assertEqual(code, 0, out)
        self.assertEqual(self.ws.output(), self.expected)

    def test_a_directory_replaced_by_an_image_and_back_is_a_disk_change(self):
        # What a name is, is kept from one call to the next only while its
        # file stays the same one: a directory the drive has read, replaced
        # at a prompt by an image, is read as the image, and that in turn by
        # a directory.
        disk1, disk2, disk3 = self.images()
        drive = self.ws.path("drive")
        os.makedirs(drive)
        with open(os.path.join(drive, "VQUAD1.QD"), "wb") as f:
            f.write(self.p1)
        third = self.ws.disk("third", {"VQUAD3.QD": self.p3})

        def to_image():
            shutil.rmtree(drive)
            shutil.copy(disk2, drive)

        def to_directory():
            os.unlink(drive)
            os.rename(third, drive)

        code, out = self.run_with_changes(drive, [to_image, to_directory])
        self.assert_joined(code, out)

    def test_a_list_replaced_by_an_image_at_a_prompt_is_that_image(self):
        # A list of disks is a disk of its own kind: once the file is no list
        # any more it is the disk it is.
        disk1, disk2, disk3 = self.images()
        drive = self.ws.path("game.m3u")
        with open(drive, "w") as f:
            f.write(disk1 + "\n")
        code, out = self.run_with_changes(
            drive, [lambda: os.replace(disk2, drive), lambda: os.replace(disk3, drive)])
        self.assert_joined(code, out)

    def test_the_lookup_sees_attributes_and_names_as_the_image_stores_them(self):
        # Disk 1: the piece in a subdirectory, hidden and read-only, which DOS
        # opens all the same.  The first disks 2 hold the piece hidden, or
        # marked system: the lookup passes it over, the wrong-disk line.  The
        # last holds it read-only, copied under a lower-case name (stored upper
        # case), beside long names and a label.
        disk1 = make_image(self.ws.path("one.img"), {"INSTALL/VQUAD1.QD": self.p1,
                                                     "INSTALL/A long name.txt": b"x"},
                           attributes={"INSTALL/VQUAD1.QD": "+h +r"})
        wrong = [make_image(self.ws.path("wrong%s.img" % flag[1]), {"INSTALL/VQUAD2.QD": self.p2},
                            attributes={"INSTALL/VQUAD2.QD": flag})
                 for flag in ("+h", "+s")]
        disk2 = make_image(self.ws.path("two.img"), {"INSTALL/Long piece 2.qd": b"y" * 3000,
                                                     "INSTALL/vquad2.qd": self.p2},
                           label="DISK2", attributes={"INSTALL/VQUAD2.QD": "+r"})
        disk3 = make_image(self.ws.path("three.img"), {"INSTALL/VQUAD3.QD": self.p3})
        steps = [(self.records(139), self.link(wrong[0])),
                 (lambda screen: screen.count(WRONG_DISK) == 1, self.link(wrong[1])),
                 (lambda screen: screen.count(WRONG_DISK) == 2, self.link(disk2)),
                 (self.records(435), self.link(disk3))]
        code, out = self.run_with_steps(self.ws.link_drive(disk1), steps, tail="a:\\install\\")
        self.assertEqual(code, 0, out)
        self.assertEqual(out.count(WRONG_DISK), 2)
        self.assertEqual(self.ws.output(), self.expected)

    def test_a_volume_label_of_the_pieces_name_is_no_piece(self):
        disk1, disk2, disk3 = self.images()
        label = make_image(self.ws.path("label.img"), {"README.TXT": b"x"}, label="VQUAD2  QD")
        steps = [(self.records(139), self.link(label)),
                 (lambda screen: WRONG_DISK in screen, self.link(disk2)),
                 (self.records(435), self.link(disk3))]
        code, out = self.run_with_steps(self.ws.link_drive(disk1), steps)
        self.assertEqual(code, 0, out)
        self.assertEqual(out.count(WRONG_DISK), 1)
        self.assertEqual(self.ws.output(), self.expected)

    def test_damaged_images_give_their_reports(self):
        sound = make_image(self.ws.path("sound.img"), {"VQUAD1.QD": self.p1})
        original = read_bytes(sound)

        def patched(*changes):
            data = bytearray(original)
            for at, value in changes:
                data[at] = value
            return bytes(data)

        def chained(cluster, value):  # the piece's chain runs from cluster 2 on
            data = bytearray(original)
            put_fat12(data, cluster, value)
            return bytes(data)

        cases = [
            ("a boot sector without its jump", patched((0, 0)), "Disk-media error"),
            ("a boot sector with 3 sectors a cluster", patched((13, 3)), "Disk-media error"),
            ("a file of no kind that DOS knows", bytes(range(256)) * 40, "Disk-media error"),
            ("a chain that loops back to its start", chained(3, 2), "Device I/O error"),
            ("a chain into a free cluster", chained(2, 0), "Device I/O error"),
            ("a chain out of the volume", chained(500, 0xFF0), "Device I/O error"),
            ("an image cut off inside the piece", original[:100000], "Device I/O error"),
            ("a piece that is a directory",
             read_bytes(make_image(self.ws.path("folder.img"), {"VQUAD1.QD/NOTE.TXT": b"x"})),
             "Path/File access error"),
        ]
        for what, image, message in cases:
            with self.subTest(what):
                path = self.ws.path("damaged.img")
                with open(path, "wb") as f:
                    f.write(image)
                r = harness.run(["a:"], {"A": path}, self.ws.install, stdin=b"\r\r")
                self.assertEqual(r.returncode, 255)
                self.assertRegex(r.stdout.decode("latin-1"), report(message))
                self.assertEqual(read_bytes(path), image)  # never written
        r = harness.run(["a:"], {"A": self.ws.path("no-such.img")}, self.ws.install, stdin=b"\r")
        self.assertRegex(r.stdout.decode("latin-1"), report("Disk not ready"))

    def test_an_image_named_for_the_output_drive_is_write_protected(self):
        disk1, _, _ = self.images()
        for what, files in (("without VORLAN.QD1", {"README.TXT": b"x"}),
                            ("holding VORLAN.QD1", {"VORLAN.QD1": b"old" * 5000})):
            with self.subTest(what):
                output = make_image(self.ws.path("c.img"), files)
                before = read_bytes(output)
                r = harness.run(["a:"], {"A": disk1, "C": output}, self.ws.install, stdin=b"\r\r")
                self.assertEqual(r.returncode, 255)
                self.assertRegex(r.stdout.decode("latin-1"), report("Permission denied"))
                self.assertEqual(read_bytes(output), before)


class DiskSets(harness.Pieces):
    """JOINPAK_DRIVE_A names a list; Ctrl+F4 or Shift+F4 puts the next disk in."""

    SHELL_TITLE = "shell title"

    seed = 16

    def setUp(self):
        super().setUp()
        self.disks = harness.disk_images(self.ws.root, self.pieces)
        self.terminal = None

    def tearDown(self):
        if self.terminal:
            self.terminal.close()
        super().tearDown()

    def start(self, disks):
        """Runs the program in tmux after the shell has set its own title."""
        inner = "printf '\\033]2;%s\\007'; exec %s a:" % (self.SHELL_TITLE, harness.BINARY)
        self.terminal = harness.Terminal(self.ws, "sh -c " + harness.shell_quote(inner),
                                         env={"JOINPAK_DRIVE_A": ":".join(disks)})
        return self.terminal

    def title(self):
        return self.terminal.tmux("display", "-p", "-t", "main", "#{pane_title}").strip()

    def wait_for_title(self, title):
        harness.wait_until(lambda: self.title() == title, "the title " + repr(title))

    def test_a_whole_run_from_three_images_with_the_swap_keys(self):
        t = self.start(self.disks)
        t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
        self.wait_for_title("A: disk 1 of 3, disk1.img")
        before = t.rows()
        t.send("C-F4")
        self.wait_for_title("A: disk 2 of 3, disk2.img")
        # The swap key was the host's: the prompt still waits, the screen is
        # as it was.
        self.assertEqual(t.rows(), before)
        self.assertFalse(t.finished())
        t.send("Enter")
        t.wait_for_text("INSERT DISK 3 INTO THE A: DRIVE", row=22)
        t.send("S-F4")  # the second swap key, for desktops that take Ctrl+F4
        self.wait_for_title("A: disk 3 of 3, disk3.img")
        t.send("Enter")
        self.assertEqual(t.wait_finished(), 0)
        self.assertEqual(t.rows(), FINAL_SCREEN)
        self.assertEqual(self.ws.output(), self.expected)
        self.wait_for_title(self.SHELL_TITLE)
        self.assertTrue(sane(t.terminal_settings()))

    def test_enter_before_the_swap_gives_the_wrong_disk_line(self):
        # Directories and images mixed in one set.
        disk2 = self.ws.disk("disk2", {"VQUAD2.QD": self.p2})
        t = self.start([self.disks[0], disk2, self.disks[2]])
        t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
        t.send("Enter")
        t.wait_for_text(WRONG_DISK.decode(), row=15)
        t.send("C-F4")
        self.wait_for_title("A: disk 2 of 3, disk2")
        self.assertEqual(t.rows()[14].strip(), WRONG_DISK.decode())  # waits for its key
        t.send("Enter")
        t.wait_for_text("INSERT DISK 3 INTO THE A: DRIVE", row=22)
        self.assertEqual(t.rows()[14].strip(), "")
        t.send("C-F4")
        self.wait_for_title("A: disk 3 of 3, disk3.img")
        t.send("Enter")
        self.assertEqual(t.wait_finished(), 0)
        self.assertEqual(self.ws.output(), self.expected)

    def test_a_damaged_image_in_the_set_gives_its_report(self):
        damaged = self.ws.path("damaged.img")
        data = bytearray(read_bytes(self.disks[1]))
        data[0] = 0  # no jump: not a boot sector DOS takes
        with open(damaged, "wb") as f:
            f.write(data)
        t = self.start([self.disks[0], damaged])
        t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
        t.send("C-F4")
        self.wait_for_title("A: disk 2 of 2, damaged.img")
        t.send("Enter")
        t.wait_for_text("Hit any key to return to system")
        self.assertRegex(t.rows()[15], r"^Disk-media error in module JOINPAK  at address " +
                         PLACE + "$")
        t.send("x")
        self.assertEqual(t.wait_finished(), 255)
        self.wait_for_title(self.SHELL_TITLE)

    def test_the_title_is_given_back_when_a_signal_ends_the_run(self):
        t = self.start(self.disks)
        t.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
        t.send("C-F4")
        self.wait_for_title("A: disk 2 of 3, disk2.img")
        pid = harness.wait_until(t.program_pid, "the program's pid")
        os.kill(pid, signal.SIGTERM)
        t.wait_finished()
        self.wait_for_title(self.SHELL_TITLE)

    def titled(self, drives):
        """The title of a run whose drives are mapped as `drives` gives."""
        inner = "printf '\\033]2;%s\\007'; exec %s a:" % (self.SHELL_TITLE, harness.BINARY)
        self.terminal = harness.Terminal(self.ws, "sh -c " + harness.shell_quote(inner),
                                         env=drives)
        self.terminal.wait_for_text("PRESS ENTER TO CONTINUE", row=21)
        harness.wait_until(lambda: self.title() != self.SHELL_TITLE, "the run's title")
        title = self.title()
        self.terminal.close()
        self.terminal = None
        return title

    def test_a_control_byte_in_a_disk_s_name_never_reaches_the_title(self):
        # A BEL would end the title and an ESC begin a sequence of its own:
        # each control byte is shown as '?'.
        odd = self.ws.path("d\x07i\x1bsk\x7f.img")
        shutil.copy(self.disks[0], odd)
        title = self.titled({"JOINPAK_DRIVE_A": odd + ":" + self.disks[1]})
        self.assertEqual(title, "A: disk 1 of 2, d?i?sk?.img")

    def test_a_title_as_long_as_it_may_be_keeps_every_drive(self):
        # Four drives with sets: the title's text after its 4 introducing
        # bytes fills 506 bytes, 510 in all, the most that fits with its BEL;
        # one byte more, and the last drive is left out, never cut short.
        def drives(extra):
            env = {}
            for letter in "ABDE":  # each "X: disk 1 of 2, " and a name of 109 bytes
                name = letter * (105 + (extra if letter == "E" else 0)) + ".img"
                path = self.ws.path(name)
                if not os.path.exists(path):
                    shutil.copy(self.disks[0], path)
                env["JOINPAK_DRIVE_" + letter] = path + ":" + self.disks[1]
            return env
        title = self.titled(drives(0))
        self.assertEqual(len(title), 506, title)
        self.assertEqual([part.split(",")[0] for part in title.split("; ")],
                         ["A: disk 1 of 2", "B: disk 1 of 2", "D: disk 1 of 2", "E: disk 1 of 2"])
        title = self.titled(drives(1))
        self.assertEqual([part.split(",")[0] for part in title.split("; ")],
                         ["A: disk 1 of 2", "B: disk 1 of 2", "D: disk 1 of 2"])

    def test_keys_from_a_pipe_stay_bytes_and_each_prompt_swaps(self):
        # The six bytes of Ctrl+F4 are six keys, not the swap key: the first
        # two join the set, one per prompt, and the rest are never read.
        ctrl_f4 = b"\x1b[1;5S"
        r = harness.run(["a:"], {"A": ":".join(self.disks)}, self.ws.install, stdin=ctrl_f4)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertNotIn(WRONG_DISK, r.stdout)
        self.assertNotIn(b"\033]", r.stdout)  # no title on a screen that is a file
        self.assertEqual(self.ws.output(), self.expected)


class Demo(unittest.TestCase):
    """./run-demo.sh, with the user's keys: Ctrl+F4 and Enter at each prompt,
    on an 80 x 24 terminal, the usual default."""

    def setUp(self):
        self.ws = harness.Workspace()
        demo = os.path.join(harness.ROOT, "run-demo.sh")
        self.terminal = harness.Terminal(self.ws, harness.shell_quote(demo), height=24,
                                         env={"JOINPAK_BIN": harness.BINARY,
                                              "TMPDIR": self.ws.root})
        self.terminal.wait_for_text("Press Enter to start.")
        self.start = next(r for r in self.terminal.rows() if "Press Enter to start." in r)
        self.terminal.send("Enter")
        self.terminal.wait_for_text("INSERT DISK 2 INTO THE A: DRIVE")

    def tearDown(self):
        self.terminal.close()
        self.ws.remove()

    def folders(self):
        return glob.glob(os.path.join(self.ws.root, "joinpak-demo.*"))

    def test_the_demo_joins_its_three_images(self):
        t = self.terminal
        self.assertIn("Ctrl+F4", self.start)
        t.send("C-F4")
        t.send("Enter")
        t.wait_for_text("INSERT DISK 3 INTO THE A: DRIVE")
        t.send("C-F4")
        t.send("Enter")
        self.assertEqual(t.wait_finished(), 0, "\n".join(t.rows()))
        t.wait_for_text("VORLAN.QD1 was the exact join of the three pieces")
        self.assertEqual(self.folders(), [])

    def test_a_run_that_is_not_good_keeps_its_folder_and_says_where(self):
        t = self.terminal
        self.assertIn("Ctrl+F9", self.start)  # the way out was told before the start
        t.send("C-F9")  # the end key
        self.assertEqual(t.wait_finished(), 130, "\n".join(t.rows()))
        folders = self.folders()
        self.assertEqual(len(folders), 1)
        self.assertIn("kept in " + folders[0], "".join(t.rows()))
        self.assertTrue(os.path.exists(os.path.join(folders[0], "disk1.img")))


if __name__ == "__main__":
    harness.main(tools=("mformat", "mcopy", "mmd", "mattrib", "tmux"), fsck=True)

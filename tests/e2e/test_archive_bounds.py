"""Archives at their edges, as people make them: 7-Zip's own solid sets
(libarchive 3.6.2 fails when it skips an entry of 64 KB or more inside a
solid block, so every entry is read through), a decode past the limit of
one pass, more images than a set holds, tar's hard links, encrypted
archives, compressed files of what is no disk, and a v7 tar.  Each refusal
gives its report and a line on stderr that says what happened."""

import concurrent.futures
import os
import random
import subprocess
import sys
import tarfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import make_image, quiet, read_bytes  # noqa: E402

report = harness.report
LIMIT_MB = 256  # ARCHIVE_DECODE_LIMIT
MOST_DISKS = 128  # ARCHIVE_MOST_DISKS


class Bounds(harness.Pieces):
    seed = 25

    def images(self, directory, formats=(1440, 1440, 1440), fillers=(0, 0, 0)):
        """The three disks, each with its piece and a filler file of random bytes."""
        os.makedirs(directory, exist_ok=True)
        rng = random.Random(directory)
        made = []
        for number, (piece, kilobytes, filler) in enumerate(
                zip(self.pieces, formats, fillers), 1):
            files = {"VQUAD%d.QD" % number: piece}
            if filler:
                files["FILLER.BIN"] = rng.randbytes(filler)
            made.append(make_image(os.path.join(directory, "disk%d.img" % number), files,
                                   kilobytes=kilobytes))
        return made

    def join(self, drive, args=("a:",), keys=b"\r\r", install=None):
        install = install or self.ws.install
        output = os.path.join(install, "VORLAN.QD1")
        if os.path.exists(output):
            os.remove(output)
        r = harness.run(list(args), {"A": drive}, install, stdin=keys, timeout=120)
        joined = read_bytes(output) if os.path.exists(output) else None
        return r, joined

    def refused(self, drive, message, line, args=("a:",), keys=b"\r\r"):
        r, _ = self.join(drive, args, keys)
        self.assertEqual(r.returncode, 255, r.stdout[-300:])
        self.assertRegex(r.stdout.decode("latin-1"), report(message))
        self.assertIn(line, r.stderr)
        return r

    def test_7_zip_s_default_solid_set_joins(self):
        if not harness.have("7z"):
            self.skipTest("7z is not installed")
        self.images(self.ws.root)
        quiet("7z", "a", "-bd", "set.7z", "disk1.img", "disk2.img", "disk3.img", cwd=self.ws.root)
        r, joined = self.join(self.ws.path("set.7z"))
        self.assertEqual(r.returncode, 0, r.stdout[-300:] + r.stderr)
        self.assertEqual(joined, self.expected)

    def test_random_solid_sets_of_three_images_join(self):
        if not harness.have("7z"):
            self.skipTest("7z is not installed")
        rng = random.Random(3)

        def one(number):
            place = self.ws.path("set%d" % number)
            formats = (rng.choice((720, 1440, 2880)), rng.choice((1440, 2880)),
                       rng.choice((360, 720, 1440, 2880)))
            # a filler as large as the disk has room for beside its piece
            fillers = tuple(min(rng.choice((0, 1000, 70000, 200000)),
                                max(0, kilobytes * 1000 - 40000 - len(piece)))
                            for kilobytes, piece in zip(formats, self.pieces))
            images = self.images(place, formats, fillers)
            extra = os.path.join(place, "readme%d.bin" % number)
            with open(extra, "wb") as f:  # an entry that is no image, of 0 to 300 KB
                f.write(random.Random(number).randbytes(rng.randrange(300000)))
            entries = [os.path.basename(p) for p in images] + [os.path.basename(extra)]
            rng.shuffle(entries)
            quiet("7z", "a", "-bd", "set.7z", *entries, cwd=place)
            install = os.path.join(place, "install")
            os.makedirs(install)
            return (formats, fillers, entries) + self.join(os.path.join(place, "set.7z"),
                                                           install=install)
        with concurrent.futures.ThreadPoolExecutor(min(8, os.cpu_count() or 1)) as pool:
            runs = list(pool.map(one, range(20)))
        for formats, fillers, entries, r, joined in runs:
            with self.subTest(formats=formats, fillers=fillers, entries=entries):
                self.assertEqual(r.returncode, 0, r.stdout[-300:] + r.stderr)
                self.assertEqual(joined, self.expected)

    def test_a_decode_past_the_limit_is_refused_with_the_sizes(self):
        if not harness.have("bzip2"):
            self.skipTest("bzip2 is not installed")
        self.images(self.ws.root)
        zeros = self.ws.path("zeros.bin")
        with open(zeros, "wb") as f:
            f.truncate((LIMIT_MB + 44) * 1024 * 1024)
        quiet("tar", "-cjf", "set.tbz", "zeros.bin", "disk1.img", "disk2.img", "disk3.img",
              cwd=self.ws.root)
        os.remove(zeros)
        r = self.refused(self.ws.path("set.tbz"), "Disk-media error", b": a bzip2 file: ")
        self.assertRegex(r.stderr, rb": a bzip2 file: it decodes to more than %d MB, the most one "
                                   rb"pass may decode \(stopped at \d+ bytes decoded, inside its "
                                   rb"entry zeros.bin of %d bytes\)\n"
                         % (LIMIT_MB, (LIMIT_MB + 44) * 1024 * 1024))
        if harness.have("zip"):  # the same limit where libarchive decodes
            with open(zeros, "wb") as f:
                f.truncate((LIMIT_MB + 44) * 1024 * 1024)
            quiet("zip", "-q", "big.zip", "zeros.bin", "disk1.img", cwd=self.ws.root)
            os.remove(zeros)
            self.refused(self.ws.path("big.zip"), "Disk-media error",
                         b": a zip archive: decoding it passes %d MB, the most one pass over an "
                         b"archive may decode, inside its entry zeros.bin of %d bytes"
                         % (LIMIT_MB, (LIMIT_MB + 44) * 1024 * 1024))

    def test_more_images_than_a_set_holds_is_refused(self):
        if not harness.have("zip"):
            self.skipTest("zip is not installed")
        disk1 = self.images(self.ws.root)[0]
        sector = read_bytes(disk1)[:512]  # enough to be taken for an image
        names = []
        for number in range(MOST_DISKS + 1):
            names.append("image%03d.img" % number)
            with open(self.ws.path(names[-1]), "wb") as f:
                f.write(sector)
        quiet("zip", "-q", "many.zip", *names, cwd=self.ws.root)
        self.refused(self.ws.path("many.zip"), "Disk-media error",
                     b": a zip archive: it holds more than %d disk images, the most a set may "
                     b"hold\n" % MOST_DISKS)
        os.remove(self.ws.path("many.zip"))
        quiet("zip", "-q", "most.zip", *names[:MOST_DISKS], cwd=self.ws.root)
        r, _ = self.join(self.ws.path("most.zip"))  # as many as it holds: a set, no refusal
        self.assertNotIn(b"disk images, the most", r.stderr)

    def test_tar_hard_links_are_the_files_they_name_inside_the_archive(self):
        files = self.ws.path("files")
        for folder in ("backup", "install"):
            os.makedirs(os.path.join(files, folder))
        for number, piece in enumerate(self.pieces, 1):
            original = os.path.join(files, "backup", "vquad%d.qd" % number)
            with open(original, "wb") as f:
                f.write(piece)
            os.link(original, os.path.join(files, "install", "vquad%d.qd" % number))
        forms = [("links.tar", ["tar", "-cf"])]
        if harness.have("gzip"):
            forms.append(("links.tgz", ["tar", "-czf"]))
        for name, command in forms:
            with self.subTest(name):
                quiet(*command, self.ws.path(name), "backup", "install", cwd=files)
                with tarfile.open(self.ws.path(name)) as archive:  # GNU tar's link entries
                    self.assertTrue(archive.getmember("install/vquad2.qd").islnk())
                r, joined = self.join(self.ws.path(name), ["a:\\install\\"], b"\r\r\r")
                self.assertEqual(r.returncode, 0, r.stdout[-300:] + r.stderr)
                self.assertEqual(joined, self.expected)
        # A link to a file the archive does not hold is no file.
        outside = self.ws.path("outside.tar")
        with tarfile.open(outside, "w", format=tarfile.GNU_FORMAT) as archive:
            link = tarfile.TarInfo("install/vquad1.qd")
            link.type, link.linkname = tarfile.LNKTYPE, "elsewhere/vquad1.qd"
            archive.addfile(link)
            for number in (2, 3):
                archive.add(os.path.join(files, "backup", "vquad%d.qd" % number),
                            "install/vquad%d.qd" % number)
        r, _ = self.join(outside, ["a:\\install\\"], b"\r\r\r")
        self.assertEqual(r.returncode, 255)
        self.assertRegex(r.stdout.decode("latin-1"), report("File not found"))

    def test_encrypted_archives_say_so(self):
        self.images(self.ws.root)
        forms = []
        if harness.have("zip"):
            forms.append(("enc.zip", ["zip", "-q", "-P", "secret", "enc.zip"], b"a zip archive"))
        if harness.have("7z"):
            forms.append(("enc.7z", ["7z", "a", "-bd", "-psecret", "enc.7z"], b"a 7z archive"))
            forms.append(("hidden.7z", ["7z", "a", "-bd", "-psecret", "-mhe=on", "hidden.7z"],
                          b"a 7z archive"))
        if not forms:
            self.skipTest("neither zip nor 7z is installed")
        for name, command, kind in forms:
            with self.subTest(name):
                quiet(*command, "disk1.img", "disk2.img", "disk3.img", cwd=self.ws.root)
                r = self.refused(self.ws.path(name), "Disk-media error",
                                 b"encrypted, and joinpak does not read encrypted archives\n")
                self.assertIn(b": " + kind + b": ", r.stderr)

    def test_a_compressed_file_of_what_is_no_disk_says_what_it_holds(self):
        if not harness.have("gzip"):
            self.skipTest("gzip is not installed")
        self.images(self.ws.root)
        cases = []
        zeros = subprocess.run(["gzip", "-c"], input=bytes(40 * 1024 * 1024), check=True,
                               stdout=subprocess.PIPE).stdout
        cases.append(("zeros.gz", zeros, b": a gzip file: it decodes to more than 33554432 "
                                         b"bytes, more than a DOS disk can be (32 MB)\n"))
        if harness.have("zip"):
            quiet("zip", "-q", "set.zip", "disk1.img", cwd=self.ws.root)
            data = subprocess.run(["gzip", "-c", self.ws.path("set.zip")], check=True,
                                  stdout=subprocess.PIPE).stdout
            cases.append(("zip.gz", data, b": a gzip file whose content is a zip archive, not a "
                                          b"disk image"))
        for name, data, line in cases:
            with self.subTest(name):
                with open(self.ws.path(name), "wb") as f:
                    f.write(data)
                self.refused(self.ws.path(name), "Disk-media error", line)

    def test_a_gzip_with_bytes_after_its_last_member_is_damaged(self):
        if not harness.have("gzip"):
            self.skipTest("gzip is not installed")
        disks = self.images(self.ws.root)
        sets = []
        for number, disk in enumerate(disks, 1):
            path = self.ws.path("disk%d.gz" % number)
            with open(path, "wb") as f:
                subprocess.run(["gzip", "-c", disk], check=True, stdout=f)
            sets.append(path)
        with open(sets[0], "ab") as f:
            f.write(b"\0\0\0\0")
        self.refused(":".join(sets), "Device I/O error",
                     b"a gzip file that is damaged: what follows its last member (at byte ")

    def test_a_v7_tar_joins_and_says_it_keeps_no_check(self):
        self.images(self.ws.root)
        quiet("tar", "--format=v7", "-cf", "v7.tar", "disk1.img", "disk2.img", "disk3.img",
              cwd=self.ws.root)
        r, joined = self.join(self.ws.path("v7.tar"))
        self.assertEqual(r.returncode, 0, r.stdout[-300:] + r.stderr)
        self.assertEqual(joined, self.expected)
        self.assertIn(b"v7.tar: a tar archive outside a compressor keeps no checksum of its data: "
                      b"a changed byte in it cannot be seen\n", r.stderr)


if __name__ == "__main__":
    harness.main(tools=("mformat",), fsck=True, program=True)

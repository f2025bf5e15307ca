"""A damaged container never joins wrong bytes.  Each form people pack the
disks in is made by the program they use (zip, 7z, tar, gzip, xz, bzip2,
libdsk's dsktrans for TeleDisk), then a fixed-seed set of one-byte changes is made over the whole
file, each a run of its own: it ends in a refusal, with its report and a
line on stderr, or in a join byte for byte the same as from the sound file
(a changed byte that no check covers and nothing uses, such as padding).
Never return code 0 with other bytes.  A plain tar keeps no check of its
data: a change in an image's bytes joins, and the line on stderr says that
nothing in the file could tell.

The counts of each form's outcomes are printed (refused, joined exactly)."""

import collections
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import quiet, read_bytes  # noqa: E402

CHANGES = 60  # one-byte changes a form
WORKERS = min(8, os.cpu_count() or 1)
REPORT = re.compile(rb"\r\n[A-Za-z /-]+ in module JOINPAK  at address ")
UNCHECKED = b"keeps no checksum of its data"


def gzip_members(image, out, cwd):
    """`image` as a gzip file of two members, as `cat a.gz b.gz` makes."""
    data = read_bytes(os.path.join(cwd, image))
    half = len(data) // 2
    with open(os.path.join(cwd, out), "wb") as f:
        for part in (data[:half], data[half:]):
            f.write(subprocess.run(["gzip", "-c"], input=part, check=True,
                                   stdout=subprocess.PIPE).stdout)


class Form:
    """A container form: the tools it needs, how it is made in `cwd`, the
    files the drive names (':' between the disks of a set), and which of them
    gets the changed byte."""

    def __init__(self, name, tools, make, files, changed, args=("a:",), keys=b"\r\r"):
        self.name, self.tools, self.make, self.files = name, tools, make, files
        self.changed, self.args, self.keys = changed, list(args), keys


IMAGES = ["disk1.img", "disk2.img", "disk3.img"]


def each(tool_args, suffix):
    """A form of one image a file, in a set of three; the changed byte in disk 2's."""
    def make(cwd):
        for image in IMAGES:
            with open(os.path.join(cwd, image + suffix), "wb") as f:
                subprocess.run(tool_args + [image], cwd=cwd, check=True, stdout=f)
    return make, [image + suffix for image in IMAGES]


def forms():
    made = []

    def archive(name, tools, command, out, sources="images", **kwargs):
        def make(cwd):
            quiet(*command, out, *(IMAGES if sources == "images" else ["install"]), cwd=cwd)
        extra = {} if sources == "images" else {"args": ["a:\\install\\"], "keys": b"\r\r\r"}
        extra.update(kwargs)
        made.append(Form(name, tools, make, [out], out, **extra))

    archive("zip of images", ["zip"], ["zip", "-q"], "set.zip")
    archive("zip -0 of images", ["zip"], ["zip", "-q", "-0"], "set0.zip")
    archive("zip of pieces", ["zip"], ["zip", "-q", "-r"], "pieces.zip", sources="pieces")
    archive("zip -0 of pieces", ["zip"], ["zip", "-q", "-r", "-0"], "pieces0.zip",
            sources="pieces")
    archive("7z solid of images", ["7z"], ["7z", "a", "-bd"], "set.7z")
    archive("7z not solid of images", ["7z"], ["7z", "a", "-bd", "-ms=off"], "setns.7z")
    archive("7z of pieces", ["7z"], ["7z", "a", "-bd"], "pieces.7z", sources="pieces")
    archive("tar of images", ["tar"], ["tar", "-cf"], "set.tar")
    archive("tar.gz of images", ["tar", "gzip"], ["tar", "-czf"], "set.tgz")
    archive("tar.gz of pieces", ["tar", "gzip"], ["tar", "-czf"], "pieces.tgz", sources="pieces")
    archive("tar.bz2 of images", ["tar", "bzip2"], ["tar", "-cjf"], "set.tbz")
    archive("tar.xz of images", ["tar", "xz"], ["tar", "-cJf"], "set.txz")
    for tool, suffix in (("gzip", ".gz"), ("xz", ".xz"), ("bzip2", ".bz2")):
        make, files = each([tool, "-c"], suffix)
        made.append(Form(tool + " of an image", [tool], make, files, files[1]))

    def members(cwd):
        for image in IMAGES:
            gzip_members(image, image + ".gz", cwd)
    files = [image + ".gz" for image in IMAGES]
    made.append(Form("gzip of two members", ["gzip"], members, files, files[1]))

    def teledisk(cwd):
        for image in IMAGES:
            quiet("dsktrans", "-itype", "raw", "-otype", "tele", image, image + ".td0", cwd=cwd)
    files = [image + ".td0" for image in IMAGES]
    made.append(Form("TeleDisk (dsktrans)", ["dsktrans"], teledisk, files, files[1]))
    return made


class DamagedContainers(harness.Pieces):
    seed = 24

    def setUp(self):
        super().setUp()
        self.source = self.ws.path("source")
        os.makedirs(os.path.join(self.source, "install"))
        harness.disk_images(self.source, self.pieces)  # the IMAGES
        for number, piece in enumerate(self.pieces, 1):
            with open(os.path.join(self.source, "install", "vquad%d.qd" % number), "wb") as f:
                f.write(piece)

    def run_one(self, form, place, run):
        """One run of `form` from the files in `place`: its outcome."""
        install = os.path.join(place, "install-" + str(run))
        os.makedirs(install)
        drive = ":".join(os.path.join(place, name) for name in form.files)
        r = harness.run(form.args, {"A": drive}, install, stdin=form.keys, timeout=120)
        output = os.path.join(install, "VORLAN.QD1")
        joined = read_bytes(output) if os.path.exists(output) else None
        shutil.rmtree(install)
        if r.returncode == 0:
            if joined == self.expected:
                return "joined exactly", b""
            if UNCHECKED in r.stderr:
                return "joined changed bytes, said unchecked", b""
            return "JOINED WRONG BYTES", r.stderr
        if r.returncode == 255 and REPORT.search(r.stdout) and r.stderr.startswith(b"joinpak: "):
            return "refused", r.stderr
        return "ENDED OTHERWISE (%d)" % r.returncode, r.stdout[-300:] + r.stderr

    def changed_copy(self, form, rng, run, sound):
        """A directory holding the form's files, one byte of the chosen one changed."""
        place = self.ws.path("runs", "%s-%d" % (form.name.replace(" ", "_"), run))
        os.makedirs(place)
        for name in form.files:
            if name != form.changed:
                os.link(os.path.join(self.source, name), os.path.join(place, name))
        data = bytearray(sound)
        at = rng.randrange(len(data))
        data[at] ^= rng.randrange(1, 256)
        with open(os.path.join(place, form.changed), "wb") as f:
            f.write(data)
        return place, at

    def test_one_byte_changed_is_refused_or_joins_exactly(self):
        tried = 0
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            for form in forms():
                missing = [tool for tool in form.tools if not shutil.which(tool)]
                if missing:
                    print("%s: skipped (%s not installed)" % (form.name, ", ".join(missing)))
                    continue
                tried += 1
                form.make(self.source)
                with self.subTest(form.name + ", sound"):
                    self.assertEqual(self.run_one(form, self.source, "sound")[0],
                                     "joined exactly")
                sound = read_bytes(os.path.join(self.source, form.changed))
                rng = random.Random(form.name)
                runs = [self.changed_copy(form, rng, run, sound) for run in range(CHANGES)]
                outcomes = list(pool.map(lambda job: self.run_one(form, job[0], "x"), runs))
                counts = collections.Counter(outcome for outcome, _ in outcomes)
                print("%s (%d bytes): %s" % (form.name, len(sound), dict(sorted(counts.items()))))
                said = sorted({said.decode("latin-1").split(": ", 2)[-1].strip()
                               for outcome, said in outcomes if outcome == "refused"})
                for line in said[:3]:
                    print("    " + line)
                for (place, at), (outcome, said) in zip(runs, outcomes):
                    with self.subTest(form.name, at=at):
                        self.assertIn(outcome, ("refused", "joined exactly") + (
                            ("joined changed bytes, said unchecked",) if form.name.startswith(
                                "tar of") else ()), said.decode("latin-1"))
                    shutil.rmtree(place)
        if tried == 0:
            self.skipTest("none of zip, 7z, tar, gzip, xz, bzip2 is installed")


if __name__ == "__main__":
    harness.main(tools=("mformat",), program=True)

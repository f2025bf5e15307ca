#!/usr/bin/env python3
"""The DOS distribution read back as a user gets it, and run.

The zip is read with unzip, the floppy image with mtools (mdir, mtype) and
checked by fsck.fat; the JOINPAK.COM of both must be the shipped build
(`--shipped`) byte for byte, and
JOINPAK.TXT code page 437 text with CR LF line ends.  Then the program is run
from the image, so that what users download is what is run: DOSBox mounts
the image as drive D: (imgmount) and runs D:\\JOINPAK.COM for a full join;
and FreeDOS in qemu, the image in its drive A:, copies the files from A: to
the hard disk as a user would, and the copy does a full join with two real
disk changes in A:.  Both runs are made for every DOS build given
(`--build`): a build that is not the one shipped goes into a copy of the
image in its place.

Exits 77 (skipped) when unzip, mtools or fsck.fat are missing; a run is left
out, saying so, when DOSBox or qemu and the FreeDOS files are missing.
"""

import argparse
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dos_builds  # noqa: E402
import dosbox_tests  # noqa: E402  (the DOSBox runner and the join's expectations)
import freedos  # noqa: E402
import freedos_tests  # noqa: E402

SKIPPED = 77
FLOPPY_BYTES = 1474560
TEXT_WIDTH = 79
NAMES = ["JOINPAK.COM", "JOINPAK.TXT"]


def tool(*command):
    done = subprocess.run(command, capture_output=True)
    if done.returncode != 0:
        raise RuntimeError("%s: rc %d: %s" % (" ".join(command), done.returncode,
                                              done.stderr.decode(errors="replace").strip()))
    return done.stdout


def text_faults(data):
    """What keeps `data` from being DOS text: code page 437 with CR LF."""
    faults = []
    if not data.endswith(b"\r\n"):
        faults.append("does not end with CR LF")
    kinds = {}
    for number, line in enumerate(data.split(b"\r\n"), 1):
        if b"\r" in line or b"\n" in line:
            kinds.setdefault("a CR or LF alone", []).append(number)
        if len(line) > TEXT_WIDTH:
            kinds.setdefault("more than %d characters" % TEXT_WIDTH, []).append(number)
        if any(b < 0x20 and b not in b"\r\n" or b == 0x7F for b in line):
            kinds.setdefault("control bytes", []).append(number)
    for kind, numbers in kinds.items():
        faults.append("%d lines with %s, the first %s" % (
            len(numbers), kind, ", ".join(map(str, numbers[:5]))))
    # UTF-8 left in the text shows as a lead byte followed by continuation
    # bytes; the code page 437 letters a README gives never pair that way.
    utf8 = re.search(rb"[\xc2-\xf4][\x80-\xbf]+", data)
    if utf8:
        faults.append("UTF-8 sequence %r at byte %d" % (utf8.group(0), utf8.start()))
    return faults


def check_zip(case, path, com, txt):
    case.equal(tool("unzip", "-Z1", path).decode().split(), NAMES, "names in the zip")
    tool("unzip", "-tq", path)
    case.check(tool("unzip", "-p", path, "JOINPAK.COM") == com,
               "the zip's JOINPAK.COM differs from the built JOINPAK.COM")
    case.check(tool("unzip", "-p", path, "JOINPAK.TXT") == txt,
               "the zip's JOINPAK.TXT differs from the built one")
    # Made on DOS (host 0), so that DOS unzippers take the names as they are.
    listing = tool("unzip", "-Zv", path).decode()
    case.equal(listing.count("file system or operating system of origin:      MS-DOS"), 2,
               "entries made on MS-DOS")


def check_image(case, path, com, txt):
    case.equal(os.path.getsize(path), FLOPPY_BYTES, "image size")
    with open(path, "rb") as f:
        boot = f.read(512)
    sector, = struct.unpack_from("<H", boot, 11)
    sectors, media = struct.unpack_from("<HB", boot, 19)
    case.equal((sector, sectors, media), (512, 2880, 0xF0), "bytes a sector, sectors, media")
    case.equal(boot[54:62], b"FAT12   ", "file system type")
    case.equal(boot[510:512], b"\x55\xaa", "boot sector signature")
    done = subprocess.run([freedos._tool("fsck.fat"), "-n", path], capture_output=True, text=True)
    case.check(done.returncode == 0, "fsck.fat -n: rc %d: %s" % (done.returncode, done.stdout))
    case.equal(tool("mdir", "-b", "-i", path, "::").decode().split(),
               ["::/" + name for name in NAMES], "files on the image")
    listing = tool("mdir", "-i", path, "::").decode()
    case.check("Volume in drive : is JOINPAK" in listing, "volume label: %r" % listing[:60])
    case.check(tool("mtype", "-i", path, "::JOINPAK.COM") == com,
               "the image's JOINPAK.COM differs from the built JOINPAK.COM")
    case.check(tool("mtype", "-i", path, "::JOINPAK.TXT") == txt,
               "the image's JOINPAK.TXT differs from the built one")


def read_back(args, builds):
    shipped = next((b for b in builds if b.name == args.shipped), None)
    if shipped is None:
        case = dosbox_tests.Case("distribution read back")
        case.failures.append("the shipped build %s is not among the builds given" % args.shipped)
        return case
    case = dosbox_tests.Case("distribution read back: zip and floppy image, the %s build"
                             % shipped.name)
    com = shipped.image()
    with open(args.txt, "rb") as f:
        txt = f.read()
    for fault in text_faults(txt):
        case.failures.append("JOINPAK.TXT " + fault)
    # The user's part of the README is there, DOS's command first.
    case.check(txt.startswith(b"JOINPAK "), "JOINPAK.TXT has no title")
    case.check(b"\r\n    C:\\GAME> JOINPAK A:\r\n" in txt, "JOINPAK.TXT lacks the DOS command")
    # BUILD.txt beside the packages names the build, and no one's machine.
    with open(os.path.join(os.path.dirname(args.zip), "BUILD.txt")) as f:
        stamp = f.read()
    case.check("the %s build" % shipped.name in stamp, "BUILD.txt names another build: " + stamp)
    case.check(not re.search(r"(^|[\s(])/", stamp), "BUILD.txt holds an absolute path: " + stamp)
    try:
        check_zip(case, args.zip, com, txt)
        check_image(case, args.image, com, txt)
    except RuntimeError as error:
        case.failures.append(str(error))
    return case


class ImageDosbox(dosbox_tests.Dosbox):
    """DOSBox with the distribution image mounted as D: and the program run
    from there; C: holds no JOINPAK.COM."""

    def __init__(self, args, build, image):
        super().__init__(args, build)
        self.image = image

    def prepare(self, name, com, c_files, a_files, a_image):
        case_dir, a = super().prepare(name, com, c_files, a_files, a_image)
        os.remove(os.path.join(case_dir, "c", "JOINPAK.COM"))
        return case_dir, a

    def conf(self, case_dir, command, image, before):
        mount = 'imgmount d "%s" -t floppy' % self.image
        return super().conf(case_dir, "D:\\" + command, image, [mount] + before)


def image_with(args, build, name):
    """A copy of the distribution image, in this build's work directory, that
    holds `build`'s JOINPAK.COM."""
    directory = os.path.join(os.path.abspath(args.work), build.name)
    os.makedirs(directory, exist_ok=True)
    image = os.path.join(directory, name)
    shutil.copyfile(args.image, image)
    if tool("mtype", "-i", image, "::JOINPAK.COM") != build.image():
        tool("mcopy", "-o", "-i", image, build.com, "::JOINPAK.COM")
    return image


def join_from_image(args, build):
    """A full join by the JOINPAK.COM on the image, DOSBox reading it from
    the image: the pieces in A:, the output in C:, keys from a file."""
    case = dosbox_tests.Case("complete join, JOINPAK.COM run from the image in D:")
    image = image_with(args, build, "dist.img")
    with open(image, "rb") as f:
        before = hashlib.sha256(f.read()).hexdigest()
    first, second, third = (dosbox_tests.piece(1, 139), dosbox_tests.piece(2, 296),
                            dosbox_tests.piece(3, 200, 77))
    dosbox = ImageDosbox(args, build, image)
    run = dosbox.run("from-image", " A:", keys=b"\r\r", com=build.com,
                     a_files={"VQUAD1.QD": first, "VQUAD2.QD": second, "VQUAD3.QD": third})
    case.check(not run.timed_out, "DOSBox timed out")
    case.equal(run.return_code, "0", "return code")
    case.output(run, dosbox_tests.joined(first, second, third))
    case.screen(run, dosbox_tests.completed_screen("A:", 199))
    case.check(not os.path.exists(os.path.join(run.c, "JOINPAK.COM")), "C: got a JOINPAK.COM")
    with open(image, "rb") as f:
        case.equal(hashlib.sha256(f.read()).hexdigest(), before, "image after the run")
    return case


def join_on_freedos(args, build):
    """The image in A: of a FreeDOS machine: COPY A:\\*.* to C:\\DIST, PAUSE
    while disk 1 goes in, then C:\\DIST\\JOINPAK A: joins the three disks,
    with C:\\GAME current.  The machine's own C:\\GAME\\JOINPAK.COM is
    SCRDUMP.COM, so that only the copy can join."""
    case = dosbox_tests.Case("FreeDOS: the image in A: copied, the copy joins")
    first, second, third = (dosbox_tests.piece(4, 139), dosbox_tests.piece(5, 296),
                            dosbox_tests.piece(6, 12, 300))
    with open(image_with(args, build, "freedos.img"), "rb") as f:
        image = f.read()
    directory = os.path.join(os.path.abspath(args.work), build.name, "freedos")
    shutil.rmtree(directory, ignore_errors=True)
    machine = freedos.Machine(directory, args.scrdump, args.scrdump, args.boot,
                              freedos=args.freedos)
    machine.floppy("A", {}, image=image)
    try:
        machine.start("C:\\DIST\\JOINPAK A:",
                      before=["MD C:\\DIST", "COPY A:\\*.* C:\\DIST", "PAUSE"])
        machine.wait_for_text("Press any key")
        freedos_tests.next_disk(machine, "A", {"VQUAD1.QD": first}, "DISK1")
        machine.wait_for_text("INSERT DISK 2 INTO THE A: DRIVE", row=20)
        freedos_tests.next_disk(machine, "A", {"VQUAD2.QD": second}, "DISK2")
        machine.wait_for_text("INSERT DISK 3 INTO THE A: DRIVE", row=22)
        freedos_tests.next_disk(machine, "A", {"VQUAD3.QD": third}, "DISK3")
        result = machine.finish()
    except RuntimeError as error:
        case.failures.append(str(error))
        return case
    finally:
        machine.stop()
    case.equal(result.return_code, "0", "ERRORLEVEL")
    case.screen(result, dosbox_tests.completed_screen("A:", 11))
    written = machine.read_c("GAME/VORLAN.QD1")
    case.check(written == dosbox_tests.joined(first, second, third),
               "VORLAN.QD1: %s bytes, not the join" % (len(written) if written else None))
    case.check(machine.read_c("DIST/JOINPAK.COM") == build.image(),
               "C:\\DIST\\JOINPAK.COM as FreeDOS copied it is not the built program")
    with open(args.txt, "rb") as f:
        case.check(machine.read_c("DIST/JOINPAK.TXT") == f.read(),
                   "C:\\DIST\\JOINPAK.TXT as FreeDOS copied it is not the built text")
    return case


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    dos_builds.add_arguments(parser)
    parser.add_argument("--shipped", required=True, help="the name of the build shipped")
    for name in ("zip", "image", "txt", "scrdump", "keystuff", "faults", "work"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--boot", required=True,
                        help="our boot sectors' directory (FAT16.BIN), made by the build")
    parser.add_argument("--freedos", help="the FreeDOS directory, with KERNEL.SYS and "
                        "COMMAND.COM (default: $JOINPAK_FREEDOS_DIR)")
    args = parser.parse_args()
    args.freedos = args.freedos or freedos.freedos_dir()

    missing = [name for name in ("unzip", "mdir", "mtype", "fsck.fat") if not freedos._tool(name)]
    if missing:
        print("SKIPPED: %s not installed (apt-get install unzip mtools dosfstools)"
              % ", ".join(missing))
        return SKIPPED
    builds, notes = dos_builds.from_arguments(args)
    missing = [path for path in (args.zip, args.image, args.txt)
               if not os.path.exists(path)] + sum((b.missing() for b in builds), [])
    if missing or not builds:
        print("missing %s: build the dos_dist target first" % ", ".join(missing or ["--build"]))
        return 1

    cases = [(None, "dist", lambda: read_back(args, builds))]
    for build in builds:
        if shutil.which("dosbox"):
            cases.append((build.name, "dosbox", lambda build=build: join_from_image(args, build)))
        why = freedos.missing(args.freedos, args.boot)
        if not why:
            cases.append((build.name, "freedos", lambda build=build: join_on_freedos(args, build)))
    if not shutil.which("dosbox"):
        notes.append("not run: the join from the image in DOSBox: dosbox not installed")
    why = freedos.missing(args.freedos, args.boot)
    if why:
        notes.append("not run: the join from the image on FreeDOS: " + why)

    failed = dosbox_tests.run_cases(cases, 4)
    for note in notes:
        print(note)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

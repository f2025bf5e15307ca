#!/usr/bin/env python3
"""Our own FAT12 and FAT16 boot sectors (tests/dos/boot/fat_boot.asm), which
start the FreeDOS machines of tests/dos/freedos.py.

For each kind of volume the FreeDOS tests or a tester's disks use (floppies
and hard disks, mformat's and mkfs.fat's, partitioned or not, clusters of
one to eight sectors):

- layout: the sector that the volume gets keeps the formatter's bytes 3-61
  (its BPB) byte for byte, jumps past them to our code, ends with 55AAh and
  is one sector; fsck.fat finds the volume sound with it.
- boot: qemu boots the volume holding the stand-in KERNEL.SYS
  (tests/dos/boot/standin_kernel.asm, 70001 bytes, more than 64 KB), laid out
  in four pieces across a FAT sector's end, after a deleted entry in the
  root directory's second sector.  The stand-in reports on qemu's debug
  console that it was entered at 0060:0000 with the boot drive in BL and DL,
  SS:BP at the BPB, and the checksum of its whole file.
- errors: without KERNEL.SYS, with its chain broken (a free cluster in it)
  or looping, the boot sector puts its line on the screen and halts.
- FreeDOS, where $JOINPAK_FREEDOS_DIR (or --freedos) names a tester's
  KERNEL.SYS and COMMAND.COM: the kernel, laid out as the stand-in, boots
  and its shell runs AUTOEXEC.BAT from the volume (a row says it was not run
  without them).

Exits 77 (skipped) when nasm did not assemble the sectors at the build, or
mtools, dosfstools, fdisk or syslinux's mbr.bin are missing; when only
qemu is missing, after the layout cases, saying that the boots were not run.
"""

import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import boot_sector  # noqa: E402
import freedos  # noqa: E402
import qemu_monitor  # noqa: E402
from dosbox_tests import Case, run_cases  # noqa: E402

SKIPPED = 77
DEADLINE = 120  # a machine that has not got there by then is hung
EXIT_STATUS = 33  # qemu's status for the stand-in's 10h on isa-debug-exit
MB = 1024 * 1024
GEOMETRY = "%d/%d" % (freedos.HEADS, freedos.SECTORS_PER_TRACK)  # mkfs.fat's, the BIOS's
REPORT = re.compile(r"STANDIN CS=(\w{4}) IP=(\w{4}) BL=(\w\w) DL=(\w\w) FS=(.{8}) SUM=(\w{8})")


class Volume:
    """One disk for the tests: `make(path)` writes a formatted image and gives
    the volume's byte offset in it.  `dos_drive`: whether FreeDOS takes the
    volume as a drive (it takes no hard disk without a partition table)."""

    def __init__(self, key, what, medium, make, drive, dos_drive=True):
        self.key, self.what, self.medium, self.make, self.drive = key, what, medium, make, drive
        self.dos_drive = dos_drive


def _run(*command):
    freedos._run(*(freedos._tool(command[0]),) + command[1:])


def floppy_mformat(path):
    _run("mformat", "-C", "-f", "1440", "-i", path, "-v", "BOOT", "::")
    return 0


def floppy_mkfs(path):
    _run("mkfs.fat", "-C", path, "720", "-n", "BOOT")
    return 0


def fat16_partition_mformat(path):
    """The FreeDOS machines' C: (tests/dos/freedos.py)."""
    freedos.make_hard_disk(path)
    return freedos.PARTITION_OFFSET


def fat16_superfloppy_mkfs(path):
    freedos.blank_hard_disk(path, 32 * MB)
    _run("mkfs.fat", "-F", "16", "-s", "4", "-g", GEOMETRY, "-h", "0", "-n", "BOOT",
         path)
    return 0


def fat12_partition_mkfs(path):
    freedos.blank_hard_disk(path, 16 * MB, "start=2048, type=1")
    _run("mkfs.fat", "-F", "12", "-s", "8", "-g", GEOMETRY, "-h", "2048",
         "--offset", "2048", "-n", "BOOT", path, str(15 * 1024))
    return 2048 * 512


def fat16_far_partition_mkfs(path):
    """A partition whose start needs more than 16 bits (sector 70560, the
    start of cylinder 70)."""
    start = 70 * freedos.HEADS * freedos.SECTORS_PER_TRACK
    freedos.blank_hard_disk(path, start * 512 + 16 * MB, "start=%d, type=6" % start)
    _run("mkfs.fat", "-F", "16", "-s", "4", "-g", GEOMETRY, "-h", str(start),
         "--offset", str(start), "-n", "BOOT", path, str(16 * 1024))
    return start * 512


VOLUMES = [
    Volume("fat12-floppy", "FAT12 1.44 MB floppy (mformat)", "floppy", floppy_mformat, 0x00),
    Volume("fat12-720k", "FAT12 720 KB floppy, 2-sector clusters (mkfs.fat)", "floppy",
           floppy_mkfs, 0x00),
    Volume("fat16-partition", "FAT16 partition at sector 63 (mformat, the FreeDOS C:)", "hd",
           fat16_partition_mformat, 0x80),
    Volume("fat16-whole-disk", "FAT16 on a whole hard disk, 4-sector clusters (mkfs.fat)", "hd",
           fat16_superfloppy_mkfs, 0x80, dos_drive=False),
    Volume("fat12-partition", "FAT12 partition at sector 2048, 8-sector clusters (mkfs.fat)",
           "hd", fat12_partition_mkfs, 0x80),
    Volume("fat16-far", "FAT16 partition at sector 70560, past 16 bits (mkfs.fat)", "hd",
           fat16_far_partition_mkfs, 0x80),
]


def fresh_image(args, volume, name):
    """The path of a case's image, with what an earlier run left there gone
    (mkfs.fat makes no file that exists)."""
    image = os.path.join(args.work, "%s-%s.img" % (volume.key, name))
    if os.path.exists(image):
        os.remove(image)
    return image


def read_sector(image, offset):
    with open(image, "rb") as f:
        f.seek(offset)
        return f.read(boot_sector.SECTOR)


def fsck_problems(image, offset):
    """What fsck.fat -n says is wrong with the volume, or None."""
    with open(image, "rb") as f:
        f.seek(offset)
        data = f.read()
    alone = image + ".volume"
    with open(alone, "wb") as f:
        f.write(data)
    done = subprocess.run([freedos._tool("fsck.fat"), "-n", alone], capture_output=True,
                          text=True)
    os.remove(alone)
    return None if done.returncode == 0 else (done.stdout + done.stderr).strip()


def case_layout(args, volume):
    case = Case("layout: " + volume.what)
    image = fresh_image(args, volume, "layout")
    offset = volume.make(image)
    formatted = read_sector(image, offset)
    kind = boot_sector.install(image, offset, args.boot)
    with open(boot_sector.code_for(args.boot, kind), "rb") as f:
        code = f.read()
    sector = read_sector(image, offset)
    case.equal(formatted[0x36:0x3E], b"FAT%d   " % kind, "the formatter's type for the clusters")
    case.equal(len(code), boot_sector.SECTOR, "FAT%d.BIN's size" % kind)
    case.equal(sector[510:512], boot_sector.SIGNATURE, "bytes 510-511")
    case.equal(sector[3:boot_sector.BPB_END], formatted[3:boot_sector.BPB_END],
               "bytes 3-61 (the BPB)")
    case.equal(sector[boot_sector.BPB_END:], code[boot_sector.BPB_END:], "the code after the BPB")
    case.check(sector[0] == 0xEB and sector[1] + 2 == boot_sector.BPB_END and sector[2] == 0x90,
               "bytes 0-2 are not a short jump to 3Eh and a NOP: %s" % sector[:3].hex())
    problems = fsck_problems(image, offset)
    case.check(problems is None, "fsck.fat: %s" % problems)
    return case


def kernel_clusters(image, offset, name="KERNEL.SYS"):
    """The clusters of a file, in the order of its chain (mshowfat)."""
    target = "%s@@%d" % (image, offset) if offset else image
    out = freedos._run(freedos._tool("mshowfat"), "-i", target, "::/" + name).decode()
    clusters = []
    for first, last in re.findall(r"<(\d+)-(\d+)>", out):
        clusters += range(int(first), int(last) + 1)
    return clusters


def root_index(image, offset, name):
    """The place of a file's entry in the root directory."""
    sector = read_sector(image, offset)
    place = boot_sector.geometry(sector)
    with open(image, "rb") as f:
        f.seek(offset + place["root"] * boot_sector.SECTOR)
        root = f.read((place["data"] - place["root"]) * boot_sector.SECTOR)
    packed = name.split(".")[0].ljust(8) + name.split(".")[1].ljust(3)
    for index in range(len(root) // 32):
        if root[index * 32:index * 32 + 11] == packed.encode():
            return index
    return None


def lay_out(image, offset, kernel):
    """Puts the files on the volume so that KERNEL.SYS is in four pieces, its
    chain going over the end of the FAT's first sector (FAT16: at cluster
    256; FAT12: the entry of cluster 341 straddles the first two sectors),
    and its entry in the root directory's second sector after a deleted one.
    Returns the boundary's cluster."""
    sector = read_sector(image, offset)
    kind = boot_sector.fat_type(sector)
    cluster = boot_sector.geometry(sector)["per_cluster"] * boot_sector.SECTOR
    boundary = 341 if kind == 12 else 256
    files = [("F%02d.TXT" % number, b"x") for number in range(1, 21)]  # clusters 2-21
    hole = math.ceil(math.ceil(len(kernel) / cluster) / 4)
    files.append(("KEEP.DAT", bytes((boundary - 2 - 22) * cluster)))  # the first hole before it
    for number in range(1, 4):
        files += [("HOLE%d.DAT" % number, bytes(hole * cluster)), ("GAP%d.DAT" % number, b"g")]
    target = "%s@@%d" % (image, offset) if offset else image
    staging = image + ".in"
    for name, data in files + [("KERNEL.SYS", kernel)]:
        if name == "KERNEL.SYS":
            for number in range(1, 4):
                freedos._run(freedos._tool("mdel"), "-i", target, "::/HOLE%d.DAT" % number)
        with open(staging, "wb") as f:
            f.write(data)
        freedos._run(freedos._tool("mcopy"), "-i", target, staging, "::/" + name)
    os.remove(staging)
    return boundary


def check_lay_out(case, image, offset, boundary):
    """The layout that `lay_out` meant, as mtools made it."""
    clusters = kernel_clusters(image, offset)
    pieces = 1 + sum(1 for a, b in zip(clusters, clusters[1:]) if b != a + 1)
    case.check(pieces >= 4, "KERNEL.SYS is in %d pieces, not 4: %s" % (pieces, clusters))
    case.check(boundary in clusters[:-1], "KERNEL.SYS's chain does not go over cluster %d"
               % boundary)
    index = root_index(image, offset, "KERNEL.SYS")
    case.check(index is not None and index >= 16,
               "KERNEL.SYS is entry %s of the root directory, in its first sector" % index)
    return clusters


class Boot:
    """qemu booting one disk, its debug console in a file and its monitor
    on a unix socket."""

    def __init__(self, volume, image):
        self.debugcon = image + ".debugcon"
        with open(self.debugcon, "wb"):
            pass
        self.socket_dir = tempfile.mkdtemp(prefix="joinpak-boot-")
        socket_path = os.path.join(self.socket_dir, "monitor.sock")
        command = [freedos._tool("qemu-system-i386"), "-m", "16", "-display", "none",
                   "-no-reboot", "-debugcon", "file:" + self.debugcon,
                   "-device", "isa-debug-exit,iobase=0xf4,iosize=0x01",
                   "-monitor", "unix:%s,server,nowait" % socket_path]
        if volume.medium == "floppy":
            command += ["-drive", "file=%s,format=raw,if=floppy,index=0" % image, "-boot", "a"]
        else:
            command += freedos.hard_disk_options(image) + ["-boot", "c"]
        self.log = open(image + ".qemu.log", "wb")
        self.process = subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT)
        self.monitor = None
        try:
            self.monitor = qemu_monitor.Monitor(socket_path, self.process, DEADLINE)
        except RuntimeError:
            self.stop()
            raise

    def wait_off(self):
        """Waits until the machine has switched itself off: its exit status.
        A boot sector's line on the screen, or no end by the deadline, is
        an error that shows the screen."""
        deadline = time.time() + DEADLINE
        while self.process.poll() is None:
            try:
                rows = self.monitor.text_rows()
            except OSError:  # qemu closed its monitor on its way out
                break
            stopped = any(row.startswith(line) for row in rows for line in BOOT_LINES)
            if stopped or time.time() > deadline:
                raise RuntimeError("the machine %s; the screen:\n%s" % (
                    "stopped" if stopped else "did not switch off",
                    "\n".join(r.rstrip() for r in rows if r.strip())))
            time.sleep(0.1)
        return self.process.wait(DEADLINE)

    def wait_for_text(self, text):
        deadline = time.time() + DEADLINE
        while True:
            rows = self.monitor.text_rows()
            if any(text in row for row in rows):
                return rows
            other = [row for row in rows for line in BOOT_LINES if row.startswith(line)]
            if other:
                raise RuntimeError("the boot sector said %r, not %r" % (other[0].rstrip(), text))
            if self.process.poll() is not None:
                raise RuntimeError("the machine went off before showing %r" % text)
            if time.time() > deadline:
                raise RuntimeError("%r never showed; the screen:\n%s"
                                   % (text, "\n".join(r.rstrip() for r in rows if r.strip())))
            time.sleep(0.1)

    def reported(self):
        with open(self.debugcon, "rb") as f:
            return f.read().decode("latin-1")

    def stop(self):
        qemu_monitor.end(self.process, self.monitor)
        if self.monitor:
            self.monitor.close()
        self.log.close()
        shutil.rmtree(self.socket_dir, ignore_errors=True)


def checksum(data):
    """The stand-in's own: a sum of the bytes and a sum of those sums."""
    first = second = 0
    for byte in data:
        first = (first + byte) & 0xFFFF
        second = (second + first) & 0xFFFF
    return "%04X%04X" % (second, first)


def prepared(args, volume, name, kernel):
    """The volume formatted, with our boot sector, and the bytes of
    `kernel` (None: no KERNEL.SYS) laid out on it: (image, offset, boundary
    or None)."""
    image = fresh_image(args, volume, name)
    offset = volume.make(image)
    boot_sector.install(image, offset, args.boot)
    if kernel is None:
        freedos.copy_in(image, {"F%02d.TXT" % n: b"x" for n in range(1, 21)}, offset)
        return image, offset, None
    return image, offset, lay_out(image, offset, kernel)


def standin(args):
    with open(args.standin, "rb") as f:
        return f.read()


def case_boot(args, volume):
    case = Case("boot: " + volume.what)
    image, offset, boundary = prepared(args, volume, "boot", standin(args))
    check_lay_out(case, image, offset, boundary)
    expected_sum = checksum(standin(args))
    kind = boot_sector.fat_type(read_sector(image, offset))
    machine = Boot(volume, image)
    try:
        status = machine.wait_off()
    finally:
        machine.stop()
    case.equal(status, EXIT_STATUS, "qemu's exit status (the stand-in's end)")
    text = machine.reported()
    found = REPORT.search(text)
    if not case.check(found, "the stand-in's report: %r" % text):
        return case
    segment, ip, bl, dl, system, total = found.groups()
    case.equal((segment, ip), ("0060", "0000"), "CS:IP at the kernel's entry")
    case.equal(bl, "%02X" % volume.drive, "BL (the boot drive)")
    case.equal(dl, "%02X" % volume.drive, "DL")
    case.equal(system, "FAT%d   " % kind, "the file system type at SS:BP+36h")
    case.equal(total, expected_sum, "the checksum of the 70001 bytes from 0060:0000")
    return case


def break_chain(image, offset):
    """The third cluster's entry marked free."""
    boot_sector.set_fat_entry(image, offset, kernel_clusters(image, offset)[2], 0)


def loop_chain(image, offset):
    """The last cluster's entry pointing at the first."""
    clusters = kernel_clusters(image, offset)
    boot_sector.set_fat_entry(image, offset, clusters[-1], clusters[0])


ERRORS = [
    ("no-kernel", "no KERNEL.SYS", None, "No KERNEL.SYS"),
    ("broken", "a free cluster in KERNEL.SYS's chain", break_chain, "Bad chain"),
    ("looping", "KERNEL.SYS's chain looping", loop_chain, "Too big"),
]
# Every line the boot sector can end with.
BOOT_LINES = [line for _, _, _, line in ERRORS] + ["Disk error"]


def case_error(args, volume, key, what, damage, message):
    case = Case("error, %s: %s" % (what, volume.what))
    image, offset, _ = prepared(args, volume, key, standin(args) if damage else None)
    if damage:
        damage(image, offset)
    machine = Boot(volume, image)
    try:
        rows = machine.wait_for_text(message)
        case.check(machine.process.poll() is None, "the machine did not stay halted")
    finally:
        machine.stop()
    case.check(any(row.startswith(message) for row in rows),
               "%r is not at the start of a row" % message)
    case.equal(machine.reported(), "", "the debug console (the stand-in ran)")
    return case


def case_freedos(args, volume):
    """The tester's FreeDOS kernel, laid out as the stand-in is, boots from
    the volume, and its shell runs AUTOEXEC.BAT there, which writes a file
    on the boot drive and switches the machine off.  From a volume that
    FreeDOS takes as no drive, its kernel starts (its name on the screen)."""
    case = Case(("FreeDOS boots: " if volume.dos_drive else
                 "FreeDOS's kernel starts (no drive without partitions): ") + volume.what)
    with open(freedos.freedos_file(args.freedos, "KERNEL.SYS"), "rb") as f:
        image, offset, boundary = prepared(args, volume, "freedos", f.read())
    check_lay_out(case, image, offset, boundary)
    drive = "A:" if volume.medium == "floppy" else "C:"
    with open(freedos.freedos_file(args.freedos, "COMMAND.COM"), "rb") as f:
        files = {"COMMAND.COM": f.read()}
    files["FDCONFIG.SYS"] = freedos.dos_lines(
        ["SHELL=%s\\COMMAND.COM %s\\ /P=%s\\AUTOEXEC.BAT" % (drive, drive, drive)])
    files["AUTOEXEC.BAT"] = freedos.dos_lines(
        ["@ECHO OFF", "ECHO booted>%s\\BOOTED.TXT" % drive, drive + "\\POWEROFF"])
    files["POWEROFF.COM"] = freedos.POWEROFF_COM
    freedos.copy_in(image, files, offset)
    machine = Boot(volume, image)
    try:
        if not volume.dos_drive:
            machine.wait_for_text("FreeDOS kernel")
            return case
        status = machine.wait_off()
    finally:
        machine.stop()
    case.equal(status, 1, "qemu's exit status (POWEROFF.COM's end)")
    case.equal(freedos.copy_out(image, "BOOTED.TXT", offset), b"booted\r\n",
               "%s\\BOOTED.TXT" % drive)
    return case


def missing_tools():
    for tool, package in (("mformat", "mtools"), ("mcopy", "mtools"), ("mshowfat", "mtools"),
                          ("mkfs.fat", "dosfstools"), ("fsck.fat", "dosfstools"),
                          ("sfdisk", "fdisk")):
        if not freedos._tool(tool):
            return "%s is not installed (package %s)" % (tool, package)
    if not any(os.path.exists(path) for path in freedos.MBR_PATHS):
        return "no syslinux mbr.bin (package syslinux-common)"
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--boot", required=True, help="the directory with FAT12.BIN and FAT16.BIN")
    parser.add_argument("--standin", required=True, help="the stand-in KERNEL.SYS")
    parser.add_argument("--work", required=True)
    parser.add_argument("--freedos", help="a FreeDOS directory with KERNEL.SYS and COMMAND.COM, "
                        "booted from each volume too (default: $JOINPAK_FREEDOS_DIR)")
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    args = parser.parse_args()
    args.work = os.path.abspath(args.work)
    args.freedos = args.freedos or freedos.freedos_dir()

    built = [path for path in (boot_sector.code_for(args.boot, 12),
                               boot_sector.code_for(args.boot, 16), args.standin)
             if not os.path.exists(path)]
    if built and not shutil.which("nasm"):
        print("SKIPPED: nasm is not installed (package nasm): the boot sectors were not "
              "assembled")
        return SKIPPED
    if built:
        print("missing %s: build the joinpak_boot_sectors target first" % ", ".join(built))
        return 1
    why = missing_tools()
    if why:
        print("SKIPPED: " + why)
        return SKIPPED
    os.makedirs(args.work, exist_ok=True)

    cases = [(None, volume.key, lambda volume=volume: case_layout(args, volume))
             for volume in VOLUMES]
    notes = []
    no_qemu = None if freedos._tool("qemu-system-i386") else (
        "qemu-system-i386 is not installed (package qemu-system-x86): no volume was booted")
    if not no_qemu:
        cases += [(None, volume.key, lambda volume=volume: case_boot(args, volume))
                  for volume in VOLUMES]
        cases += [(None, volume.key + "-" + key,
                   lambda volume=volume, error=(key, what, damage, message):
                   case_error(args, volume, *error))
                  for volume in VOLUMES if volume.key in ("fat12-floppy", "fat16-partition")
                  for key, what, damage, message in ERRORS]
        no_freedos = freedos.missing_freedos(args.freedos)
        if no_freedos:
            notes.append("not run: FreeDOS booted from each volume: " + no_freedos)
        else:
            cases += [(None, volume.key + "-freedos",
                       lambda volume=volume: case_freedos(args, volume)) for volume in VOLUMES]
    failed = run_cases(cases, args.jobs)
    for note in notes:
        print(note)
    if failed:
        return 1
    if no_qemu:
        print("SKIPPED: " + no_qemu)
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())

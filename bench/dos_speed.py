#!/usr/bin/env python3
"""JOINPAK.COM's speed on DOS, side by side with the least a join can do.

    bench/dos_speed.py [--rounds N] [--cycles 3000,20000] [--build build] [--cpu 386,8086]

In DOSBox at fixed cycle counts (`core=normal`, `cycles=fixed N`: N emulated
instructions a millisecond, a rep string instruction one per turn) it runs, interleaved, over the same three pieces of 731 records on a floppy
directory mounted as A:
  - an empty run: DOSBox's start and end with no program, taken off the others;
  - COPYREC.COM (bench/dos_copy.cpp): the same DOS calls as a join, one
    4096-byte read and one 4096-byte write per record, and nothing else;
  - JOINPAK.COM A:, its screen drawn, the two prompts answered from
    redirected input: g++'s build for the 386 and, when it was built, Open
    Watcom's for the 8086 (build/dos8086/JOINPAK.COM);
and prints the minimum over the rounds of each (DOSBox's emulated time is
the same every round; the host only adds to it), the rounds' spread, and
JOINPAK.COM's time without the start against COPYREC.COM's as a ratio.

To read that ratio, it also runs COPYREC.COM with work of a known size and
place per record (--calibrate): N[/M][c] is N loop instructions after each
write, M between each read and the write, and with c the counter's screen
calls (INT 10h 02h, 12 cells, the BIOS's cursor word twice) with the least
work around them.  DOSBox charges a 4096-byte DOS transfer 16,384 cycles,
more than a slice at these settings holds, so each transfer ends the slice
it falls in: a record's time counts the slices its work reaches into, which
is not proportional to the instructions (a few dozen already cost some 3%,
300 to 1,000 after the write all cost some 11%).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RECORD = 4096
COUNTS = (139, 296, 296)


def calibration(item):
    """COPYREC's arguments for N[/M][c]."""
    counter = item.endswith("c")
    numbers = item.rstrip("c")
    after, _, between = numbers.partition("/")
    return "%d %d%s" % (int(after or 0), int(between or 0), " c" if counter else "")


def described(item):
    after, between, counter = (calibration(item).split() + [""])[:3]
    parts = []
    if counter:
        parts.append("the counter's screen calls")
    if after != "0":
        parts.append("%s instructions after the write" % after)
    if between != "0":
        parts.append("%s between the read and the write" % between)
    return ", ".join(parts) or "nothing"


def conf(directory, cycles, name, command):
    lines = ["[sdl]", "output=surface", "[mixer]", "nosound=true", "[speaker]",
             "pcspeaker=false", "[cpu]", "core=normal", "cycles=fixed %d" % cycles,
             "[autoexec]", "@echo off",
             'mount c "%s"' % os.path.join(directory, "c"),
             'mount a "%s" -t floppy' % os.path.join(directory, "a"), "c:"]
    if command:
        lines.append(command)
    lines.append("exit")
    path = os.path.join(directory, "%s-%d.conf" % (name, cycles))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def timed(dosbox, directory, conf_path):
    output = os.path.join(directory, "c", "VORLAN.QD1")
    if os.path.exists(output):
        os.remove(output)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
               HOME=os.path.join(directory, "home"))
    started = time.perf_counter()
    subprocess.run(["timeout", "600", dosbox, "-conf", conf_path, "-noconsole"], env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - started, os.path.getsize(output) if os.path.exists(output) else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cycles", default="3000,20000")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--cpu", default="386,8086",
                        help="the DOS builds to run, comma-separated; 8086 is left out "
                        "when it was not built")
    parser.add_argument("--calibrate", default="150,1000,700/100,c,150/25c",
                        help="also COPYREC with this work per record, comma-separated "
                        "N[/M][c]: N instructions after the write, M between the read and "
                        "the write, c the counter's screen calls (empty: none)")
    args = parser.parse_args()
    dosbox = shutil.which("dosbox")
    if not dosbox:
        print("dosbox is not installed (apt-get install dosbox)")
        return 1
    builds = {"386": os.path.join(args.build, "JOINPAK.COM"),
              "8086": os.path.join(args.build, "dos8086", "JOINPAK.COM")}
    cpus = [c for c in args.cpu.split(",") if c]
    if "8086" in cpus and not os.path.exists(builds["8086"]):
        print("no %s (Open Watcom not found): the 8086 build is left out" % builds["8086"])
        cpus.remove("8086")
    copy = os.path.join(args.build, "COPYREC.COM")
    for path in [builds[c] for c in cpus] + [copy]:
        if not os.path.exists(path):
            print("missing %s: build the joinpak_com and joinpak_copyrec targets" % path)
            return 1
    directory = tempfile.mkdtemp(prefix="joinpak-dos-bench-")
    try:
        for sub in ("a", "c", "home"):
            os.makedirs(os.path.join(directory, sub))
        for number, count in enumerate(COUNTS, 1):
            with open(os.path.join(directory, "a", "VQUAD%d.QD" % number), "wb") as f:
                f.write(os.urandom(count * RECORD))
        for cpu in cpus:
            shutil.copy(builds[cpu], os.path.join(directory, "c", "JP%s.COM" % cpu))
        shutil.copy(copy, os.path.join(directory, "c", "COPYREC.COM"))
        with open(os.path.join(directory, "c", "KEYS.TXT"), "wb") as f:
            f.write(b"\r\r")
        expected = sum(COUNTS) * RECORD
        print("DOSBox 0.74, core=normal, %d rounds interleaved, %d records of %d bytes"
              % (args.rounds, sum(COUNTS), RECORD))
        for cycles in (int(c) for c in args.cycles.split(",")):
            runs = {"empty": conf(directory, cycles, "empty", None),
                    "copy": conf(directory, cycles, "copy", "COPYREC A:")}
            for cpu in cpus:
                runs["join" + cpu] = conf(directory, cycles, "join" + cpu,
                                          "JP%s A: < KEYS.TXT" % cpu)
            extras = [n for n in args.calibrate.split(",") if n]
            for i, n in enumerate(extras):
                runs["copy+" + n] = conf(directory, cycles, "copy%d" % i,
                                         "COPYREC A: " + calibration(n))
            times = {name: [] for name in runs}
            for _ in range(args.rounds):
                for name, path in runs.items():
                    seconds, size = timed(dosbox, directory, path)
                    if name != "empty" and size != expected:
                        print("%s wrote %d bytes, not %d" % (name, size, expected))
                        return 1
                    times[name].append(seconds)
            empty, copy_s = (min(times[n]) for n in ("empty", "copy"))
            print("cycles=fixed %-6d empty run %.2f s; COPYREC %.2f s, without the start %.2f s"
                  % (cycles, empty, copy_s, copy_s - empty))
            for cpu in cpus:
                join_s = min(times["join" + cpu])
                print("    JOINPAK.COM for the %-4s %.2f s, without the start %.2f s: %.2f x"
                      % (cpu, join_s, join_s - empty, (join_s - empty) / (copy_s - empty)))
            print("    spread of the %d rounds (slowest - fastest): %s" % (
                args.rounds, ", ".join("%s %.3f s" % (n, max(t) - min(t)) for n, t in times.items()
                                       if n in ["empty", "copy"] + ["join" + c for c in cpus])))
            for n in extras:
                more = min(times["copy+" + n])
                print("    COPYREC with %s per record: %.2f s: %.2f x"
                      % (described(n), more - empty, (more - empty) / (copy_s - empty)))
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

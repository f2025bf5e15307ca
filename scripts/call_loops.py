#!/usr/bin/env python3
"""Reads the calls between the modules under src/ off the objects a build
made, and fails on a call against the floors or on a circle of calls.

    call_loops.py --build DIR [--build DIR ...] [--plant MODULE=OBJECT ...]

scripts/include_loops.py holds the floors and checks them by the includes;
a header that declares what another module defines hides a call from it.
The objects do not: each one's undefined symbols (nm) are what it calls or
reads, and the module that defines a symbol is the one called.  So a module
calls only modules of a lower floor, as it includes only them: inside a
folder by MODULE_FLOORS, between folders by FLOORS, where the core calls the
platforms through the seam and a platform calls the core only from the start
of its process (ENTRIES).  Inline functions and templates are compiled into
their callers' objects, so their calls count as their callers'.

The objects are those of the CMake targets that build the Linux program,
the test machine and the web page (TARGETS), each build read as a program
of its own (the web page's build is build/web, its objects WebAssembly,
which llvm-nm reads); --plant adds an object of one's own as a module's to
the first build, for the checker's own test.
"""
import argparse
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import include_loops  # noqa: E402  (the floors, and the circles found)

TARGETS = ("joinpak", "joinpak_core", "joinpak_pc_model", "joinpak_sim", "joinpak_host_keys",
           "joinpak_disk", "joinpak_host_drives", "joinpak_web")
# The modules that start a process and run the program: the only ones of a
# platform that call the core.
ENTRIES = ("platform/host/host_main", "platform/sim/sim_run", "platform/web/web_main")


def objects(build):
    """Each module's object, by the source path CMake names it after."""
    found = {}
    for target in TARGETS:
        top = os.path.join(build, "CMakeFiles", target + ".dir")
        for folder, _, names in os.walk(top):
            for name in names:
                if not name.endswith(".cpp.o"):
                    continue
                path = os.path.relpath(os.path.join(folder, name), top)
                if path.startswith("src" + os.sep):
                    found[path[len("src" + os.sep):-len(".cpp.o")]] = os.path.join(folder, name)
    return found


def listing(path):
    """nm's listing of an object; llvm-nm's for one that nm cannot read."""
    for tool in ("nm", "llvm-nm", "llvm-nm-14"):
        try:
            r = subprocess.run([tool, "-C", path], capture_output=True, text=True)
        except FileNotFoundError:
            continue
        if r.returncode == 0:
            return r.stdout
    raise SystemExit("%s: neither nm nor llvm-nm reads it" % path)


def symbols(path):
    """What an object defines (strong symbols only: an inline function's
    copy belongs to each of its callers) and what it needs."""
    out = listing(path)
    defined, needed = set(), set()
    for line in out.splitlines():
        fields = line.split(None, 2) if line[:1] != " " else ["", *line.split(None, 1)]
        if len(fields) < 3:
            continue
        kind, name = fields[1], fields[2]
        if kind == "U":
            needed.add(name)
        elif kind in "TDBR":
            defined.add(name)
    return defined, needed


def folder_fault(a, b):
    """What is wrong with module `a` calling module `b` of another folder."""
    fa, fb = os.path.dirname(a), os.path.dirname(b)
    floors = include_loops.FLOORS
    if fa not in floors or fb not in floors:
        return "%s calls %s: a folder without a floor in FLOORS" % (a, b)
    pa, pb = include_loops.is_platform(fa), include_loops.is_platform(fb)
    if not pa and pb:
        return None  # the core calls the platforms through the seam
    if pa and not pb:
        if a in ENTRIES:
            return None
        return ("%s calls %s: a platform calls the core only from the start of its process "
                "(ENTRIES)" % (a, b))
    if floors[fb] >= floors[fa]:
        return "%s (%s, floor %d) calls %s (%s, floor %d): only a lower floor" % (
            a, fa, floors[fa], b, fb, floors[fb])
    return None


def check(found):
    """The faults and circles of one program's objects, as lines."""
    defines, needs = {}, {}
    for module, path in found.items():
        defined, needed = symbols(path)
        needs[module] = needed
        for name in defined:
            defines.setdefault(name, module)
    edges, lines, why = {}, [], {}
    for module, needed in sorted(needs.items()):
        for name in sorted(needed):
            if name.startswith("__"):
                continue  # the compiler's own runtime: sanitizers, checks it inserts
            callee = defines.get(name)
            if callee is None or callee == module:
                continue
            edges.setdefault(module, set()).add(callee)
            why.setdefault((module, callee), name)
    for module in sorted(edges):
        for callee in sorted(edges[module]):
            if os.path.dirname(module) == os.path.dirname(callee):
                for fault in include_loops.module_floor_faults(module, callee, "calls"):
                    lines.append("call against the floors: %s (%s)" % (fault, why[(module, callee)]))
            else:
                fault = folder_fault(module, callee)
                if fault:
                    lines.append("call against the floors: %s (%s)" % (fault, why[(module, callee)]))
    for part in include_loops.loops(edges):
        lines.append("circle of calls between modules under src/: " + ", ".join(part))
    return lines


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", action="append", required=True,
                        help="a build directory; a directory that does not exist is passed over")
    parser.add_argument("--plant", action="append", default=[],
                        help="MODULE=OBJECT: an object of one's own, as that module's")
    args = parser.parse_args(argv)
    failed, read = False, 0
    for n, build in enumerate(args.build):
        if not os.path.isdir(build) and n > 0:
            continue
        found = objects(build)
        if not found:
            print("no objects under %s: build first" % build)
            return 1
        if n == 0:
            for plant in args.plant:
                module, path = plant.split("=", 1)
                found[module] = path
        read += 1
        for line in check(found):
            failed = True
            print("%s: %s" % (os.path.relpath(build), line) if n > 0 else line)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

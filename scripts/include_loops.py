#!/usr/bin/env python3
"""Lists every include loop under src/ and fails on one.

The system is built in floors: the platform seam at the bottom, then the
run's state, then the console and the files, then the driver and the
program's frame on top.  A file includes only files of its own subsystem or
of a lower one, so no chain of includes comes back to where it started:
neither between modules (a header and its source count as one) nor between
subsystems (the folders).
"""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SRC = os.path.join(ROOT, "src")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources():
    for folder, _, names in os.walk(SRC):
        for name in sorted(names):
            if name.endswith((".h", ".cpp")):
                yield os.path.relpath(os.path.join(folder, name), SRC)


def resolve(source, included):
    for base in (os.path.dirname(source), ""):
        path = os.path.normpath(os.path.join(base, included))
        if os.path.isfile(os.path.join(SRC, path)):
            return path
    return None


def loops(edges):
    """The strongly connected parts of more than one node (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for other in sorted(edges.get(node, ())):
            if other not in index:
                visit(other)
                low[node] = min(low[node], low[other])
            elif other in on_stack:
                low[node] = min(low[node], index[other])
        if low[node] == index[node]:
            part = []
            while True:
                other = stack.pop()
                on_stack.discard(other)
                part.append(other)
                if other == node:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    for node in sorted(edges):
        if node not in index:
            visit(node)
    return found


def main():
    modules, folders = {}, {}
    for source in sources():
        with open(os.path.join(SRC, source), encoding="utf-8") as f:
            text = f.read()
        for included in INCLUDE.findall(text):
            target = resolve(source, included)
            if target is None:
                continue
            a, b = os.path.splitext(source)[0], os.path.splitext(target)[0]
            if a != b:
                modules.setdefault(a, set()).add(b)
            fa, fb = os.path.dirname(source), os.path.dirname(target)
            if fa != fb:
                folders.setdefault(fa, set()).add(fb)
    failed = False
    for kind, edges in (("modules", modules), ("subsystems", folders)):
        for part in loops(edges):
            failed = True
            print("include loop between %s under src/: %s" % (kind, ", ".join(part)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

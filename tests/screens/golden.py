"""The screen a complete join leaves, written down once for every test
machine (the sim, the Linux program in a terminal, DOSBox and FreeDOS):
final_80x25.txt, one line per row with trailing blanks cut, in which
{drive} stands for the drive prefix and {last} for the last counter the
third piece shows."""

import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS = 25


def final_screen(drive="A:", last=9, columns=None):
    """The rows of the final screen; with `columns`, each row filled with
    blanks to that width, as a dump of the text memory has it."""
    with open(os.path.join(HERE, "final_80x25.txt"), encoding="ascii") as f:
        rows = f.read().split("\n")[:ROWS]
    rows += [""] * (ROWS - len(rows))
    rows = [row.replace("{drive}", drive).replace("{last}", str(last)) for row in rows]
    if columns is None:
        return [row.rstrip(" ") for row in rows]
    return [(row + " " * columns)[:columns] for row in rows]

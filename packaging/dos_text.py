#!/usr/bin/env python3
"""Turns the DOS user's text, docs/JOINPAK.md, into JOINPAK.TXT for DOS.

    dos_text.py [--title TEXT] docs/JOINPAK.md JOINPAK.TXT

The result is plain text in code page 437 with CR LF line ends and lines of
at most 79 characters (an 80th character would make DOS's TYPE wrap and then
show an empty line).  Of the Markdown only what that text uses is read:
headings, paragraphs, "- " lists, indented and fenced code, tables, and
`code`, *emphasis* and [links](url) inside text.  A character that code page
437 lacks is written as its nearest plain form ("x" for the multiplication
sign, "..." for the ellipsis); the script names any it cannot place.
"""

import argparse
import re
import sys
import textwrap
import unicodedata

WIDTH = 79

# Characters outside code page 437 and what stands for them; and the
# no-break space, which code page 437 has (FFh) but a text file is better
# without.
PLAIN_FORMS = {
    "\u00d7": "x",  # multiplication sign
    "\u2026": "...",
    "\u2013": "-",
    "\u2014": "-",
    "\u2212": "-",
    "\u2010": "-",
    "\u2011": "-",
    "\u2018": "'",
    "\u2019": "'",
    "\u201a": ",",
    "\u201c": '"',
    "\u201d": '"',
    "\u201e": '"',
    "\u00a0": " ",
    "\u202f": " ",
    "\u2192": "->",
    "\u2190": "<-",
    "\u2022": "*",
    "\u00a9": "(c)",
    "\u00ae": "(R)",
    "\u2122": "(TM)",
    "\u20ac": "EUR",
}


def dos_character(character, unplaced):
    """One character in code page 437; "?" and a note in `unplaced` when it
    has no form there."""
    if character in PLAIN_FORMS:
        return PLAIN_FORMS[character].encode("ascii")
    # Python's cp437 codec maps 00h-1Fh and 7Fh to controls, not to the PC's
    # glyphs, and in a text file they would act as controls: no control is
    # taken from it.
    if " " <= character != "\x7f":
        try:
            return character.encode("cp437")
        except UnicodeEncodeError:
            pass
        # An accented letter without a code page 437 form keeps its letter.
        base = "".join(c for c in unicodedata.normalize("NFKD", character)
                       if not unicodedata.combining(c))
        if base and base != character:
            try:
                return base.encode("cp437")
            except UnicodeEncodeError:
                pass
    unplaced.add(character)
    return b"?"


def dos_bytes(text, unplaced):
    """`text` (one line, no line end) in code page 437."""
    return b"".join(dos_character(c, unplaced) for c in text.replace("\t", " "))


def inline(text):
    """Markdown inside a line made plain."""
    text = re.sub(r"\[([^\]]*)\]\(([^)]*)\)", r"\1 (\2)", text)
    text = re.sub(r"`([^`]*)`", r"\1", text)
    text = re.sub(r"(?<![\w*])\*\*([^*]+)\*\*(?![\w*])", r"\1", text)
    text = re.sub(r"(?<![\w*])\*([^*\s][^*]*)\*(?![\w*])", r"\1", text)
    text = re.sub(r"\\([\\`*_{}\[\]()#+\-.!|])", r"\1", text)
    return text


def wrap(text, indent="", hanging=None):
    hanging = indent if hanging is None else hanging
    return textwrap.wrap(text, WIDTH, initial_indent=indent, subsequent_indent=hanging,
                         break_long_words=False, break_on_hyphens=False) or [indent.rstrip()]


def cells(line):
    line = line.strip()
    if line.startswith("|"):
        line = line[1:]
    if line.endswith("|") and not line.endswith("\\|"):
        line = line[:-1]
    return [inline(cell.strip()) for cell in re.split(r"(?<!\\)\|", line)]


def table(rows):
    """A table: aligned columns when it fits, else the last column wrapped
    beside the others, else one block per row: the first cell, the second
    below it, and each further one after its column's name."""
    header, body = rows[0], rows[1:]
    count = len(header)
    body = [row + [""] * (count - len(row)) for row in body]
    widths = [max(len(row[i]) for row in [header] + body) for i in range(count)]
    gap = "  "
    if sum(widths) + len(gap) * (count - 1) <= WIDTH:
        lines = []
        for row in [header, ["-" * w for w in widths]] + body:
            lines.append(gap.join(cell.ljust(w) for cell, w in zip(row, widths)).rstrip())
        return lines
    lead = sum(widths[:-1]) + len(gap) * (count - 1)
    if lead <= WIDTH // 2:
        lines = []
        rule = ["-" * w for w in widths[:-1]] + ["-" * (WIDTH - lead)]
        for row in [header, rule] + body:
            front = gap.join(cell.ljust(w) for cell, w in zip(row[:-1], widths)) + gap
            lines += wrap(row[-1], front, " " * lead) if row[-1] else [front.rstrip()]
        return lines
    lines = []
    for row in body:
        if lines:
            lines.append("")
        lines += wrap(row[0])
        if row[1]:
            lines += wrap(row[1], "    ")
        for name, cell in zip(header[2:], row[2:]):
            if cell:
                lines += wrap("%s: %s" % (name[:1].upper() + name[1:], cell) if name else cell,
                              "    ", "      ")
    return lines


def blocks(markdown):
    """The text as (kind, lines) blocks: heading, paragraph, item, code,
    table, each heading with its level."""
    lines = markdown.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.strip():
            i += 1
        elif line.startswith("```"):
            end = i + 1
            while end < len(lines) and not lines[end].startswith("```"):
                end += 1
            yield "code", lines[i + 1:end]
            i = end + 1
        elif line.startswith("    "):
            code = []
            while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
                code.append(lines[i][4:])
                i += 1
            while code and not code[-1].strip():
                code.pop()
            yield "code", code
        elif line.startswith("#"):
            level = len(line) - len(line.lstrip("#"))
            yield "heading%d" % level, [line[level:].strip()]
            i += 1
        elif line.startswith("|"):
            rows = []
            while i < len(lines) and lines[i].startswith("|"):
                if not re.fullmatch(r"\|?[\s:|-]+\|?", lines[i].strip()):
                    rows.append(lines[i])
                i += 1
            yield "table", rows
        elif re.match(r"[-*] ", line):
            item = [line[2:]]
            i += 1
            while i < len(lines) and lines[i].startswith("  ") and lines[i].strip():
                item.append(lines[i].strip())
                i += 1
            yield "item", item
        else:
            paragraph = []
            while (i < len(lines) and lines[i].strip() and not lines[i].startswith(("#", "|", "```"))
                   and not re.match(r"[-*] ", lines[i])):
                paragraph.append(lines[i].strip())
                i += 1
            yield "paragraph", paragraph


def user_part(markdown, sections):
    """The part before the first section, then the sections named (None:
    every one, in order), each with its subsections: (name, blocks) pairs,
    the first one's name None."""
    parts = {}
    current = None
    for kind, lines in blocks(markdown):
        if kind == "heading1":
            continue  # the text's own title
        if kind == "heading2":
            current = lines[0]
            parts.setdefault(current, [])
            continue
        parts.setdefault(current, []).append((kind, lines))
    if sections is None:
        sections = [name for name in parts if name is not None]
    missing = [name for name in sections if name not in parts]
    if missing:
        raise KeyError("the text has no section %s" % ", ".join('"%s"' % m for m in missing))
    return [(None, parts.get(None, []))] + [(name, parts[name]) for name in sections]


def render(markdown, title, sections=None):
    lines = [title, "=" * len(title)]
    for name, part in user_part(markdown, sections):
        if name is not None:
            lines += ["", "", name, "-" * len(name)]
        previous = None
        for kind, block in part:
            if not (kind == "item" and previous == "item"):
                lines.append("")
            previous = kind
            if kind == "code":
                lines += [("    " + line).rstrip() for line in block]
            elif kind == "table":
                lines += table([cells(row) for row in block])
            elif kind == "item":
                lines += wrap(inline(" ".join(block)), "  - ", "    ")
            elif kind.startswith("heading"):
                text = inline(block[0])
                lines += [text, "~" * len(text)]
            else:
                lines += wrap(inline(" ".join(block)))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--title", default="JOINPAK")
    parser.add_argument("text")
    parser.add_argument("output")
    args = parser.parse_args()
    with open(args.text, encoding="utf-8") as f:
        markdown = f.read()
    try:
        lines = render(markdown, args.title)
    except KeyError as error:
        print("dos_text.py: %s" % error.args[0], file=sys.stderr)
        return 1
    unplaced = set()
    data = b"".join(dos_bytes(line, unplaced) + b"\r\n" for line in lines)
    if unplaced:
        print("dos_text.py: no code page 437 form for %s, written as ?" %
              " ".join("U+%04X" % ord(c) for c in sorted(unplaced)), file=sys.stderr)
    long_lines = [n for n, line in enumerate(data.split(b"\r\n"), 1) if len(line) > WIDTH]
    if long_lines:
        print("dos_text.py: lines longer than %d characters: %s" %
              (WIDTH, ", ".join(map(str, long_lines))), file=sys.stderr)
    with open(args.output, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""packaging/dos_text.py: Markdown to DOS text, byte for byte."""

import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "packaging"))
import dos_text  # noqa: E402

README = """# JOINPAK

An intro with `code`, *emphasis* and a [link](http://example.org).

## Building

    make

## On DOS

Run it on 80 \u00d7 25 \u2014 a caf\u00e9\u2019s \u201cPC\u201d\u2026

- one item that is long enough to be wrapped onto a second line by the
  converter, with its hanging indent
- two

| key | what |
|---|---|
| `A:` | the floppy |

### Details

| code | when |
|---|---|
| 0 | the join is complete, and a text long enough that it has to be wrapped beside the first column |

| message | meaning | what to do |
|---|---|---|
| A message name long enough that the columns cannot stand side by side on one line | its meaning | what to do |
| Other | second | |

```
  fenced \u2502 code
```

## Later

Not taken.
"""

# The lines in code page 437, written as the Latin-1 characters of their bytes.
EXPECTED = [
    "TITLE",
    "=====",
    "",
    "An intro with code, emphasis and a link (http://example.org).",
    "",
    "",
    "On DOS",
    "------",
    "",
    "Run it on 80 x 25 - a caf\x82's \"PC\"...",
    "",
    "  - one item that is long enough to be wrapped onto a second line by the",
    "    converter, with its hanging indent",
    "  - two",
    "",
    "key  what",
    "---  ----------",
    "A:   the floppy",
    "",
    "Details",
    "~~~~~~~",
    "",
    "code  when",
    "----  -------------------------------------------------------------------------",
    "0     the join is complete, and a text long enough that it has to be wrapped",
    "      beside the first column",
    "",
    "A message name long enough that the columns cannot stand side by side on one",
    "line",
    "    its meaning",
    "    What to do: what to do",
    "",
    "Other",
    "    second",
    "",
    "      fenced \xb3 code",
]


class CharacterTest(unittest.TestCase):
    def test_characters(self):
        cases = [
            ("plain ASCII", b"plain ASCII"),
            ("\u00e9\u00fc\u00c4\u00bd\u00df", b"\x82\x81\x8e\xab\xe1"),  # in code page 437
            ("\u2502\u2554\u2591\u00b0\u2264", b"\xb3\xc9\xb0\xf8\xf3"),
            ("\u00d7", b"x"),
            ("\u2026", b"..."),
            ("\u2013\u2014", b"--"),
            ("\u2018\u2019\u201c\u201d", b"''\"\""),
            ("\u00a0\t", b"  "),
            ("\u0151\u0159", b"or"),  # letters that keep their base letter
        ]
        for text, expected in cases:
            unplaced = set()
            self.assertEqual(dos_text.dos_bytes(text, unplaced), expected, text)
            self.assertEqual(unplaced, set(), text)

    def test_unplaced_characters_are_named(self):
        for text in ("\u4e2d", "\x01", "\x7f", "\U0001f600"):
            unplaced = set()
            self.assertEqual(dos_text.dos_bytes(text, unplaced), b"?", repr(text))
            self.assertEqual(unplaced, {text})


class RenderTest(unittest.TestCase):
    def test_user_part(self):
        lines = dos_text.render(README, "TITLE", ["On DOS"])
        self.assertEqual([dos_text.dos_bytes(line, set()) for line in lines],
                         [line.encode("latin-1") for line in EXPECTED])

    def test_missing_section(self):
        with self.assertRaises(KeyError):
            dos_text.render(README, "TITLE", ["On DOS", "Gone"])


class ScriptTest(unittest.TestCase):
    def test_the_dos_users_text_becomes_dos_text(self):
        with tempfile.TemporaryDirectory() as work:
            out = os.path.join(work, "JOINPAK.TXT")
            done = subprocess.run([sys.executable, os.path.join(ROOT, "packaging", "dos_text.py"),
                                   "--title", "JOINPAK 9", os.path.join(ROOT, "docs", "JOINPAK.md"), out],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stderr, "")
            with open(out, "rb") as f:
                data = f.read()
        self.assertTrue(data.startswith(b"JOINPAK 9\r\n=========\r\n\r\n"))
        self.assertTrue(data.endswith(b"\r\n"))
        self.assertNotIn(b"\n", data.replace(b"\r\n", b""))
        self.assertNotIn(b"\r", data.replace(b"\r\n", b""))


if __name__ == "__main__":
    unittest.main()

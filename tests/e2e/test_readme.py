"""The README's recipes for Linux, run as they stand there.

Every command block of the README's parts on using the program on Linux
(indented blocks and ```sh fences; ```text shows output) is run by bash,
line for line as a user would paste it, in a folder of made-up disks: three
floppy images disk1.img to disk3.img and three disk directories disk1 to
disk3, with joinpak on the PATH.  A block in which a person acts at the
prompts says so in its comments, and the test does what they say, on a
terminal of its own:

    #   at each prompt press Ctrl+F4 (or Shift+F4), then Enter
    #   at INSERT DISK 2, in another terminal: ln -sfn 2 disks/a   then press Enter

Each block must end with 0 and leave every VORLAN.QD1 it wrote the exact
join.  The DOSBox recipe of the part on DOS runs too, in DOSBox's window on
a display of its own, from the DOS zip the build made.  The FIFO recipe must also fail, with the join's own 255, when a disk
is missing.  And the one DOS copy step reads the same in the README, in the
DOS user's text (docs/JOINPAK.md, shipped as JOINPAK.TXT) and in the man
page.
"""

import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import make_image  # noqa: E402

LINUX_PARTS = ("Using it on Linux", "Kinds of disk")
KEYS = {"Enter": b"\r", "Ctrl+F4": b"\x1b[1;5S", "Shift+F4": b"\x1b[1;2S"}
EACH_PROMPT = re.compile(r"#\s+at each prompt press (Ctrl\+F4|Shift\+F4)\b.*, then (Enter)\s*$")
ONE_PROMPT = re.compile(r"#\s+at INSERT DISK (\d), in another terminal: (.+?)\s{2,}"
                        r"then press (.+?)(?: in DOSBox's window)?\s*$")
SHELL_WORDS = {"cd", "exec", "printf", "echo", "until", "do", "done", "wait", "kill", "return",
               "grown"}  # bash's own, and the FIFO recipe's function
COMPLETE = b"Vorlanda is now installed."
BUILT_WITHOUT = b"this build does not read"


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def parts(markdown):
    """The README's `## ` parts by their titles."""
    found = {}
    title = None
    for line in markdown.split("\n"):
        if line.startswith("## "):
            title = line[3:].strip()
            found[title] = []
        elif title:
            found[title].append(line)
    return found


def code_blocks(lines):
    """The command blocks of a part: indented by four blanks after a blank
    line, or fenced as ```sh (or bash, or no language)."""
    blocks, block, fence, previous = [], None, None, ""
    for line in lines + [""]:
        if fence is not None:
            if line.startswith("```"):
                if fence in ("", "sh", "bash"):
                    blocks.append(block)
                fence, block = None, None
            else:
                block.append(line)
        elif line.startswith("```"):
            fence, block = line[3:].strip(), []
        elif line.startswith("    ") and (block is not None or previous == ""):
            block = (block or []) + [line[4:]]
        elif line == "" and block is not None:
            block.append("")
        else:
            if block is not None:
                blocks.append(block)
            block = None
        previous = line
    return ["\n".join(b).strip("\n") for b in blocks if b and "".join(b).strip()]


def linux_blocks(titles=LINUX_PARTS):
    readme = parts(read(os.path.join(harness.ROOT, "README.md")))
    blocks = []
    for title in titles:
        assert title in readme, "the README has no part %r" % title
        blocks += code_blocks(readme[title])
    return blocks


def tools_of(block):
    """The programs a block's commands start, but for the shell's own."""
    programs = set()
    for line in block.split("\n"):
        line = line.split("#", 1)[0].strip() if not line.lstrip().startswith("#") else ""
        line = re.sub(r"\d*(>>|>&|<&|>|<)\s*[^\s;&|)]*", " ", line)  # redirections
        for segment in re.split(r"\|\||&&|[|;&()]", line):
            words = [w for w in segment.split() if not re.match(r"^[A-Z_]+=", w)]
            if words and re.match(r"^[a-z0-9][\w.+-]*$", words[0]):
                programs.add(words[0])
    return sorted(programs - SHELL_WORDS)


def person_steps(block):
    """What the person does at the prompts: for each prompt number (2, 3) or
    for every prompt ("each"), a command to run elsewhere and the keys."""
    steps = {}
    for line in block.split("\n"):
        if not re.match(r"\s*#\s+at ", line):
            continue
        each, one = EACH_PROMPT.match(line.strip()), ONE_PROMPT.match(line.strip())
        if each:
            steps["each"] = (None, [each.group(1), each.group(2)])
        elif one:
            steps[int(one.group(1))] = (one.group(2), one.group(3).split(" and "))
        else:
            raise AssertionError("a person's step the test cannot take: " + line.strip())
    return steps


def terminal_runs(block):
    """How many times a block runs joinpak with its keys from the terminal."""
    runs = 0
    for line in block.split("\n"):
        if line.lstrip().startswith("#"):
            continue
        for segment in re.split(r"&&|;", line):
            if re.search(r"(^|\s)joinpak\s", segment + " ") and "<" not in segment \
                    and "|" not in segment:
                runs += 1
    return runs


class Recipes(unittest.TestCase):
    def setUp(self):
        self.ws = harness.Workspace()
        self.p = harness.pieces(seed=27)
        self.expected = harness.expected_join(*self.p)
        self.folder = self.ws.path("recipe")

    def tearDown(self):
        self.ws.remove()

    def made_up_disks(self, missing=None):
        """A folder as a user has it: three images, three disk directories."""
        if os.path.exists(self.folder):
            shutil.rmtree(self.folder)
        os.makedirs(self.folder)
        for n, piece in enumerate(self.p, 1):
            if n == missing:
                continue
            make_image(os.path.join(self.folder, "disk%d.img" % n), {"VQUAD%d.QD" % n: piece},
                       label="DISK%d" % n, scratch=self.ws.root)
            os.makedirs(os.path.join(self.folder, "disk%d" % n))
            with open(os.path.join(self.folder, "disk%d" % n, "VQUAD%d.QD" % n), "wb") as f:
                f.write(piece)

    def environment(self):
        tools = self.ws.path("bin")
        if not os.path.exists(tools):
            os.makedirs(tools)
            os.symlink(harness.BINARY, os.path.join(tools, "joinpak"))
        env = {k: v for k, v in os.environ.items() if not k.startswith("JOINPAK_")}
        env.update(PATH=tools + os.pathsep + os.environ["PATH"], TERM="xterm")
        return env

    def outputs(self):
        found = []
        for where, _, names in os.walk(self.folder):
            found += [os.path.join(where, n) for n in names if n == "VORLAN.QD1"]
        return found

    def assertLogsShowOneGoodRun(self):
        """A screen kept in a file shows a join that met no wrong disk."""
        for where, _, names in os.walk(self.folder):
            for name in (n for n in names if n.endswith(".log")):
                with open(os.path.join(where, name), "rb") as f:
                    log = f.read()
                self.assertTrue(log.endswith(COMPLETE + b"\r\n"), log[-200:])
                self.assertNotIn(b"W R O N G", log)

    def skip_unless_tools(self, block):
        missing = [t for t in tools_of(block) if t != "joinpak" and not shutil.which(t)]
        if missing:
            self.skipTest("%s not installed, for: %s" % (", ".join(missing), block.split("\n")[0]))

    def run_unattended(self, block):
        return subprocess.run(["bash", "-e", "-c", block], cwd=self.folder, env=self.environment(),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=harness.DEADLINE * 2)

    def run_with_a_person(self, block, steps, runs):
        """The block on a terminal of its own, the test acting at each
        prompt as the block's comments say; returns bash's code and all the
        terminal got."""
        term = harness.Pty([], self.folder, self.environment(), program=["bash", "-e", "-c", block])

        def wait_after(mark, text, count=1):
            """Waits until `text` came `count` times after byte `mark`."""
            harness.wait_until(lambda: term.read_some() or
                               term.received.count(text, mark) >= count, repr(text))

        try:
            start = 0  # where this run's output begins: the last run redraws its rows
            for _ in range(runs):
                for prompt, number in enumerate((2, 3), 1):
                    wait_after(start, b"PRESS ENTER TO CONTINUE", prompt)
                    elsewhere, keys = steps.get(number, steps.get("each", (None, None)))
                    self.assertIsNotNone(keys, "the block says nothing of prompt %d" % number)
                    if elsewhere:
                        subprocess.run(["bash", "-e", "-c", elsewhere], cwd=self.folder,
                                       env=self.environment(), check=True,
                                       timeout=harness.DEADLINE)
                    for key in keys:
                        sent = len(term.received)
                        term.send(KEYS[key])
                        if key != "Enter":  # the title tells that the disk is in
                            wait_after(sent, b" of ")
                wait_after(start, COMPLETE)
                start = term.received.index(COMPLETE, start) + len(COMPLETE)
            return term.wait_ended(), bytes(term.received)
        except AssertionError:
            if BUILT_WITHOUT in term.received:
                self.skipTest("this build lacks a kind of disk the block names")
            raise
        finally:
            term.close()

    def test_every_linux_recipe_runs_as_written(self):
        blocks = linux_blocks()
        self.assertTrue(blocks, "no command block found in the README's Linux parts")
        for block in blocks:
            with self.subTest(block=block.split("\n")[0]):
                self.skip_unless_tools(block)
                self.made_up_disks()
                steps, runs = person_steps(block), terminal_runs(block)
                if runs:
                    self.assertTrue(steps, "a run with the keys from the terminal, but the "
                                    "block does not say what to press:\n" + block)
                    code, seen = self.run_with_a_person(block, steps, runs)
                    self.assertEqual(code, 0, seen[-600:])
                    self.assertNotIn(b"W R O N G", seen)  # each disk came when asked for
                else:
                    r = self.run_unattended(block)
                    if r.returncode != 0 and BUILT_WITHOUT in r.stderr:
                        self.skipTest("this build lacks a kind of disk the block names")
                    self.assertEqual(r.returncode, 0, r.stderr)
                self.assertLogsShowOneGoodRun()
                outputs = self.outputs()
                self.assertTrue(outputs, "the block wrote no VORLAN.QD1")
                for output in outputs:
                    with open(output, "rb") as f:
                        self.assertEqual(f.read(), self.expected, output)

    def test_the_fifo_recipe_fails_with_the_join_when_a_disk_is_missing(self):
        # A script's code is the join's: a missing disk at either prompt,
        # or from the start, ends it with 255, and it does not wait forever.
        fifo = [b for b in linux_blocks() if "mkfifo" in b]
        self.assertEqual(len(fifo), 1, "the README's FIFO recipe")
        for missing in (1, 2, 3):
            with self.subTest(missing=missing):
                self.made_up_disks(missing=missing)
                r = self.run_unattended(fifo[0])
                self.assertEqual(r.returncode, 255, r.stderr)
                self.assertIn(b"joinpak: A: (", r.stderr)  # the line that names the drive


class DosboxRecipe(unittest.TestCase):
    """The README's DOSBox recipe (its part on DOS), in DOSBox's window on a
    display of its own (Xvfb), the keys typed with xdotool: it takes the DOS
    zip the build made (JOINPAK_DOS_ZIP)."""

    XDOTOOL_KEYS = {"Ctrl+F4": "ctrl+F4", "Enter": "Return"}
    RECORDS = (139, 296)

    def setUp(self):
        needed = ("dosbox", "Xvfb", "xdotool", "unzip", "mcopy")
        missing = [tool for tool in needed if not shutil.which(tool)]
        if missing:
            self.skipTest(", ".join(missing) + " not installed")
        self.zip = os.environ.get("JOINPAK_DOS_ZIP", "")
        if not os.path.exists(self.zip):
            self.skipTest("no DOS zip (JOINPAK_DOS_ZIP): the build made no DOS distribution")
        self.ws = harness.Workspace()
        self.xvfb = None

    def tearDown(self):
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait(10)
        self.ws.remove()

    def display(self):
        """A display of our own; Xvfb picks a free number and tells it."""
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                      "1024x768x24", "-nolisten", "tcp", "-noreset"],
                                     pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as told:
            number = told.readline().strip()
        self.assertTrue(number, "Xvfb did not start")
        return ":" + number

    def test_the_dosbox_recipe_joins_in_the_window(self):
        blocks = [b for b in linux_blocks(("DOS",)) if "dosbox " in b]
        self.assertEqual(len(blocks), 1, "the README's DOSBox recipe")
        block, steps = blocks[0], person_steps(blocks[0])
        self.assertEqual(sorted(steps), [2, 3], "the recipe's steps at the prompts")
        folder = self.ws.path("recipe")
        os.makedirs(folder)
        p = harness.pieces(seed=28)
        for n, piece in enumerate(p, 1):
            make_image(os.path.join(folder, "disk%d.img" % n), {"VQUAD%d.QD" % n: piece},
                       scratch=self.ws.root)
        shutil.copy(self.zip, os.path.join(folder, re.search(r"unzip -o (\S+)", block).group(1)))
        env = dict(os.environ, DISPLAY=self.display(), HOME=self.ws.path("home"),
                   SDL_AUDIODRIVER="dummy")
        env.pop("SDL_VIDEODRIVER", None)
        output = os.path.join(folder, "game", "VORLAN.QD1")

        def size():
            return os.path.getsize(output) if os.path.exists(output) else -1

        def window():
            found = subprocess.run(["xdotool", "search", "--name", "DOSBox"], env=env,
                                   capture_output=True, text=True).stdout.split()
            return found[0] if found else None

        expected = harness.expected_join(*p)
        with open(self.ws.path("dosbox.log"), "wb") as log:
            recipe = subprocess.Popen(["bash", "-e", "-c", block], cwd=folder, env=env,
                                      stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                      start_new_session=True)
            try:
                written = 0
                for number, records in zip((2, 3), self.RECORDS):
                    # The piece before is copied whole at its prompt; a key
                    # typed before the prompt waits in the BIOS's queue.
                    written += records * harness.RECORD
                    harness.wait_until(lambda: size() >= written or recipe.poll() is not None,
                                       "the prompt for disk %d" % number, deadline=120)
                    self.assertIsNone(recipe.poll(), "DOSBox ended before the prompt")
                    elsewhere, keys = steps[number]
                    subprocess.run(["bash", "-e", "-c", elsewhere], cwd=folder, check=True)
                    target = harness.wait_until(window, "DOSBox's window")
                    subprocess.run(["xdotool", "windowfocus", "--sync", target], env=env,
                                   check=True)
                    for key in keys:
                        subprocess.run(["xdotool", "key", "--window", target,
                                        self.XDOTOOL_KEYS[key]], env=env, check=True)
                harness.wait_until(lambda: size() == len(expected), "the whole join",
                                   deadline=120)
            finally:
                # DOSBox stays at its prompt after the join, as the README says
                if recipe.poll() is None:
                    os.killpg(recipe.pid, 15)
                recipe.wait(30)
        with open(output, "rb") as f:
            self.assertEqual(f.read(), expected)


class Documents(unittest.TestCase):
    def test_the_dos_copy_step_is_the_same_in_all_three(self):
        def step(lines):
            start = next(i for i, line in enumerate(lines) if line.strip() == "C:\\> MD GAME")
            end = next(i for i in range(start, len(lines))
                       if lines[i].strip() == "C:\\GAME> JOINPAK A:")
            return [line.strip() for line in lines[start:end + 1]]

        readme = read(os.path.join(harness.ROOT, "README.md")).split("\n")
        dos_text = read(os.path.join(harness.ROOT, "docs", "JOINPAK.md")).split("\n")
        man = [line.replace("\\e", "\\")
               for line in read(os.path.join(harness.ROOT, "docs", "joinpak.1")).split("\n")]
        shipped = step(dos_text)
        self.assertEqual(shipped[1], "C:\\> COPY A:JOINPAK.COM C:\\GAME")
        self.assertEqual(step(readme), shipped)
        self.assertEqual(step(man), shipped)


if __name__ == "__main__":
    harness.main(tools=("mformat", "mcopy", "bash"), fsck=True)

"""qemu's human monitor on a unix socket: its commands, the machine's memory
and its 80x25 text page.

    monitor = Monitor(socket_path, process, deadline)   # once qemu has started
    monitor.command("sendkey ret")
    monitor.read_memory(0x450, 2), monitor.text_rows()
    end(process, monitor)
"""

import socket
import subprocess
import time


class Monitor:
    def __init__(self, path, process, deadline):
        """Connects to the monitor that `process` (a qemu started with
        `-monitor unix:PATH,server,nowait`) opens at `path`, waiting for it up
        to `deadline` seconds; each answer is waited for as long."""
        limit = time.time() + deadline
        while True:
            self.socket = socket.socket(socket.AF_UNIX)
            try:
                self.socket.connect(path)
                break
            except OSError:
                self.socket.close()
                if process.poll() is not None or time.time() > limit:
                    raise RuntimeError("qemu did not open its monitor at %s" % path)
                time.sleep(0.05)
        self.socket.settimeout(deadline)
        self._answer()

    def _answer(self):
        """Reads the monitor up to its next prompt; returns what came before."""
        data = b""
        while not data.endswith(b"(qemu) "):
            chunk = self.socket.recv(65536)
            if not chunk:
                break
            data += chunk
        return data

    def command(self, text):
        """One command; returns its answer."""
        self.socket.sendall(text.encode("ascii") + b"\n")
        answer = self._answer().decode("latin-1")
        # The monitor echoes the command line (with terminal escapes) first.
        return answer[answer.find("\n") + 1:] if "\n" in answer else ""

    def read_memory(self, address, count):
        """`count` bytes of the machine's memory from linear `address`."""
        answer = self.command("xp /%db 0x%x" % (count, address))
        data = bytearray()
        for line in answer.splitlines():
            if ":" in line:
                data += bytes(int(word, 16) for word in line.split(":", 1)[1].split()
                              if word.startswith("0x"))
        return bytes(data[:count])

    def text_rows(self):
        """The 25 rows of the text page at B800:0000."""
        characters = self.read_memory(0xB8000, 4000)[0::2].decode("cp437")
        return [characters[row * 80:(row + 1) * 80] for row in range(len(characters) // 80)]

    def close(self):
        self.socket.close()


def end(process, monitor):
    """Ends a qemu that still runs: asked through its monitor (None when it
    never opened), killed should it not end."""
    if process.poll() is not None:
        return
    try:
        if monitor is None:
            raise OSError("no monitor")
        monitor.socket.sendall(b"quit\n")
        process.wait(20)
    except (OSError, subprocess.TimeoutExpired):
        process.kill()
        process.wait()

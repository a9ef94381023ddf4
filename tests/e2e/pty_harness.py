"""What the terminal suites share: a tmux server of their own, panes in it
that run a program, keys typed into a pane, what a pane shows, and bounded
waits for text to appear there.

The suites are run as scripts, so this module is found next to them.
"""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD_DIR = os.environ.get("TARNWICK_BUILD_DIR", os.path.join(HERE, "..", "..", "build"))


def built(name):
    """The absolute path of a program in the build directory."""
    return os.path.abspath(os.path.join(BUILD_DIR, name))


def eventually(predicate, timeout=15):
    """Polls predicate (bounded, in short steps) until it holds; its last answer."""
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            return predicate()
        time.sleep(0.05)
    return True


def processes_with_env(marker):
    """(pid, command line) of the processes whose environment holds the
    entry marker ("NAME=value")."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if marker.encode() in f.read().split(b"\0"):
                    with open(f"/proc/{pid}/cmdline", "rb") as c:
                        found.append((int(pid), c.read().replace(b"\0", b" ").decode(errors="replace").strip()))
        except OSError:
            pass
    return found


class Tmux:
    """A private tmux server (its socket in a temporary directory)."""

    def __init__(self, prefix):
        self.dir = tempfile.mkdtemp(prefix=prefix)
        self.socket = os.path.join(self.dir, "tmux.sock")
        self.count = 0

    def run(self, *args):
        return subprocess.run(["tmux", "-u", "-f", "/dev/null", "-S", self.socket, *args],
                              check=True, capture_output=True, text=True, timeout=20).stdout

    def new_name(self):
        """A session name not used before on this server."""
        self.count += 1
        return f"p{self.count}"

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.dir, ignore_errors=True)


class Pane:
    """A tmux session of one pane, 120 columns wide, named on creation."""

    # Extra capture-pane arguments (for instance scroll-back lines to include).
    CAPTURE = ()

    def __init__(self, tmux):
        self.tmux = tmux
        self.name = tmux.new_name()

    def launch(self, shell, script, rows):
        """Starts the session running script with the given shell command."""
        self.tmux.run("new-session", "-d", "-s", self.name, "-x", "120", "-y", str(rows), *shell, "-c", script)

    def keys(self, *keys):
        self.tmux.run("send-keys", "-t", self.name, *keys)

    def literal(self, text):
        self.tmux.run("send-keys", "-t", self.name, "-l", text)

    def screen(self):
        out = self.tmux.run("capture-pane", "-p", "-J", *self.CAPTURE, "-t", self.name)
        return "\n".join(line.rstrip() for line in out.splitlines())

    def wait_for(self, *texts, absent=(), timeout=10):
        """Waits (bounded) until every text is on screen and none of absent is."""
        deadline = time.monotonic() + timeout
        while True:
            screen = self.screen()
            if all(t in screen for t in texts) and not any(a in screen for a in absent):
                return screen
            if time.monotonic() > deadline:
                raise AssertionError(f"screen never showed {texts} without {absent}:\n{screen}")
            time.sleep(0.05)


class TerminalTestCase(unittest.TestCase):
    """Cases that need PROGRAM built; they share one tmux server (TMUX, made
    with TMUX_PREFIX for its directory) as cls.tmux."""

    PROGRAM = None
    TMUX = Tmux
    TMUX_PREFIX = "pty-"

    @classmethod
    def setUpClass(cls):
        if not os.access(cls.PROGRAM, os.X_OK):
            raise unittest.SkipTest(f"{cls.PROGRAM} not built")
        cls.tmux = cls.TMUX(cls.TMUX_PREFIX)

    @classmethod
    def tearDownClass(cls):
        cls.tmux.close()

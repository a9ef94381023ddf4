#!/usr/bin/env python3
"""An intercept held in a real terminal and stopped with Ctrl-C.

The intercept service runs (through tests/programs/intercept_demo) with the
real executor, bash and jq, and the fake kubectl and telepresence first on
PATH. The cases press Ctrl-C in the pane and check, on screen and in the
fakes' call log, that the intercept is left, the daemon stopped and the
original namespace reconnected, in that order, with nothing left
intercepted and exit status 0.
"""

import os
import shlex
import shutil
import tempfile
import unittest

import pty_harness

FAKES = os.path.abspath(os.path.join(pty_harness.HERE, "..", "fakes"))
AFTER = 'echo "exit=$?"; exec sleep 600'


class Session(pty_harness.Pane):
    CAPTURE = ("-S", "-200")

    def __init__(self, tmux, namespace=None):
        super().__init__(tmux)
        self.work = tempfile.mkdtemp(prefix="intercept-pty-")
        self.state = os.path.join(self.work, "state")
        os.makedirs(self.state)
        # kubectl has a context; Telepresence is connected to `namespace`.
        with open(os.path.join(self.state, "current-context"), "w") as f:
            f.write("k3d-dev\n")
        if namespace:
            with open(os.path.join(self.state, "telepresence-namespace"), "w") as f:
                f.write(namespace + "\n")
        self.env = {"HOME": self.work, "TMPDIR": self.work, "FAKE_STATE": self.state,
                    "PATH": FAKES + ":" + os.environ["PATH"], "TERM": "xterm-256color"}

    def close(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def start(self, *args):
        env = " ".join(f"{k}={shlex.quote(v)}" for k, v in self.env.items())
        command = " ".join(shlex.quote(a) for a in (pty_harness.built("intercept_demo"), *args))
        script = f"cd {shlex.quote(self.work)}; trap : INT; env {env} {command}; {AFTER}"
        self.launch(("bash", "--norc"), script, rows=40)

    def read(self, name):
        try:
            with open(os.path.join(self.state, name)) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def telepresence_calls(self):
        return [c for c in self.read("calls.log") if c.startswith("telepresence")]


class InterceptTerminal(pty_harness.TerminalTestCase):
    PROGRAM = pty_harness.built("intercept_demo")
    TMUX_PREFIX = "intercept-pty-"

    def session(self, **kw):
        s = Session(self.tmux, **kw)
        self.addCleanup(s.close)
        return s

    def test_ctrl_c_leaves_quits_and_reconnects_in_order(self):
        s = self.session(namespace="default")
        s.start("cart", "shop", "8080", "http")
        s.wait_for("Intercepting cart. Press Ctrl+C to stop...")
        self.assertEqual(s.read("intercepts"), ["cart"])
        self.assertEqual(s.read("telepresence-namespace"), ["shop"])

        s.keys("C-c")
        screen = s.wait_for("exit=", timeout=20)
        self.assertIn("Stopping intercept...", screen)
        self.assertIn("Intercept stopped", screen)
        self.assertIn("exit=0", screen)
        self.assertEqual(s.telepresence_calls(), [
            "telepresence status --output json",
            "telepresence quit",
            "telepresence connect --namespace shop",
            "telepresence intercept cart --port 8080:http --mount=false",
            "telepresence leave cart",
            "telepresence quit",
            "telepresence connect --namespace default",
        ])
        self.assertEqual(s.read("intercepts"), [], "nothing is left intercepted")
        self.assertEqual(s.read("telepresence-namespace"), ["default"], "the original namespace is back")

    def test_ctrl_c_while_the_intercept_is_created_still_cleans_up(self):
        s = self.session(namespace="shop")
        with open(os.path.join(s.state, "delay-telepresence-intercept"), "w") as f:
            f.write("1\n")
        s.start("-v", "cart", "shop", "9000")
        s.wait_for("Executing: telepresence intercept cart")
        s.keys("C-c")
        screen = s.wait_for("exit=", timeout=20)
        self.assertIn("Intercept stopped", screen)
        self.assertIn("exit=0", screen)
        self.assertEqual(s.telepresence_calls()[-3:], [
            "telepresence intercept cart --port 9000:9000 --mount=false",
            "telepresence leave cart",
            "telepresence quit",
        ])
        self.assertEqual(s.read("intercepts"), [])

    def test_ctrl_c_during_the_setup_abandons_it(self):
        s = self.session(namespace="default")
        with open(os.path.join(s.state, "delay-telepresence-connect"), "w") as f:
            f.write("5\n")
        s.start("-v", "cart", "shop", "8080")
        s.wait_for("Executing: telepresence connect --namespace shop")
        s.keys("C-c")
        screen = s.wait_for("exit=", timeout=20)
        self.assertIn("Error: intercept setup interrupted", screen)
        self.assertIn("exit=1", screen)
        self.assertFalse([c for c in s.telepresence_calls() if c.startswith(("telepresence intercept",
                                                                             "telepresence leave"))])


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/env python3
"""`tarnwick dev intercept` held in a real terminal and stopped with Ctrl-C.

Each case runs the built binary in its own tmux pane with the fake k3d (one
cluster, "dev"), kubectl and telepresence first on PATH and the real bash
and jq. The cases press Ctrl-C in the pane and check, on screen and in the
fakes' call log, that the intercept is left, the daemon stopped and the
original namespace reconnected, in that order, with nothing left
intercepted and exit status 0; closing the terminal does the same, and a
second Ctrl-C ends the program at once (status 130) saying what is left.
"""

import json
import os
import shlex
import shutil
import tempfile
import unittest

import pty_harness

FAKES = os.path.abspath(os.path.join(pty_harness.HERE, "..", "fakes"))
BIN = os.path.abspath(os.environ.get("TARNWICK_BIN", os.path.join(pty_harness.BUILD_DIR, "tarnwick")))
AFTER = 'echo "exit=$?"; exec sleep 600'


class Session(pty_harness.Pane):
    CAPTURE = ("-S", "-200")

    def __init__(self, tmux, namespace=None):
        super().__init__(tmux)
        self.work = tempfile.mkdtemp(prefix="intercept-pty-")
        self.state = os.path.join(self.work, "state")
        os.makedirs(os.path.join(self.state, "clusters"))
        # Two clusters, "dev" kubectl's current context; Telepresence is on `namespace`.
        for name in ("dev", "qa"):
            with open(os.path.join(self.state, "clusters", name + ".json"), "w") as f:
                json.dump({"name": name, "serversCount": 1, "serversRunning": 1, "agentsCount": 0,
                           "agentsRunning": 0, "nodes": []}, f)
        self.write("current-context", "k3d-dev\n")
        if namespace:
            self.write("telepresence-namespace", namespace + "\n")
        self.env = {"HOME": self.work, "TMPDIR": self.work, "FAKE_STATE": self.state,
                    "PATH": FAKES + ":" + os.environ["PATH"], "TERM": "xterm-256color"}

    def write(self, name, text):
        with open(os.path.join(self.state, name), "w") as f:
            f.write(text)

    def close(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def start(self, *args):
        env = " ".join(f"{k}={shlex.quote(v)}" for k, v in self.env.items())
        command = " ".join(shlex.quote(a) for a in (BIN, "dev", "intercept", *args))
        script = f"cd {shlex.quote(self.work)}; trap : INT; env {env} {command}; {AFTER}"
        self.launch(("bash", "--norc"), script, rows=50)

    def read(self, name):
        try:
            with open(os.path.join(self.state, name)) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def telepresence_calls(self):
        return [c for c in self.read("calls.log") if c.startswith("telepresence")]

    def processes_left(self):
        return pty_harness.processes_with_env(f"FAKE_STATE={self.state}")


class InterceptTerminal(pty_harness.TerminalTestCase):
    PROGRAM = BIN
    TMUX_PREFIX = "intercept-pty-"

    def session(self, **kw):
        s = Session(self.tmux, **kw)
        self.addCleanup(s.close)
        return s

    def test_ctrl_c_leaves_quits_and_reconnects_in_order(self):
        s = self.session(namespace="default")
        s.start("cart", "--namespace", "shop", "--port", "8080", "--remote-port", "http")
        s.wait_for("Intercepting cart. Press Ctrl+C to stop...")
        self.assertEqual(s.read("intercepts"), ["cart"])
        self.assertEqual(s.read("telepresence-namespace"), ["shop"])

        s.keys("C-c")
        screen = s.wait_for("exit=", timeout=20)
        self.assertIn("Stopping intercept...", screen)
        self.assertIn("Intercept stopped", screen)
        self.assertNotIn("Error", screen)
        self.assertIn("exit=0", screen)
        self.assertEqual(s.telepresence_calls(), [
            "telepresence status --output json",
            "telepresence quit",
            "telepresence connect --context k3d-dev --namespace shop",
            "telepresence intercept cart --port 8080:http --mount=false",
            "telepresence list --intercepts",
            "telepresence leave cart",
            "telepresence quit",
            "telepresence connect --context k3d-dev --namespace default",
        ])
        self.assertEqual(s.read("intercepts"), [], "nothing is left intercepted")
        self.assertEqual(s.read("telepresence-namespace"), ["default"], "the original namespace is back")

    def test_ctrl_c_while_the_intercept_is_created_stops_it_and_leaves_nothing(self):
        s = self.session(namespace="shop")
        s.write("delay-telepresence-intercept", "1\n")
        s.start("-v", "cart", "--namespace", "shop", "--port", "9000")
        s.wait_for("Executing: telepresence intercept cart")
        # The line above comes just before the start: Ctrl-C only once the
        # fake is running (it logs its call first), so the creation is what
        # gets interrupted.
        creating = "telepresence intercept cart --port 9000:9000 --mount=false"
        self.assertTrue(pty_harness.eventually(lambda: creating in s.telepresence_calls()))
        s.keys("C-c")
        screen = s.wait_for("exit=", timeout=20)
        # The creation is stopped at once; the listing afterwards shows no
        # intercept to undo, and Telepresence was already where the
        # intercept needed it: it stays so.
        self.assertIn("Error: intercept setup interrupted", screen)
        self.assertIn("exit=1", screen)
        self.assertEqual(s.telepresence_calls()[-2:], [creating, "telepresence list --intercepts"])
        self.assertEqual(s.read("intercepts"), [])

    def test_ctrl_c_during_the_setup_abandons_it(self):
        s = self.session(namespace="default")
        s.write("delay-telepresence-connect", "5\n")
        s.start("-v", "cart", "--namespace", "shop")
        s.wait_for("Executing: telepresence connect --context k3d-dev --namespace shop")
        s.keys("C-c")
        screen = s.wait_for("exit=", timeout=20)
        self.assertIn("Error: intercept setup interrupted", screen)
        self.assertIn("exit=1", screen)
        self.assertFalse([c for c in s.telepresence_calls() if c.startswith(("telepresence intercept",
                                                                             "telepresence leave"))])

    def test_the_interactive_path_asks_switches_the_context_and_intercepts(self):
        s = self.session(namespace="default")
        s.write("namespaces", "default\nshop\n")
        s.write("services", "shop cart 80:http 9090\n")
        s.start("--dry-run")
        s.wait_for("Select cluster for intercept")
        s.keys("Down", "Enter")
        s.wait_for("Enter service name to intercept")
        s.literal("cart")
        s.keys("Enter")
        s.wait_for("Service 'cart' found in namespace 'shop'", "Select Kubernetes port to intercept")
        s.keys("Enter")
        s.wait_for("Enter local target port to forward traffic: 80")
        s.keys("C-u")
        s.literal("3000")
        s.keys("Enter")
        # A dry run: every Telepresence change is only described, the
        # clean-up included, and nothing is held.
        screen = s.wait_for("exit=", timeout=20)
        self.assertIn("exit=0", screen)
        self.assertIn("Would run: telepresence intercept cart --port 3000:http --mount=false", screen)
        self.assertIn("Would run: telepresence leave cart", screen)
        self.assertIn("Dry run: nothing was changed.", screen)
        self.assertNotIn("Press Ctrl+C", screen)
        # The context switch alone ran for real, before any question about services.
        calls = s.read("calls.log")
        self.assertIn("kubectl config use-context k3d-qa", calls)
        self.assertLess(calls.index("kubectl config use-context k3d-qa"),
                        calls.index("kubectl --context k3d-qa get namespaces -o jsonpath={.items[*].metadata.name}"))
        self.assertEqual(s.read("current-context"), ["k3d-qa"])
        self.assertEqual(s.telepresence_calls(), ["telepresence status --output json"],
                         "Telepresence was only asked how it is connected")

    def test_closing_the_terminal_cleans_up_like_ctrl_c(self):
        s = self.session(namespace="default")
        s.start("cart", "--namespace", "shop")
        s.wait_for("Intercepting cart. Press Ctrl+C to stop...")
        # The terminal goes away: tarnwick gets a hang-up, not a Ctrl-C.
        self.tmux.run("kill-session", "-t", s.name)
        restore = "telepresence connect --context k3d-dev --namespace default"
        self.assertTrue(pty_harness.eventually(lambda: restore in s.telepresence_calls() and not s.processes_left()),
                        f"no clean-up: {s.telepresence_calls()} {s.processes_left()}")
        self.assertEqual(s.telepresence_calls()[-3:], ["telepresence leave cart", "telepresence quit", restore])
        self.assertEqual(s.read("intercepts"), [], "nothing is left intercepted")
        self.assertEqual(s.read("telepresence-namespace"), ["default"], "the original namespace is back")

    def test_a_second_ctrl_c_during_the_clean_up_ends_at_once_naming_what_is_left(self):
        s = self.session(namespace="default")
        s.write("delay-telepresence-leave", "30\n")
        s.start("cart", "--namespace", "shop")
        s.wait_for("Intercepting cart. Press Ctrl+C to stop...")
        s.keys("C-c")
        s.wait_for("Stopping intercept...")
        self.assertTrue(pty_harness.eventually(lambda: "telepresence leave cart" in s.telepresence_calls()))
        s.keys("C-c")
        screen = s.wait_for("exit=", timeout=10)
        self.assertIn("exit=130", screen)
        self.assertIn("Cleanup interrupted before it finished; undo the rest by hand: telepresence leave cart; "
                      "telepresence quit; telepresence connect --context k3d-dev --namespace default", screen)
        self.assertNotIn("Intercept stopped", screen)
        self.assertEqual(s.processes_left(), [], "the slow leave was killed with its process group")


if __name__ == "__main__":
    if not shutil.which("tmux"):
        print("tmux is not installed", file=__import__("sys").stderr)
        raise SystemExit(1)
    unittest.main(verbosity=2)

#!/usr/bin/env python3
"""Drives every prompt of the prompt_demo program in a real terminal.

Each case runs the program in its own tmux pane, types keys with send-keys and
asserts on what the pane shows (capture-pane), including that the terminal is
back in its normal mode (echo, canonical input, signals) after the program
ended. A last case checks that a prompt on a non-terminal stdin fails at once.
"""

import os
import shutil
import subprocess
import sys
import time
import unittest

import pty_harness

DEMO = pty_harness.built("prompt_demo")

# After the demo ends the pane prints its exit status and the terminal's
# echo/icanon/isig flags ("-echo" would mean raw mode was left behind).
AFTER = ('echo "exit=$?"; '
         'echo "modes: $(stty -a | tr -s " ;" "\\n\\n" | grep -x -E -- "-?(echo|icanon|isig)" | tr "\\n" " ")"; '
         'exec sleep 600')


class Pane(pty_harness.Pane):
    def __init__(self, tmux, command, env=None):
        super().__init__(tmux)
        prefix = " ".join(f"{k}={v}" for k, v in (env or {}).items())
        script = f'{prefix} "{DEMO}" {command}; {AFTER}'
        self.launch(("sh",), script, rows=40)

    def finished(self, exit_code):
        """Waits for the program to end; checks its status and that the terminal was restored."""
        screen = self.wait_for(f"exit={exit_code}", "modes: ")
        modes = screen.split("modes: ")[1].split("\n")[0].split()
        for mode in ("echo", "icanon", "isig"):
            if mode not in modes:
                raise AssertionError(f"terminal mode {mode} not restored: {modes}\n{screen}")
        return screen

    def demo_pid(self):
        pane_pid = self.tmux.run("display-message", "-p", "-t", self.name, "#{pane_pid}").strip()
        out = subprocess.run(["pgrep", "-P", pane_pid], capture_output=True, text=True).stdout.split()
        return int(out[0]) if out else None


class Tmux(pty_harness.Tmux):
    def pane(self, command, env=None):
        return Pane(self, command, env)


class PromptInATerminal(pty_harness.TerminalTestCase):
    PROGRAM = DEMO
    TMUX = Tmux
    TMUX_PREFIX = "prompt-pty-"

    def test_select_with_arrows_and_vim_keys(self):
        p = self.tmux.pane("select")
        p.wait_for("Pick a cluster?", "→ alpha", "  beta")
        p.keys("j")
        p.keys("Down")
        p.wait_for("→ gamma", "  alpha")
        p.keys("k")
        p.wait_for("→ beta")
        p.keys("Enter")
        screen = p.finished(0)
        self.assertIn("✓ beta\nresult: 1 beta", screen)
        self.assertNotIn("Pick a cluster?", screen)  # the menu is replaced by the choice

    def test_search_mode_filters_ignoring_case(self):
        p = self.tmux.pane("search")
        p.wait_for("Which service would you like to use?", "→ api-gateway")
        p.literal("/DEV")
        screen = p.wait_for("Search: DEV", "→ tarnwick-dev", absent=("billing", "tarnwick-prod", "worker"))
        self.assertNotIn("api-gateway", screen)
        p.keys("Enter")
        self.assertIn("result: 2 tarnwick-dev", p.finished(0))

    def test_input_default_is_editable(self):
        p = self.tmux.pane("input")
        p.wait_for("? Cluster Name: tarnwick-dev")
        p.keys("BSpace", "BSpace", "BSpace")
        p.literal("prod")
        p.wait_for("? Cluster Name: tarnwick-prod")
        p.keys("Enter")
        screen = p.finished(0)
        self.assertIn("✔ Cluster Name: tarnwick-prod\nresult: [tarnwick-prod]", screen)

    def test_validation_message_keeps_the_input(self):
        p = self.tmux.pane("number")
        p.wait_for("? Number of Worker Nodes: 3")
        p.keys("BSpace")
        p.literal("11")
        p.keys("Enter")
        p.wait_for("? Number of Worker Nodes: 11\n✗ node count must be between 1 and 10")
        p.keys("BSpace", "BSpace")
        p.literal("ten")
        p.keys("Enter")
        p.wait_for("? Number of Worker Nodes: ten\n✗ please enter a valid number for node count")
        p.keys("C-u")
        p.literal("4")
        p.wait_for("? Number of Worker Nodes: 4", absent=("✗",))
        p.keys("Enter")
        self.assertIn("result: [4]", p.finished(0))

    def test_empty_input_is_refused(self):
        p = self.tmux.pane("input")
        p.wait_for("? Cluster Name: tarnwick-dev")
        p.keys("C-u", "Enter")
        p.wait_for("✗ cluster name cannot be empty")
        p.literal("dev")
        p.keys("Enter")
        self.assertIn("result: [dev]", p.finished(0))

    def test_masked_input_never_shows_the_text(self):
        p = self.tmux.pane("mask")
        p.wait_for("? Registry Token:")
        p.literal("s3cr3t")
        screen = p.wait_for("? Registry Token: ******")
        self.assertNotIn("s3cr3t", screen)
        p.keys("Enter")
        screen = p.finished(0)
        self.assertIn("✔ Registry Token: ******", screen)
        self.assertIn("result: [s3cr3t]", screen)

    def test_confirm_takes_the_default_on_enter(self):
        for mode, question, answer in (("confirm", "Install now? [Y/n]", "yes"),
                                       ("delete", "Are you sure you want to delete cluster 'dev'? [y/N]", "no")):
            with self.subTest(mode=mode):
                p = self.tmux.pane(mode)
                p.wait_for(question)
                p.keys("Enter")
                self.assertIn(f"result: {answer}", p.finished(0))

    def test_confirm_accepts_words(self):
        p = self.tmux.pane("delete")
        p.wait_for("[y/N]")
        p.literal("maybe")
        p.keys("Enter")
        p.wait_for("✗ please answer y or n")
        p.keys("C-u")
        p.literal("yes")
        p.keys("Enter")
        self.assertIn("result: yes", p.finished(0))

    def test_ctrl_c_and_ctrl_d_end_prompts_and_restore_the_terminal(self):
        cases = (("select", "Pick a cluster?", "C-c", "error: ^C"),
                 ("mask", "? Registry Token:", "C-c", "error: ^C"),
                 ("delete", "[y/N]", "C-c", "error: interrupt"),
                 ("input", "? Cluster Name:", "C-d", "error: ^D"))
        for mode, ready, key, message in cases:
            with self.subTest(mode=mode, key=key):
                p = self.tmux.pane(mode)
                p.wait_for(ready)
                p.keys(key)
                self.assertIn(message, p.finished(1))

    def test_termination_signal_during_a_prompt_restores_the_terminal(self):
        p = self.tmux.pane("select")
        p.wait_for("Pick a cluster?")
        pid = p.demo_pid()
        self.assertIsNotNone(pid)
        os.kill(pid, 15)
        self.assertIn("error: ^C", p.finished(1))

    def test_logo_form_follows_the_terminal(self):
        p = self.tmux.pane("logo", env={"TERM": "xterm-256color"})
        screen = p.finished(0)
        self.assertIn("┌─ Tarnwick Platform Bootstrapper ─", screen)
        p = self.tmux.pane("logo", env={"TERM": "xterm-256color", "NO_COLOR": "1"})
        screen = p.finished(0)
        self.assertIn("┫ Tarnwick Platform Bootstrapper ┣", screen)


class PromptWithoutATerminal(unittest.TestCase):
    def test_fails_at_once_naming_the_flags(self):
        if not os.access(DEMO, os.X_OK):
            self.skipTest(f"{DEMO} not built")
        for mode in ("select", "input", "confirm"):
            with self.subTest(mode=mode):
                start = time.monotonic()
                # A pipe that never closes: a prompt that waited for input would hang here.
                proc = subprocess.Popen([DEMO, mode], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
                try:
                    out, _ = proc.communicate(timeout=10)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                self.assertEqual(proc.returncode, 1)
                self.assertIn("standard input is not a terminal; pass --name and --yes to run without questions", out)
                self.assertLess(time.monotonic() - start, 5)


if __name__ == "__main__":
    if not shutil.which("tmux"):
        print("tmux is not installed", file=sys.stderr)
        sys.exit(1)
    unittest.main(verbosity=2)

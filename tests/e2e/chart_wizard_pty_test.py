#!/usr/bin/env python3
"""The chart configuration wizard in a real terminal.

Each case runs the chart_wizard_demo program (the wizard over the real
terminal prompter) in its own tmux pane and working directory, types keys
with send-keys, and checks what the pane shows, the temporary values file the
wizard wrote (content and owner-only mode), that the user's helm-values.yaml
is untouched, and that typed secrets never reach the screen.
"""

import os
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

import pty_harness

DEMO = pty_harness.built("chart_wizard_demo")

# After the program ends the pane prints its exit status and the terminal's
# echo/icanon/isig flags ("-echo" would mean raw mode was left behind).
AFTER = ('echo "exit=$?"; '
         'echo "modes: $(stty -a | tr -s " ;" "\\n\\n" | grep -x -E -- "-?(echo|icanon|isig)" | tr "\\n" " ")"; '
         'exec sleep 600')

BASE = """# the user's own file: comments and all
global:
  domain: example.test
deployment:
  oss:
    repository:
      branch: develop
"""


class Session(pty_harness.Pane):
    """A fresh working directory holding BASE as helm-values.yaml, and a pane running the wizard there."""

    CAPTURE = ("-S", "-300")

    def __init__(self, tmux, base=BASE):
        super().__init__(tmux)
        self.work = tempfile.mkdtemp(prefix="chart-wizard-pty-")
        self.base = base
        with open(self.path("helm-values.yaml"), "w") as f:
            f.write(base)

    def path(self, name):
        return os.path.join(self.work, name)

    def start(self, *args):
        command = " ".join(shlex.quote(a) for a in (DEMO, *args))
        script = f"cd {shlex.quote(self.work)}; trap : INT; env TERM=xterm-256color {command}; {AFTER}"
        self.launch(("bash", "--norc"), script, rows=50)

    def finished(self, exit_code):
        """Waits for the program to end; checks its status and that the terminal was restored."""
        screen = self.wait_for(f"exit={exit_code}", "modes: ")
        modes = screen.split("modes: ")[1].split("\n")[0].split()
        for mode in ("echo", "icanon", "isig"):
            if mode not in modes:
                raise AssertionError(f"terminal mode {mode} not restored: {modes}\n{screen}")
        return screen

    def answer(self, text):
        """Replaces a pre-filled input with text and presses Enter."""
        self.keys("C-u")
        if text:
            # "--" so that a text starting with a dash is typed, not read as a tmux option.
            self.tmux.run("send-keys", "-t", self.name, "-l", "--", text)
        self.keys("Enter")

    def written(self):
        """The temporary values file's text (keys sorted, four-space indent, comments gone)."""
        with open(self.path("helm-values-tmp.yaml")) as f:
            return f.read()

    def close(self):
        shutil.rmtree(self.work, ignore_errors=True)


class ChartWizardInATerminal(pty_harness.TerminalTestCase):
    PROGRAM = DEMO
    TMUX_PREFIX = "chart-wizard-pty-"

    def session(self, base=BASE):
        s = Session(self.tmux, base)
        self.addCleanup(s.close)
        return s

    def assert_base_untouched(self, s):
        with open(s.path("helm-values.yaml")) as f:
            self.assertEqual(f.read(), s.base)

    def assert_owner_only(self, s):
        mode = stat.S_IMODE(os.stat(s.path("helm-values-tmp.yaml")).st_mode)
        self.assertEqual(mode, 0o600, oct(mode))

    def test_oss_with_a_custom_branch_and_ngrok(self):
        s = self.session()
        s.start()
        s.wait_for("Deployment Mode:", "→ OSS Tenant deployment (Default self-hosted version)",
                   "  SaaS Shared deployment")
        s.keys("Enter")
        s.wait_for("Configuration Mode:", "→ Default configuration")
        s.keys("j", "Enter")

        s.wait_for("OSS Repository Branch Configuration (current: develop)", "OSS repository branch?",
                   "→ Keep 'develop' branch")
        s.keys("Down", "Enter")
        s.wait_for("Enter OSS Git branch name: develop")
        s.answer("-bad")  # would reach git as an option
        s.wait_for("✗ branch name cannot start with '-'")
        s.answer("feature/pty")

        s.wait_for("Docker Registry Configuration (current: default)", "Docker credentials?")
        s.keys("Enter")  # no Docker credentials
        s.wait_for("Ingress Configuration (current: localhost)", "→ Use localhost for Local only visibility",
                   "  Use ngrok for External visibility")
        s.keys("j", "Enter")
        s.wait_for("You need to register for an Ngrok account, please visit: https://dashboard.ngrok.com/signup",
                   "Create a New Domain at https://dashboard.ngrok.com/domains:")
        s.answer("pty.ngrok.app")
        s.wait_for("Generate a New API key at https://dashboard.ngrok.com/api-keys:")
        s.literal("api-SECRET-1")
        s.wait_for("api-keys: " + "*" * len("api-SECRET-1"))
        s.keys("Enter")
        s.wait_for("Add Tunnel Authtoken at https://dashboard.ngrok.com/authtokens:")
        s.answer("auth-SECRET-2")
        s.wait_for("Configure IP allowlist?", "→ Allow all IPs")
        s.keys("j", "Enter")
        s.wait_for("Enter allowed CIDR IP addresses (one per line):", "IP in CIDR #1:")
        s.answer("10.0.0.0/8")
        s.wait_for("IP in CIDR #2:")
        s.answer(" 192.168.0.0/16 ")
        s.wait_for("IP in CIDR #3:")
        s.answer("")

        screen = s.finished(0)
        self.assertIn("✓ Configured 2 allowed IP(s)", screen)
        self.assertIn("result: mode=oss file=helm-values-tmp.yaml sections=[deployment branch ingress]", screen)
        self.assertNotIn("SECRET", screen)
        self.assertEqual(s.written(), (
            "deployment:\n"
            "    oss:\n"
            "        enabled: true\n"
            "        ingress:\n"
            "            localhost:\n"
            "                enabled: false\n"
            "            ngrok:\n"
            "                allowedIPs:\n"
            "                    - 10.0.0.0/8\n"
            "                    - 192.168.0.0/16\n"
            "                credentials:\n"
            "                    apiKey: api-SECRET-1\n"
            "                    authtoken: auth-SECRET-2\n"
            "                enabled: true\n"
            "                url: pty.ngrok.app\n"
            "        repository:\n"
            "            branch: feature/pty\n"
            "    saas:\n"
            "        enabled: false\n"
            "global:\n"
            "    domain: example.test\n"))
        self.assert_owner_only(s)
        self.assert_base_untouched(s)
        self.assertEqual(sorted(os.listdir(s.work)), ["helm-values-tmp.yaml", "helm-values.yaml"])

    def test_saas_shared_defaults_with_tokens(self):
        s = self.session()
        s.start()
        s.wait_for("Deployment Mode:", "→ OSS Tenant deployment")
        s.keys("j", "j")
        s.wait_for("→ SaaS Shared deployment")
        s.keys("Enter")
        s.wait_for("Configuration Mode:")
        s.keys("Enter")
        s.wait_for("Using default configuration for saas-shared deployment",
                   "SaaS deployment requires additional access", "Read Contents token for SaaS repository:")
        s.answer("repo-SECRET-a")
        s.wait_for("Read Contents token for SaaS Config repository:")
        s.answer("config-SECRET-b")
        s.wait_for("GHCR Registry Credentials Configuration", "GHCR credentials?", "→ Configure GHCR credentials")
        s.keys("Enter")
        s.wait_for("GHCR Registry Username: default")
        s.answer("octocat")
        s.wait_for("GHCR Registry Password/Token:")
        s.answer("ghcr-SECRET-c")
        s.wait_for("GHCR Registry Email: developer@example.com")
        s.keys("Enter")

        screen = s.finished(0)
        self.assertIn("result: mode=saas-shared file=helm-values-tmp.yaml sections=[deployment saas docker]", screen)
        self.assertNotIn("SECRET", screen)
        self.assertNotIn("branch?", screen)  # defaults ask no branch question
        self.assertEqual(s.written(), (
            "deployment:\n"
            "    oss:\n"
            "        enabled: false\n"
            "        repository:\n"
            "            branch: develop\n"
            "    saas:\n"
            "        config:\n"
            "            password: config-SECRET-b\n"
            "        enabled: true\n"
            "        repository:\n"
            "            branch: main\n"
            "            password: repo-SECRET-a\n"
            "global:\n"
            "    domain: example.test\n"
            "registry:\n"
            "    ghcr:\n"
            "        email: developer@example.com\n"
            "        password: ghcr-SECRET-c\n"
            "        username: octocat\n"))
        self.assert_owner_only(s)
        self.assert_base_untouched(s)

    def test_ctrl_c_in_the_middle_writes_nothing(self):
        cases = [
            # (arguments, keys up to the question to interrupt, text shown there, expected error)
            ((), [("Deployment Mode:", ["Enter"]), ("Configuration Mode:", ["j", "Enter"]),
                  ("OSS repository branch?", ["Enter"]), ("Docker credentials?", ["j", "Enter"]),
                  ("Docker Registry Username: default", ["Enter"])],
             "Docker Registry Password/Token: ****",
             "error: docker registry configuration failed: docker password input failed: ^C"),
            (("saas",), [("Configuration Mode:", ["j", "Enter"])],
             "Read Contents token for SaaS repository:",
             "error: SaaS configuration failed: repository password input failed: ^C"),
        ]
        for args, steps, last, error in cases:
            with self.subTest(args=args):
                s = self.session()
                s.start(*args)
                for text, keys in steps:
                    s.wait_for(text)
                    s.keys(*keys)
                s.wait_for(last)
                s.literal("half-SECRET")
                s.keys("C-c")
                screen = s.finished(1)
                self.assertIn(error, screen)
                self.assertNotIn("SECRET", screen)
                self.assertEqual(os.listdir(s.work), ["helm-values.yaml"])
                self.assert_base_untouched(s)


class ChartWizardWithoutATerminal(unittest.TestCase):
    def test_fails_at_once_naming_the_flags(self):
        if not os.access(DEMO, os.X_OK):
            self.skipTest(f"{DEMO} not built")
        work = tempfile.mkdtemp(prefix="chart-wizard-notty-")
        self.addCleanup(shutil.rmtree, work, True)
        with open(os.path.join(work, "helm-values.yaml"), "w") as f:
            f.write(BASE)
        for args in ((), ("oss",)):
            with self.subTest(args=args):
                # A pipe that never closes: a wizard that waited for input would hang here.
                proc = subprocess.Popen([DEMO, *args], cwd=work, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
                try:
                    out, _ = proc.communicate(timeout=20)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                self.assertEqual(proc.returncode, 1, out)
                self.assertIn("standard input is not a terminal; use --deployment-mode with --non-interactive "
                              "to install from the existing helm-values.yaml", out)
                self.assertEqual(os.listdir(work), ["helm-values.yaml"])


if __name__ == "__main__":
    if not shutil.which("tmux"):
        print("tmux is not installed", file=sys.stderr)
        sys.exit(1)
    unittest.main(verbosity=2)

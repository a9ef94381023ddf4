#!/usr/bin/env python3
"""`tarnwick chart install` in a real terminal, from the first question to
the applications' wait.

Each case runs tarnwick in its own tmux pane with the fake k3d, docker, helm
and kubectl first on PATH, the real git (told to fetch the public chart
repositories from a local bare repository), the real mkcert (its CA in the
case's own HOME) and a fresh HOME, TMPDIR, KUBECONFIG and working directory.
A small git in front of the real one notes its arguments and the
credentials it was handed. The cases check what the pane shows, the tool
calls, the values Helm got, and what is left afterwards: the user's
helm-values.yaml byte for byte, no temporary file, no process.
"""

import os
import shlex
import shutil
import subprocess
import signal
import tempfile
import time
import unittest

import pty_harness

FAKES = os.path.abspath(os.path.join(pty_harness.HERE, "..", "fakes"))
BIN = os.path.abspath(os.environ.get("TARNWICK_BIN", os.path.join(pty_harness.BUILD_DIR, "tarnwick")))
OSS_REPO = "https://github.com/tarnwick/tarnwick-platform-oss.git"
SHARED_REPO = "https://github.com/tarnwick/tarnwick-platform-saas-shared.git"

AFTER = 'echo "exit=$?"; exec sleep 600'

BASE = """# the user's own file: comments and all
global:
  domain: example.test
deployment:
  oss:
    repository:
      branch: develop
"""

RECORDING_GIT = """#!/usr/bin/env bash
printf '%s\\n' "$*" >>"$FAKE_STATE/git-argv.log"
env | grep '^TARNWICK_GIT_' >>"$FAKE_STATE/git-env.log"
exec /usr/bin/git "$@"
"""


def git(*args, cwd=None):
    subprocess.run(["git", *args], cwd=cwd, check=True, capture_output=True)


class Session(pty_harness.Pane):
    """A fresh world: directories, fake state, a cluster "dev", the chart
    repository, and a pane running tarnwick in it."""

    CAPTURE = ("-S", "-1000")

    def __init__(self, tmux, applications="grafana Healthy Synced\n"):
        super().__init__(tmux)
        self.work = tempfile.mkdtemp(prefix="chart-install-pty-")
        self.tmp = os.path.join(self.work, "tmp")
        self.state = os.path.join(self.work, "state")
        self.bin = os.path.join(self.work, "bin")
        for d in (self.tmp, self.state, self.bin):
            os.makedirs(d)
        with open(self.path("helm-values.yaml"), "w") as f:
            f.write(BASE)
        with open(os.path.join(self.state, "applications"), "w") as f:
            f.write(applications)
        git_path = os.path.join(self.bin, "git")
        with open(git_path, "w") as f:
            f.write(RECORDING_GIT)
        os.chmod(git_path, 0o755)
        self.env = {
            "HOME": self.work, "TMPDIR": self.tmp, "KUBECONFIG": os.path.join(self.work, "kubeconfig"),
            "FAKE_STATE": self.state, "PATH": self.bin + ":" + FAKES + ":" + os.environ["PATH"],
            "TERM": "xterm-256color",
        }
        self.make_chart_repo()
        self.make_cluster("dev")

    def path(self, name):
        return os.path.join(self.work, name)

    def make_chart_repo(self):
        """main, develop and feature/pty all hold the chart; git fetches either public
        address from here."""
        src = os.path.join(self.work, "chart-src")
        bare = os.path.join(self.work, "charts.git")
        git("init", "-q", "-b", "main", src)
        os.makedirs(os.path.join(src, "manifests", "app-of-apps"))
        with open(os.path.join(src, "manifests", "app-of-apps", "Chart.yaml"), "w") as f:
            f.write("apiVersion: v2\nname: app-of-apps\nversion: 1.0.0\n")
        git("add", ".", cwd=src)
        git("-c", "user.name=t", "-c", "user.email=t@example.com", "commit", "-q", "-m", "chart", cwd=src)
        git("branch", "feature/pty", cwd=src)
        git("branch", "develop", cwd=src)
        git("clone", "-q", "--bare", src, bare)
        shutil.rmtree(src)
        config = ["git", "config", "--file", self.path(".gitconfig")]
        subprocess.run(config + ["--add", f"url.file://{bare}.insteadOf", OSS_REPO], check=True)
        subprocess.run(config + ["--add", f"url.file://{bare}.insteadOf", SHARED_REPO], check=True)

    def make_cluster(self, name):
        cfg = self.path(f".cfg-{name}")
        with open(cfg, "w") as f:
            f.write(f'metadata:\n  name: {name}\nagents: 1\nkubeAPI:\n  hostPort: "7000"\n')
        subprocess.run([os.path.join(FAKES, "k3d"), "cluster", "create", "--config", cfg],
                       env={**os.environ, **self.env}, check=True, capture_output=True)
        os.remove(cfg)
        open(os.path.join(self.state, "calls.log"), "w").close()

    def start(self, *args):
        env = " ".join(f"{k}={shlex.quote(v)}" for k, v in self.env.items())
        command = " ".join(shlex.quote(a) for a in (BIN, *args))
        script = f"cd {shlex.quote(self.work)}; trap : INT; env {env} {command}; {AFTER}"
        self.launch(("bash", "--norc"), script, rows=50)

    def answer(self, text):
        """Replaces a pre-filled input with text and presses Enter."""
        self.keys("C-u")
        if text:
            self.tmux.run("send-keys", "-t", self.name, "-l", "--", text)
        self.keys("Enter")

    def confirm(self, cluster="dev", budget="1h0m0s"):
        # The question says the budget the installation has (--wait-timeout).
        self.wait_for(f"Are you sure you want to install Tarnwick chart on '{cluster}'? It could take up to {budget}",
                      "[y/N]")
        self.literal("y")
        self.keys("Enter")

    def finished(self, exit_code):
        return self.wait_for(f"exit={exit_code}", timeout=60)

    def state_file(self, name):
        try:
            with open(os.path.join(self.state, name)) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def calls(self):
        return self.state_file("calls.log").splitlines()

    def processes_left(self):
        """Processes still running with this case's fake state in their environment."""
        marker = f"FAKE_STATE={self.state}".encode()
        left = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if marker in f.read().split(b"\0"):
                        with open(f"/proc/{pid}/cmdline", "rb") as c:
                            left.append(c.read().replace(b"\0", b" ").decode(errors="replace"))
            except OSError:
                pass
        return left

    def close(self):
        shutil.rmtree(self.work, ignore_errors=True)


class ChartInstallInATerminal(pty_harness.TerminalTestCase):
    PROGRAM = BIN
    TMUX_PREFIX = "chart-install-pty-"

    def session(self, **kwargs):
        s = Session(self.tmux, **kwargs)
        self.addCleanup(s.close)
        return s

    def assert_nothing_left(self, s):
        with open(s.path("helm-values.yaml")) as f:
            self.assertEqual(f.read(), BASE)
        self.assertFalse(os.path.exists(s.path("helm-values-tmp.yaml")))
        self.assertEqual(os.listdir(s.tmp), ["tarnwick-deployment-logs"])
        self.assertEqual(s.processes_left(), [])

    def test_oss_with_a_custom_branch_and_ngrok(self):
        s = self.session()
        s.start("chart", "install", "dev", "--wait-timeout", "12s")
        s.wait_for("Deployment Mode:", "→ OSS Tenant deployment")
        s.keys("Enter")
        s.wait_for("Configuration Mode:", "→ Default configuration")
        s.keys("j", "Enter")
        s.wait_for("OSS repository branch?", "→ Keep 'develop' branch")
        s.keys("Down", "Enter")
        s.wait_for("Enter OSS Git branch name: develop")
        s.answer("feature/pty")
        s.wait_for("Docker credentials?")
        s.keys("Enter")
        s.wait_for("Ingress Configuration (current: localhost)", "  Use ngrok for External visibility")
        s.keys("j", "Enter")
        s.wait_for("Create a New Domain at https://dashboard.ngrok.com/domains:")
        s.answer("pty.ngrok.app")
        s.wait_for("Generate a New API key at https://dashboard.ngrok.com/api-keys:")
        s.answer("api-SECRET-1")
        s.wait_for("Add Tunnel Authtoken at https://dashboard.ngrok.com/authtokens:")
        s.answer("auth-SECRET-2")
        s.wait_for("Configure IP allowlist?", "→ Allow all IPs")
        s.keys("Enter")
        s.confirm(budget="12s")

        screen = s.finished(0)
        self.assertIn("Using branch 'feature/pty'...", screen)
        self.assertIn("All ArgoCD applications installed", screen)
        self.assertNotIn("SECRET", screen)
        # The cluster was made kubectl's context before anything was installed
        # on it, and every helm call named it all the same.
        calls = s.calls()
        self.assertLess(calls.index("kubectl config use-context k3d-dev"),
                        next(i for i, c in enumerate(calls) if c.startswith("helm --kube-context k3d-dev upgrade")))
        self.assertEqual([c for c in calls if c.startswith("helm ") and not c.startswith("helm version")
                          and not c.startswith("helm --kube-context k3d-dev ")], [])
        # The app-of-apps chart got the wizard's answers and the fresh certificates.
        values = s.state_file("values-app-of-apps.yaml")
        self.assertIn("branch: feature/pty", values)
        self.assertIn("url: pty.ngrok.app", values)
        self.assertIn("authtoken: auth-SECRET-2", values)
        app = next(c for c in calls if c.startswith("helm --kube-context k3d-dev upgrade --install app-of-apps"))
        certs = os.path.join(s.work, ".config", "tarnwick", "certs")
        self.assertIn(f"--set-file deployment.oss.ingress.localhost.tls.cert={certs}/localhost.pem", app)
        self.assertIn("--branch feature/pty", s.state_file("git-argv.log"))
        self.assertEqual(s.state_file("git-env.log"), "")
        self.assert_nothing_left(s)

    def test_saas_shared_with_tokens(self):
        s = self.session()
        s.start("chart", "install", "dev", "--wait-timeout", "12s")
        s.wait_for("Deployment Mode:", "→ OSS Tenant deployment")
        s.keys("j", "j")
        s.wait_for("→ SaaS Shared deployment")
        s.keys("Enter")
        s.wait_for("Configuration Mode:")
        s.keys("Enter")
        s.wait_for("Read Contents token for SaaS repository:")
        s.answer("repo-SECRET-a")
        s.wait_for("Read Contents token for SaaS Config repository:")
        s.answer("config-SECRET-b")
        s.wait_for("GHCR credentials?", "→ Configure GHCR credentials")
        s.keys("Enter")
        s.wait_for("GHCR Registry Username: default")
        s.answer("octocat")
        s.wait_for("GHCR Registry Password/Token:")
        s.answer("ghcr-SECRET-c")
        s.wait_for("GHCR Registry Email: developer@example.com")
        s.keys("Enter")
        s.confirm(budget="12s")

        screen = s.finished(0)
        self.assertIn("All ArgoCD applications installed", screen)
        self.assertNotIn("SECRET", screen)
        # The shared repository, its token handed to git in the environment only.
        argv = s.state_file("git-argv.log")
        self.assertIn(f"--branch main -- {SHARED_REPO} ", argv)
        self.assertNotIn("SECRET", argv)
        self.assertIn("TARNWICK_GIT_USERNAME=repo-SECRET-a", s.state_file("git-env.log").splitlines())
        self.assertNotIn("SECRET", "\n".join(s.calls()))
        values = s.state_file("values-app-of-apps.yaml")
        self.assertIn("password: repo-SECRET-a", values)
        self.assertIn("username: octocat", values)
        self.assert_nothing_left(s)

    def test_ctrl_c_in_the_middle_of_the_wizard(self):
        s = self.session()
        s.start("chart", "install", "dev")
        s.wait_for("Deployment Mode:")
        s.keys("Enter")
        s.wait_for("Configuration Mode:")
        s.keys("j", "Enter")
        s.wait_for("OSS repository branch?")
        s.keys("Enter")
        s.wait_for("Docker credentials?")
        s.keys("j", "Enter")
        s.wait_for("Docker Registry Username: default")
        s.keys("Enter")
        s.wait_for("Docker Registry Password/Token:")
        s.literal("half-SECRET")
        s.keys("C-c")

        screen = s.finished(1)
        self.assertIn("Operation cancelled by user.", screen)
        self.assertNotIn("Operation failed", screen)
        self.assertNotIn("SECRET", screen)
        # Only reads: the tool check, and the cluster list read before the
        # wizard's first question.
        self.assertEqual([c for c in s.calls() if not c.startswith(("helm version", "k3d cluster list"))], [])
        self.assert_nothing_left(s)

    def test_ctrl_c_during_the_application_wait(self):
        s = self.session(applications="grafana Progressing OutOfSync\n")
        s.start("chart", "install", "dev", "--deployment-mode", "oss-tenant")
        s.wait_for("Configuration Mode:")
        s.keys("Enter")
        s.confirm()
        s.wait_for("Installing ArgoCD applications...", timeout=30)
        s.keys("C-c")

        screen = s.finished(1)
        self.assertIn("Operation cancelled by user.", screen)
        self.assertNotIn("Operation failed", screen)
        # One attempt: an interrupt is not retried.
        self.assertEqual(len([c for c in s.calls() if c.startswith("helm --kube-context k3d-dev upgrade --install argo-cd")]),
                         1)
        self.assert_nothing_left(s)

    def test_a_second_ctrl_c_while_helm_is_given_time_to_stop_still_removes_the_values_file(self):
        s = self.session()
        # A helm that ignores SIGTERM: the first Ctrl-C gives it its grace
        # period; the second ends tarnwick at once.
        with open(os.path.join(s.state, "hang-helm-upgrade"), "w") as f:
            f.write("ignore-term\n")
        self.addCleanup(self.kill_hung_helm, s)
        s.start("chart", "install", "dev", "--deployment-mode", "oss-tenant")
        s.wait_for("Configuration Mode:")
        s.keys("Enter")
        s.confirm()
        s.wait_for("Installing ArgoCD...")
        self.wait_for_log(s, "started")
        self.assertTrue(os.path.exists(s.path("helm-values-tmp.yaml")))
        s.keys("C-c")
        self.wait_for_log(s, "TERM")
        s.keys("C-c")

        s.finished(130)
        self.assertFalse(os.path.exists(s.path("helm-values-tmp.yaml")))
        with open(s.path("helm-values.yaml")) as f:
            self.assertEqual(f.read(), BASE)

    @staticmethod
    def wait_for_log(s, line):
        deadline = time.monotonic() + 20
        while line not in s.state_file("helm-upgrade.log").splitlines():
            if time.monotonic() > deadline:
                raise AssertionError(f"helm never logged {line!r}: {s.state_file('helm-upgrade.log')!r}")
            time.sleep(0.05)

    @staticmethod
    def kill_hung_helm(s):
        pid = s.state_file("helm-upgrade.pid").strip()
        if pid:
            try:
                os.kill(int(pid), signal.SIGKILL)
            except ProcessLookupError:
                pass


if __name__ == "__main__":
    if not shutil.which("tmux"):
        print("tmux is not installed", file=__import__("sys").stderr)
        raise SystemExit(1)
    unittest.main(verbosity=2)

#!/usr/bin/env python3
"""The cluster commands' interactive flows in a real terminal.

Each case runs tarnwick in its own tmux pane, with the fake tools first on
PATH and a fresh HOME, TMPDIR, KUBECONFIG, working directory and fake state,
types keys with send-keys and asserts on what the pane shows and on the tool
calls the fakes logged.
"""

import os
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

import pty_harness

FAKES = os.path.abspath(os.path.join(pty_harness.HERE, "..", "fakes"))
BIN = os.path.abspath(os.environ.get("TARNWICK_BIN", os.path.join(pty_harness.BUILD_DIR, "tarnwick")))

# The pane's shell keeps running after tarnwick ends (a trap, not an ignored
# signal, so tarnwick still receives Ctrl-C) and prints the exit status.
AFTER = 'echo "exit=$?"; exec sleep 600'


class Session(pty_harness.Pane):
    """One fresh world (directories, fake state) and a pane running tarnwick in it."""

    CAPTURE = ("-S", "-500")

    def __init__(self, tmux):
        super().__init__(tmux)
        self.work = tempfile.mkdtemp(prefix="cluster-pty-work-")
        self.tmp = os.path.join(self.work, "tmp")
        self.state = os.path.join(self.work, "state")
        os.makedirs(self.tmp)
        os.makedirs(self.state)
        self.env = {
            "HOME": self.work, "TMPDIR": self.tmp, "KUBECONFIG": os.path.join(self.work, "kubeconfig"),
            "FAKE_STATE": self.state, "PATH": FAKES + ":" + os.environ["PATH"], "TERM": "xterm-256color",
        }

    def close(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def fake(self, *argv):
        """Runs a fake tool directly (to set up clusters), then forgets its calls."""
        subprocess.run(argv, env={**os.environ, **self.env}, check=True, capture_output=True)
        self.forget_calls()

    def make_cluster(self, name, agents=2):
        cfg = os.path.join(self.work, f".cfg-{name}")
        with open(cfg, "w") as f:
            f.write(f'metadata:\n  name: {name}\nagents: {agents}\nkubeAPI:\n  hostPort: "7000"\n')
        self.fake("k3d", "cluster", "create", "--config", cfg)
        os.remove(cfg)

    def forget_calls(self):
        open(os.path.join(self.state, "calls.log"), "w").close()

    def calls(self):
        try:
            with open(os.path.join(self.state, "calls.log")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def start(self, *args):
        env = " ".join(f"{k}={shlex.quote(v)}" for k, v in self.env.items())
        command = " ".join(shlex.quote(a) for a in (BIN, *args))
        script = f"cd {shlex.quote(self.work)}; trap : INT; env {env} {command}; {AFTER}"
        self.launch(("bash", "--norc"), script, rows=50)

    def wait_count(self, text, count, timeout=10):
        """Waits (bounded) until text is on screen at least count times."""
        deadline = time.monotonic() + timeout
        while self.screen().count(text) < count:
            if time.monotonic() > deadline:
                raise AssertionError(f"screen never showed {text!r} {count} times:\n{self.screen()}")
            time.sleep(0.05)

    def finished(self, exit_code):
        return self.wait_for(f"exit={exit_code}")

    def config_files_left(self):
        return [n for n in os.listdir(self.tmp) if n.startswith("k3d-config-")]


class ClusterCommandsInATerminal(pty_harness.TerminalTestCase):
    PROGRAM = BIN
    TMUX_PREFIX = "cluster-pty-"

    def session(self):
        s = Session(self.tmux)
        self.addCleanup(s.close)
        return s

    def test_create_quick_path_takes_the_defaults_on_enter(self):
        s = self.session()
        s.start("cluster", "create")
        s.wait_for("How would you like to create your cluster?", "Default configuration")
        s.keys("Enter")
        screen = s.finished(0)
        self.assertIn("Cluster 'tarnwick-dev' created successfully", screen)
        self.assertIn("kubectl config use-context k3d-tarnwick-dev", s.calls())
        self.assertEqual(s.config_files_left(), [])

    def test_create_wizard_goes_back_once_to_modify(self):
        s = self.session()
        s.start("cluster", "create", "my-dev")
        s.wait_for("Creation Mode", "Interactive configuration")
        s.keys("Down")
        s.keys("Enter")
        # A menu's label is replaced by the choice once made, an input's stays:
        # so a menu is on screen when its label is, an input of the second
        # pass when its label shows twice.
        # First pass: every default (the name from the command line).
        for prompt in ("Cluster Name", "Cluster Type", "Number of Worker Nodes", "Kubernetes Version"):
            s.wait_count(prompt, 1)
            s.keys("Enter")
        s.wait_for("Create cluster with this configuration?", "No, go back and modify")
        s.keys("Down")
        s.keys("Enter")
        # Second pass starts from the first pass's answers; one node this time.
        for prompt, count in (("Cluster Name", 2), ("Cluster Type", 1), ("Number of Worker Nodes", 2),
                              ("Kubernetes Version", 1)):
            s.wait_count(prompt, count)
            if prompt == "Number of Worker Nodes":
                s.keys("BSpace")
                s.literal("1")
            s.keys("Enter")
        s.wait_for("Node Count         | 1", "Create cluster with this configuration?")
        s.keys("Enter")
        screen = s.finished(0)
        self.assertIn("Cluster 'my-dev' created successfully", screen)
        with open(os.path.join(s.state, "last-config.yaml")) as f:
            config = f.read().splitlines()
        self.assertIn("agents: 1", config)
        self.assertIn("  name: my-dev", config)
        self.assertEqual(sum(1 for c in s.calls() if c.startswith("k3d cluster create")), 1)

    def test_ctrl_c_in_the_mode_menu_cancels(self):
        s = self.session()
        s.start("cluster", "create")
        s.wait_for("Creation Mode")
        s.keys("C-c")
        screen = s.finished(1)
        self.assertIn("Operation cancelled by user.", screen)
        # The calm line once, then the entry point's one error line.
        self.assertEqual(screen.count("Operation cancelled by user."), 1)
        self.assertEqual(screen.count("Error: operation cancelled by user"), 1)
        self.assertLess(screen.index("Operation cancelled by user."), screen.index("Error: operation cancelled by user"))
        self.assertFalse(any(c.startswith("k3d cluster create") for c in s.calls()))
        self.assertEqual(s.config_files_left(), [])

    def test_ctrl_c_during_a_hung_create_stops_k3d_and_cleans_up(self):
        s = self.session()
        open(os.path.join(s.state, "k3d-create-hang"), "w").close()
        s.start("cluster", "create", "--skip-wizard")
        pid_file = os.path.join(s.state, "k3d-create.pid")
        deadline = time.monotonic() + 10
        while not os.path.exists(pid_file):
            self.assertLess(time.monotonic(), deadline, "k3d cluster create never started")
            time.sleep(0.05)
        time.sleep(0.2)  # the pid file is written just before the fake blocks
        with open(pid_file) as f:
            pid = int(f.read().strip())
        self.assertTrue(os.path.exists(f"/proc/{pid}"))
        self.assertNotEqual(s.config_files_left(), [])
        s.keys("C-c")
        screen = s.finished(1)
        self.assertIn("Operation cancelled by user.", screen)
        deadline = time.monotonic() + 5
        while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(os.path.exists(f"/proc/{pid}"), "the fake k3d still runs")
        self.assertEqual(s.config_files_left(), [])
        self.assertNotIn("kubectl config use-context k3d-tarnwick-dev", s.calls())

    def test_docker_not_running_is_started_when_the_user_agrees(self):
        s = self.session()
        s.make_cluster("dev")
        open(os.path.join(s.state, "docker-stopped"), "w").close()
        s.start("cluster", "list", "--quiet")
        s.wait_for("Docker is not running.", "Would you like me to start Docker for you?")
        s.keys("Enter")  # the default is yes
        screen = s.finished(0)
        self.assertIn("Docker started successfully", screen)
        self.assertTrue(screen.rstrip().endswith("dev\nexit=0"), screen)
        self.assertIn("systemctl start docker --no-ask-password", s.calls())

        s2 = self.session()
        open(os.path.join(s2.state, "docker-stopped"), "w").close()
        open(os.path.join(s2.state, "docker-wont-start"), "w").close()
        s2.start("cluster", "list")
        s2.wait_for("Would you like me to start Docker for you?")
        s2.literal("y")
        s2.keys("Enter")
        screen = s2.finished(1)
        self.assertIn("Failed to start Docker", screen)
        self.assertEqual([c for c in s2.calls() if c.startswith("systemctl")],
                         ["systemctl start docker --no-ask-password", "systemctl --user start docker-desktop"])
        self.assertFalse(any(c.startswith("k3d cluster") for c in s2.calls()), s2.calls())

    def test_delete_answered_no_then_yes(self):
        s = self.session()
        s.make_cluster("dev")
        s.start("cluster", "delete", "dev")
        s.wait_for("Are you sure you want to delete cluster 'dev'?")
        s.literal("n")
        s.keys("Enter")
        screen = s.finished(0)
        self.assertIn("Deletion cancelled.", screen)
        self.assertNotIn("k3d cluster delete dev", s.calls())

        s2 = self.session()
        s2.make_cluster("dev")
        s2.start("cluster", "delete")
        s2.wait_for("Select cluster to delete", "dev")
        s2.keys("Enter")
        s2.wait_for("Are you sure you want to delete cluster 'dev'?")
        s2.literal("y")
        s2.keys("Enter")
        screen = s2.finished(0)
        self.assertIn("Cluster 'dev' deleted successfully", screen)
        # The deletion is checked in the listing afterwards.
        self.assertEqual(s2.calls()[-3:],
                         ["k3d cluster get dev", "k3d cluster delete dev", "k3d cluster list --output json"])

    def test_status_of_a_missing_cluster_lists_the_others(self):
        s = self.session()
        s.make_cluster("alpha")
        s.make_cluster("beta")
        s.start("cluster", "status", "ghost")
        screen = s.finished(1)
        self.assertIn("Cluster Not Found", screen)
        block = screen[screen.index("Cluster 'ghost' not found"):]
        self.assertLess(block.index("Available clusters:"), block.index("alpha"))
        self.assertLess(block.index("alpha"), block.index("beta"))
        self.assertTrue(screen.rstrip().endswith("Error: cluster 'ghost' not found\nexit=1"), screen)

    def test_cleanup_runs_every_step_in_order(self):
        for force in (False, True):
            with self.subTest(force=force):
                s = self.session()
                s.make_cluster("dev", agents=1)
                with open(os.path.join(s.state, "releases"), "w") as f:
                    f.write("argocd argocd\n")
                with open(os.path.join(s.state, "namespaces"), "w") as f:
                    f.write("argocd\ntarnwick\n")
                args = ["cluster", "cleanup", "dev"] + (["--force"] if force else [])
                s.start(*args)
                s.wait_for("cleanup" if not force else "AGGRESSIVE cleanup", "[y/N]")
                s.literal("y")
                s.keys("Enter")
                screen = s.finished(0)
                self.assertIn("Cluster 'dev' cleanup completed", screen)
                calls = s.calls()
                steps = calls[calls.index("k3d cluster get dev"):]
                extra = " --ignore-not-found" if force else ""
                want = ["k3d cluster get dev",
                        "kubectl config use-context k3d-dev",
                        "helm list --all-namespaces --short",
                        "helm list --filter argocd --all-namespaces --output json",
                        "helm uninstall argocd --namespace argocd --no-hooks --wait" + extra,
                        "kubectl get namespace argocd",
                        "kubectl delete namespace argocd --ignore-not-found=true",
                        "kubectl get namespace tarnwick",
                        "kubectl delete namespace tarnwick --ignore-not-found=true"]
                if force:
                    want.append("kubectl get namespace kube-system")  # absent here, so not deleted
                want.append("docker ps --filter label=k3d.cluster=dev --filter status=running --format {{.Names}}")
                prunes = ["image prune -f --all", "container prune -f", "volume prune -f", "network prune -f",
                          "system prune -f"] + (["builder prune -f --all"] if force else [])
                for node in ("k3d-dev-server-0", "k3d-dev-agent-0"):  # not the load balancer
                    want += [f"docker exec {node} docker {p}" for p in prunes]
                self.assertEqual(steps, want)

    def test_ctrl_c_during_a_hanging_prune_cancels_the_cleanup(self):
        s = self.session()
        s.make_cluster("dev", agents=0)
        # The image prune hangs and shrugs off SIGTERM.
        open(os.path.join(s.state, "hang-docker-exec-image"), "w").close()
        s.start("cluster", "cleanup", "dev")
        s.wait_for("Are you sure you want to cleanup cluster 'dev'?", "[y/N]")
        s.literal("y")
        s.keys("Enter")
        pids = os.path.join(s.state, "hang-docker-exec-image.pids")
        deadline = time.monotonic() + 10
        while not os.path.exists(pids) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertTrue(os.path.exists(pids), "the prune never started")
        s.keys("C-c")
        screen = s.finished(1)
        self.assertIn("Operation cancelled by user.", screen)
        self.assertNotIn("cleanup completed", screen)
        self.assertNotIn("Cleanup Summary", screen)
        self.assertFalse(any("container prune" in c for c in s.calls()), "a step ran after Ctrl-C")
        def alive(pid):
            try:
                with open(f"/proc/{pid}/stat") as st:
                    return st.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
            except OSError:
                return False

        with open(pids) as f:
            for pid in f.read().split():
                deadline = time.monotonic() + 5
                while alive(pid) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertFalse(alive(pid), f"process {pid} of the hanging prune is still running")

if __name__ == "__main__":
    unittest.main()

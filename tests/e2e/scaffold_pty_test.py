#!/usr/bin/env python3
"""`tarnwick dev skaffold` in a real terminal: the service menu, the chart
reinstall with development values, and the Skaffold loop with its retries.

The world is the one of the chart installation suite (fake k3d, docker,
helm and kubectl, the real git fetching the chart from a local bare
repository, the real mkcert, a cluster "dev"), with the fake skaffold and a
source tree beside the working directory holding two services of the same
name. The fake skaffold fails every attempt, or holds its loop until it is
stopped from outside.
"""

import os
import shutil
import shlex
import signal
import time
import unittest

import pty_harness
from chart_install_pty_test import AFTER, BIN, Session as ChartSession

SKAFFOLD = "apiVersion: skaffold/v4beta11\nkind: Config\n"


class Session(ChartSession):
    """The chart world, run from work/app, with work/services/{a,b}/cart."""

    def __init__(self, tmux):
        super().__init__(tmux)
        # The chart reinstall has no --wait-timeout to shorten the application
        # wait's grace period; the test setting drops it, so the fake Argo CD
        # (whose applications are ready at once) is listed straight away.
        self.env["TARNWICK_ARGOCD_GRACE_PERIOD"] = "0s"
        self.app = os.path.join(self.work, "app")
        os.makedirs(self.app)
        shutil.move(self.path("helm-values.yaml"), os.path.join(self.app, "helm-values.yaml"))
        for owner in ("a", "b"):
            service = os.path.join(self.work, "services", owner, "cart")
            os.makedirs(service)
            with open(os.path.join(service, "skaffold.yaml"), "w") as f:
                f.write(SKAFFOLD)

    def start(self, *args):
        env = " ".join(f"{k}={shlex.quote(v)}" for k, v in self.env.items())
        command = " ".join(shlex.quote(a) for a in (BIN, *args))
        script = f"cd {shlex.quote(self.app)}; trap : INT; env {env} {command}; {AFTER}"
        self.launch(("bash", "--norc"), script, rows=50)

    def app_file(self, name):
        try:
            with open(os.path.join(self.app, name)) as f:
                return f.read()
        except FileNotFoundError:
            return None


class SkaffoldInATerminal(pty_harness.TerminalTestCase):
    PROGRAM = BIN
    TMUX_PREFIX = "scaffold-pty-"

    def test_reinstall_then_three_attempts_of_a_failing_skaffold(self):
        s = Session(self.tmux)
        self.addCleanup(s.close)
        with open(os.path.join(s.state, "skaffold-exits"), "w") as f:
            f.write("1\n1\n1\n1\n")

        s.start("dev", "skaffold", "dev")
        # Two services called "cart": each entry says where it lives.
        s.wait_for("Which service would you like to use", "cart (../services/a/cart)", "cart (../services/b/cart)")
        s.keys("Down", "Enter")
        s.wait_for("Using skaffold configuration: ../services/b/cart/skaffold.yaml",
                   "Tarnwick chart needs to be reinstalled to disable autoSync for Skaffold usage...")
        s.wait_for("Deployment Mode:")
        s.keys("Enter")
        s.wait_for("Configuration Mode:")
        s.keys("Enter")
        s.confirm("dev", budget="2m30s")  # the reinstall's budget

        screen = s.wait_for("exit=", timeout=90)
        self.assertIn("ArgoCD Applications reinstalled", screen)
        self.assertIn("Skaffold attempt 1 failed", screen)
        self.assertIn("Skaffold attempt 3/3 (retrying after error)...", screen)
        self.assertIn("Skaffold failed after 3 attempts", screen)
        self.assertIn("exit=1", screen, "the loop never ran: a failure")

        calls = s.calls()
        skaffold = [c for c in calls if c.startswith("skaffold")]
        self.assertEqual(skaffold, ["skaffold dev --kube-context k3d-dev --cache-artifacts=false -n default"] * 3)
        # The charts were reinstalled on the chosen cluster before Skaffold started.
        self.assertLess(calls.index("kubectl config use-context k3d-dev"), calls.index(skaffold[0]))
        self.assertLess(max(i for i, c in enumerate(calls) if c.startswith("helm --kube-context k3d-dev upgrade --install app-of-apps")),
                        calls.index(skaffold[0]))
        # Each attempt ran in the chosen service's own directory.
        chosen = os.path.join(s.work, "services", "b", "cart")
        self.assertEqual(s.state_file("skaffold-dirs").splitlines(), [chosen] * 3)
        # The development values keep the user's settings and turn Argo CD's sync off.
        values = s.app_file("helm-values.yaml")
        self.assertIn("autoSync: false", values)
        self.assertIn("domain: example.test", values)
        self.assertIsNone(s.app_file("helm-values-tmp.yaml"))
        self.assertEqual(s.processes_left(), [])


class SkaffoldStoppedInATerminal(pty_harness.TerminalTestCase):
    """Skaffold held in its development loop (the fake never returns) and
    stopped from outside: a termination signal, or Ctrl-C twice when it
    ignores both; and the reinstall declined."""

    PROGRAM = BIN
    TMUX_PREFIX = "scaffold-stop-pty-"

    def session(self, hang=None):
        s = Session(self.tmux)
        self.addCleanup(s.close)
        if hang is not None:
            with open(os.path.join(s.state, "hang-skaffold-dev"), "w") as f:
                f.write(hang)
        return s

    def start_loop(self, s):
        s.start("dev", "skaffold", "dev", "--skip-bootstrap", "--namespace", "shop")
        s.wait_for("Which service would you like to use")
        s.keys("Enter")
        s.wait_for("Watching for changes...")
        self.assertTrue(pty_harness.eventually(lambda: s.state_file("hang-skaffold-dev.pids").count("\n") >= 2),
                        "Skaffold and its helper are running")

    def tarnwick_pid(self, s):
        pids = [pid for pid, cmd in pty_harness.processes_with_env(f"FAKE_STATE={s.state}") if cmd.startswith(BIN)]
        self.assertEqual(len(pids), 1, pids)
        return pids[0]

    def test_termination_stops_skaffolds_process_group_and_ends_promptly(self):
        s = self.session(hang="")
        self.start_loop(s)
        os.kill(self.tarnwick_pid(s), signal.SIGTERM)
        screen = s.wait_for("exit=", timeout=15)
        self.assertIn("exit=1", screen)
        self.assertIn("Received interrupt signal, stopping Skaffold...", screen)
        self.assertIn("Operation cancelled by user.", screen)
        self.assertIn("TERM", s.state_file("hang-skaffold-dev.term"), "Skaffold was asked to stop first")
        self.assertEqual(s.processes_left(), [], "Skaffold's helpers went with it")

    def test_two_ctrl_c_end_a_skaffold_that_ignores_both_interrupt_and_termination(self):
        s = self.session(hang="INT\n")
        self.start_loop(s)
        s.keys("C-c")
        s.wait_for("Received interrupt signal, stopping Skaffold...")
        # Passed on to Skaffold, which shrugs it off and runs on.
        self.assertTrue(pty_harness.eventually(lambda: "INT" in s.state_file("hang-skaffold-dev.int")))
        s.keys("C-c")
        screen = s.wait_for("exit=", timeout=10)
        self.assertIn("exit=130", screen)
        self.assertEqual(s.processes_left(), [], "the forced exit killed Skaffold's whole group")

    def test_answering_no_to_the_reinstall_cancels_the_workflow(self):
        s = self.session()
        s.start("dev", "skaffold", "dev")
        s.wait_for("Which service would you like to use")
        s.keys("Enter")
        s.wait_for("Deployment Mode:")
        s.keys("Enter")
        s.wait_for("Configuration Mode:")
        s.keys("Enter")
        s.wait_for("Are you sure you want to install Tarnwick chart on 'dev'?", "[y/N]")
        s.literal("n")
        s.keys("Enter")
        screen = s.wait_for("exit=", timeout=20)
        self.assertIn("Installation cancelled.", screen)
        self.assertIn("Error: chart installation cancelled", screen)
        self.assertIn("exit=1", screen)
        self.assertFalse([c for c in s.calls() if c.startswith("skaffold")], "Skaffold never started")

    def test_a_slow_answer_does_not_count_against_the_reinstall_budget_and_a_slow_install_does(self):
        # A budget far shorter than the user takes over the questions: they
        # stay open, the answers are taken, and only the installation that
        # follows (hanging in its first Helm upgrade) runs out of it.
        s = self.session()
        s.env["TARNWICK_CHART_REINSTALL_BUDGET"] = "200ms"
        with open(os.path.join(s.state, "hang-helm-upgrade"), "w") as f:
            f.write("hang\n")
        s.start("dev", "skaffold", "dev")
        s.wait_for("Which service would you like to use")
        s.keys("Enter")
        s.wait_for("Deployment Mode:")
        time.sleep(0.6)  # the user thinks it over: three budgets pass on the real clock
        s.keys("Enter")
        s.wait_for("Configuration Mode:")
        s.keys("Enter")
        s.wait_for("Are you sure you want to install Tarnwick chart on 'dev'? It could take up to 200ms", "[y/N]",
                   absent=("did not finish",))
        s.literal("y")
        s.keys("Enter")
        screen = s.wait_for("exit=", timeout=30)
        self.assertIn("exit=1", screen)
        self.assertIn("Error: chart reinstall did not finish within 200ms and was stopped; Skaffold was not started", screen)
        self.assertIn("tarnwick dev skaffold dev --reinstall-timeout 400ms", screen)
        self.assertFalse([c for c in s.calls() if c.startswith("skaffold")], "Skaffold never started")
        self.assertEqual(s.processes_left(), [])


if __name__ == "__main__":
    if not shutil.which("tmux"):
        print("tmux is not installed", file=__import__("sys").stderr)
        raise SystemExit(1)
    unittest.main(verbosity=2)

#!/usr/bin/env python3
"""A chart repository password never leaves the process environment.

The clone runs against a real git server (git http-backend behind a small HTTP
server that demands Basic authentication), through a recording stand-in that
logs git's argument vector and then runs the real git. While the clone runs,
a scanner reads the command line of every process on the machine. The test
asserts that the clone succeeded with the password (so it did reach git),
and that the password appears in no argument vector, no command line, not in
the clone's .git/config, not in anything printed, and not in a credential
store the user configured.
"""

import base64
import os
import secrets
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD_DIR = os.environ.get("TARNWICK_BUILD_DIR", os.path.join(HERE, "..", "..", "build"))
PROBE = os.path.join(BUILD_DIR, "chart_engine_probe")
REAL_GIT = shutil.which("git")
HTTP_BACKEND = subprocess.run([REAL_GIT, "--exec-path"], capture_output=True, text=True, check=True).stdout.strip() + "/git-http-backend"

USER = "bot"


def git(*args, cwd=None):
    env = {**os.environ, "GIT_CONFIG_GLOBAL": "/dev/null", "GIT_CONFIG_NOSYSTEM": "1"}
    subprocess.run([REAL_GIT, *args], cwd=cwd, env=env, check=True, capture_output=True)


class ProcessScanner(threading.Thread):
    """Reads /proc/*/cmdline over and over, noting any that holds the needle."""

    def __init__(self, needle):
        super().__init__(daemon=True)
        self.needle = needle.encode()
        self.hits = []
        self.scans = 0
        self.stop = threading.Event()

    def scan(self):
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    cmdline = f.read()
            except OSError:
                continue
            if self.needle in cmdline:
                self.hits.append((pid, cmdline.replace(b"\0", b" ").decode(errors="replace")))
        self.scans += 1

    def run(self):
        while not self.stop.is_set():
            self.scan()


def make_server(root, password, scanner):
    expected = "Basic " + base64.b64encode(f"{USER}:{password}".encode()).decode()

    class Handler(BaseHTTPRequestHandler):
        authorized = 0
        refused = 0

        def log_message(self, *args):
            pass

        def handle_git(self):
            scanner.scan()  # git is waiting for this answer right now
            if self.headers.get("Authorization") != expected:
                type(self).refused += 1
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="charts"')
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            type(self).authorized += 1
            path, _, query = self.path.partition("?")
            body = b""
            if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
                while True:
                    size = int(self.rfile.readline().strip(), 16)
                    if size == 0:
                        self.rfile.readline()
                        break
                    body += self.rfile.read(size)
                    self.rfile.readline()
            else:
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
            env = {
                "PATH": os.environ["PATH"], "GIT_PROJECT_ROOT": root, "GIT_HTTP_EXPORT_ALL": "1",
                "REQUEST_METHOD": self.command, "PATH_INFO": path, "QUERY_STRING": query,
                "CONTENT_TYPE": self.headers.get("Content-Type", ""), "CONTENT_LENGTH": str(len(body)),
                "REMOTE_USER": USER, "REMOTE_ADDR": "127.0.0.1",
                "GIT_PROTOCOL": self.headers.get("Git-Protocol", ""),
                "HTTP_CONTENT_ENCODING": self.headers.get("Content-Encoding", ""),
            }
            out = subprocess.run([HTTP_BACKEND], input=body, env=env, capture_output=True, check=False).stdout
            head, _, payload = out.partition(b"\r\n\r\n")
            status = 200
            headers = []
            for line in head.decode().split("\r\n"):
                name, _, value = line.partition(":")
                if name.lower() == "status":
                    status = int(value.split()[0])
                elif name:
                    headers.append((name, value.strip()))
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)

        do_GET = handle_git
        do_POST = handle_git

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, Handler


class GitCredentials(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="git-credentials-test-")
        self.password = "pw-" + secrets.token_hex(12)
        self.home = os.path.join(self.work, "home")
        self.tmp = os.path.join(self.work, "tmp")
        self.root = os.path.join(self.work, "srv")
        for d in (self.home, self.tmp, self.root):
            os.makedirs(d)
        # The user keeps a credential store: nothing of ours may land in it.
        with open(os.path.join(self.home, ".gitconfig"), "w") as f:
            f.write("[credential]\n\thelper = store\n")

        chart = os.path.join(self.work, "chart")
        git("init", "-q", "-b", "main", chart)
        os.makedirs(os.path.join(chart, "manifests", "app-of-apps"))
        with open(os.path.join(chart, "manifests", "app-of-apps", "Chart.yaml"), "w") as f:
            f.write("apiVersion: v2\nname: app-of-apps\nversion: 1.0.0\n")
        git("add", ".", cwd=chart)
        git("-c", "user.name=t", "-c", "user.email=t@example.com", "commit", "-q", "-m", "chart", cwd=chart)
        git("clone", "-q", "--bare", chart, os.path.join(self.root, "charts.git"))

        # The recording stand-in for git, first on PATH.
        self.bin = os.path.join(self.work, "bin")
        os.makedirs(self.bin)
        self.argv_log = os.path.join(self.work, "git-argv.log")
        with open(os.path.join(self.bin, "git"), "w") as f:
            f.write(f'#!/bin/sh\nfor a in "$@"; do printf "%s\\n" "$a"; done >>"{self.argv_log}"\n'
                    f'echo --- >>"{self.argv_log}"\nexec "{REAL_GIT}" "$@"\n')
        os.chmod(os.path.join(self.bin, "git"), 0o755)

        self.scanner = ProcessScanner(self.password)
        self.server, self.handler = make_server(self.root, self.password, self.scanner)
        self.port = self.server.server_address[1]

    def tearDown(self):
        self.server.shutdown()
        self.scanner.stop.set()
        shutil.rmtree(self.work, ignore_errors=True)

    def clone(self, password, *extra):
        url = f"http://{USER}:{password}@127.0.0.1:{self.port}/charts.git"
        env = {**os.environ, "HOME": self.home, "TMPDIR": self.tmp, "PATH": self.bin + ":" + os.environ["PATH"],
               "CHART_REPO": url}
        self.scanner.start()
        try:
            return subprocess.run([PROBE, "clone", "env:CHART_REPO", "main", "manifests/app-of-apps", *extra],
                                  env=env, capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
        finally:
            self.scanner.stop.set()
            self.scanner.join()

    def assert_secret_nowhere(self, result):
        self.assertGreater(self.scanner.scans, 0)
        self.assertEqual(self.scanner.hits, [], "password in a process command line")
        with open(self.argv_log) as f:
            argv = f.read()
        self.assertNotIn(self.password, argv)
        self.assertIn(f"--\nhttp://127.0.0.1:{self.port}/charts.git\n", argv)
        self.assertNotIn(self.password, result.stdout)
        self.assertNotIn(self.password, result.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.home, ".git-credentials")), "password stored")
        self.assertEqual(os.listdir(self.tmp), [], "clone left behind")

    def test_password_reaches_git_only_through_its_environment(self):
        result = self.clone(self.password, "--verbose")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertGreater(self.handler.authorized, 0, "the server never saw the password")
        # The clone's configuration is what printed: the plain address only.
        self.assertIn(f"url = http://127.0.0.1:{self.port}/charts.git\n", result.stdout)
        self.assertIn(f"Executing: git clone --depth 1 --single-branch --no-tags --branch main -- "
                      f"http://127.0.0.1:{self.port}/charts.git", result.stdout)
        self.assert_secret_nowhere(result)

    def test_wrong_password_fails_at_once_without_a_prompt_and_without_the_password(self):
        wrong = "wrong-" + self.password
        result = self.clone(wrong)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(self.handler.authorized, 0)
        self.assertGreater(self.handler.refused, 0)
        # Refused credentials are named as such, with what to check; git's
        # own words follow.
        self.assertIn(f"error: git could not authenticate to http://127.0.0.1:{self.port}/charts.git: check the "
                      "address (--github-repo) and the token or password", result.stderr)
        self.assertIn("Authentication failed", result.stderr)
        self.assertNotIn(wrong, result.stdout + result.stderr)
        self.assert_secret_nowhere(result)


if __name__ == "__main__":
    if not os.path.exists(PROBE):
        sys.exit(f"no probe at {PROBE} (build first)")
    unittest.main(verbosity=2)

#!/usr/bin/env bash
# Cost of `tarnwick status` on a platform with many applications: 200 Argo CD
# applications (their JSON listing as kubectl prints it, with status and
# resources) answered at once by stand-in tools. Reports the number of
# kubectl calls that listed applications and tarnwick's own CPU time (user +
# system, children excluded) for one run, as the median of N runs.
#
#   bench/status.sh [path/to/tarnwick] [runs]   (defaults: build/tarnwick, 20)
#
# Measures only; nothing is asserted. The goal is one listing call and at most
# 50 ms of our own time.
set -euo pipefail
cd "$(dirname "$0")/.."

bin="$(realpath "${1:-build/tarnwick}")"
runs="${2:-20}"
[ -x "$bin" ] || { echo "no program at $bin (build first)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/tmp"

python3 - "$work/apps.json" <<'PY'
import json, sys
items = []
for i in range(200):
    health = "Healthy" if i % 10 else "Degraded"
    items.append({
        "metadata": {"name": f"app-{i:03d}", "namespace": "argocd"},
        "spec": {"source": {"repoURL": "https://example.com/charts.git", "path": f"apps/app-{i:03d}", "targetRevision": "main"}},
        "status": {
            "health": {"status": health, "message": "" if health == "Healthy" else "Deployment exceeded its progress deadline"},
            "sync": {"status": "Synced", "revision": "0123456789abcdef"},
            "operationState": {"phase": "Succeeded", "message": "successfully synced", "finishedAt": "2026-12-18T02:00:00Z"},
            "resources": [{"kind": k, "name": f"app-{i:03d}", "namespace": "apps", "status": "Synced",
                           "health": {"status": "Healthy"}} for k in ("Deployment", "Service", "ConfigMap", "Ingress")],
        },
    })
json.dump({"apiVersion": "v1", "kind": "List", "items": items}, open(sys.argv[1], "w"))
PY

cat >"$work/bin/k3d" <<'SH'
#!/bin/sh
case "$*" in
  "cluster list --output json") echo '[{"name":"dev","serversCount":1,"serversRunning":1,"agentsCount":1,"agentsRunning":1,"nodes":[]}]' ;;
  *version*) echo "k3d version v5.8.3" ;;
  *) exit 1 ;;
esac
SH
cat >"$work/bin/kubectl" <<SH
#!/bin/sh
case "\$*" in
  "config view -o json") echo '{"current-context":"k3d-dev","contexts":[{"name":"k3d-dev","context":{"cluster":"k3d-dev"}}],"clusters":[{"name":"k3d-dev","cluster":{"server":"https://0.0.0.0:6550"}}]}' ;;
  *"applications.argoproj.io -o json") echo x >>"$work/listings"; cat "$work/apps.json" ;;
  *) exit 1 ;;
esac
SH
cat >"$work/bin/helm" <<'SH'
#!/bin/sh
echo '[{"name":"argo-cd","chart":"argo-cd-8.2.7","status":"deployed"}]'
SH
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH" HOME="$work" TMPDIR="$work/tmp" KUBECONFIG="$work/kubeconfig"

python3 - "$bin" "$runs" "$work" <<'PY'
import os, resource, subprocess, sys
bin, runs, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]
own = []
for _ in range(runs):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    # The program's own time: a wrapper-free run whose children are the
    # stand-in tools; their CPU is taken out by timing them apart below.
    p = subprocess.run([bin, "status", "dev", "-o", "json"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    own.append((after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime))
# The stand-ins' share: the same calls made by a shell, without tarnwick.
tools = []
for _ in range(runs):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    for argv in (["k3d", "cluster", "list", "--output", "json"], ["kubectl", "config", "view", "-o", "json"],
                 ["helm", "list"], ["kubectl", "get", "applications.argoproj.io", "-o", "json"]):
        subprocess.run(argv, stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    tools.append((after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime))
own.sort(); tools.sort()
listings = len(open(os.path.join(work, "listings")).read().split()) if os.path.exists(os.path.join(work, "listings")) else 0
print(f"status with 200 applications: exit {p.returncode}, listing calls per run {listings / (2 * runs):.0f}, "
      f"median CPU with tools {own[len(own)//2]*1000:.1f} ms, tools alone {tools[len(tools)//2]*1000:.1f} ms, "
      f"tarnwick's own ~{(own[len(own)//2]-tools[len(tools)//2])*1000:.1f} ms")
PY

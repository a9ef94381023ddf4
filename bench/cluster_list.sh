#!/usr/bin/env bash
# What `tarnwick cluster list` costs against what it must wait for: the real
# kubectl (its "version --client" probe is the slowest of the three
# prerequisite probes, which run side by side) and instant stand-ins for
# docker and k3d. Side by side: the command, the slowest probe alone and the
# list call alone. The budget is slowest probe + list call + 5 ms; the ratio
# of the command to that budget is printed (at most 1.0 means on budget).
#
#   bench/cluster_list.sh [path/to/tarnwick]     (default: build/tarnwick)
#
# Uses hyperfine when installed, else interleaved timed runs (medians). Measures only;
# nothing is asserted.
set -euo pipefail
cd "$(dirname "$0")/.."

bin="$(realpath "${1:-build/tarnwick}")"
[ -x "$bin" ] || { echo "no tarnwick binary at $bin (build first)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/tmp"

# Two clusters in k3d's JSON form, printed by a shell script with no work of
# its own; docker answers its probe just as fast. kubectl is the real one.
cat >"$work/clusters.json" <<'JSON'
[{"name":"alpha","serversCount":1,"serversRunning":1,"agentsCount":2,"agentsRunning":2,"image":"rancher/k3s",
  "nodes":[{"name":"k3d-alpha-server-0","role":"server","created":"2026-01-15T10:45:00Z"}]},
 {"name":"beta","serversCount":1,"serversRunning":1,"agentsCount":3,"agentsRunning":3,"image":"rancher/k3s",
  "nodes":[{"name":"k3d-beta-server-0","role":"server","created":"2026-01-16T08:00:00Z"}]}]
JSON
cat >"$work/bin/k3d" <<SH
#!/bin/sh
case "\$1 \$2" in
  "cluster list") exec cat "$work/clusters.json" ;;
  *) echo "k3d version v5.8.3" ;;
esac
SH
printf '#!/bin/sh\nexit 0\n' >"$work/bin/docker"
chmod +x "$work/bin/"*
kubectl="$(command -v kubectl)" || { echo "kubectl is needed on PATH" >&2; exit 1; }

export PATH="$work/bin:$PATH" HOME="$work" TMPDIR="$work/tmp" KUBECONFIG="$work/kubeconfig"

# Both must work before they are timed.
"$bin" cluster list --quiet </dev/null | tail -n 2 | grep -qx beta || { echo "tarnwick cluster list failed" >&2; exit 1; }
k3d cluster list --output json >/dev/null

names=("tarnwick cluster list" "kubectl version --client" "k3d cluster list (direct)")
commands=("$bin cluster list" "$kubectl version --client" "$work/bin/k3d cluster list --output json")
means=()

if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 5 --min-runs 50 --export-json "$work/result.json" \
    -n "${names[0]}" "${commands[0]}" -n "${names[1]}" "${commands[1]}" -n "${names[2]}" "${commands[2]}" >&2
  mapfile -t means < <(python3 -c '
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(r["mean"])' "$work/result.json")
else
  # Rounds that run each command once in turn, so that drift in the
  # machine's load touches all three alike; the median of each is reported.
  mapfile -t means < <(python3 - "${commands[@]}" <<'PY'
import shlex, statistics, subprocess, sys, time
commands = [shlex.split(c) for c in sys.argv[1:]]
def once(argv):
    start = time.perf_counter()
    subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start
for argv in commands:
    for _ in range(5):
        once(argv)
samples = [[] for _ in commands]
for _ in range(60):
    for i, argv in enumerate(commands):
        samples[i].append(once(argv))
for s in samples:
    print(statistics.median(s))
PY
)
fi

python3 - "${means[@]}" <<'PY'
import sys
names = ["tarnwick cluster list", "kubectl version --client", "k3d cluster list (direct)"]
means = [float(m) for m in sys.argv[1:]]
print()
for name, mean in zip(names, means):
    print(f"{name:<28} {mean * 1000:8.2f} ms")
budget = means[1] + means[2] + 0.005
print(f"{'budget (probe+list+5 ms)':<28} {budget * 1000:8.2f} ms")
print(f"{'ratio command/budget':<28} {means[0] / budget:8.2f}")
PY

#!/usr/bin/env bash
# Start-up time of tarnwick against kubectl, a well-known CLI of the same kind,
# measured side by side in one run. Prints each command's mean time and how
# many times faster tarnwick starts. The goal is at least 10x.
#
#   bench/startup.sh [path/to/tarnwick]     (default: build/tarnwick)
#
# Uses hyperfine when it is installed, else repeated timed runs.
set -euo pipefail
cd "$(dirname "$0")/.."

bin="$(realpath "${1:-build/tarnwick}")"
[ -x "$bin" ] || { echo "no tarnwick binary at $bin (build first)" >&2; exit 1; }
command -v kubectl >/dev/null || { echo "kubectl is not installed" >&2; exit 1; }

# Start-up touches the log directory; keep that out of the user's /tmp.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TMPDIR="$work"

names=("tarnwick --version" "tarnwick" "kubectl version --client")
commands=("$bin --version" "$bin" "kubectl version --client")
means=()

if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 5 --min-runs 50 --export-json "$work/result.json" \
    -n "${names[0]}" "${commands[0]}" -n "${names[1]}" "${commands[1]}" -n "${names[2]}" "${commands[2]}" >&2
  mapfile -t means < <(python3 -c '
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print(r["mean"])' "$work/result.json")
else
  runs=50
  for cmd in "${commands[@]}"; do
    read -ra argv <<<"$cmd"
    for _ in 1 2 3 4 5; do "${argv[@]}" >/dev/null 2>&1 || true; done
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do "${argv[@]}" >/dev/null 2>&1 || true; done
    end=$(date +%s%N)
    means+=("$(python3 -c "print(($end - $start) / $runs / 1e9)")")
  done
fi

python3 - "${means[@]}" <<'PY'
import sys
names = ["tarnwick --version", "tarnwick", "kubectl version --client"]
means = [float(m) for m in sys.argv[1:]]
print()
for name, mean in zip(names, means):
    print(f"{name:<26} {mean * 1000:8.2f} ms")
kubectl = means[2]
for name, mean in zip(names[:2], means[:2]):
    print(f"{name:<26} starts {kubectl / mean:6.1f}x faster than kubectl (goal: 10x)")
PY

#!/usr/bin/env bash
# CPU cost of waiting for Argo CD applications: one 60-second application
# wait (a first look, then a listing every 2 seconds) against a
# stand-in kubectl that answers at once with applications that never become
# ready. Reports the wall time, our own CPU time (user + system) as a share of
# one core, and separately the CPU of the kubectl runs we started.
#
#   bench/argocd_wait.sh [path/to/chart_engine_probe] [budget]   (defaults: build/chart_engine_probe, 60s)
#
# Measures only; nothing is asserted. The goal is under 0.1 % of one core.
set -euo pipefail
cd "$(dirname "$0")/.."

probe="$(realpath "${1:-build/chart_engine_probe}")"
budget="${2:-60s}"
[ -x "$probe" ] || { echo "no probe at $probe (build first)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/tmp"

# Three applications, one never healthy; everything else kubectl is asked
# (the expected-total estimates) fails at once, as on a fresh Argo CD.
cat >"$work/bin/kubectl" <<'SH'
#!/bin/sh
case "$*" in
  *"applications.argoproj.io -o json"*)
    printf '{"items":[%s,%s,%s]}\n' \
      '{"metadata":{"name":"grafana"},"status":{"health":{"status":"Healthy"},"sync":{"status":"Synced"}}}' \
      '{"metadata":{"name":"loki"},"status":{"health":{"status":"Progressing"},"sync":{"status":"Synced"}}}' \
      '{"metadata":{"name":"tempo"},"status":{"health":{"status":"Healthy"},"sync":{"status":"Synced"}}}' ;;
  *) exit 1 ;;
esac
SH
printf '#!/bin/sh\nexit 1\n' >"$work/bin/helm"
chmod +x "$work/bin/"*

export PATH="$work/bin:$PATH" HOME="$work" TMPDIR="$work/tmp"
echo "Waiting $budget for applications that never become ready..." >&2
"$probe" wait --budget "$budget" 2>&1 >/dev/null | grep '^wall ' || true

#!/usr/bin/env bash
# Wall time of `tarnwick bootstrap --non-interactive` against the fake k3d,
# docker, helm and kubectl and the real git (cloning a local bare repository
# in place of the public chart repository), with the default one-hour budget,
# so the application wait runs its fixed course: a 30-second grace period,
# then its first listing 2 seconds later, at which every application is
# ready.
#
#   bench/bootstrap.sh [path/to/tarnwick] [runs]   (defaults: build/tarnwick, 3)
#
# For each run it reports the wall time, the wall time with the wait's fixed
# 32 seconds taken off, the time during which at least one outside tool was
# running (each timed by a shim in front of it; the prerequisite probes run
# side by side, so the intervals are merged), and what is left: our own
# share (start-up, parsing, wiring, files, starting and reaping children,
# output). Measures only;
# nothing is asserted. The goal for our own share is a few hundred
# milliseconds at most.
set -euo pipefail
cd "$(dirname "$0")/.."

bin="$(realpath "${1:-build/tarnwick}")"
runs="${2:-3}"
[ -x "$bin" ] || { echo "no tarnwick at $bin (build first)" >&2; exit 1; }
fakes="$(realpath tests/fakes)"
fixed_ms=32000  # grace period (30 s) + listing interval (2 s)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/shims"

# Every tool the run starts goes through a shim that notes when it started
# and ended (nanoseconds, read from bash's own clock so the shim starts no
# process of its own) in tools.log. The shim's own start-up (a few
# milliseconds of bash per call) still counts as ours: the share below is an
# upper bound.
for tool in k3d docker helm kubectl git; do
  real="$fakes/$tool"
  [ "$tool" = git ] && real="$(command -v git)"
  cat >"$work/shims/$tool" <<SH
#!/usr/bin/env bash
start=\${EPOCHREALTIME/./}
"$real" "\$@"
rc=\$?
end=\${EPOCHREALTIME/./}
echo "\${start}000 \${end}000" >>"\$BENCH_TOOLS_LOG"
exit \$rc
SH
  chmod +x "$work/shims/$tool"
done

one_run() {  # index
  local dir="$work/run$1"
  mkdir -p "$dir/tmp" "$dir/state"
  (
    cd "$dir"
    export HOME="$dir" TMPDIR="$dir/tmp" FAKE_STATE="$dir/state" KUBECONFIG="$dir/kubeconfig"
    export BENCH_TOOLS_LOG="$dir/tools.log"
    # The chart repository, fetched from here instead of the public address.
    git init -q -b main src
    mkdir -p src/manifests/app-of-apps
    printf 'apiVersion: v2\nname: app-of-apps\nversion: 1.0.0\n' >src/manifests/app-of-apps/Chart.yaml
    git -C src add . && git -C src -c user.name=b -c user.email=b@example.com commit -q -m chart
    git clone -q --bare src charts.git && rm -rf src
    git config --global url."file://$dir/charts.git".insteadOf https://github.com/tarnwick/tarnwick-platform-oss.git
    printf 'grafana Healthy Synced\nloki Healthy Synced\n' >state/applications
    printf 'deployment:\n  oss:\n    enabled: true\n' >helm-values.yaml
    : >tools.log

    export PATH="$work/shims:$fakes:$PATH"
    local start end
    start=$(date +%s%N)
    "$bin" bootstrap --non-interactive --deployment-mode oss-tenant >out.log 2>&1 || {
      echo "run $1 failed:" >&2
      cat out.log >&2
      exit 1
    }
    end=$(date +%s%N)
    local wall_ms=$(((end - start) / 1000000))
    # The union of the tools' intervals.
    local tools_ms
    tools_ms=$(sort -n tools.log | awk '
      NR == 1 { from = $1; to = $2; next }
      $1 > to { total += to - from; from = $1; to = $2; next }
      $2 > to { to = $2 }
      END { if (NR) total += to - from; printf "%d", total / 1000000 }')
    local calls
    calls=$(wc -l <tools.log)
    local net_ms=$((wall_ms - fixed_ms))
    printf 'run %d: wall %d ms; without the fixed waits %d ms; in %d tool runs %d ms; our own share %d ms\n' \
      "$1" "$wall_ms" "$net_ms" "$calls" "$tools_ms" "$((net_ms - tools_ms))"
  )
}

echo "bootstrap --non-interactive against the fakes, $runs run(s) of about 33 s each..." >&2
for i in $(seq 1 "$runs"); do one_run "$i"; done

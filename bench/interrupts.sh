#!/usr/bin/env bash
# How often a second Ctrl-C loses its race: runs the second-interrupt cases
# of the fault and pseudo-terminal suites N times each while two busy loops
# keep both cores loaded (the condition under which the exit status once
# came out 1 or 0 instead of 130), and prints failures/N per case. Measures
# only; not part of CI.
#
#   bench/interrupts.sh [N] [build-dir] [case-pattern]   (defaults: 200, build, every case)
#
# build-dir needs only the tarnwick binary; case-pattern (an extended regular
# expression) picks the cases whose names match.
set -uo pipefail
cd "$(dirname "$0")/.."
n="${1:-200}"
build="$(realpath "${2:-build}")"
pattern="${3:-.}"
[ -x "$build/tarnwick" ] || { echo "no tarnwick binary in $build (build first)" >&2; exit 1; }
export TARNWICK_BIN="$build/tarnwick" TARNWICK_BUILD_DIR="$build" TARNWICK_SOURCE_DIR="$PWD"

busy=()
for _ in 1 2; do
  (while :; do :; done) &
  busy+=($!)
done
logs="$(mktemp -d)"
trap 'kill "${busy[@]}" 2>/dev/null; rm -rf "$logs"' EXIT

# case name | command that runs it once
cases=(
  "faults: second interrupt while k3d hangs|bash tests/e2e/faults_test.sh test_second_interrupt_leaves_no_child_running"
  "faults: second interrupt during the clone|bash tests/e2e/faults_test.sh test_second_interrupt_during_the_clone_leaves_no_clone_behind"
  "pty: chart install, second Ctrl-C while Helm stops|python3 tests/e2e/chart_install_pty_test.py -k test_a_second_ctrl_c_while_helm_is_given_time_to_stop"
  "pty: intercept, second Ctrl-C during the clean-up|python3 tests/e2e/intercept_pty_test.py -k test_a_second_ctrl_c_during_the_clean_up"
  "pty: skaffold, two Ctrl-C|python3 tests/e2e/scaffold_pty_test.py -k test_two_ctrl_c_end_a_skaffold"
)
total_failed=0
for c in "${cases[@]}"; do
  name="${c%%|*}"
  cmd="${c#*|}"
  [[ "$name" =~ $pattern ]] || continue
  failed=0
  for ((i = 1; i <= n; i++)); do
    if ! $cmd >"$logs/run.log" 2>&1; then
      failed=$((failed + 1))
      cp "$logs/run.log" "$logs/failure-$failed.log"
    fi
  done
  total_failed=$((total_failed + failed))
  printf '%-55s %d/%d failed\n' "$name" "$failed" "$n"
  if ((failed)); then
    echo "  first failure:" >&2
    tail -n 20 "$logs/failure-1.log" | sed 's/^/    /' >&2
  fi
done
printf 'all cases run: %d failed\n' "$total_failed"

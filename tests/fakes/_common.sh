# Shared by the fake tools. Each fake logs its argument vector, one call per
# line ("tool arg1 arg2 ..."), to $FAKE_STATE/calls.log and keeps its state in
# $FAKE_STATE, so a sequence of calls behaves like one session.
: "${FAKE_STATE:?FAKE_STATE must point at the state directory of the fakes}"
mkdir -p "$FAKE_STATE/clusters"
fake_log() {
  local tool=$1
  shift
  local line=$tool a
  for a in "$@"; do line+=" $a"; done
  printf '%s\n' "$line" >>"$FAKE_STATE/calls.log"
  # The kubeconfig each call was given, for the suites that check it.
  printf '%s KUBECONFIG=%s\n' "$line" "${KUBECONFIG-}" >>"$FAKE_STATE/env.log"
}
# Faults are switched on by files in the state directory, so a test can change
# them between calls: $FAKE_STATE/fail-<tool>-<verb> holds "exit-code message".
fake_fault() {
  local f="$FAKE_STATE/fail-$1"
  [ -f "$f" ] || return 0
  local code msg
  read -r code msg <"$f"
  [ -n "$msg" ] && printf '%s\n' "$msg" >&2
  exit "${code:-1}"
}
# A hang that shrugs off SIGTERM: with $FAKE_STATE/hang-<name> present the
# fake never returns. It records its own pid and each helper's in
# hang-<name>.pids, and a line in hang-<name>.term for every SIGTERM it gets
# (and ignores); only SIGKILL ends it. When the file holds "INT" it shrugs
# off SIGINT too (a line in hang-<name>.int for each).
fake_hang() {
  local base="$FAKE_STATE/hang-$1"
  [ -f "$base" ] || return 0
  trap 'echo TERM >>"$base.term"' TERM
  if grep -qx INT "$base"; then trap 'echo INT >>"$base.int"' INT; fi
  echo $$ >>"$base.pids"
  while :; do
    sleep 600 &
    echo $! >>"$base.pids"
    wait $!
  done
}

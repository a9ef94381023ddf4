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
# Generic misbehaviour, for the fault matrix: $FAKE_STATE/fault-<tool>,
# fault-<tool>-<verb> or fault-<tool>-<verb>-<word> (the first words of the
# call after a leading --context/--kube-context pair; the most specific file
# wins) holds one mode:
#   fail CODE MESSAGE  MESSAGE on stderr, exit CODE
#   kill               the tool is killed by SIGKILL
#   escapes            terminal escapes on stdout and stderr, exit 1
#   garbage            a line that is no answer on stdout, exit 0
#   flood              10 MB of lines on stdout and stderr, exit 0
#   flood-fail         10 MB of lines on stdout and stderr, exit 1
#   hang               never returns (see fake_hang), shrugs off SIGTERM
fake_misbehave() {
  local tool=$1
  shift
  case "${1:-}" in --context | --kube-context) shift 2 ;; esac
  local f="" c
  for c in "$FAKE_STATE/fault-$tool-${1:-}-${2:-}" "$FAKE_STATE/fault-$tool-${1:-}" "$FAKE_STATE/fault-$tool"; do
    [ -f "$c" ] && { f=$c; break; }
  done
  [ -n "$f" ] || return 0
  local mode code msg
  read -r mode code msg <"$f"
  case "$mode" in
    fail) [ -n "$msg" ] && printf '%s\n' "$msg" >&2; exit "${code:-1}" ;;
    kill) kill -KILL $$ ;;
    escapes)
      printf '\033]0;pwned\007\033[2J%s\n' "stdout of $tool"
      printf '\033]52;c;ZXZpbA==\007\033[31m%s\n' "$tool broke" >&2
      exit 1 ;;
    garbage) printf '%s\n' '<html><body>502 Bad Gateway</body></html>'; exit 0 ;;
    flood | flood-fail)
      awk -v t="$tool" 'BEGIN { for (i = 0; i < 100000; i++) printf "%s flood line %06d %080d\n", t, i, 0 }'
      awk -v t="$tool" 'BEGIN { for (i = 0; i < 100000; i++) printf "%s error line %06d %080d\n", t, i, 0 }' >&2
      [ "$mode" = flood ] && exit 0
      exit 1 ;;
    hang) echo >"$FAKE_STATE/hang-misbehave-$tool"; fake_hang "misbehave-$tool" ;;
  esac
}

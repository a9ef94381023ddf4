#!/usr/bin/env bash
# Faults from outside: tools that will not die, hostile names. The program
# must leave nothing running behind it and nothing raw on the terminal.
source "$(dirname "$0")/lib.sh"

use_fakes() {
  export FAKE_STATE="$E2E_WORK/state" KUBECONFIG="$E2E_WORK/kubeconfig"
  mkdir -p "$FAKE_STATE"
}

# Polls (bounded) until the file exists and is not empty.
wait_for_file() {  # path
  local i
  for ((i = 0; i < 400; i++)); do
    [ -s "$1" ] && return 0
    sleep 0.025
  done
  return 1
}

# True while pid is a live process (a zombie waiting for init does not count).
alive() {  # pid
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# A killed process takes a moment to vanish; give it a bounded time.
gone_soon() {  # pid
  local i
  for ((i = 0; i < 200; i++)); do
    alive "$1" || return 0
    sleep 0.025
  done
  return 1
}

test_second_interrupt_leaves_no_child_running() {
  use_fakes
  # k3d cluster list hangs and ignores SIGTERM.
  touch "$FAKE_STATE/hang-k3d-list"
  "$TARNWICK_BIN" cluster list </dev/null >"$OUT" 2>"$ERR" &
  local pid=$! pids="$FAKE_STATE/hang-k3d-list.pids"
  if ! wait_for_file "$pids"; then
    fail "k3d cluster list never started"
    kill -KILL "$pid"
    return
  fi
  # First Ctrl-C: the program asks the tool to stop, and the tool ignores it.
  kill -INT "$pid"
  if ! wait_for_file "$FAKE_STATE/hang-k3d-list.term"; then
    fail "the hanging k3d was never sent SIGTERM"
  fi
  # Second Ctrl-C: the program ends at once, taking the tool with it.
  kill -INT "$pid"
  wait "$pid"
  RC=$?
  expect_rc 130
  local p
  while read -r p; do
    gone_soon "$p" || { fail "process $p of the fake k3d is still running"; kill -KILL "$p"; }
  done <"$pids"
}

test_completion_escapes_control_characters_in_cluster_names() {
  [ "$(basename "$TARNWICK_BIN")" = tarnwick ] || { fail "the binary must be named tarnwick"; return; }
  use_fakes
  # A name with a title-setting escape sequence and a bell, as k3d would list it.
  mkdir -p "$FAKE_STATE/clusters"
  printf '{"name": "evil\\u001b]0;pwned\\u0007", "serversCount": 1}\n' >"$FAKE_STATE/clusters/evil.json"
  "$TARNWICK_BIN" __complete cluster delete "" >"$OUT" 2>"$ERR"
  expect_err_empty
  expect_out_eq 'evil\\x1b]0;pwned\\x07\n:4\n'
  complete_line "tarnwick cluster delete "
  expect_out_eq 'evil\\x1b]0;pwned\\x07\n'
  ! grep -q $'\e' "$OUT" || fail "an ESC byte reached the completion output"
}

run_tests "$@"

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

test_a_hanging_probe_is_reported_with_its_limit() {
  use_fakes
  touch "$FAKE_STATE/hang-docker-ps"
  TARNWICK_QUERY_TIMEOUT=300ms tw cluster list
  expect_rc 1
  expect_err_eq 'Error: docker ps did not answer within 300ms: is the Docker daemon running?\n'
  expect_out_lacks "Missing Prerequisites"
  local p
  while read -r p; do
    gone_soon "$p" || { fail "process $p of the hanging docker is still running"; kill -KILL "$p"; }
  done <"$FAKE_STATE/hang-docker-ps.pids"
}

test_an_interrupted_probe_is_reported_as_cancellation() {
  use_fakes
  touch "$FAKE_STATE/hang-docker-ps"
  "$TARNWICK_BIN" cluster list </dev/null >"$OUT" 2>"$ERR" &
  local pid=$!
  wait_for_file "$FAKE_STATE/hang-docker-ps.pids" || { fail "docker ps never started"; kill -KILL "$pid"; return; }
  kill -INT "$pid"
  wait "$pid"
  RC=$?
  expect_rc 1
  expect_out_contains "Operation cancelled by user."
  expect_out_lacks "Missing Prerequisites"
  expect_out_lacks "Docker is not running"
}

test_a_failing_tool_says_why_without_verbose() {
  use_fakes
  echo "1 FATA[0001] port 6550 is already allocated" >"$FAKE_STATE/fail-k3d-create"
  tw cluster create dev --skip-wizard
  expect_rc 1
  expect_out_in_order "Failed to create cluster" "Troubleshooting steps:" \
    "  Tool output: FATA[0001] port 6550 is already allocated"
  # The configuration file is gone, so no message points at it.
  expect_out_lacks "$TMPDIR/k3d-config-"
  [ -z "$(find "$TMPDIR" -name 'k3d-config-*')" ] || fail "a configuration file was left behind"
}

test_hostile_names_and_numbers_from_k3d() {
  use_fakes
  mkdir -p "$FAKE_STATE/clusters"
  printf '{"name": "evil\\u001b]0;pwned\\u0007", "serversCount": 1, "serversRunning": 1}\n' \
    >"$FAKE_STATE/clusters/evil.json"
  tw cluster list
  expect_rc 0
  expect_out_contains 'evil\x1b]0;pwned\x07'
  ! grep -q $'\e]0' "$OUT" || fail "an escape sequence from k3d reached the terminal"
  tw cluster list -q
  expect_out_eq 'evil\\x1b]0;pwned\\x07\n'

  # A count that does not fit is an unreadable list, not a wrapped negative.
  printf '[{"name": "big", "serversCount": 18446744073709551615}]' >"$FAKE_STATE/k3d-list-output"
  tw cluster list
  expect_rc 1
  expect_out_contains "serversCount: 18446744073709551615 does not fit a 32-bit integer"
  expect_out_lacks "-1/"
}

run_tests "$@"

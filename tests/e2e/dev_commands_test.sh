#!/usr/bin/env bash
# `tarnwick dev intercept` and `tarnwick dev skaffold` as a script runs them,
# against the fake k3d, kubectl, telepresence and skaffold: the checks that
# come before a workflow, exit statuses, and what is printed once and where.
# The held intercept and the Skaffold loop with its chart reinstall run in a
# real terminal (intercept_pty_test.py, scaffold_pty_test.py).
source "$(dirname "$0")/lib.sh"

NO_CLUSTERS='No clusters found. Create a cluster first with: tarnwick cluster create'

use_fakes() {
  export FAKE_STATE="$E2E_WORK/state"
  mkdir -p "$FAKE_STATE/clusters"
}

make_cluster() {  # name
  printf '{"name":"%s","serversCount":1,"serversRunning":1,"agentsCount":0,"agentsRunning":0,"nodes":[]}\n' "$1" \
    >"$FAKE_STATE/clusters/$1.json"
}

# The fakes on PATH without the named one (nor a real one of that name).
path_without() {  # tool
  local bin="$E2E_WORK/bin" tool
  mkdir -p "$bin"
  for tool in "$FAKES_DIR"/*; do
    [ "$(basename "$tool")" = "$1" ] || ln -s "$tool" "$bin/"
  done
  export PATH="$bin:${PATH#"$FAKES_DIR:"}"
  if command -v "$1" >/dev/null; then fail "a real $1 is on PATH: $(command -v "$1")"; fi
}

test_intercept_without_a_cluster_fails_after_saying_so_once() {
  use_fakes
  for args in "dev intercept" "dev intercept cart" "d skaffold"; do
    # shellcheck disable=SC2086
    tw $args
    expect_rc 1
    [ "$(grep -cF -- "$NO_CLUSTERS" "$OUT")" -eq 1 ] || { fail "$args: the ERROR line is not there once"; _show stdout "$OUT"; }
    expect_one_error_line
  done
  # Only the listings ran: no workflow started.
  [ "$(sort -u "$FAKE_STATE/calls.log")" = "k3d cluster list --output json" ] || fail "$(cat "$FAKE_STATE/calls.log")"
}

test_too_many_arguments_fail_before_any_tool() {
  use_fakes
  tw dev intercept a b
  expect_rc 1
  expect_err_eq 'Error: accepts at most 1 arg(s), received 2\n'
  expect_out_empty
  tw d skaffold a b
  expect_rc 1
  expect_err_eq 'Error: accepts at most 1 arg(s), received 2\n'
  [ ! -e "$FAKE_STATE/calls.log" ] || fail "tools ran: $(cat "$FAKE_STATE/calls.log")"
}

test_d_skaffold_checks_for_skaffold_before_anything_else() {
  use_fakes
  make_cluster dev
  path_without skaffold
  tw d skaffold dev
  expect_rc 1
  expect_out_contains "WARNING: Missing Prerequisites: skaffold"
  expect_err_eq 'Error: missing prerequisites: skaffold\n'
  [ ! -e "$FAKE_STATE/calls.log" ] || fail "ran before the tool check: $(cat "$FAKE_STATE/calls.log")"
}

test_intercept_checks_telepresence_and_jq_first() {
  use_fakes
  make_cluster dev
  path_without telepresence
  tw dev intercept cart
  expect_rc 1
  expect_out_contains "WARNING: Missing Prerequisites: telepresence"
  # jq is there: only what is missing is named.
  expect_out_lacks "jq"
  expect_err_eq 'Error: missing prerequisites: telepresence\n'
  [ ! -e "$FAKE_STATE/calls.log" ] || fail "ran before the tool check: $(cat "$FAKE_STATE/calls.log")"
}

test_skaffold_with_nothing_to_develop_fails() {
  use_fakes
  make_cluster dev
  mkdir -p project
  cd project || return
  tw dev skaffold dev
  expect_rc 1
  expect_out_contains "WARNING: No skaffold.yaml files found in project directory"
  expect_one_error_line "no skaffold files found"
  [ "$(cat "$FAKE_STATE/calls.log")" = "k3d cluster list --output json" ] || fail "$(cat "$FAKE_STATE/calls.log")"

  # --silent drops the hints, never the reason.
  tw --silent dev skaffold dev
  expect_rc 1
  expect_out_empty
  expect_one_error_line "no skaffold files found"
}

test_an_intercept_that_cannot_be_created_fails_with_the_tools_words() {
  use_fakes
  make_cluster dev
  echo k3d-dev >"$FAKE_STATE/current-context"
  echo shop >"$FAKE_STATE/telepresence-namespace"
  echo "2 telepresence intercept: error: workload cart not found" >"$FAKE_STATE/fail-telepresence-intercept"
  tw dev intercept cart --namespace shop
  expect_rc 1
  # The tool's words on the one error line.
  expect_err_eq 'Error: failed to create intercept: command failed: telepresence intercept cart --port 8080:8080 --mount=false (exit code: 2): exit status 2: telepresence intercept: error: workload cart not found\n'
  expect_out_lacks "Intercepting cart"
}

run_tests "$@"

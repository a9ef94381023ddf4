#!/usr/bin/env bash
# How the dev workflows fail, as a script sees them: for each fault the exit
# status and the line that explains it on standard error, even with
# --silent; then what an intercept leaves behind after its clean-up (the
# signal that stops it, Telepresence's connection as it was found), what a
# dry run shows, and what happens to flags the workflows cannot honour.
# The fake tools of tests/fakes stand in for k3d, kubectl, telepresence and
# skaffold. Workflows that ask questions (the Skaffold service menu, the
# chart reinstall) run in a real terminal: scaffold_pty_test.py.
source "$(dirname "$0")/lib.sh"

use_fakes() {
  export FAKE_STATE="$E2E_WORK/state"
  mkdir -p "$FAKE_STATE/clusters"
  printf '{"name":"dev","serversCount":1,"serversRunning":1,"agentsCount":0,"agentsRunning":0,"nodes":[]}\n' \
    >"$FAKE_STATE/clusters/dev.json"
  echo k3d-dev >"$FAKE_STATE/current-context"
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

# Runs the program until its intercept exists (the fake telepresence lists
# it; waited for in short polls, since --silent hides the screen's word for
# it), then sends it the signal and waits for it to end. As tw: $OUT, $ERR,
# $RC.
tw_held() {  # signal args...
  local sig=$1 pid i
  shift
  "$TARNWICK_BIN" "$@" </dev/null >"$OUT" 2>"$ERR" &
  pid=$!
  for ((i = 0; i < 200; i++)); do
    [ -s "$FAKE_STATE/intercepts" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -s "$FAKE_STATE/intercepts" ] || fail "the intercept never existed"
  kill -"$sig" "$pid" 2>/dev/null
  wait "$pid"
  RC=$?
}

# The changing calls (status and list only ask).
telepresence_calls() { grep '^telepresence' "$FAKE_STATE/calls.log" | grep -Ev '^telepresence (status|list)'; }

# Each row: what goes wrong | how the fakes are set up | the command line |
# the signal that ends a held intercept (- for none) | exit status | the
# line standard error must hold.
FAILURES='
no Skaffold file, silent|mkdir app; cd app|dev skaffold dev --silent|-|1|WARNING: No skaffold.yaml files found in project directory
the tool it offers to install, silent|path_without skaffold|dev skaffold dev --silent|-|1|WARNING: Missing Prerequisites: skaffold
no cluster, silent|rm "$FAKE_STATE"/clusters/*|dev intercept cart --silent|-|1|ERROR: No clusters found. Create a cluster first with: tarnwick cluster create
a bad port, silent|:|dev intercept cart --port 0 --silent|-|1|Error: validation failed: invalid port: 0 (must be between 1-65535)
the intercept cannot be created|echo "1 workload cart not found" >"$FAKE_STATE/fail-telepresence-intercept"|dev intercept cart --namespace shop|-|1|Error: failed to create intercept: command failed: telepresence intercept cart --port 8080:8080 --mount=false (exit code: 1): exit status 1
leaving the intercept fails|echo default >"$FAKE_STATE/telepresence-namespace"; echo "1 leave failed" >"$FAKE_STATE/fail-telepresence-leave"|dev intercept cart --namespace shop|TERM|1|Error: intercept clean-up failed; undo it by hand: telepresence leave cart; telepresence quit; telepresence connect --context k3d-dev --namespace default
stopping the daemon fails, silent|echo "1 quit failed" >"$FAKE_STATE/fail-telepresence-quit"|dev intercept cart --namespace shop --silent|HUP|1|Error: intercept clean-up failed; undo it by hand: telepresence quit
'

test_each_failure_exits_non_zero_and_says_why_on_standard_error() {
  local row what setup args sig rc line
  while IFS='|' read -r what setup args sig rc line; do
    [ -n "$what" ] || continue
    echo "    row: $what" >&2
    (
      cd "$E2E_WORK" || exit 1
      rm -rf state app bin
      use_fakes
      eval "$setup"
      # shellcheck disable=SC2086
      if [ "$sig" = - ]; then tw $args; else tw_held "$sig" $args; fi
      expect_rc "$rc"
      expect_err_contains "$line"
      [ "$(grep -cF -- "$line" "$ERR")" -le 1 ] || fail "$what: said more than once"
      exit "$_current_failed"
    ) || _current_failed=1
  done <<<"$FAILURES"
}

test_a_failed_clean_up_never_claims_the_intercept_stopped() {
  use_fakes
  echo default >"$FAKE_STATE/telepresence-namespace"
  echo "1 leave failed" >"$FAKE_STATE/fail-telepresence-leave"
  tw_held TERM dev intercept cart --namespace shop
  expect_rc 1
  expect_out_contains "WARNING: Failed to leave intercept: command failed: telepresence leave cart (exit code: 1)"
  expect_out_lacks "Intercept stopped"
  # The steps after the failed one still ran.
  [ "$(telepresence_calls | tail -n 3)" = "telepresence leave cart
telepresence quit
telepresence connect --context k3d-dev --namespace default" ] || fail "clean-up: $(telepresence_calls)"
}

test_a_hang_up_cleans_up_like_ctrl_c_and_leaves_telepresence_as_found() {
  use_fakes
  # Telepresence is connected to another cluster than the chosen one.
  echo k3d-qa >"$FAKE_STATE/telepresence-context"
  echo shop >"$FAKE_STATE/telepresence-namespace"
  tw_held HUP dev intercept cart --namespace shop --mount vol
  expect_rc 0
  expect_out_contains "SUCCESS: Intercept stopped"
  expect_err_eq ''
  [ "$(telepresence_calls)" = "telepresence quit
telepresence connect --context k3d-dev --namespace shop
telepresence intercept cart --port 8080:8080 --mount=$E2E_WORK/vol
telepresence leave cart
telepresence quit
telepresence connect --context k3d-qa --namespace shop" ] || fail "calls: $(telepresence_calls)"
  [ ! -s "$FAKE_STATE/intercepts" ] || fail "left intercepted: $(cat "$FAKE_STATE/intercepts")"
  [ "$(cat "$FAKE_STATE/telepresence-context")/$(cat "$FAKE_STATE/telepresence-namespace")" = k3d-qa/shop ] ||
    fail "Telepresence is not back where it was"
}

test_a_disconnected_telepresence_is_left_disconnected() {
  use_fakes
  tw_held TERM dev intercept cart --namespace shop
  expect_rc 0
  [ "$(telepresence_calls)" = "telepresence connect --context k3d-dev --namespace shop
telepresence intercept cart --port 8080:8080 --mount=false
telepresence leave cart
telepresence quit" ] || fail "calls: $(telepresence_calls)"
  [ ! -e "$FAKE_STATE/telepresence-namespace" ] || fail "still connected"
}

test_a_dry_run_intercept_shows_its_whole_plan_and_ends_at_once() {
  use_fakes
  echo default >"$FAKE_STATE/telepresence-namespace"
  timeout 20 "$TARNWICK_BIN" dev intercept cart --namespace shop --dry-run </dev/null >"$OUT" 2>"$ERR"
  RC=$?
  expect_rc 0
  expect_out_in_order "Would run: telepresence quit" \
    "Would run: telepresence connect --context k3d-dev --namespace shop" \
    "Would run: telepresence intercept cart --port 8080:8080 --mount=false" \
    "Would run: telepresence leave cart" \
    "Would run: telepresence quit" \
    "Would run: telepresence connect --context k3d-dev --namespace default" \
    "Dry run: nothing was changed."
  expect_out_lacks "Press Ctrl+C"
  # Only Telepresence's status was asked; nothing changed.
  [ "$(grep '^telepresence' "$FAKE_STATE/calls.log")" = "telepresence status --output json" ] ||
    fail "calls: $(grep '^telepresence' "$FAKE_STATE/calls.log")"
  [ "$(cat "$FAKE_STATE/telepresence-namespace")" = default ] || fail "the connection changed"
}

test_skaffold_flags_it_cannot_honour_are_said_to_be_ignored() {
  use_fakes
  mkdir app && cd app || return
  tw dev skaffold dev --port 3000 --image img:1 --namespace shop
  expect_rc 1
  expect_out_contains "WARNING: Ignoring --port, --image: the Skaffold workflow takes ports, images and file sync from the Skaffold file"
}

run_tests "$@"

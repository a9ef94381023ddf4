#!/usr/bin/env bash
# What scripts and CI may rely on: a failure never exits 0, shows its block
# once and says why in one "Error: " line on stderr; --dry-run shows the whole plan and changes nothing; --silent leaves
# only errors; -q and -o print data and nothing else; an unprivileged user
# gets the low ports Docker can publish for it.
source "$(dirname "$0")/lib.sh"

use_fakes() {
  export FAKE_STATE="$E2E_WORK/state" KUBECONFIG="$E2E_WORK/kubeconfig"
  mkdir -p "$FAKE_STATE"
}

make_cluster() {  # name [agents] [api-port]
  local cfg="$E2E_WORK/.cfg-$1"
  printf 'metadata:\n  name: %s\nagents: %s\nkubeAPI:\n  hostPort: "%s"\n' "$1" "${2:-2}" "${3:-7000}" >"$cfg"
  k3d cluster create --config "$cfg" >/dev/null 2>&1 || fail "fake k3d could not create $1"
  rm -f "$cfg"
}

count_in_out() { grep -cF -- "$1" "$OUT"; }

test_failures_exit_1_with_one_error_block() {
  use_fakes
  make_cluster dev
  # name | fault file | fault text | command | text shown exactly once
  while IFS='|' read -r name fault text args once; do
    rm -f "$FAKE_STATE"/fail-* "$FAKE_STATE/k3d-list-output"
    [ -n "$fault" ] && printf '%s\n' "$text" >"$FAKE_STATE/$fault"
    # shellcheck disable=SC2086
    tw $args
    [ "$RC" -eq 1 ] || { fail "$name: exit status $RC, want 1"; _show stdout "$OUT"; }
    [ "$(count_in_out "$once")" -eq 1 ] || { fail "$name: '$once' not shown exactly once"; _show stdout "$OUT"; }
    [ "$(grep -c '^Error: ' "$ERR")" -eq 1 ] && [ "$(wc -l <"$ERR")" -eq 1 ] ||
      { fail "$name: want exactly one 'Error: ' line on stderr"; _show stderr "$ERR"; }
  done <<'CASES'
list failing|fail-k3d-list|1 FATA boom|cluster list|Operation failed
status listing failing|fail-k3d-list|1 FATA boom|cluster status dev|Operation failed
delete listing failing|fail-k3d-list|1 FATA boom|cluster delete dev --force|Operation failed
cleanup listing failing|fail-k3d-list|1 FATA boom|cluster cleanup dev --force|Operation failed
API port in use|||cluster create x --skip-wizard --api-port 7000|host port 7000 is already in use
context switch failing|fail-kubectl-use-context|1 error: no context|cluster create y --skip-wizard|context-switch
missing cluster status|||cluster status ghost|cluster 'ghost' not found
CASES

  # Garbage from k3d is a failure too.
  rm -f "$FAKE_STATE"/fail-*
  printf 'Something went wrong {' >"$FAKE_STATE/k3d-list-output"
  tw cluster list
  expect_rc 1
  expect_out_contains "failed to parse cluster list JSON"
}

test_dry_run_shows_the_plan_and_changes_nothing() {
  use_fakes
  make_cluster dev
  : >"$FAKE_STATE/calls.log"

  # Reading works as usual: the listing runs for real.
  tw cluster list --dry-run
  expect_rc 0
  expect_out_contains "dev "
  tw cluster status dev --dry-run
  expect_rc 0
  expect_out_contains "NAME:     dev"

  # Changing calls are shown, verbose or not, and not made.
  : >"$FAKE_STATE/calls.log"
  tw cluster delete dev --force --dry-run
  expect_rc 0
  expect_out_in_order "Would run: k3d cluster delete dev" "Dry run: nothing was changed."
  expect_out_lacks "deleted successfully"
  [ -e "$FAKE_STATE/clusters/dev.json" ] || fail "the dry run deleted the cluster"
  grep -qx "k3d cluster get dev" "$FAKE_STATE/calls.log" || fail "the type query did not run"
  ! grep -q "cluster delete" "$FAKE_STATE/calls.log" || fail "the deletion ran"
}

test_silent_leaves_only_errors_on_stderr() {
  use_fakes
  make_cluster dev
  # The table is the data asked for: --silent removes narration only.
  tw --silent cluster list
  expect_rc 0
  [ "$(head -1 "$OUT" | tr -s ' │|' ' ' | xargs)" = "NAME TYPE STATUS NODES CREATED" ] ||
    { fail "no table header"; _show stdout "$OUT"; }
  expect_out_contains "dev"
  expect_err_empty

  tw --silent cluster create quiet --skip-wizard
  expect_rc 0
  expect_out_empty
  expect_err_empty
  [ -e "$FAKE_STATE/clusters/quiet.json" ] || fail "the silent creation did not happen"

  echo "1 FATA boom" >"$FAKE_STATE/fail-k3d-list"
  tw cluster list --silent
  expect_rc 1
  expect_out_empty
  expect_err_contains "ERROR: ❌ Operation failed"
  expect_one_error_line
  expect_err_contains "failed to list clusters"
  # The message is said once on stderr, by the entry point's line.
  [ "$(grep -c "failed to list clusters" "$ERR")" -eq 1 ] || { fail "the message was repeated"; _show stderr "$ERR"; }
}

test_quiet_and_output_formats_print_data_only() {
  use_fakes
  make_cluster beta 1 7001
  make_cluster alpha 2 7000
  tw cluster list -q
  expect_rc 0
  expect_out_eq 'alpha\nbeta\n'
  expect_err_empty
  tw cluster list -o name
  expect_out_eq 'alpha\nbeta\n'

  tw cluster list -o json
  expect_rc 0
  expect_err_empty
  jq -e 'length == 2
    and .[0].name == "alpha" and .[0].type == "k3d" and .[0].status == "running"
    and .[0].servers == {"running": 1, "total": 1} and .[0].agents == {"running": 2, "total": 2}
    and .[0].apiPort == 7000 and (.[0].created | test("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z$"))
    and (.[0].ports | map(.hostPort) | index(7000) != null)
    and .[1].name == "beta" and .[1].agents.total == 1' "$OUT" >/dev/null || { fail "list -o json record"; _show stdout "$OUT"; }

  tw cluster status beta -o json
  expect_rc 0
  jq -e '.name == "beta" and .apiPort == 7001' "$OUT" >/dev/null || { fail "status -o json record"; _show stdout "$OUT"; }

  tw cluster list -o yaml
  expect_rc 0
  head -n 1 "$OUT" | grep -qx -- '- name: "alpha"' || { fail "list -o yaml"; _show stdout "$OUT"; }

  # Names feed other commands directly.
  tw cluster list -q
  [ "$(xargs -n1 echo <"$OUT" | wc -l)" -eq 2 ] || fail "names do not feed xargs"

  tw cluster list -o xml
  expect_rc 1
  expect_err_eq 'Error: unsupported output format "xml": use json, yaml or name\n'
}

test_output_formats_are_offered_by_completion() {
  complete_line "tarnwick cluster list -o "
  expect_out_eq 'json\nyaml\nname\n'
  complete_line "tarnwick cluster status dev --output=y"
  expect_out_eq '--output=yaml\n'
}

# Binding 80 or 443 as a user who is not root fails with a permission error,
# yet Docker publishes those ports: they must still be chosen when nothing
# listens on them.
test_unprivileged_user_gets_the_low_ports() {
  use_fakes
  local listening=""
  awk 'NR > 1 && $4 == "0A" { split($2, a, ":"); print strtonum("0x" a[2]) }' /proc/net/tcp /proc/net/tcp6 2>/dev/null |
    grep -qxE '80|443' && listening=yes
  local run=()
  if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || { fail "setpriv is needed to run as an unprivileged user"; return; }
    # The unprivileged user needs its own copies of the program and fakes.
    mkdir -p unpriv/bin
    cp "$TARNWICK_BIN" unpriv/bin/tarnwick
    cp "$FAKES_DIR"/* unpriv/bin/
    chmod -R a+rwX "$E2E_WORK"
    chmod a+rx "$E2E_WORK"
    run=(setpriv --reuid=65534 --regid=65534 --clear-groups env "PATH=$E2E_WORK/unpriv/bin:/usr/bin:/bin"
         "HOME=$E2E_WORK" "TMPDIR=$TMPDIR" "FAKE_STATE=$FAKE_STATE" "$E2E_WORK/unpriv/bin/tarnwick")
  else
    run=("$TARNWICK_BIN")
  fi
  "${run[@]}" cluster create low --skip-wizard >"$OUT" 2>"$ERR"
  RC=$?
  expect_rc 0
  if [ -z "$listening" ]; then
    grep -qx '  - port: 80:80' "$FAKE_STATE/last-config.yaml" || { fail "port 80 not chosen"; _show config "$FAKE_STATE/last-config.yaml"; }
    grep -qx '  - port: 443:443' "$FAKE_STATE/last-config.yaml" || fail "port 443 not chosen"
  fi
}

run_tests "$@"

#!/usr/bin/env bash
# Every command runs from flags with standard input from /dev/null, as a
# script or a CI job runs it: each ends without a question (none asked, none
# refused), and what a run from flags lacks is named with what to give.
source "$(dirname "$0")/lib.sh"

OSS_REPO=https://github.com/tarnwick/tarnwick-platform-oss.git

world() {
  export FAKE_STATE="$E2E_WORK/state" KUBECONFIG="$E2E_WORK/kubeconfig" TARNWICK_ARGOCD_GRACE_PERIOD=0s
  mkdir -p "$FAKE_STATE" "$E2E_WORK/services/cart" "$E2E_WORK/app"
  printf 'grafana Healthy Synced\n' >"$FAKE_STATE/applications"
  printf 'apiVersion: skaffold/v4beta11\nkind: Config\n' >"$E2E_WORK/services/cart/skaffold.yaml"
  make_bare_chart_repo
  git config --global url."file://$E2E_WORK/charts.git".insteadOf "$OSS_REPO"
  cd "$E2E_WORK/app" || return 1
  printf 'deployment:\n  oss:\n    enabled: true\n' >helm-values.yaml
  local cfg="$E2E_WORK/.cfg"
  printf 'metadata:\n  name: dev\nagents: 1\nkubeAPI:\n  hostPort: "7000"\n' >"$cfg"
  k3d cluster create --config "$cfg" >/dev/null 2>&1 || fail "fake k3d could not create dev"
  rm -f "$cfg"
}

test_every_command_runs_from_flags_without_a_question() {
  world
  local name setup args rc said
  # name | setup | arguments | exit status | said on stdout or stderr
  while IFS='|' read -r name setup args rc said; do
    eval "$setup"
    # shellcheck disable=SC2086
    tw $args
    [ "$RC" -eq "$rc" ] || { fail "$name: exit status $RC, want $rc"; _show stdout "$OUT"; _show stderr "$ERR"; }
    ! grep -qF "cannot prompt" "$OUT" "$ERR" || { fail "$name: a question was needed"; _show stdout "$OUT"; _show stderr "$ERR"; }
    grep -qF -- "$said" "$OUT" "$ERR" || { fail "$name: lacks: $said"; _show stdout "$OUT"; _show stderr "$ERR"; }
    [ "$rc" -eq 0 ] || [ "$(grep -c '^Error: ' "$ERR")" -eq 1 ] || { fail "$name: want one Error: line"; _show stderr "$ERR"; }
  done <<'CASES'
create|:|cluster create qa --skip-wizard --nodes 1|0|qa
list|:|cluster list|0|qa
silent list keeps the table|:|--silent cluster list|0|qa
status|:|cluster status qa|0|qa
cleanup|:|cluster cleanup qa --yes|0|qa
delete with --yes|:|cluster delete qa --yes|0|deleted successfully
a managed type|:|cluster create g1 --type gke|1|tarnwick chart install --context CONTEXT
install|:|chart install dev --non-interactive --deployment-mode oss-tenant --wait-timeout 10s|0|All ArgoCD applications installed
install without a cluster|:|chart install --non-interactive --deployment-mode oss-tenant|1|Error: --non-interactive needs the cluster to install on: name it (tarnwick chart install NAME) or use --context; clusters: dev
bootstrap|:|bootstrap b1 --non-interactive --deployment-mode oss-tenant --wait-timeout 10s|0|All ArgoCD applications installed
skaffold, named service|:|dev skaffold dev --service cart --skip-bootstrap --namespace shop|0|Skaffold development session completed
skaffold, the only service|:|dev skaffold dev --non-interactive --deployment-mode oss-tenant --namespace shop|0|Skaffold development session completed
skaffold, no mode|:|dev skaffold dev --non-interactive|1|Error: --deployment-mode is required when using --non-interactive
skaffold, no cluster named|:|dev skaffold --non-interactive --skip-bootstrap|1|Error: --non-interactive needs the cluster to develop against: name it (tarnwick dev skaffold NAME) or use --context; clusters: b1, dev
skaffold, two services|mkdir -p ../services/web && cp ../services/cart/skaffold.yaml ../services/web/|dev skaffold dev --non-interactive --skip-bootstrap|1|Error: --non-interactive needs the service to develop: name it with --service (services: cart, web)
skaffold, unknown service|:|dev skaffold dev --service shop --skip-bootstrap|1|Error: no Skaffold service named shop (services: cart, web)
CASES
  # The reinstall ran without a question, and Skaffold after it.
  grep -qx "skaffold dev --kube-context k3d-dev --cache-artifacts=false -n shop" "$FAKE_STATE/calls.log" ||
    fail "skaffold calls: $(grep '^skaffold' "$FAKE_STATE/calls.log")"
}

# When the reinstall of `dev skaffold` does not finish within its budget,
# Skaffold is not started and the command fails saying how to give it time.
test_a_reinstall_over_its_budget_fails_without_starting_skaffold() {
  world
  echo hang >"$FAKE_STATE/hang-helm-upgrade"
  tw dev skaffold dev --non-interactive --deployment-mode oss-tenant --reinstall-timeout 1s
  expect_rc 1
  expect_one_error_line "chart reinstall did not finish within 1s and was stopped; Skaffold was not started, since Argo CD may still sync over what it deploys. Give the reinstall more time: tarnwick dev skaffold dev --deployment-mode=oss-tenant --non-interactive --reinstall-timeout 2s"
  ! grep -q '^skaffold dev' "$FAKE_STATE/calls.log" || fail "Skaffold started: $(grep '^skaffold' "$FAKE_STATE/calls.log")"
  expect_out_lacks "ArgoCD Applications reinstalled"
  # The test setting stands in for the flag.
  TARNWICK_CHART_REINSTALL_BUDGET=1s tw dev skaffold dev --non-interactive --deployment-mode oss-tenant
  expect_rc 1
  expect_err_contains "did not finish within 1s"
}

# The environment table of the README names exactly the variables the
# binary's manual lists, and every setting the program reads or declares
# (TARNWICK_GIT_* only carry a repository's credentials to git, set by the
# program for its own child, not read from the user).
test_the_readme_names_every_variable_the_binary_reads() {
  local readme="${TARNWICK_SOURCE_DIR:?}/README.md" src="${TARNWICK_SOURCE_DIR:?}"
  "$TARNWICK_BIN" __man "$E2E_WORK/man" </dev/null >/dev/null 2>&1 || fail "the manual was not written"
  local manual table declared
  manual=$(sed -n '/^\.SH ENVIRONMENT/,/^\.SH /p' "$E2E_WORK/man/tarnwick.1" |
    sed -n 's/^\\fB\([A-Z_]*\)\\fR$/\1/p' | sort -u)
  table=$(sed -n '/^## Environment/,/^## /p' "$readme" | sed -n 's/^| `\([A-Z_]*\)` |.*/\1/p' | sort -u)
  [ -n "$manual" ] || fail "no variables in the manual"
  [ "$manual" = "$table" ] || fail "README and manual differ: $(diff <(echo "$manual") <(echo "$table") | tr '\n' ' ')"
  declared=$(grep -rhoE 'getenv\("[A-Z_]+"\)|Variable = "TARNWICK_[A-Z_]+"' "$src/main.cpp" "$src/cmd" "$src/internal" \
    "$src/platform" | grep -oE '[A-Z][A-Z_]+' | grep -v '^TARNWICK_GIT_' | sort -u)
  local var
  for var in $declared; do
    grep -qx "$var" <<<"$table" || fail "README's environment table lacks $var, which the program reads"
  done
}

run_tests "$@"

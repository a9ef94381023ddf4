#!/usr/bin/env bash
# The chart installation engine (Helm, the app-of-apps clone, the application
# wait, retries within the time budget) run by chart_engine_probe with real
# executors against the fake helm and kubectl and the real git: exact tool
# command lines, faults (helm failing, helm hanging then interrupted, helm
# ignoring SIGTERM, kubectl garbage, applications never healthy) and what is
# left behind.
source "$(dirname "$0")/lib.sh"

: "${TARNWICK_BUILD_DIR:?TARNWICK_BUILD_DIR must name the build directory}"
PROBE="$TARNWICK_BUILD_DIR/chart_engine_probe"

use_fakes() {
  export FAKE_STATE="$E2E_WORK/state"
  mkdir -p "$FAKE_STATE"
}

probe() {
  "$PROBE" "$@" </dev/null >"$OUT" 2>"$ERR"
  RC=$?
}

# The text (which may span lines) appears in stderr as written.
expect_err_has() {
  local text
  text=$(cat "$ERR")
  [[ $text == *"$1"* ]] || { fail "stderr lacks: $1"; _show stderr "$ERR"; }
}

expect_nothing_left_in_tmp() {
  local left
  left=$(find "$TMPDIR" -mindepth 1 | head -n 1)
  [ -z "$left" ] || fail "left behind in TMPDIR: $left"
}

ARGO_CALLS='helm repo add argo https://argoproj.github.io/argo-helm
helm repo update
helm upgrade --install argo-cd argo/argo-cd --version=8.2.7 --namespace argocd --create-namespace --wait --timeout 5m -f TMP/argocd-values-X.yaml
'
argo_calls() { printf '%s' "${ARGO_CALLS//TMP/$TMPDIR}"; }

PLAN_CALL="kubectl -n argocd get applications.argoproj.io app-of-apps -o jsonpath={.status.resources[?(@.kind=='Application')].name}"
LISTING_CALL='kubectl -n argocd get applications.argoproj.io -o json'

test_full_installation_from_a_local_repository() {
  use_fakes
  make_bare_chart_repo
  printf 'grafana Healthy Synced\nloki Healthy Synced\n' >"$FAKE_STATE/applications"
  # Applications ready already: the wait's first look ends it.
  probe install --repo "file://$E2E_WORK/charts.git" --budget 14s
  expect_rc 0
  expect_err_eq 'attempts: 1\n'
  expect_out_in_order "Installing ArgoCD..." "ArgoCD installed" "Using branch 'main'..." \
    "All ArgoCD applications installed"
  expect_out_lacks "Installing ArgoCD applications..."
  expect_calls "$(argo_calls)
helm upgrade --install app-of-apps $TMPDIR/tarnwick-chart-X/manifests/app-of-apps --namespace argocd --wait --timeout 60m -f ./helm-values.yaml
$LISTING_CALL
$PLAN_CALL\n"
  head -n 5 "$FAKE_STATE/values-argo-cd.yaml" >"$E2E_WORK/.head"
  _expect_file_eq "argo values" "$E2E_WORK/.head" \
    '# global:\n#   imagePullSecrets:\n#     - name: docker-pat-secret\n\nfullnameOverride: argocd\n'
  grep -qx 'argo-cd argocd' "$FAKE_STATE/releases" || fail "argo-cd release not recorded"
  grep -qx 'app-of-apps argocd' "$FAKE_STATE/releases" || fail "app-of-apps release not recorded"
  expect_nothing_left_in_tmp
}

test_helm_failure_is_quoted_after_one_attempt_without_clone() {
  use_fakes
  echo "1 Error: INSTALLATION FAILED: cannot re-use a name that is still in use" >"$FAKE_STATE/fail-helm-upgrade"
  probe install --repo "file://$E2E_WORK/never-cloned.git"
  expect_rc 1
  expect_err_contains "attempts: 1"
  expect_err_contains "error: chart installation failed for ArgoCD on cluster probe: failed to install ArgoCD: command failed: helm upgrade --install argo-cd"
  expect_err_contains "(exit code: 1): exit status 1"
  expect_err_contains "  Tool output: Error: INSTALLATION FAILED: cannot re-use a name that is still in use"
  [ "$(grep -c "INSTALLATION FAILED" "$ERR")" -eq 1 ] || fail "helm's words were not said exactly once"
  expect_calls "$(argo_calls)\n"
  expect_nothing_left_in_tmp
}

# Starts the probe in the background with SIGINT at its default (a
# non-interactive shell would start it ignored) and waits for the fake helm
# upgrade to hang.
start_hanging_install() {
  env --default-signal=INT "$PROBE" install "$@" </dev/null >"$OUT" 2>"$ERR" &
  PROBE_PID=$!
  local i
  for i in $(seq 100); do
    grep -qx started "$FAKE_STATE/helm-upgrade.log" 2>/dev/null && return
    sleep 0.1
  done
  fail "helm upgrade never started"
}

expect_helm_gone() {
  local pid
  pid=$(cat "$FAKE_STATE/helm-upgrade.pid")
  ! kill -0 "$pid" 2>/dev/null || fail "helm ($pid) still running"
}

test_interrupted_helm_gets_one_sigterm_and_time_to_release_its_lock() {
  use_fakes
  echo release >"$FAKE_STATE/hang-helm-upgrade"
  start_hanging_install
  kill -INT "$PROBE_PID"
  wait "$PROBE_PID"
  RC=$?
  expect_rc 1
  _expect_file_eq helm-upgrade.log "$FAKE_STATE/helm-upgrade.log" 'started\nTERM\nreleased\n'
  expect_err_contains "attempts: 1"
  expect_err_contains "error: chart installation failed for ArgoCD on cluster probe: context canceled"
  expect_helm_gone
  expect_nothing_left_in_tmp
}

test_helm_ignoring_sigterm_is_killed_after_the_grace() {
  use_fakes
  echo ignore-term >"$FAKE_STATE/hang-helm-upgrade"
  start_hanging_install --kill-grace 500ms
  kill -INT "$PROBE_PID"
  wait "$PROBE_PID"
  RC=$?
  expect_rc 1
  _expect_file_eq helm-upgrade.log "$FAKE_STATE/helm-upgrade.log" 'started\nTERM\n'
  expect_helm_gone
  expect_nothing_left_in_tmp
}

test_dry_run_clones_nothing_and_asks_helm_for_dry_runs() {
  use_fakes
  probe install --dry-run --verbose --repo "https://t0ken@git.example.com/org/charts.git"
  expect_rc 0
  expect_err_eq 'attempts: 1\n'
  expect_out_contains "Would run: git clone --depth 1 --single-branch --no-tags --branch main -- https://git.example.com/org/charts.git $TMPDIR/tarnwick-chart-*"
  expect_out_contains "Would run: helm upgrade --install app-of-apps $TMPDIR/tarnwick-chart-*/manifests/app-of-apps --namespace argocd --wait --timeout 60m -f ./helm-values.yaml --dry-run"
  expect_out_lacks "t0ken"
  [ ! -e "$FAKE_STATE/calls.log" ] || fail "a tool ran in a dry run: $(cat "$FAKE_STATE/calls.log")"
  expect_nothing_left_in_tmp
}

test_kubectl_garbage_ends_the_wait_at_once_without_a_retry() {
  use_fakes
  make_bare_chart_repo
  printf '<html>502 Bad Gateway</html>\n\tonly\n' >"$FAKE_STATE/applications-garbage"
  probe install --repo "file://$E2E_WORK/charts.git" --budget 11s
  expect_rc 1
  expect_err_contains "attempts: 1"
  expect_err_contains "kubectl printed output that is not an application listing: \"<html>502 Bad Gateway</html>"
  expect_nothing_left_in_tmp
}

test_applications_never_healthy_are_named_with_argocds_reason() {
  use_fakes
  make_bare_chart_repo
  printf 'grafana Degraded Synced Deployment grafana exceeded its progress deadline\nloki Healthy Synced\n' \
    >"$FAKE_STATE/applications"
  probe install --repo "file://$E2E_WORK/charts.git" --budget 11s
  expect_rc 1
  expect_err_contains "attempts: 1"
  expect_err_contains "timeout waiting for ArgoCD applications after "
  expect_err_has "s
  - grafana (health: Degraded, sync: Synced): Deployment grafana exceeded its progress deadline"
  ! grep -q "loki (" "$ERR" || fail "a ready application was listed as pending"
  expect_nothing_left_in_tmp
}

run_tests "$@"

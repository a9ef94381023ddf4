#!/usr/bin/env bash
# The target cluster is explicit: `chart install`, `bootstrap`, `dev skaffold`
# and `dev intercept` onto a kube context other than the local k3d cluster,
# with every kubectl call naming it (--context), every helm and skaffold call
# naming it (--kube-context) and kubectl's current context left as it was;
# the refusals that keep a workflow off a context the user did not choose;
# and Skaffold deploying to the chosen cluster when the chart reinstall's
# budget runs out.
#
# The kubeconfig holds two contexts. "k3d-dev", the current one, is the fake
# k3d's cluster, and its server is a closed port: a call that fell back to
# the current context would fail. "shared" is a cluster elsewhere
# (http://shared.example.test:6443), reached through a proxy that is the
# project's fake Kubernetes API; the real kubectl answers the kubeconfig and
# cluster questions (the fake kubectl hands those calls to it), the fakes
# stand in for helm, telepresence, skaffold and Argo CD.
source "$(dirname "$0")/lib.sh"

SOURCE_DIR="${TARNWICK_SOURCE_DIR:-$(cd "$E2E_DIR/../.." && pwd)}"
REAL_KUBECTL=$(command -v kubectl)
OSS_REPO=https://github.com/tarnwick/tarnwick-platform-oss.git
SHARED_SERVER=http://shared.example.test:6443
SHARED="context 'shared' (API server $SHARED_SERVER)"

# The world above; API_LOG lists the requests the shared cluster answered.
world() {
  export FAKE_STATE="$E2E_WORK/state" KUBECONFIG="$E2E_WORK/kubeconfig" KUBECACHEDIR="$E2E_WORK/kube-cache"
  mkdir -p "$FAKE_STATE/clusters"
  echo "$REAL_KUBECTL" >"$FAKE_STATE/real-kubectl"
  make_cluster dev
  printf 'grafana Healthy Synced\n' >"$FAKE_STATE/applications"
  cat >"$E2E_WORK/fixture.json" <<'EOF'
{"namespaces": ["default", "kube-system", "shop"],
 "deployments": [{"metadata": {"name": "cart", "namespace": "shop"}}],
 "services": [{"metadata": {"name": "cart", "namespace": "shop"},
               "spec": {"type": "ClusterIP", "ports": [{"name": "http", "port": 8080, "targetPort": 8080}]}}]}
EOF
  API_LOG="$E2E_WORK/api.log"
  python3 "$SOURCE_DIR/tests/support/fake_kube_api.py" --fixture "$E2E_WORK/fixture.json" \
    --port-file "$E2E_WORK/api.port" --log "$API_LOG" &
  API_PID=$!
  trap 'kill "$API_PID" 2>/dev/null' EXIT
  local i
  for i in $(seq 100); do [ -s "$E2E_WORK/api.port" ] && break; sleep 0.05; done
  [ -s "$E2E_WORK/api.port" ] || fail "the fake Kubernetes API did not start"
  cat >"$KUBECONFIG" <<EOF
apiVersion: v1
kind: Config
clusters:
- name: k3d-dev
  cluster:
    server: https://127.0.0.1:1
- name: shared
  cluster:
    server: $SHARED_SERVER
    proxy-url: http://127.0.0.1:$(cat "$E2E_WORK/api.port")
- name: dead
  cluster:
    server: http://127.0.0.1:1
contexts:
- name: k3d-dev
  context: {cluster: k3d-dev, user: me}
- name: shared
  context: {cluster: shared, user: me}
- name: dead
  context: {cluster: dead, user: me}
current-context: k3d-dev
users:
- name: me
  user: {}
EOF
  # Values that ask for the localhost ingress, which a remote cluster cannot use.
  printf 'deployment:\n  oss:\n    enabled: true\n    ingress:\n      localhost:\n        enabled: true\n' >helm-values.yaml
  make_bare_chart_repo
  git config --global url."file://$E2E_WORK/charts.git".insteadOf "$OSS_REPO"
}

make_cluster() {  # name
  printf '{"name":"%s","serversCount":1,"serversRunning":1,"agentsCount":0,"agentsRunning":0,"nodes":[]}\n' "$1" \
    >"$FAKE_STATE/clusters/$1.json"
}

expect_current_context() {  # name
  local got
  got=$("$REAL_KUBECTL" config current-context 2>&1)
  [ "$got" = "$1" ] || fail "kubectl's current context is '$got', want '$1'"
}

# Every kubectl call but the kubeconfig read names --context $1, every helm
# call but the presence check names --kube-context $1, and nothing switched
# kubectl's current context.
expect_every_call_names() {  # context
  local bad
  bad=$(grep -E '^kubectl ' "$FAKE_STATE/calls.log" | grep -vxF 'kubectl config view -o json' |
    grep -v "^kubectl --context $1 ")
  [ -z "$bad" ] || fail "kubectl calls without --context $1: $bad"
  bad=$(grep -E '^helm ' "$FAKE_STATE/calls.log" | grep -vxF 'helm version' | grep -v "^helm --kube-context $1 ")
  [ -z "$bad" ] || fail "helm calls without --kube-context $1: $bad"
  ! grep -q 'config use-context' "$FAKE_STATE/calls.log" || fail "the current context was switched"
}

# stdout or stderr holds the text.
expect_said() {
  grep -qF -- "$1" "$OUT" "$ERR" || { fail "not said: $1"; _show stdout "$OUT"; _show stderr "$ERR"; }
}

# Runs the program in a pseudo-terminal (for the menus), pressing Enter once
# the text appears. Output (with escapes) goes to $OUT, the status to $RC.
tw_in_terminal() {  # text-to-answer args...
  local answer_at=$1 pid i
  shift
  mkfifo "$E2E_WORK/.keys"
  TERM=xterm script -qefc "$(printf '%q ' "$TARNWICK_BIN" "$@")" "$OUT" <"$E2E_WORK/.keys" >/dev/null 2>"$ERR" &
  pid=$!
  exec 3>"$E2E_WORK/.keys"
  for i in $(seq 200); do grep -qF -- "$answer_at" "$OUT" 2>/dev/null && break; sleep 0.05; done
  printf '\r' >&3
  wait "$pid"
  RC=$?
  exec 3>&-
  rm -f "$E2E_WORK/.keys"
}

# A service "cart" of the source tree beside the working directory.
make_service() {
  mkdir -p "$E2E_WORK/services/cart" "$E2E_WORK/app"
  printf 'apiVersion: skaffold/v4beta11\nkind: Config\n' >"$E2E_WORK/services/cart/skaffold.yaml"
  mv helm-values.yaml "$E2E_WORK/app/" 2>/dev/null
  cd "$E2E_WORK/app" || return 1
}

test_chart_install_onto_a_second_context_names_it_everywhere() {
  world
  tw chart install --context shared --non-interactive --yes --deployment-mode oss-tenant --wait-timeout 10s
  expect_rc 0
  expect_calls "helm version
kubectl config view -o json
kubectl --context shared cluster-info
helm --kube-context shared repo add argo https://argoproj.github.io/argo-helm
helm --kube-context shared repo update
helm --kube-context shared upgrade --install argo-cd argo/argo-cd --version=8.2.7 --namespace argocd --create-namespace --wait --timeout 5m -f $TMPDIR/argocd-values-X.yaml
helm --kube-context shared upgrade --install app-of-apps $TMPDIR/tarnwick-chart-X/manifests/app-of-apps --namespace argocd --wait --timeout 60m -f helm-values-tmp.yaml
kubectl --context shared -n argocd get applications.argoproj.io -o json
kubectl --context shared -n argocd get applications.argoproj.io app-of-apps -o jsonpath={.status.resources[?(@.kind=='Application')].name}
"
  expect_every_call_names shared
  expect_current_context k3d-dev
  # The check reached the shared cluster's own server.
  grep -q "^GET $SHARED_SERVER/" "$API_LOG" || fail "the shared cluster was never asked"
  # What only makes sense on this machine is skipped, saying why.
  expect_out_contains "WARNING: Skipping the localhost ingress: $SHARED is not a cluster on this machine"
  grep -A1 'localhost:' "$FAKE_STATE/values-app-of-apps.yaml" | grep -q 'enabled: false' ||
    fail "helm got the localhost ingress enabled: $(cat "$FAKE_STATE/values-app-of-apps.yaml")"
}

test_bootstrap_onto_a_second_context_creates_no_cluster() {
  world
  tw bootstrap --context shared --non-interactive --yes --deployment-mode oss-tenant --wait-timeout 10s
  expect_rc 0
  # No k3d, no Docker: nothing local is created or needed.
  ! grep -qE '^(k3d|docker) ' "$FAKE_STATE/calls.log" || fail "local cluster tools ran: $(cat "$FAKE_STATE/calls.log")"
  [ "$(grep -c '^helm --kube-context shared upgrade --install' "$FAKE_STATE/calls.log")" -eq 2 ] ||
    fail "both charts were not installed on shared: $(cat "$FAKE_STATE/calls.log")"
  expect_every_call_names shared
  expect_current_context k3d-dev
}

# --kubeconfig FILE: every kubectl, helm, k3d and skaffold call of every
# group gets FILE, whatever KUBECONFIG names, and no other kubeconfig is
# written.
test_kubeconfig_flag_reaches_every_call_of_every_group() {
  world
  local named="$E2E_WORK/named.yaml"
  mv "$KUBECONFIG" "$named"
  printf 'apiVersion: v1\nkind: Config\n' >"$KUBECONFIG"  # the environment's: empty
  cp "$KUBECONFIG" env-before.yaml
  : >"$FAKE_STATE/env.log"
  tw --kubeconfig "$named" chart install --context shared --non-interactive --yes --deployment-mode oss-tenant \
    --wait-timeout 10s
  expect_rc 0
  tw --kubeconfig "$named" bootstrap --context shared --non-interactive --yes --deployment-mode oss-tenant \
    --wait-timeout 10s
  expect_rc 0
  tw --kubeconfig "$named" cluster list
  expect_rc 0
  make_service
  tw_in_terminal "Which service would you like to use" --kubeconfig "$named" dev skaffold --context shared --skip-bootstrap
  expect_rc 0
  grep -q '^skaffold dev ' "$FAKE_STATE/env.log" || fail "skaffold did not run"
  grep -q '^k3d cluster list' "$FAKE_STATE/env.log" || fail "k3d did not run"
  grep -q '^helm --kube-context shared upgrade' "$FAKE_STATE/env.log" || fail "helm did not run"
  # The tool version probes the prerequisite checks make read no kubeconfig.
  local other
  other=$(grep -v " KUBECONFIG=$named\$" "$FAKE_STATE/env.log" | grep -vE '^(skaffold|telepresence) version ')
  [ -z "$other" ] || fail "calls without the named kubeconfig: $other"
  expect_same "$E2E_WORK/env-before.yaml" "$KUBECONFIG"
  [ ! -e "$HOME/.kube/config" ] || fail "~/.kube/config was written"
}

test_dev_skaffold_onto_a_second_context() {
  world
  make_service
  tw_in_terminal "Which service would you like to use" dev skaffold --context shared --skip-bootstrap
  expect_rc 0
  # The namespace comes from the shared cluster; Skaffold deploys there.
  [ "$(grep '^skaffold' "$FAKE_STATE/calls.log")" = "skaffold dev --kube-context shared --cache-artifacts=false -n shop" ] ||
    fail "skaffold calls: $(grep '^skaffold' "$FAKE_STATE/calls.log")"
  grep -q '^kubectl --context shared get deployment --all-namespaces' "$FAKE_STATE/calls.log" ||
    fail "the namespace was not looked up on shared: $(cat "$FAKE_STATE/calls.log")"
  ! grep -q '^k3d ' "$FAKE_STATE/calls.log" || fail "k3d was asked for a cluster"
  expect_every_call_names shared
  expect_current_context k3d-dev
}

test_dev_intercept_onto_a_second_context() {
  world
  local pid i
  "$TARNWICK_BIN" dev intercept cart --context shared --namespace shop --port 8080 </dev/null >"$OUT" 2>"$ERR" &
  pid=$!
  # Stopped once the intercept is held (a signal during its creation
  # interrupts the setup instead).
  for i in $(seq 200); do grep -q '^SUCCESS: Intercepting' "$OUT" 2>/dev/null && break; sleep 0.05; done
  grep -q '^telepresence intercept' "$FAKE_STATE/calls.log" || fail "no intercept was made"
  grep -q '^SUCCESS: Intercepting' "$OUT" || fail "the intercept was never said to run"
  kill -TERM "$pid"
  wait "$pid"
  RC=$?
  expect_rc 0
  expect_out_contains "Intercept stopped"
  grep -qxF 'telepresence connect --context shared --namespace shop' "$FAKE_STATE/calls.log" ||
    fail "Telepresence did not connect to shared: $(grep '^telepresence' "$FAKE_STATE/calls.log")"
  grep -qxF 'kubectl --context shared cluster-info' "$FAKE_STATE/calls.log" || fail "shared was not checked"
  expect_every_call_names shared
  expect_current_context k3d-dev
}

test_refusals_come_before_anything_is_installed() {
  world
  local row args want
  while IFS='|' read -r args want; do
    forget_calls
    # shellcheck disable=SC2086
    tw $args
    [ "$RC" -eq 1 ] || fail "$args: exit status $RC, want 1"
    expect_said "$want"
    ! grep -qE '^(helm [^v]|helm --kube-context|k3d cluster (create|start)|telepresence|skaffold)' \
      "$FAKE_STATE/calls.log" || fail "$args: acted: $(cat "$FAKE_STATE/calls.log")"
    expect_current_context k3d-dev
  done <<EOF
chart install --context nope --non-interactive --yes --deployment-mode oss-tenant|kube context 'nope' not found in the kubeconfig (contexts: dead, k3d-dev, shared)
chart install --context dead --non-interactive --yes --deployment-mode oss-tenant|the API server of context 'dead' (API server http://127.0.0.1:1) does not answer
chart install --context shared --non-interactive --deployment-mode oss-tenant|$SHARED is not a cluster on this machine: installing there without a question needs --yes
bootstrap --context shared --non-interactive --deployment-mode oss-tenant|$SHARED is not a cluster on this machine: installing there without a question needs --yes
bootstrap --context nope --non-interactive --yes --deployment-mode oss-tenant|kube context 'nope' not found in the kubeconfig
chart install dev --context shared|a cluster name (dev) and --context cannot be used together
dev skaffold --context dead|the API server of context 'dead' (API server http://127.0.0.1:1) does not answer
dev intercept cart --context nope|kube context 'nope' not found in the kubeconfig
EOF
  # A service named without --context goes where kubectl points, but never
  # to a cluster elsewhere that nobody named.
  "$REAL_KUBECTL" config use-context shared >/dev/null
  forget_calls
  tw dev intercept cart --namespace shop
  expect_rc 1
  expect_said "kubectl's current $SHARED is not a cluster on this machine; to intercept there, name it: --context shared"
  ! grep -q '^telepresence' "$FAKE_STATE/calls.log" || fail "Telepresence ran: $(cat "$FAKE_STATE/calls.log")"
}

test_completion_offers_the_kubeconfig_contexts() {
  world
  for line in "tarnwick chart install --context " "tarnwick bootstrap --context s" "tarnwick dev skaffold --context "; do
    complete_line "$line"
    expect_rc 0
    case "$line" in
      *" s") [ "$(cat "$OUT")" = "shared" ] || fail "$line: $(cat "$OUT" "$ERR")" ;;
      *) [ "$(sort "$OUT" | tr '\n' ' ')" = "dead k3d-dev shared " ] || fail "$line: $(cat "$OUT" "$ERR")" ;;
    esac
  done
}

# When the chart reinstall of `dev skaffold` runs out of its budget (which
# starts once its questions are answered, here none: it runs from flags),
# Skaffold does not start on charts whose Argo CD may still sync over it: the
# command fails saying how to give the reinstall more time, and the hung
# Helm call is stopped, not left behind.
test_skaffold_does_not_start_when_the_reinstall_budget_runs_out() {
  export FAKE_STATE="$E2E_WORK/state"
  mkdir -p "$FAKE_STATE/clusters"
  make_cluster dev
  make_cluster qa
  echo k3d-qa >"$FAKE_STATE/current-context"
  echo hang >"$FAKE_STATE/hang-helm-upgrade"
  printf 'deployment:\n  oss:\n    enabled: true\n' >helm-values.yaml
  make_service
  TARNWICK_CHART_REINSTALL_BUDGET=1s tw dev skaffold dev --service cart --non-interactive --deployment-mode oss-tenant
  expect_rc 1
  expect_one_error_line "chart reinstall did not finish within 1s and was stopped; Skaffold was not started, since Argo CD may still sync over what it deploys. Give the reinstall more time: tarnwick dev skaffold dev --service cart --deployment-mode=oss-tenant --non-interactive --reinstall-timeout 2s"
  ! grep -q '^skaffold dev' "$FAKE_STATE/calls.log" || fail "Skaffold started: $(grep '^skaffold' "$FAKE_STATE/calls.log")"
  grep -q '^helm --kube-context k3d-dev upgrade --install argo-cd' "$FAKE_STATE/calls.log" ||
    fail "the installation never reached Helm: $(cat "$FAKE_STATE/calls.log")"
  local p state
  p=$(cat "$FAKE_STATE/helm-upgrade.pid" 2>/dev/null)
  state=$(ps -o stat= -p "$p" 2>/dev/null)
  [ -z "$state" ] || [[ $state == Z* ]] || fail "helm upgrade ($p) still runs: $state"
}

if [ -z "$REAL_KUBECTL" ]; then
  echo "kubectl is not installed: the target context suite needs the real kubectl" >&2
  exit 1
fi
run_tests "$@"

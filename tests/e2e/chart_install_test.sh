#!/usr/bin/env bash
# `tarnwick chart install` and `tarnwick bootstrap` run as a user or a CI job
# runs them, against the fake k3d, docker, helm and kubectl and the real git
# (the chart repository is a local bare repository that git is told to use
# in place of the public address): exact tool command lines, exit statuses,
# what is printed once and where, what is left behind, and where a
# repository password travels. The interactive flows (the wizard, Ctrl-C)
# are in chart_install_pty_test.py.
source "$(dirname "$0")/lib.sh"

OSS_REPO=https://github.com/tarnwick/tarnwick-platform-oss.git
SHARED_REPO=https://github.com/tarnwick/tarnwick-platform-saas-shared.git
BASE_VALUES='# my values
deployment:
  oss:
    enabled: true
'

use_fakes() {
  export FAKE_STATE="$E2E_WORK/state" KUBECONFIG="$E2E_WORK/kubeconfig"
  mkdir -p "$FAKE_STATE"
  printf 'grafana Healthy Synced\nloki Healthy Synced\n' >"$FAKE_STATE/applications"
  printf '%s' "$BASE_VALUES" >helm-values.yaml
}

# A bare repository holding the app-of-apps chart on main, which git uses
# whenever it is asked for one of the two public repositories.
make_chart_repo() {
  make_bare_chart_repo
  git config --global url."file://$E2E_WORK/charts.git".insteadOf "$OSS_REPO"
  git config --global --add url."file://$E2E_WORK/charts.git".insteadOf "$SHARED_REPO"
}

make_cluster() {  # name
  local cfg="$E2E_WORK/.cfg-$1"
  printf 'metadata:\n  name: %s\nagents: 1\nkubeAPI:\n  hostPort: "7000"\n' "$1" >"$cfg"
  k3d cluster create --config "$cfg" >/dev/null 2>&1 || fail "fake k3d could not create $1"
  rm -f "$cfg"
  : >"$FAKE_STATE/calls.log"
}

# The user's values file as it was; no temporary values file, Argo CD
# values file or clone left; nothing in TMPDIR but the (empty) log directory.
expect_nothing_left() {
  [ "$(cat helm-values.yaml)" = "$(printf '%s' "$BASE_VALUES")" ] || fail "helm-values.yaml changed"
  [ ! -e helm-values-tmp.yaml ] || fail "helm-values-tmp.yaml left behind"
  local left
  left=$(find "$TMPDIR" -mindepth 1 -not -path "$TMPDIR/tarnwick-deployment-logs" | head -n 1)
  [ -z "$left" ] || fail "left behind in TMPDIR: $left"
}

expect_count() {  # text count
  local n
  n=$(grep -cF -- "$1" "$OUT")
  [ "$n" -eq "$2" ] || { fail "stdout has '$1' $n times, want $2"; _show stdout "$OUT"; }
}

# Every helm and kubectl call of the installation names the cluster's context.
INSTALL_CALLS='helm --kube-context k3d-NAME repo add argo https://argoproj.github.io/argo-helm
helm --kube-context k3d-NAME repo update
helm --kube-context k3d-NAME upgrade --install argo-cd argo/argo-cd --version=8.2.7 --namespace argocd --create-namespace --wait --timeout 5m -f TMP/argocd-values-X.yaml
helm --kube-context k3d-NAME upgrade --install app-of-apps TMP/tarnwick-chart-X/manifests/app-of-apps --namespace argocd --wait --timeout 60m -f helm-values-tmp.yaml
'
install_calls() {  # cluster
  local text=${INSTALL_CALLS//TMP/$TMPDIR}
  printf '%s' "${text//NAME/$1}"
}
# The wait of a short budget looks at the applications once and, finding
# them ready, asks the app-of-apps' plan whether more are to come.
LOOK_ONCE='kubectl --context k3d-NAME -n argocd get applications.argoproj.io -o json
kubectl --context k3d-NAME -n argocd get applications.argoproj.io app-of-apps -o jsonpath={.status.resources[?(@.kind=='"'"'Application'"'"')].name}
'
look_once() { printf '%s' "${LOOK_ONCE//NAME/$1}"; }

test_bootstrap_creates_the_cluster_installs_and_is_safe_to_run_again() {
  use_fakes
  make_chart_repo
  tw bootstrap --non-interactive --deployment-mode oss-tenant --wait-timeout 10s
  expect_rc 0
  expect_err_empty
  expect_calls "docker ps
kubectl version --client
k3d version
k3d cluster list --output json
k3d cluster list --output json
k3d cluster create --config $TMPDIR/k3d-config-X.yaml --timeout 300s
kubectl config use-context k3d-tarnwick-dev
k3d cluster list --output json
helm version
k3d cluster list --output json
kubectl config current-context
$(install_calls tarnwick-dev)
$(look_once tarnwick-dev)\n"
  expect_out_in_order "Cluster 'tarnwick-dev' created successfully" \
    "WARNING: Running in non-interactive mode with oss-tenant deployment" \
    "WARNING: Skipping certificate regeneration (non-interactive mode)" "SUCCESS: ArgoCD installed" \
    "INFO: Using branch 'main'..." "SUCCESS: All ArgoCD applications installed"
  expect_nothing_left
  [ "$(sort "$FAKE_STATE/releases")" = "$(printf 'app-of-apps argocd\nargo-cd argocd')" ] || fail "releases: $(cat "$FAKE_STATE/releases")"
  # The values helm got: the user's with the mode applied.
  grep -q 'enabled: true' "$FAKE_STATE/values-app-of-apps.yaml" || fail "app-of-apps values lack the mode"

  # Again, on the cluster that is now there: kept, both charts upgraded.
  : >"$FAKE_STATE/calls.log"
  tw bootstrap --non-interactive --deployment-mode oss-tenant --wait-timeout 10s
  expect_rc 0
  expect_out_contains "Cluster 'tarnwick-dev' already exists!"
  ! grep -q "k3d cluster create" "$FAKE_STATE/calls.log" || fail "the existing cluster was created again"
  [ "$(grep -c '^helm --kube-context k3d-tarnwick-dev upgrade --install' "$FAKE_STATE/calls.log")" -eq 2 ] ||
    fail "both charts were not upgraded"
  expect_nothing_left
}

# bootstrap --config: the cluster the file describes, named by it unless the
# argument names it; a bad file stops before anything is created.
test_bootstrap_creates_the_cluster_of_a_cluster_file() {
  use_fakes
  make_chart_repo
  printf 'apiVersion: tarnwick.io/v1alpha1\nkind: Cluster\nname: filed\nagents: 1\nversion: v1.30.4\n' >c.yaml
  tw bootstrap --config c.yaml --non-interactive --deployment-mode oss-tenant --wait-timeout 10s
  expect_rc 0
  grep -qx '  name: filed' "$FAKE_STATE/last-config.yaml" || fail "the file's name was not used"
  grep -qx 'agents: 1' "$FAKE_STATE/last-config.yaml" || fail "the file's agents were not used"
  grep -qx 'image: rancher/k3s:v1.30.4-k3s1' "$FAKE_STATE/last-config.yaml" || fail "the file's version was not used"
  grep -q '^helm --kube-context k3d-filed upgrade --install' "$FAKE_STATE/calls.log" || fail "charts not installed on filed"

  printf 'apiVersion: tarnwick.io/v1alpha1\nkind: Cluster\nagents: many\n' >bad.yaml
  : >"$FAKE_STATE/calls.log"
  tw bootstrap --config bad.yaml --non-interactive --deployment-mode oss-tenant
  expect_rc 1
  expect_one_error_line 'invalid cluster file bad.yaml:3: agents: expected a whole number, got "many"'
  [ ! -s "$FAKE_STATE/calls.log" ] || fail "tools ran for a bad cluster file: $(cat "$FAKE_STATE/calls.log")"
}

test_chart_install_fails_once_with_status_one() {
  use_fakes
  make_chart_repo
  # Flag errors: one line on stderr, before anything runs (a non-interactive
  # installation checks its tools itself, without questions).
  tw chart install --non-interactive
  expect_rc 1
  expect_err_eq 'Error: --deployment-mode is required when using --non-interactive\n'
  expect_calls ''
  tw c install --deployment-mode OSS-TENANT
  expect_rc 1
  expect_err_eq 'Error: invalid deployment mode: OSS-TENANT. Valid options: oss-tenant, saas-tenant, saas-shared\n'

  # No cluster named and none there: what is missing, nothing more, status 1
  # (so `&& next` stops), before any other step.
  : >"$FAKE_STATE/calls.log"
  tw chart install --non-interactive --deployment-mode oss-tenant
  expect_rc 1
  expect_one_error_line "--non-interactive needs the cluster to install on: name it (tarnwick chart install NAME) or use --context; there are no clusters yet: create one with tarnwick cluster create NAME"
  expect_out_lacks "Operation failed"
  expect_calls 'k3d cluster list --output json\n'

  # A cluster named that does not exist: the line saying so.
  : >"$FAKE_STATE/calls.log"
  tw chart install dev --non-interactive --deployment-mode oss-tenant
  expect_rc 1
  expect_one_error_line
  expect_count "No clusters found. Create a cluster first with: tarnwick cluster create" 1
  expect_calls 'helm version\nk3d cluster list --output json\n'

  # Helm finds its release stuck pending: one error block quoting helm and
  # naming the release, its namespace and the command that recovers it; one
  # attempt, nothing left.
  make_cluster dev
  echo "1 Error: UPGRADE FAILED: another operation (install/upgrade/rollback) is in progress" >"$FAKE_STATE/fail-helm-upgrade"
  tw chart install dev --non-interactive --deployment-mode oss-tenant
  expect_rc 1
  expect_one_error_line
  expect_count "❌ Operation failed" 1
  expect_out_contains "Tool output: Error: UPGRADE FAILED: another operation"
  expect_count "UPGRADE FAILED" 1
  expect_out_contains "Helm release argo-cd in namespace argocd is stuck in a pending state (pending-upgrade)"
  expect_out_contains "recover it with: helm rollback argo-cd -n argocd --kube-context k3d-dev"
  [ "$(grep -c '^helm --kube-context k3d-dev upgrade' "$FAKE_STATE/calls.log")" -eq 1 ] || fail "helm failure was retried"
  ! grep -q ' rollback ' "$FAKE_STATE/calls.log" || fail "recovered without --force"
  expect_nothing_left

  # With --force it is recovered, said, and the installation goes on.
  forget_calls
  tw chart install dev --non-interactive --deployment-mode oss-tenant --force --wait-timeout 10s
  expect_rc 0
  expect_out_contains "recovering it because of --force: helm rollback argo-cd -n argocd --kube-context k3d-dev"
  grep -qx 'helm --kube-context k3d-dev rollback argo-cd -n argocd' "$FAKE_STATE/calls.log" || fail "no rollback"
  [ "$(grep -c '^helm --kube-context k3d-dev upgrade --install argo-cd' "$FAKE_STATE/calls.log")" -eq 2 ] ||
    fail "argo-cd not upgraded again after the rollback"
  expect_nothing_left
}

# A git in front of the real one that notes each argument vector.
recording_git() {
  mkdir -p "$E2E_WORK/bin"
  printf '#!/usr/bin/env bash\nprintf "%%s\\n" "$*" >>"$FAKE_STATE/git-argv.log"\nexec /usr/bin/git "$@"\n' \
    >"$E2E_WORK/bin/git"
  chmod +x "$E2E_WORK/bin/git"
}

test_a_missing_repository_is_not_retried_and_says_what_to_check() {
  use_fakes
  make_chart_repo
  make_cluster dev
  recording_git
  # A budget with room for retries: none may happen.
  PATH="$E2E_WORK/bin:$PATH" tw chart install dev --non-interactive --deployment-mode oss-tenant \
    --github-repo "file://$E2E_WORK/no-such.git" --wait-timeout 1h
  expect_rc 1
  expect_one_error_line
  expect_out_contains "repository file://$E2E_WORK/no-such.git was not found: check the address (--github-repo)"
  [ "$(grep -c '^clone ' "$FAKE_STATE/git-argv.log")" -eq 1 ] || fail "the clone was retried"
  expect_nothing_left
}

test_branch_certificate_directory_and_fork_flags_are_honoured() {
  use_fakes
  make_chart_repo
  make_cluster dev
  git --git-dir="$E2E_WORK/charts.git" branch develop main
  # The values file names a branch of its own; --github-branch wins.
  printf 'deployment:\n  oss:\n    enabled: true\n    repository:\n      branch: from-values\n' >helm-values.yaml
  mkdir -p mycerts
  echo cert >mycerts/localhost.pem
  echo key >mycerts/localhost-key.pem
  tw chart install dev --non-interactive --deployment-mode oss-tenant --github-branch develop \
    --cert-dir "$E2E_WORK/mycerts" --wait-timeout 10s
  expect_rc 0
  expect_out_contains "Using branch 'develop'..."
  grep -qF -- "--set-file deployment.oss.ingress.localhost.tls.cert=$E2E_WORK/mycerts/localhost.pem --set-file deployment.oss.ingress.localhost.tls.key=$E2E_WORK/mycerts/localhost-key.pem" \
    "$FAKE_STATE/calls.log" || fail "the certificates of --cert-dir were not handed to helm"

  # bootstrap takes a fork's address and branch too.
  printf '%s' "$BASE_VALUES" >helm-values.yaml
  tw bootstrap fork --non-interactive --deployment-mode oss-tenant --github-repo "file://$E2E_WORK/charts.git" \
    --github-branch develop --wait-timeout 10s
  expect_rc 0
  expect_out_contains "Using branch 'develop'..."
  expect_out_contains "All ArgoCD applications installed"
  expect_nothing_left
}

# A directory to use as PATH: the fakes and the system's programs, but none
# of those named.
path_without() {  # names...
  local dir="$E2E_WORK/path-without-$1" t links=()
  mkdir -p "$dir"
  for t in "$FAKES_DIR"/* /usr/bin/*; do
    case " $* " in *" ${t##*/} "*) continue ;; esac
    links+=("$t")
  done
  # One ln for all (the fakes come first, so theirs win a shared name).
  ln -s "${links[@]}" "$dir/" 2>/dev/null || true
  printf '%s' "$dir"
}

test_non_interactive_never_asks_about_tools() {
  use_fakes
  make_chart_repo
  make_cluster dev
  local no_mkcert no_helm
  no_mkcert=$(path_without mkcert)
  no_helm=$(path_without helm)
  # Without mkcert: a warning, and the installation goes on.
  PATH="$no_mkcert" tw chart install dev --non-interactive --deployment-mode oss-tenant --wait-timeout 10s
  expect_rc 0
  expect_out_contains "WARNING: mkcert is not installed: installing without local TLS certificates"
  expect_out_contains "All ArgoCD applications installed"
  # Without helm: an error with how to get it, before anything is done.
  forget_calls
  PATH="$no_helm" tw chart install dev --non-interactive --deployment-mode oss-tenant --wait-timeout 10s
  expect_rc 1
  expect_one_error_line
  expect_err_contains "Error: missing prerequisites: Helm"
  expect_out_contains "Helm | Download from https://helm.sh/docs/intro/install/"
  expect_out_contains "\`tarnwick doctor\` checks every tool"
  expect_calls ''
  rm -rf "$no_mkcert" "$no_helm"
  expect_nothing_left
}

test_chart_install_checks_the_cluster_before_the_first_question() {
  use_fakes
  make_chart_repo
  make_cluster dev
  # Interactive, but no question is reached: the cluster named does not exist.
  tw chart install prod
  expect_rc 1
  expect_one_error_line "cluster 'prod' not found (clusters: dev); create it first with: tarnwick cluster create prod"
  expect_out_lacks "Deployment Mode"
  expect_nothing_left
}

test_switching_kubectls_current_context_is_said() {
  use_fakes
  make_chart_repo
  make_cluster dev
  make_cluster qa
  echo k3d-qa >"$FAKE_STATE/current-context"
  tw chart install dev --non-interactive --deployment-mode oss-tenant --wait-timeout 10s
  expect_rc 0
  expect_out_contains "INFO: Switched kubectl's current context from 'k3d-qa' to 'k3d-dev'"
  [ "$(cat "$FAKE_STATE/current-context")" = k3d-dev ] || fail "current context: $(cat "$FAKE_STATE/current-context")"
  # Already the current one: nothing is switched, so nothing is said.
  forget_calls
  tw chart install dev --non-interactive --deployment-mode oss-tenant --wait-timeout 10s
  expect_rc 0
  expect_out_lacks "current context"
  ! grep -q 'config use-context' "$FAKE_STATE/calls.log" || fail "switched to the context that was current"
  expect_nothing_left
}

test_the_time_budget_ends_the_installation_and_names_what_is_not_ready() {
  use_fakes
  make_chart_repo
  make_cluster dev
  printf 'grafana Healthy Synced\nloki Degraded OutOfSync Deployment loki is not available\n' >"$FAKE_STATE/applications"
  # Long enough for a real wait (not a single look) on a busy machine.
  tw chart install dev --non-interactive --deployment-mode oss-tenant --wait-timeout 16s
  expect_rc 1
  expect_one_error_line
  expect_out_contains "timeout waiting for ArgoCD applications after"
  expect_out_contains "loki (health: Degraded, sync: OutOfSync): Deployment loki is not available"
  # Progress off a terminal: the count and what is still waited for, as
  # plain lines without control sequences.
  expect_out_contains "INFO: ArgoCD: 1/2 applications ready ("
  expect_out_contains "); waiting for loki"
  ! grep -q $'\e' "$OUT" || fail "control sequences in output that is not a terminal"
  # The budget was spent waiting: no second attempt.
  [ "$(grep -c '^helm --kube-context k3d-dev upgrade --install argo-cd' "$FAKE_STATE/calls.log")" -eq 1 ] ||
    fail "retried after the budget"
  expect_nothing_left
}

test_explicit_repository_wins_and_a_shared_password_reaches_git_only_through_its_environment() {
  use_fakes
  make_chart_repo
  make_cluster dev
  # A git in front of the real one that notes its arguments and what it was
  # given for credentials.
  mkdir -p bin
  cat >bin/git <<'EOF'
#!/usr/bin/env bash
printf '%s\n' "$*" >>"$FAKE_STATE/git-argv.log"
env | grep '^TARNWICK_GIT_' >>"$FAKE_STATE/git-env.log"
exec /usr/bin/git "$@"
EOF
  chmod +x bin/git
  BASE_VALUES='deployment:
  saas:
    enabled: true
    repository:
      password: "S3cret-tok"
registry:
  ghcr:
    username: octo
    password: "ghcr-S3cret"
'
  printf '%s' "$BASE_VALUES" >helm-values.yaml
  PATH="$E2E_WORK/bin:$PATH" tw chart install dev -v --non-interactive --deployment-mode saas-shared --wait-timeout 10s
  expect_rc 0
  grep -qxF -- "clone --depth 1 --single-branch --no-tags --branch main -- $SHARED_REPO $TMPDIR/$(sed -n 's#.*\(tarnwick-chart-[A-Za-z0-9]*\).*#\1#p' "$FAKE_STATE/git-argv.log")" "$FAKE_STATE/git-argv.log" ||
    { fail "git was not given the plain shared address"; cat "$FAKE_STATE/git-argv.log" >&2; }
  grep -qxF "TARNWICK_GIT_USERNAME=S3cret-tok" "$FAKE_STATE/git-env.log" || fail "git did not get the password in its environment"
  ! grep -q S3cret "$FAKE_STATE/git-argv.log" "$OUT" "$ERR" || fail "the password reached an argument vector or the output"
  expect_nothing_left

  # --github-repo on the command line is used whatever the mode says.
  : >"$FAKE_STATE/git-argv.log"
  : >"$FAKE_STATE/git-env.log"
  BASE_VALUES='deployment: {oss: {enabled: true}}
'
  printf '%s' "$BASE_VALUES" >helm-values.yaml
  PATH="$E2E_WORK/bin:$PATH" tw chart install dev --non-interactive --deployment-mode oss-tenant \
    --github-repo "file://$E2E_WORK/charts.git" --wait-timeout 10s
  expect_rc 0
  grep -qF -- "-- file://$E2E_WORK/charts.git " "$FAKE_STATE/git-argv.log" || fail "the explicit repository was not cloned"
  [ ! -s "$FAKE_STATE/git-env.log" ] || fail "credentials without a password"
  expect_nothing_left
}

test_dry_run_shows_every_change_and_makes_none() {
  use_fakes
  make_chart_repo
  make_cluster dev
  tw chart install dev --dry-run --non-interactive --deployment-mode oss-tenant
  expect_rc 0
  expect_err_empty
  expect_out_contains "Would run: kubectl config use-context k3d-dev"
  expect_out_contains "Would run: helm --kube-context k3d-dev upgrade --install argo-cd argo/argo-cd"
  expect_out_contains "Would run: git clone --depth 1 --single-branch --no-tags --branch main -- $OSS_REPO"
  expect_out_lacks "INFO: Would run"
  # Only questions reached the tools.
  expect_calls 'helm version\nk3d cluster list --output json\nkubectl config current-context\n'
  [ ! -e "$FAKE_STATE/current-context" ] || fail "the kubectl context was switched in a dry run"
  [ ! -s "$FAKE_STATE/releases" ] || fail "something was installed in a dry run"
  expect_nothing_left
}

# In a SaaS mode the plan is the mode's: its repository and the values it
# switches on, with nothing written.
test_dry_run_in_a_saas_mode_shows_the_modes_repository_and_values() {
  use_fakes
  make_cluster dev
  tw chart install dev --dry-run --non-interactive --deployment-mode saas-shared
  expect_rc 0
  expect_err_empty
  expect_out_in_order "Would use deployment mode saas-shared: repository $SHARED_REPO, values helm-values-tmp.yaml with deployment.oss.enabled=false, deployment.saas.enabled=true" \
    "Would run: git clone --depth 1 --single-branch --no-tags --branch main -- $SHARED_REPO"
  expect_out_lacks "$OSS_REPO"
  expect_nothing_left
}

# The whole bootstrap plan: the cluster it would create, then the
# installation on that cluster; nothing is created, switched or installed.
test_bootstrap_dry_run_shows_the_whole_plan_and_changes_nothing() {
  use_fakes
  tw bootstrap --dry-run --non-interactive --deployment-mode oss-tenant
  expect_rc 0
  expect_err_empty
  expect_out_in_order "Would create cluster tarnwick-dev: k3d, 3 nodes" \
    "Would run: kubectl config use-context k3d-tarnwick-dev" \
    "Would run: helm --kube-context k3d-tarnwick-dev upgrade --install argo-cd argo/argo-cd" \
    "Would run: git clone --depth 1 --single-branch --no-tags --branch main -- $OSS_REPO" \
    "Would run: helm --kube-context k3d-tarnwick-dev upgrade --install app-of-apps"
  expect_calls 'k3d cluster list --output json\nhelm version\nkubectl config current-context\n'
  [ -z "$(ls "$FAKE_STATE/clusters" 2>/dev/null)" ] || fail "a cluster was created in a dry run"
  [ ! -e "$FAKE_STATE/current-context" ] || fail "the kubectl context was switched in a dry run"
  [ ! -s "$FAKE_STATE/releases" ] || fail "something was installed in a dry run"
  expect_nothing_left

  # A cluster that is there is kept, and the plan installs on it.
  make_cluster tarnwick-dev
  tw bootstrap --dry-run --non-interactive --deployment-mode oss-tenant
  expect_rc 0
  expect_out_in_order "INFO: Cluster tarnwick-dev exists and would be kept" \
    "Would run: helm --kube-context k3d-tarnwick-dev upgrade --install argo-cd argo/argo-cd"
  expect_nothing_left
}

test_bootstrap_stops_when_the_cluster_cannot_be_created() {
  use_fakes
  echo "1 FATA[0000] failed to create cluster: port 6550 is already allocated" >"$FAKE_STATE/fail-k3d-create"
  tw bootstrap --non-interactive --deployment-mode oss-tenant
  expect_rc 1
  expect_one_error_line
  expect_count "❌ Failed to create cluster" 1
  ! grep -q '^helm' "$FAKE_STATE/calls.log" || fail "the installation ran after a failed creation"
  tw bootstrap a b
  expect_rc 1
  expect_err_eq 'Error: accepts at most 1 arg(s), received 2\n'
}

run_tests "$@"

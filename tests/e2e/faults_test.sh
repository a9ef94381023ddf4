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
  TARNWICK_QUERY_TIMEOUT=1s tw cluster list
  expect_rc 1
  expect_err_eq 'Error: docker is installed but `docker ps` did not answer within 1s (TARNWICK_QUERY_TIMEOUT): is the Docker daemon running?\n'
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

# --- The fault table: (command x tool x fault) -----------------------------

USER_VALUES='# my values
deployment:
  oss:
    enabled: true
'

make_cluster() {  # name [agents]
  local cfg="$E2E_WORK/.cfg-$1"
  printf 'metadata:\n  name: %s\nagents: %s\nkubeAPI:\n  hostPort: "7000"\n' "$1" "${2:-0}" >"$cfg"
  k3d cluster create --config "$cfg" >/dev/null 2>&1 || fail "fake k3d could not create $1"
  rm -f "$cfg"
}

# A fresh world: cluster dev with one node holding release argocd and
# namespace argocd, the user's helm-values.yaml, an empty call log.
fresh_world() {
  use_fakes
  rm -rf "$FAKE_STATE"
  mkdir -p "$FAKE_STATE"
  make_cluster dev
  echo "argocd argocd" >"$FAKE_STATE/releases"
  echo "argocd" >"$FAKE_STATE/namespaces"
  printf '%s' "$USER_VALUES" >"$E2E_WORK/helm-values.yaml"
  : >"$FAKE_STATE/calls.log"
}

# The chart repository the installation clones, on this machine.
local_chart_repo() {
  [ -d "$E2E_WORK/charts.git" ] || make_bare_chart_repo
  git config --global url."file://$E2E_WORK/charts.git".insteadOf https://github.com/tarnwick/tarnwick-platform-oss.git
}

# Fake tools (or their sleeps) of this test still running: the processes a
# hang recorded, and any fake tool of this test's state.
leftover_children() {
  local p
  for p in $(cat "$FAKE_STATE"/hang-*.pids 2>/dev/null) $(pgrep -f "$FAKES_DIR/"); do
    alive "$p" || continue
    { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qxF "FAKE_STATE=$FAKE_STATE" && echo "$p"
  done
}

# What every fault must leave behind: no tool running, nothing in TMPDIR but
# the log directory, the user's values file as it was and no derived one.
expect_nothing_left_behind() {  # label
  local i left
  for ((i = 0; i < 200; i++)); do
    left=$(leftover_children)
    [ -z "$left" ] && break
    sleep 0.025
  done
  if [ -n "$left" ]; then
    fail "$1: tools still running: $(echo $left)"
    kill -KILL $left 2>/dev/null
  fi
  left=$(find "$TMPDIR" -mindepth 1 -not -path "$TMPDIR/tarnwick-deployment-logs" | head -n 3)
  [ -z "$left" ] || fail "$1: left behind in TMPDIR: $left"
  [ "$(cat "$E2E_WORK/helm-values.yaml")" = "$(printf '%s' "$USER_VALUES")" ] || fail "$1: helm-values.yaml changed"
  [ ! -e "$E2E_WORK/helm-values-tmp.yaml" ] || fail "$1: helm-values-tmp.yaml left behind"
}

# A Skaffold service, cart, beside the directory the row then runs in (the
# workflow looks for skaffold.yaml files from the parent directory down).
skaffold_service() {
  mkdir -p "$E2E_WORK/services/cart" "$E2E_WORK/app"
  printf 'apiVersion: skaffold/v4beta11\nkind: Config\n' >"$E2E_WORK/services/cart/skaffold.yaml"
  export RUN_IN="$E2E_WORK/app"
}

# Each row: a name, the fault (shell run in the fake state directory; it may
# export settings for the run), the command, its exit status, words the one
# `Error:` line on standard error must hold (;-separated: the tool and its own
# words), words the output must hold (stdout and stderr together) and words
# it must not. Every row also checks that nothing a tool printed reaches the
# terminal raw, that the output stays bounded (a tool printing 10 MB is not
# repeated) and that nothing is left behind. Hangs are bounded by small
# limits, so the table runs quickly. The generic faults are the fakes'
# fault-<tool>[-<verb>[-<word>]] files (see tests/fakes/_common.sh).
test_fault_table() {
  local name setup cmd want_rc errline words absent word
  while IFS='|' read -r name setup cmd want_rc errline words absent; do
    [ -z "$name" ] && continue
    case "$name" in '#'*) continue ;; esac
    (
      fresh_world
      cd "$FAKE_STATE" && eval "$setup"
      cd "${RUN_IN:-$E2E_WORK}" || exit 1
      # shellcheck disable=SC2086
      tw $cmd
      cat "$OUT" "$ERR" >"$E2E_WORK/.all"
      # "-": the status depends on the machine (doctor counts the tools it lacks).
      [ "$want_rc" = - ] || [ "$RC" -eq "$want_rc" ] ||
        { fail "$name: exit status $RC, want $want_rc"; _show stdout "$OUT"; _show stderr "$ERR"; }
      local lines
      lines=$(grep -c '^Error: ' "$ERR")
      if [ "$want_rc" = - ]; then
        :
      elif [ "$want_rc" -eq 0 ]; then
        [ "$lines" -eq 0 ] || { fail "$name: an Error line on success"; _show stderr "$ERR"; }
      else
        [ "$lines" -eq 1 ] || { fail "$name: $lines Error lines, want 1"; _show stderr "$ERR"; }
        IFS=';' read -ra want <<<"$errline"
        for word in "${want[@]}"; do
          grep '^Error: ' "$ERR" | grep -qF -- "$word" || { fail "$name: the Error line lacks: $word"; _show stderr "$ERR"; }
        done
      fi
      IFS=';' read -ra want <<<"$words"
      for word in "${want[@]}"; do
        grep -qF -- "$word" "$E2E_WORK/.all" || { fail "$name: output lacks: $word"; _show output "$E2E_WORK/.all"; }
      done
      IFS=';' read -ra unwanted <<<"$absent"
      for word in "${unwanted[@]}"; do
        ! grep -qF -- "$word" "$E2E_WORK/.all" || { fail "$name: output has: $word"; _show output "$E2E_WORK/.all"; }
      done
      # Nothing a tool printed reaches the terminal raw.
      ! grep -q $'\e' "$E2E_WORK/.all" || fail "$name: an escape sequence reached the output"
      # What a tool printed is repeated a few lines at most.
      [ "$(wc -c <"$E2E_WORK/.all")" -lt 65536 ] || fail "$name: $(wc -c <"$E2E_WORK/.all") bytes of output"
      expect_nothing_left_behind "$name"
      exit "$_current_failed"
    ) || _current_failed=1
  done <<'CASES'
# --- a broken tool is not a missing one (every cluster command) ---
list: docker fails|echo "fail 1 Error response from daemon: client version 1.99 is too new" >fault-docker-ps|cluster list|1|docker is installed but `docker ps` failed: exit status 1;client version 1.99 is too new|Run `docker ps` by hand;tarnwick doctor|Missing Prerequisites;start Docker for you;install them;Docker is not running
create: docker fails|echo "fail 1 Error response from daemon: client version 1.99 is too new" >fault-docker-ps|cluster create dev2 --skip-wizard|1|`docker ps` failed;client version 1.99 is too new||Missing Prerequisites;start Docker for you;created successfully
status: docker fails|echo "fail 1 Error response from daemon: client version 1.99 is too new" >fault-docker-ps|cluster status dev|1|`docker ps` failed;client version 1.99 is too new||Missing Prerequisites;start Docker for you
delete: docker fails|echo "fail 1 Error response from daemon: client version 1.99 is too new" >fault-docker-ps|cluster delete dev --force|1|`docker ps` failed;client version 1.99 is too new||Missing Prerequisites;start Docker for you;deleted successfully
cleanup: docker fails|echo "fail 1 Error response from daemon: client version 1.99 is too new" >fault-docker-ps|cluster cleanup dev --yes|1|`docker ps` failed;client version 1.99 is too new||Missing Prerequisites;start Docker for you;cleanup completed
list: docker killed|echo kill >fault-docker-ps|cluster list|1|docker is installed but `docker ps` failed: signal: killed||Missing Prerequisites;start Docker for you
list: docker prints escapes|echo escapes >fault-docker-ps|cluster list|1|`docker ps` failed: exit status 1;\x1b]52;c;ZXZpbA==\x07\x1b[31mdocker broke||Missing Prerequisites;start Docker for you
list: kubectl killed|echo kill >fault-kubectl-version|cluster list|1|kubectl is installed but `kubectl version --client` failed: signal: killed|Run `kubectl version --client` by hand|Missing Prerequisites;install them
list: docker stopped|touch docker-stopped|cluster list|1|Docker is not running;Cannot connect to the Docker daemon|Please start Docker manually and try again|Missing Prerequisites;kubectl;install them
bootstrap: docker stopped and will not start|touch docker-stopped docker-wont-start|bootstrap --non-interactive --deployment-mode oss-tenant --wait-timeout 10s|1|Docker is not running and could not be started;Cannot connect to the Docker daemon|Please start Docker manually|exit status 1\n;Creating
probe: k3d version fails|echo "1 k3d: error while loading shared libraries" >fail-k3d-version|cluster list|1|k3d is installed but `k3d version` failed: exit status 1;error while loading shared libraries||Missing Prerequisites;install them
probe: k3d version hangs|touch hang-k3d-version; export TARNWICK_QUERY_TIMEOUT=1s|cluster list|1|k3d is installed but `k3d version` did not answer within 1s (TARNWICK_QUERY_TIMEOUT)||Missing Prerequisites;install them
probe: kubectl version fails|echo "2 error: unknown flag: --client" >fail-kubectl-version|cluster list|1|kubectl is installed but `kubectl version --client` failed: exit status 2;unknown flag||Missing Prerequisites
probe: helm version fails|echo "1 Error: plugin is broken" >fail-helm-version|chart install dev --non-interactive --deployment-mode oss-tenant|1|helm is installed but `helm version` failed: exit status 1;Error: plugin is broken||Missing Prerequisites
probe: helm version hangs|touch hang-helm-version; export TARNWICK_QUERY_TIMEOUT=1s|chart install dev --non-interactive --deployment-mode oss-tenant|1|helm is installed but `helm version` did not answer within 1s (TARNWICK_QUERY_TIMEOUT)||Missing Prerequisites
doctor: a version query fails|echo "fail 1 k3d: error while loading shared libraries" >fault-k3d-version|doctor|1|k3d does not work: k3d: error while loading shared libraries|What is broken:;`k3d version` failed: k3d: error while loading shared libraries;Run `k3d version` by hand|  k3d: Download
doctor: a version query hangs|echo hang >fault-k3d-version; export TARNWICK_QUERY_TIMEOUT=1s|doctor|1|k3d does not work: k3d version did not answer within 1s|What is broken:;Run `k3d version` by hand|  k3d: Download
doctor: a version query is killed|echo kill >fault-kubectl-version|doctor|1|kubectl does not work: command failed: kubectl version --client|What is broken:;Run `kubectl version --client` by hand|  kubectl: Download
doctor: docker floods|echo flood >fault-docker|doctor|-|||docker flood line 000000;docker flood line 000001
doctor: kubectl floods|echo flood >fault-kubectl|doctor|-|||kubectl flood line 000021
# --- the Error line carries the failed tool's words, in every group ---
create: k3d fails|echo "1 FATA[0002] Failed to create cluster: port 6550 already allocated" >fail-k3d-create|cluster create dev2 --skip-wizard|1|k3d cluster create;exit status 1: FATA[0002] Failed to create cluster: port 6550 already allocated|Troubleshooting steps:|created successfully
chart install: helm fails|echo "1 Error: INSTALLATION FAILED: cannot re-use a name that is still in use" >fail-helm-upgrade|chart install dev --non-interactive --deployment-mode oss-tenant --wait-timeout 10s|1|upgrade --install argo-cd;Error: INSTALLATION FAILED: cannot re-use a name that is still in use||
intercept: telepresence fails|echo "fail 2 telepresence intercept: error: workload cart not found" >fault-telepresence-intercept; echo k3d-dev >current-context|dev intercept cart --namespace shop|1|telepresence intercept cart;telepresence intercept: error: workload cart not found||Intercepting cart
# --- cleanup: the first failed step on the Error line; bounded; checked ---
cleanup: a prune fails|echo "1 Error response from daemon: a prune operation is already running" >fail-docker-exec|cluster cleanup dev --yes|1|cleanup of cluster 'dev' incomplete: 5 step(s) failed; the first: failed to prune images in node k3d-dev-server-0;docker exec k3d-dev-server-0 docker image prune;a prune operation is already running|WARNING: Failed to prune images in node k3d-dev-server-0;Uninstalled Helm releases: argocd;Deleted namespaces: argocd|Removed unused Docker images;Freed up disk space;'dev' cleanup completed
cleanup: helm uninstall fails|echo "1 Error: uninstall: Release not loaded: argocd" >fail-helm-uninstall|cluster cleanup dev --yes|1|the first: failed to uninstall release argocd;helm uninstall argocd;Error: uninstall: Release not loaded: argocd|Deleted namespaces: argocd;Removed unused Docker images in 1 of 1 node(s)|Uninstalled Helm releases;'dev' cleanup completed
cleanup: namespace deletion fails|echo "1 Error from server (Forbidden): namespaces is forbidden" >fail-kubectl-delete|cluster cleanup dev --yes|1|the first: failed to delete namespace argocd;kubectl delete namespace argocd;Error from server (Forbidden)|Uninstalled Helm releases: argocd|Deleted namespaces;'dev' cleanup completed
cleanup: the node listing fails|echo "1 Cannot connect to the Docker daemon" >fail-docker-ps-nodes|cluster cleanup dev --yes|1|the first: failed to discover cluster nodes;docker ps --filter;Cannot connect to the Docker daemon|Uninstalled Helm releases: argocd|Removed unused Docker images;'dev' cleanup completed
cleanup: the node listing is garbage|echo garbage >fault-docker-ps---filter|cluster cleanup dev --yes|1|the first: failed to discover cluster nodes;which is not a container listing|Uninstalled Helm releases: argocd|Removed unused Docker images;'dev' cleanup completed
cleanup: the node listing floods|echo flood >fault-docker-ps---filter|cluster cleanup dev --yes|1|the first: failed to discover cluster nodes;docker flood line 000000|Uninstalled Helm releases: argocd|Removed unused Docker images;'dev' cleanup completed
cleanup: prunes print garbage|echo garbage >fault-docker-exec|cluster cleanup dev --yes|1|the first: could not confirm the prune of images in node k3d-dev-server-0|Could not confirm the prune of networks|Removed unused Docker images;'dev' cleanup completed
cleanup: prunes flood|echo flood >fault-docker-exec|cluster cleanup dev --yes|1|the first: could not confirm the prune of images in node k3d-dev-server-0;docker flood line 000000|Could not confirm the prune of system resources|Removed unused Docker images;'dev' cleanup completed
cleanup: helm missing|mkdir -p "$E2E_WORK/nohelm"; for t in docker kubectl k3d systemctl _common.sh; do ln -sf "$FAKES_DIR/$t" "$E2E_WORK/nohelm/"; done; export PATH="$E2E_WORK/nohelm:/usr/bin:/bin"|cluster cleanup dev --yes|1|the first: failed to cleanup Helm releases;executable file not found|Deleted namespaces: argocd|Uninstalled Helm releases;'dev' cleanup completed
cleanup: a prune hangs|touch hang-docker-exec-image; export TARNWICK_STEP_TIMEOUT=1s|cluster cleanup dev --yes|1|the first: failed to prune images in node k3d-dev-server-0;did not finish within 1s (TARNWICK_STEP_TIMEOUT)|Skipped the remaining Docker prunes|Removed unused Docker images;'dev' cleanup completed
cleanup: the context switch hangs|touch hang-kubectl-use-context; export TARNWICK_QUERY_TIMEOUT=1s|cluster cleanup dev --yes|1|kubectl config use-context k3d-dev did not answer within 1s (TARNWICK_QUERY_TIMEOUT)|Helm releases and namespaces were left alone;Removed unused Docker images in 1 of 1 node(s)|Uninstalled Helm releases;Deleted namespaces;'dev' cleanup completed
cleanup: verbose shows a tool's escape sequence escaped|printf '1 \033]0;pwned\007\033]52;c;ZXZpbA==\007gone\n' >fail-helm-uninstall|cluster cleanup dev --yes --verbose|1|\x1b]0;pwned\x07\x1b]52;c;ZXZpbA==\x07gone|Stderr: \x1b]0;pwned\x07\x1b]52;c;ZXZpbA==\x07gone;Tool output: \x1b]0;pwned|'dev' cleanup completed
# --- success that was not checked ---
delete: k3d prints garbage and keeps the cluster|echo garbage >fault-k3d-cluster-delete|cluster delete dev --force|1|k3d cluster delete dev reported success, but the cluster is still listed||deleted successfully
delete: k3d floods and keeps the cluster|echo flood >fault-k3d-cluster-delete|cluster delete dev --force|1|k3d cluster delete dev reported success, but the cluster is still listed||deleted successfully
delete: k3d hangs|touch hang-k3d-delete; export TARNWICK_STEP_TIMEOUT=1s|cluster delete dev --force|1|k3d cluster delete dev did not finish within 1s (TARNWICK_STEP_TIMEOUT): is the Docker daemon running?||deleted successfully
create: the first listing fails|echo "fail 1 FATA[0000] runtime is not reachable" >fault-k3d-cluster-list|cluster create dev2 --skip-wizard|0||WARNING: Could not check whether cluster 'dev2' exists;runtime is not reachable;created successfully|
create: the first listing is killed|echo kill >fault-k3d-cluster-list|cluster create dev2 --skip-wizard|0||WARNING: Could not check whether cluster 'dev2' exists;signal: killed|
create: the first listing hangs|echo hang >fault-k3d-cluster-list; export TARNWICK_QUERY_TIMEOUT=1s|cluster create dev2 --skip-wizard|1|cannot tell whether cluster 'dev2' exists;k3d cluster list --output json did not answer within 1s||created successfully
create: the context switch hangs|touch hang-kubectl-use-context; export TARNWICK_QUERY_TIMEOUT=1s|cluster create dev2 --skip-wizard|1|kubectl config use-context k3d-dev2 did not answer within 1s (TARNWICK_QUERY_TIMEOUT)||created successfully
intercept: telepresence makes no intercept|echo garbage >fault-telepresence-intercept; echo k3d-dev >current-context|dev intercept cart --namespace shop|1|telepresence intercept cart reported success, but `telepresence list --intercepts` does not show it||Intercepting cart
intercept: the intercept listing fails|echo "fail 1 daemon gone" >fault-telepresence-list; echo k3d-dev >current-context|dev intercept cart --namespace shop|1|could not confirm the intercept of cart;daemon gone||Intercepting cart
# --- output that does not grow with the tool's ---
chart install: kubectl floods|local_chart_repo; echo flood >fault-kubectl-get|chart install dev --non-interactive --deployment-mode oss-tenant --wait-timeout 5s|1|chart waiting failed||kubectl flood line 000100
bootstrap: kubectl floods|local_chart_repo; echo flood >fault-kubectl-get|bootstrap --non-interactive --deployment-mode oss-tenant --wait-timeout 5s|1|chart waiting failed||kubectl flood line 000100
intercept: kubectl floods|echo flood-fail >fault-kubectl; echo k3d-dev >current-context|dev intercept cart --namespace shop|1|kubectl||kubectl flood line 000100;kubectl error line 000100
chart install: the cluster listing fails|echo "1 FATA[0000] Failed to list nodes: Cannot connect to the Docker daemon" >fail-k3d-list|chart install --non-interactive --deployment-mode oss-tenant|1|failed to list clusters;Cannot connect to the Docker daemon||No clusters found
chart install: the cluster listing hangs|touch hang-k3d-list; export TARNWICK_QUERY_TIMEOUT=1s|chart install --non-interactive --deployment-mode oss-tenant|1|k3d cluster list --output json did not answer within 1s (TARNWICK_QUERY_TIMEOUT)||No clusters found
dev skaffold: the cluster listing fails|echo "1 FATA[0000] Failed to list nodes: Cannot connect to the Docker daemon" >fail-k3d-list|dev skaffold|1|failed to list clusters;Cannot connect to the Docker daemon||No clusters found
list: the listing is garbage|echo garbage >fault-k3d-cluster-list|cluster list|1|failed to parse cluster list JSON;`k3d cluster list --output json` printed: "<html><body>502 Bad Gateway</body></html>"||
list: the listing floods|echo flood >fault-k3d-cluster-list|cluster list|1|failed to parse cluster list JSON;printed: "k3d flood line 000000||k3d flood line 000001
list: the listing is killed|echo kill >fault-k3d-cluster-list|cluster list|1|failed to list clusters;k3d cluster list --output json;signal: killed||
status: the listing is garbage|echo garbage >fault-k3d-cluster-list|cluster status dev|1|failed to parse cluster list JSON;printed: "<html><body>502 Bad Gateway</body></html>"||
status: the listing floods|echo flood >fault-k3d-cluster-list|cluster status dev|1|failed to parse cluster list JSON;printed: "k3d flood line 000000||k3d flood line 000001
status: the listing is killed|echo kill >fault-k3d-cluster-list|cluster status dev|1|k3d cluster list --output json;signal: killed||
dev skaffold: skaffold fails|skaffold_service; echo "fail 1 build failed: docker unreachable" >fault-skaffold-dev|dev skaffold dev --service cart --skip-bootstrap --namespace shop|1|skaffold failed after 3 attempts: exit status 1|build failed: docker unreachable|session completed
dev skaffold: skaffold is killed|skaffold_service; echo kill >fault-skaffold-dev|dev skaffold dev --service cart --skip-bootstrap --namespace shop|1|skaffold failed after 3 attempts: signal: killed||session completed
dev skaffold: the context switch fails|skaffold_service; echo "fail 1 error: no context exists with the name" >fault-kubectl-config-use-context|dev skaffold dev --service cart --skip-bootstrap --namespace shop|1|kubectl config use-context k3d-dev;no context exists with the name||Running Skaffold commands
list: the listing hangs (said once)|touch hang-k3d-list; export TARNWICK_QUERY_TIMEOUT=1s|cluster list|1|failed to list clusters: command failed: k3d cluster list||failed to list clusters: failed to list clusters
CASES
}

# With every prune hanging in every node, the cleanup stops asking Docker
# after the first one that outlived its limit: one hung call, not one per
# prune and node.
test_a_hung_prune_is_not_tried_again_on_the_other_nodes() {
  fresh_world
  make_cluster big 2
  : >"$FAKE_STATE/calls.log"
  echo hang >"$FAKE_STATE/fault-docker-exec"
  TARNWICK_STEP_TIMEOUT=1s tw cluster cleanup big --yes
  expect_rc 1
  expect_out_contains "Skipped the remaining Docker prunes: docker did not finish in time"
  [ "$(grep -c '^docker exec' "$FAKE_STATE/calls.log")" -eq 1 ] ||
    fail "docker exec ran $(grep -c '^docker exec' "$FAKE_STATE/calls.log") times"
  expect_nothing_left_behind "hung prunes"
}

# One Ctrl-C, SIGTERM or SIGHUP while Telepresence hangs creating the
# intercept stops the command within the kill grace, and nothing is left.
test_one_signal_stops_a_hanging_intercept_creation() {
  local sig pid i
  for sig in INT TERM HUP; do
    fresh_world
    echo k3d-dev >"$FAKE_STATE/current-context"
    echo hang >"$FAKE_STATE/fault-telepresence-intercept"
    "$TARNWICK_BIN" dev intercept cart --namespace shop </dev/null >"$OUT" 2>"$ERR" &
    pid=$!
    wait_for_file "$FAKE_STATE/hang-misbehave-telepresence.pids" ||
      { fail "$sig: the creation never started"; kill -KILL "$pid"; continue; }
    kill -"$sig" "$pid"
    # Bounded: the kill grace and the undoing, well under this.
    for ((i = 0; i < 400; i++)); do alive "$pid" || break; sleep 0.025; done
    if alive "$pid"; then
      fail "$sig: still running after one signal"
      kill -KILL "$pid"
    fi
    wait "$pid"
    RC=$?
    expect_rc 1
    expect_out_lacks "Intercepting cart"
    expect_nothing_left_behind "$sig during the creation"
    rm -f "$FAKE_STATE"/hang-misbehave-telepresence*
  done
}

# 10 MB of lines that are not release names start no helm child per line.
test_cleanup_does_not_start_a_helm_per_line_of_garbage() {
  fresh_world
  awk 'BEGIN { for (i = 0; i < 50000; i++) printf "Not_A_Release_%0200d x\n", i }' >"$FAKE_STATE/releases"
  tw cluster cleanup dev --yes
  expect_rc 1
  expect_out_contains "WARNING: Skipped 50000 line(s) of the Helm release listing that are not valid release names"
  expect_out_lacks "cleanup completed"
  [ "$(grep -c '^helm' "$FAKE_STATE/calls.log")" -eq 1 ] || fail "helm ran more than once"
  expect_nothing_left_behind garbage
}

# --yes runs the cleanup without a terminal; the summary says what was done.
test_cleanup_with_yes_needs_no_terminal() {
  fresh_world
  tw cluster cleanup dev --yes
  expect_rc 0
  expect_out_in_order "SUCCESS: Cluster 'dev' cleanup completed" "Cleanup Summary:" \
    "  Uninstalled Helm releases: argocd" "  Deleted namespaces: argocd" \
    "  Removed unused Docker images in 1 of 1 node(s)"
  expect_out_lacks "Freed up disk space"
  expect_out_lacks "Are you sure"
  expect_nothing_left_behind "--yes"
}

# Ctrl-C while a prune hangs (and shrugs off SIGTERM): the cancellation is
# said, no later step starts, no success is claimed, status 1.
test_one_interrupt_during_a_cleanup_step_cancels_it() {
  fresh_world
  touch "$FAKE_STATE/hang-docker-exec-image"
  "$TARNWICK_BIN" cluster cleanup dev --yes </dev/null >"$OUT" 2>"$ERR" &
  local pid=$!
  wait_for_file "$FAKE_STATE/hang-docker-exec-image.pids" || { fail "the prune never started"; kill -KILL "$pid"; return; }
  kill -INT "$pid"
  wait "$pid"
  RC=$?
  expect_rc 1
  expect_out_contains "Operation cancelled by user."
  expect_out_lacks "cleanup completed"
  expect_out_lacks "Cleanup Summary"
  ! grep -q "container prune" "$FAKE_STATE/calls.log" || fail "a step ran after the interrupt"
  expect_nothing_left_behind "interrupted cleanup"
}

# A second Ctrl-C while git clones: the forced exit still removes the clone's
# directory (and the derived values file), and kills git.
test_second_interrupt_during_the_clone_leaves_no_clone_behind() {
  fresh_world
  local real_git
  real_git=$(command -v git)
  mkdir -p "$E2E_WORK/gitbin"
  # git whose clone hangs and ignores SIGTERM; anything else is the real git.
  printf '%s\n' '#!/usr/bin/env bash' \
    'if [ "${1:-}" = clone ]; then . "'"$FAKES_DIR"'/_common.sh"; touch "$FAKE_STATE/hang-git-clone"; fake_hang git-clone; fi' \
    'exec "'"$real_git"'" "$@"' >"$E2E_WORK/gitbin/git"
  chmod +x "$E2E_WORK/gitbin/git"
  PATH="$E2E_WORK/gitbin:$PATH" "$TARNWICK_BIN" chart install dev --non-interactive --deployment-mode oss-tenant \
    </dev/null >"$OUT" 2>"$ERR" &
  local pid=$!
  wait_for_file "$FAKE_STATE/hang-git-clone.pids" || { fail "git clone never started"; kill -KILL "$pid"; return; }
  [ -n "$(find "$TMPDIR" -maxdepth 1 -name 'tarnwick-chart-*')" ] || fail "no clone directory while git runs"
  kill -INT "$pid"
  wait_for_file "$FAKE_STATE/hang-git-clone.term" || fail "git was never asked to stop"
  kill -INT "$pid"
  wait "$pid"
  RC=$?
  expect_rc 130
  expect_nothing_left_behind "second interrupt during the clone"
}

# A second Ctrl-C while Helm installs Argo CD (and ignores SIGTERM): besides
# the exit status, every temporary file of the run is gone (the Argo CD
# values, the backups of the user's files), though no destructor ran.
test_second_interrupt_during_the_helm_install_leaves_no_temporary_file() {
  fresh_world
  : >"$FAKE_STATE/releases"
  echo ignore-term >"$FAKE_STATE/hang-helm-upgrade"
  "$TARNWICK_BIN" chart install dev --non-interactive --deployment-mode oss-tenant </dev/null >"$OUT" 2>"$ERR" &
  local pid=$! i
  for ((i = 0; i < 400; i++)); do
    grep -qx started "$FAKE_STATE/helm-upgrade.log" 2>/dev/null && break
    sleep 0.025
  done
  grep -qx started "$FAKE_STATE/helm-upgrade.log" 2>/dev/null || { fail "helm upgrade never started"; kill -KILL "$pid"; return; }
  [ -n "$(find "$TMPDIR" -mindepth 1 -maxdepth 1 -not -name tarnwick-deployment-logs)" ] ||
    fail "no temporary file while helm runs"
  kill -INT "$pid"
  for ((i = 0; i < 400; i++)); do
    grep -qx TERM "$FAKE_STATE/helm-upgrade.log" && break
    sleep 0.025
  done
  kill -INT "$pid"
  wait "$pid"
  RC=$?
  expect_rc 130
  kill -KILL "$(cat "$FAKE_STATE/helm-upgrade.pid")" 2>/dev/null
  expect_nothing_left_behind "second interrupt during the Helm install"
}

run_tests "$@"

#!/usr/bin/env bash
# The cluster command group against the fake k3d, kubectl, docker, helm and
# systemctl: exact tool command lines, what the user reads, exit statuses,
# and faults (tools missing or down, failing or babbling k3d). Flows that
# need a terminal (wizard, questions, Ctrl-C) are in cluster_pty_test.py.
source "$(dirname "$0")/lib.sh"

# The fakes keep their state (and calls.log) in the test's own directory.
use_fakes() {
  export FAKE_STATE="$E2E_WORK/state" KUBECONFIG="$E2E_WORK/kubeconfig"
  mkdir -p "$FAKE_STATE"
}

# Lines the prerequisite check runs before every cluster command.
PREREQ_CALLS='docker ps\nkubectl version --client\nk3d version\n'

# Creates a cluster directly in the fake k3d (not through tarnwick).
make_cluster() {  # name [agents]
  local cfg="$E2E_WORK/.cfg-$1"
  printf 'metadata:\n  name: %s\nagents: %s\nkubeAPI:\n  hostPort: "%s"\n' "$1" "${2:-2}" 7000 >"$cfg"
  k3d cluster create --config "$cfg" >/dev/null 2>&1 || fail "fake k3d could not create $1"
  rm -f "$cfg"
}

# No k3d configuration file may outlive a command.
expect_no_config_files() {
  local left
  left=$(find "$TMPDIR" -name 'k3d-config-*' | head -n 1)
  [ -z "$left" ] || fail "temporary configuration file left behind: $left"
}


test_create_skip_wizard_writes_the_config_and_switches_context() {
  use_fakes
  tw cluster create --skip-wizard
  expect_rc 0
  expect_err_empty
  expect_calls "${PREREQ_CALLS}k3d cluster list --output json
k3d cluster list --output json
k3d cluster create --config $TMPDIR/k3d-config-X.yaml --timeout 300s
kubectl config use-context k3d-tarnwick-dev
k3d cluster list --output json\n"
  expect_out_in_order "Configuration Summary" "Name: tarnwick-dev" "Type: k3d" "Nodes: 4 (1 server, 3 workers)" \
    "Cluster 'tarnwick-dev' created successfully" "Cluster Created" "NODES:    4"
  expect_out_lacks "Version:"
  expect_no_config_files

  # Ports depend on what is free on this machine; everything else is fixed.
  local ports
  ports=$(sed -nE 's/^  hostPort: "([0-9]+)"$/\1/p; s/^  - port: ([0-9]+):(80|443)$/\1/p' "$FAKE_STATE/last-config.yaml" | sort -u | wc -l)
  [ "$ports" -eq 3 ] || fail "want three distinct host ports, got $ports"
  sed -E 's/hostPort: "[0-9]+"/hostPort: "P"/; s/port: [0-9]+:(80|443)$/port: P:\1/' \
    "$FAKE_STATE/last-config.yaml" >config.masked
  _expect_file_eq "config file" config.masked 'apiVersion: k3d.io/v1alpha5
kind: Simple
metadata:
  name: tarnwick-dev
servers: 1
agents: 3
image: rancher/k3s:v1.31.5-k3s1
kubeAPI:
  host: "127.0.0.1"
  hostIP: "127.0.0.1"
  hostPort: "P"
options:
  k3s:
    extraArgs:
      - arg: --disable=traefik
        nodeFilters:
          - server:*
      - arg: --kubelet-arg=eviction-hard=
        nodeFilters:
          - all
      - arg: --kubelet-arg=eviction-soft=
        nodeFilters:
          - all
ports:
  - port: P:80
    nodeFilters:
      - loadbalancer
  - port: P:443
    nodeFilters:
      - loadbalancer'
}

test_create_flags_reach_the_config() {
  use_fakes
  tw cluster create " my-dev " --skip-wizard --nodes 1 --type k3d --version v1.30.4-k3s1
  expect_rc 0
  expect_out_in_order "Name: my-dev" "Nodes: 2 (1 server, 1 worker)" "Version: v1.30.4-k3s1"
  grep -qx "agents: 1" "$FAKE_STATE/last-config.yaml" || fail "agents not 1"
  grep -qx "image: rancher/k3s:v1.30.4-k3s1" "$FAKE_STATE/last-config.yaml" || fail "image not from --version"
  grep -qx "kubectl config use-context k3d-my-dev" "$FAKE_STATE/calls.log" || fail "context not switched"
}

test_create_dry_run_only_shows_the_summary() {
  use_fakes
  tw cluster create --dry-run --skip-wizard
  expect_rc 0
  expect_err_empty
  expect_calls "$PREREQ_CALLS"
  expect_out_in_order "Configuration Summary" "Name: tarnwick-dev" "Type: k3d" "Nodes: 4 (1 server, 3 workers)" \
    "DRY RUN MODE - No cluster will be created"
  expect_out_lacks "created successfully"
  [ -z "$(ls "$FAKE_STATE/clusters")" ] || fail "a cluster was created"
}

test_create_zero_nodes_fails_before_any_cluster_call() {
  use_fakes
  tw cluster create --skip-wizard --nodes 0
  expect_rc 1
  expect_err_eq 'Error: node count must be at least 1: 0\n'
  expect_out_lacks "node count"
  expect_calls "$PREREQ_CALLS"
}

test_create_existing_cluster_warns_and_succeeds() {
  use_fakes
  make_cluster dev
  forget_calls
  tw cluster create dev --skip-wizard
  expect_rc 0
  expect_err_empty
  expect_out_in_order "Cluster 'dev' already exists!" "Cluster Already Running" "NAME:     dev" \
    "tarnwick cluster delete dev"
  ! grep -q "cluster create" "$FAKE_STATE/calls.log" || fail "k3d was asked to create it again"
  expect_no_config_files
}

test_create_failure_shows_troubleshooting_and_exits_1() {
  use_fakes
  echo "1 FATA[0001] failed to create cluster" >"$FAKE_STATE/fail-k3d-create"
  tw cluster create dev2 --skip-wizard
  expect_rc 1
  expect_out_in_order "Failed to create cluster" "Troubleshooting steps:" "docker info" "k3d version"
  expect_one_error_line
  ! grep -q "use-context" "$FAKE_STATE/calls.log" || fail "context switched after a failed create"
  expect_no_config_files
}

test_bad_names_are_refused_before_any_tool_runs() {
  use_fakes
  local name
  for name in "my cluster" "my_cluster" "$(printf 'a%.0s' {1..64})" 'x;touch pwned' '$(touch pwned)' 'a|b' '../etc'; do
    forget_calls
    tw cluster create "$name" --skip-wizard
    expect_rc 1
    # One error block, nothing repeated on standard error.
    [ "$(grep -c "cluster name" "$OUT")" -eq 1 ] || { fail "no single name error for '$name'"; _show stdout "$OUT"; }
    expect_one_error_line
    expect_calls "$PREREQ_CALLS"
  done
  [ ! -e pwned ] || fail "a name was run as a command"
  # Exactly 63 characters is still a valid name.
  tw cluster create "$(printf 'a%.0s' {1..63})" --skip-wizard --dry-run
  expect_rc 0
}

test_list_shows_a_table_names_or_the_empty_box() {
  use_fakes
  tw cluster list
  expect_rc 0
  expect_err_empty
  expect_out_in_order "No clusters found for list operation" "No clusters Available" "tarnwick cluster create"

  make_cluster beta 1
  make_cluster alpha
  forget_calls
  tw cluster list
  expect_rc 0
  expect_calls "${PREREQ_CALLS}k3d cluster list --output json\n"
  expect_out_in_order "NAME " "TYPE" "STATUS" "NODES" "CREATED" "alpha " "beta "
  grep -qE '^alpha +\| k3d +\| 1/1 +\| 3 +\| [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}$' "$OUT" || fail "alpha row wrong"
  grep -qE '^beta +\| k3d +\| 1/1 +\| 2 +\| ' "$OUT" || fail "beta row wrong"

  # Names and nothing else, not even the logo: fit for xargs.
  tw cluster list --quiet
  expect_rc 0
  expect_out_eq 'alpha\nbeta\n'
  expect_err_empty

  # The alias of the group, and extra arguments, change nothing.
  cp "$OUT" quiet.out
  tw k list -q extra words
  expect_rc 0
  cp "$OUT" alias.out
  expect_same quiet.out alias.out
}

test_list_failures_print_the_block_once_and_exit_1() {
  use_fakes
  echo "1 FATA[0000] runtime error" >"$FAKE_STATE/fail-k3d-list"
  tw cluster list
  expect_rc 1
  expect_one_error_line
  expect_out_in_order "Operation failed" "failed to list clusters: command failed: k3d cluster list --output json (exit code: 1): exit status 1"

  rm "$FAKE_STATE/fail-k3d-list"
  printf 'Something went wrong {' >"$FAKE_STATE/k3d-list-output"
  tw cluster list
  expect_rc 1
  expect_one_error_line
  expect_out_contains "Error: failed to parse cluster list JSON:"
}

test_status_found_missing_and_too_many_names() {
  use_fakes
  make_cluster dev
  tw cluster status dev
  expect_rc 0
  expect_err_empty
  expect_out_in_order "Cluster Status" "NAME:     dev" "STATUS:   Running (3/3 nodes)" "NODES:    3" \
    "API:      https://127.0.0.1:7000" "AGE:      less than a minute ago" "Network:    k3d-dev" \
    "API Server: https://127.0.0.1:7000"
  expect_out_lacks "Resource Usage"

  # The detailed figures are what kubectl counts in the cluster's own context.
  printf 'Running\nRunning\nSucceeded\n' >"$FAKE_STATE/pods"
  forget_calls
  tw cluster status dev --detailed
  expect_rc 0
  expect_err_empty
  expect_out_in_order "Resource Usage:" "  Nodes:   3 (3 ready)" "  Pods:    3 (2 running, 1 completed)"
  expect_out_lacks "0.2 cores"
  grep -q '^kubectl --context k3d-dev get nodes ' "$FAKE_STATE/calls.log" || fail "nodes not asked in the cluster's context"
  grep -q '^kubectl --context k3d-dev get pods --all-namespaces ' "$FAKE_STATE/calls.log" || fail "pods not asked in the cluster's context"
  # What kubectl cannot answer is left out, not made up.
  touch "$FAKE_STATE/api-down"
  tw cluster status dev --detailed
  expect_rc 0
  expect_out_contains "  No figures: kubectl --context k3d-dev did not answer"
  expect_out_lacks "  Pods:"
  rm "$FAKE_STATE/api-down"

  tw cluster status ghost
  expect_rc 1
  expect_out_in_order "Operation failed" "cluster 'ghost' not found"
  # Off a terminal there is no box listing the other clusters.
  expect_out_lacks "Cluster Not Found"
  expect_one_error_line
  [ "$(grep -c "cluster 'ghost' not found" "$OUT")" -eq 1 ] || fail "the error is not shown exactly once"

  forget_calls
  tw cluster status a b
  expect_rc 1
  expect_out_empty
  expect_err_eq 'Error: accepts at most 1 arg(s), received 2\n'
  [ ! -s "$FAKE_STATE/calls.log" ] || fail "tools ran for a bad argument count"
}

test_delete_with_force_and_its_failures() {
  use_fakes
  make_cluster dev
  make_cluster keep
  forget_calls
  tw cluster delete dev --force
  expect_rc 0
  expect_err_empty
  expect_calls "${PREREQ_CALLS}k3d cluster list --output json
k3d cluster get dev
k3d cluster delete dev
k3d cluster list --output json\n"
  expect_out_in_order "Deleting cluster 'dev'..." "Cluster 'dev' deleted successfully" "Cluster Deleted" "Deletion Summary:"
  [ ! -e "$FAKE_STATE/clusters/dev.json" ] || fail "dev still exists"
  [ -e "$FAKE_STATE/clusters/keep.json" ] || fail "the other cluster went too"

  # Unknown name: printed once by the global handler, status 1, nothing deleted.
  forget_calls
  tw cluster delete -f dev
  expect_rc 1
  expect_one_error_line
  expect_out_contains "cluster 'dev' not found"
  ! grep -q "cluster delete" "$FAKE_STATE/calls.log" || fail "delete ran for an unknown cluster"

  # k3d fails to delete: the operation block, then the handler's, status 1.
  echo "1 FATA[0000] cannot remove network" >"$FAKE_STATE/fail-k3d-delete"
  tw cluster delete keep -f
  expect_rc 1
  expect_one_error_line
  expect_out_in_order "Failed to delete cluster 'keep'" "Check cluster status:" "tarnwick cluster status keep" \
    "exit status 1"

  # Without --force the question needs a terminal: a clear error, no deletion.
  rm "$FAKE_STATE/fail-k3d-delete"
  forget_calls
  tw cluster delete keep
  expect_rc 1
  expect_out_contains "standard input is not a terminal; name the cluster and use --yes"
  ! grep -q "cluster delete" "$FAKE_STATE/calls.log" || fail "deleted without confirmation"
}

test_cleanup_alias_asks_first_and_does_nothing_without_a_terminal() {
  use_fakes
  make_cluster dev
  forget_calls
  tw cluster c dev --force
  # A question that cannot be asked is a failure: the cleanup did not run.
  expect_rc 1
  expect_out_contains "cannot prompt for \"Are you sure you want to perform AGGRESSIVE cleanup on cluster 'dev'?\": standard input"
  expect_out_contains "name the cluster and use --yes to clean up without the question"
  expect_calls "${PREREQ_CALLS}k3d cluster list --output json\n"
}

test_docker_not_running_without_a_terminal_is_an_error_not_a_hang() {
  use_fakes
  touch "$FAKE_STATE/docker-stopped"
  tw cluster list
  expect_rc 1
  expect_out_contains "Docker is not running."
  # How to start it instead of a question nobody can answer; Docker's own
  # words on the error line; no tool named as missing.
  expect_out_contains "Please start Docker manually and try again:"
  expect_err_eq 'Error: Docker is not running: Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?\n'
  expect_out_lacks "Missing Prerequisites"
  ! grep -qE "^(systemctl|k3d cluster)" "$FAKE_STATE/calls.log" || fail "went on without Docker"
}

test_k3d_missing_is_reported_by_the_prerequisite_check() {
  use_fakes
  mkdir bin
  local tool
  for tool in docker kubectl helm systemctl _common.sh; do ln -s "$FAKES_DIR/$tool" bin/; done
  PATH="$E2E_WORK/bin:/usr/bin:/bin" tw cluster list
  expect_rc 1
  expect_out_contains "Missing Prerequisites: k3d"
  expect_out_contains "Here is where to get them:"
  expect_out_lacks "automatically"
  expect_err_eq 'Error: missing prerequisites: k3d\n'
}

test_verbose_narrates_the_tool_calls() {
  use_fakes
  tw cluster -v list
  expect_rc 0
  expect_out_in_order "Executing: k3d cluster list --output json" "Command completed successfully: k3d cluster list --output json"
  tw cluster list
  expect_out_lacks "Executing:"
}

# start and stop in each state: the k3d call runs only when the state
# changes, the listing shows the result, and a name k3d does not list exits 1
# naming the clusters there are.
test_start_and_stop_in_each_state() {
  use_fakes
  make_cluster dev 1
  local verb state want
  # verb  state the cluster is in  what is said
  while read -r verb state want; do
    [ "$state" = stopped ] && k3d cluster stop dev >/dev/null
    [ "$state" = running ] && k3d cluster start dev >/dev/null
    forget_calls
    tw cluster "$verb" dev
    expect_rc 0
    expect_err_empty
    expect_out_contains "$want"
    if [ "$want" = "is already" ]; then
      grep -q "^k3d cluster $verb" "$FAKE_STATE/calls.log" && fail "$verb ran k3d on a cluster already $state"
    else
      grep -qx "k3d cluster $verb dev" "$FAKE_STATE/calls.log" || fail "$verb did not run k3d cluster $verb dev"
    fi
  done <<'TABLE'
start running is already
stop  running stopped
stop  stopped is already
start stopped started
TABLE
  tw cluster list -o json
  [ "$(jq -r '.[0].status' "$OUT")" = running ] || fail "list does not show the started cluster running"
  tw cluster stop dev
  tw cluster status dev -o json
  [ "$(jq -r '.status' "$OUT")" = stopped ] || fail "status does not show the stopped cluster"
  tw cluster status dev
  expect_out_contains "STATUS:   Stopped (0/2 nodes)"

  # A dry run shows the call and changes nothing.
  forget_calls
  tw cluster start dev --dry-run
  expect_rc 0
  expect_out_in_order "Would run: k3d cluster start dev" "Dry run: nothing was changed."
  grep -q '^k3d cluster start' "$FAKE_STATE/calls.log" && fail "a dry run started the cluster"

  tw cluster start ghost
  expect_rc 1
  expect_one_error_line "cluster 'ghost' not found (clusters: dev)"

  echo "1 FATA[0000] docker: cannot stop" >"$FAKE_STATE/fail-k3d-stop"
  k3d cluster start dev >/dev/null
  tw cluster stop dev
  expect_rc 1
  expect_out_contains "Failed to stop cluster 'dev'"
  expect_one_error_line
}

# A port this test holds open, so that it is in use: $HELD_PORT, held by
# $HELD_PID.
hold_port() {
  python3 -c '
import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", 0)); s.listen(1)
print(s.getsockname()[1], flush=True)
sys.stdout.close()
time.sleep(120)' >"$E2E_WORK/held-port" &
  HELD_PID=$!
  while [ ! -s "$E2E_WORK/held-port" ]; do sleep 0.05; done
  HELD_PORT=$(cat "$E2E_WORK/held-port")
}

test_create_ports_version_and_registry_reach_k3d_status_and_delete() {
  use_fakes
  tw cluster create dev --skip-wizard --port 18080:80 --port 15353:53/udp@agent:0 --api-port 16550 \
    --registry-port 15000 --version v1.30.4
  expect_rc 0
  expect_err_empty
  local config="$FAKE_STATE/last-config.yaml"
  grep -qx 'image: rancher/k3s:v1.30.4-k3s1' "$config" || fail "version not made a k3s tag"
  grep -qx '  hostPort: "16550"' "$config" || fail "API port not used"
  grep -qx '  - port: 18080:80' "$config" || fail "port 80 not on 18080"
  grep -qx '  - port: 15353:53/udp' "$config" || fail "udp port missing"
  grep -qx '    name: k3d-dev-registry' "$config" || fail "registry not created"
  [ "$(grep -c ':80$' "$config")" -eq 1 ] || fail "port 80 published twice"

  tw cluster status dev
  expect_rc 0
  expect_out_contains "API Server: https://127.0.0.1:16550"
  expect_out_contains "Ports:      443->443/tcp, 15353->53/udp, 18080->80/tcp"
  expect_out_contains "Registry:   localhost:15000"
  tw cluster status dev -o json
  [ "$(jq -r .registry "$OUT")" = localhost:15000 ] || fail "json lacks the registry"
  tw cluster list -o json
  [ "$(jq -r '.[0].ports | map(.hostPort) | sort | join(",")' "$OUT")" = "443,15353,16550,18080" ] ||
    fail "list ports: $(jq -c '.[0].ports' "$OUT")"

  tw cluster delete dev --force
  expect_rc 0
  tw cluster list -o json
  [ "$(jq length "$OUT")" = 0 ] || fail "the cluster or its registry is still listed"

  # A node filter's index list survives the flag's comma splitting.
  tw cluster create d --skip-wizard --port 18095:95@agent:0,1 --port 18096:96,18097:97 --dry-run -o yaml
  expect_rc 0
  [ "$(sed -n '/^ports:/,/^[a-z]/p' "$OUT" | sed '$d')" = "$(printf 'ports:\n  - 18095:95@agent:0,1\n  - 18096:96@loadbalancer\n  - 18097:97@loadbalancer')" ] ||
    { fail "ports in the printed file"; _show stdout "$OUT"; }

  # Versions: k3s tags pass, other forms are refused before any cluster call.
  local version want
  while read -r version want; do
    forget_calls
    tw cluster create v --skip-wizard --version "$version" --dry-run -o yaml
    if [ "$want" = refused ]; then
      expect_rc 1
      expect_one_error_line "--version: invalid Kubernetes version \"$version\": use vMAJOR.MINOR.PATCH (for example v1.30.4) or a k3s tag (v1.30.4-k3s1)"
      grep -q '^k3d cluster' "$FAKE_STATE/calls.log" && fail "k3d ran for version $version"
    else
      expect_rc 0
      grep -qx "version: $want" "$OUT" || { fail "$version did not become $want"; _show stdout "$OUT"; }
    fi
  done <<'TABLE'
v1.30.4 v1.30.4-k3s1
v1.30.4-k3s2 v1.30.4-k3s2
latest refused
1.30.4 refused
TABLE
}

test_a_host_port_in_use_is_refused_before_k3d_runs() {
  use_fakes
  make_cluster other   # its API is on 7000
  hold_port
  local held=$HELD_PORT args want
  while IFS='|' read -r args want; do
    forget_calls
    # shellcheck disable=SC2086
    tw cluster create dev --skip-wizard $args
    expect_rc 1
    expect_err_contains "$want"
    grep -q '^k3d cluster create' "$FAKE_STATE/calls.log" && fail "k3d ran with $args"
    expect_no_config_files
  done <<TABLE
--port $held:80|host port $held is already in use (port $held:80@loadbalancer)
--api-port 7000|host port 7000 is already in use (the API port)
--registry-port $held|host port $held is already in use (the registry)
--port 8080|--port: invalid port mapping "8080": want a host port and a container port
--api-port 70000|--api-port: 70000 is not a port number (1-65535)
TABLE
  kill "$HELD_PID"
}

test_cluster_files_flags_over_files_and_the_printed_file() {
  use_fakes
  printf 'apiVersion: tarnwick.io/v1alpha1\nkind: Cluster\nname: filed\nagents: 2\nports:\n  - 18090:80\n' >good.yaml
  printf 'apiVersion: tarnwick.io/v1alpha1\nkind: Cluster\nagent: 2\n' >unknown.yaml
  printf 'apiVersion: tarnwick.io/v1alpha1\nkind: Cluster\nname: x\nagents: two\n' >type.yaml
  printf 'kind: Cluster\n' >noversion.yaml
  local file args rc want
  # file | extra flags | status | the line in k3d's configuration, or the error
  while IFS='|' read -r file args rc want; do
    forget_calls
    # shellcheck disable=SC2086
    tw cluster create $args -c "$file"
    expect_rc "$rc"
    if [ "$rc" = 0 ]; then
      grep -qx -- "$want" "$FAKE_STATE/last-config.yaml" || { fail "$file $args: no line '$want'"; _show config "$FAKE_STATE/last-config.yaml"; }
      k3d cluster delete "$(sed -n 's/^  name: //p' "$FAKE_STATE/last-config.yaml")" >/dev/null
    else
      expect_one_error_line "$want"
      grep -q '^k3d cluster' "$FAKE_STATE/calls.log" && fail "k3d ran for $file"
    fi
  done <<'TABLE'
good.yaml||0|agents: 2
good.yaml||0|  - port: 18090:80
good.yaml|--nodes 4|0|agents: 4
good.yaml|--port 18091:80|0|  - port: 18091:80
good.yaml||0|  name: filed
good.yaml|renamed|0|  name: renamed
unknown.yaml||1|invalid cluster file unknown.yaml:3: agent: unknown key (known: apiVersion, kind, name, servers, agents, version, apiPort, ports, registry, k3s, kubeconfig)
type.yaml||1|invalid cluster file type.yaml:4: agents: expected a whole number, got "two"
noversion.yaml||1|invalid cluster file noversion.yaml:1: apiVersion: missing (want tarnwick.io/v1alpha1)
missing.yaml||1|failed to read the cluster file: open missing.yaml: no such file or directory
TABLE

  # The printed file creates the cluster the flags create.
  local flags="--nodes 2 --servers 1 --port 18092:80 --registry --version v1.30.4 --no-switch-context"
  # shellcheck disable=SC2086
  tw cluster create same --skip-wizard $flags
  expect_rc 0
  cp "$FAKE_STATE/last-config.yaml" by-flags.yaml
  grep -qx '  switchCurrentContext: false' by-flags.yaml || fail "the context is switched"
  grep -q '^kubectl config use-context' "$FAKE_STATE/calls.log" && fail "kubectl switched the context"
  k3d cluster delete same >/dev/null
  # shellcheck disable=SC2086
  tw cluster create same $flags --skip-wizard --dry-run -o yaml
  expect_rc 0
  cp "$OUT" same.yaml
  tw cluster create -c same.yaml
  expect_rc 0
  expect_same by-flags.yaml "$FAKE_STATE/last-config.yaml"
  tw cluster create same --dry-run -o json
  expect_rc 1
  expect_one_error_line 'unsupported output format "json": use yaml (the cluster file)'
}

test_kubeconfig_flag_reaches_every_call_and_the_kubeconfig_command() {
  use_fakes
  local kc="$E2E_WORK/other/kc.yaml"
  mkdir -p other
  tw --kubeconfig other/kc.yaml cluster create dev --skip-wizard
  expect_rc 0
  tw --kubeconfig "$kc" cluster list
  expect_rc 0
  tw cluster stop dev --kubeconfig "$kc"
  expect_rc 0
  tw --kubeconfig "$kc" cluster status dev
  expect_out_contains "  Kubeconfig: $kc"
  grep -qx 'context: k3d-dev' "$kc" || fail "k3d did not write the named kubeconfig"
  [ ! -e "$KUBECONFIG" ] || fail "the environment's kubeconfig was written"
  [ ! -e "$HOME/.kube/config" ] || fail "~/.kube/config was written"
  local other
  other=$(grep -v " KUBECONFIG=$kc\$" "$FAKE_STATE/env.log")
  [ -z "$other" ] || fail "calls without the named kubeconfig: $other"

  # cluster kubeconfig: printed, or written 0600 and never over a file.
  tw cluster kubeconfig dev
  expect_rc 0
  expect_out_eq 'apiVersion: v1\n'
  tw cluster kubeconfig dev --output dev.yaml
  expect_rc 0
  expect_mode dev.yaml 600
  echo keep >kept.yaml
  tw cluster kubeconfig dev --output kept.yaml
  expect_rc 1
  expect_one_error_line "failed to write the kubeconfig: kept.yaml already exists: use --force to replace it"
  [ "$(cat kept.yaml)" = keep ] || fail "an existing file was replaced"
  [ -z "$(find . -name '.kept.yaml.tmp-*')" ] || fail "a temporary file was left behind"
  tw cluster kubeconfig dev --output kept.yaml --force
  expect_rc 0
  [ "$(cat kept.yaml)" = "apiVersion: v1" ] || fail "--force did not replace the file"
  expect_mode kept.yaml 600
  tw cluster kubeconfig ghost
  expect_rc 1
  expect_one_error_line "cluster 'ghost' not found (clusters: dev)"
}

test_completion_offers_cluster_names() {
  [ "$(basename "$TARNWICK_BIN")" = tarnwick ] || { fail "the binary must be named tarnwick"; return; }
  use_fakes
  make_cluster alpha
  make_cluster beta
  forget_calls
  complete_line "tarnwick cluster delete "
  expect_out_eq 'alpha\nbeta\n'
  expect_err_empty
  complete_line "tarnwick k status b"
  expect_out_eq 'beta\n'
  complete_line "tarnwick cluster c "
  expect_out_eq 'alpha\nbeta\n'
  # The commands of the other groups that take a cluster name offer the same.
  local line
  for line in "tarnwick cluster start " "tarnwick cluster stop " "tarnwick chart install " "tarnwick bootstrap " "tarnwick dev skaffold "; do
    complete_line "$line"
    expect_out_eq 'alpha\nbeta\n'
    expect_err_empty
  done
  complete_line "tarnwick bootstrap a"
  expect_out_eq 'alpha\n'
  # One name is all these commands take.
  complete_line "tarnwick cluster delete alpha "
  expect_out_eq '\n'
  complete_line "tarnwick dev skaffold alpha "
  expect_out_eq '\n'
  # Only the listing ran: no prerequisite checks, no logo.
  [ "$(sort -u "$FAKE_STATE/calls.log")" = "k3d cluster list --output json" ] || { fail "completion ran more than k3d's list"; _show calls "$FAKE_STATE/calls.log"; }

  complete_line "tarnwick cluster --"
  expect_out_eq '--dry-run\n--force\n--help\n--kubeconfig\n--silent\n--verbose\n'

  # Without k3d: quietly nothing.
  mkdir bin
  ln -s "$FAKES_DIR/_common.sh" bin/
  PATH="$E2E_WORK/bin:/usr/bin:/bin" "$TARNWICK_BIN" __complete cluster delete "" >"$OUT" 2>"$ERR"
  expect_err_empty
  expect_out_eq ':4\n'
}

run_tests "$@"

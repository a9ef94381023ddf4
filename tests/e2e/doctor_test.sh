#!/usr/bin/env bash
# `tarnwick doctor` against a search path holding exactly the tools a test
# chooses: the fakes for docker, kubectl, k3d, helm, telepresence and
# skaffold, the machine's own git, mkcert, bash and jq.
source "$(dirname "$0")/lib.sh"

ALL_TOOLS="docker kubectl k3d git helm mkcert bash telepresence skaffold jq"

# Puts the named tools (and only them) into $E2E_WORK/bin. Each is a small
# wrapper that runs the fake, or the machine's tool, with a full PATH of its
# own, so the program under test sees nothing but bin.
provide() {
  local tool target
  mkdir -p "$E2E_WORK/bin"
  export FAKE_STATE="$E2E_WORK/state"
  mkdir -p "$FAKE_STATE"
  for tool in "$@"; do
    if [ -x "$FAKES_DIR/$tool" ]; then
      target="$FAKES_DIR/$tool"
    else
      target=$(PATH=/usr/local/bin:/usr/bin:/bin command -v "$tool") || { fail "the machine has no $tool"; continue; }
    fi
    printf '#!/bin/bash\nPATH="%s:/usr/local/bin:/usr/bin:/bin" exec "%s" "$@"\n' "$FAKES_DIR" "$target" >"$E2E_WORK/bin/$tool"
    chmod +x "$E2E_WORK/bin/$tool"
  done
}

# A cluster the fake k3d lists, with its API on host port $2, made current.
make_current_cluster() {  # name api-port
  local cfg="$E2E_WORK/.cfg"
  printf 'metadata:\n  name: %s\nagents: 1\nkubeAPI:\n  hostPort: "%s"\n' "$1" "$2" >"$cfg"
  PATH="$FAKES_DIR:$PATH" k3d cluster create --config "$cfg" >/dev/null 2>&1 || fail "fake k3d could not create $1"
  rm -f "$cfg"
  echo "k3d-$1" >"$FAKE_STATE/current-context"
  forget_calls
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

doctor() {
  PATH="$E2E_WORK/bin" "$TARNWICK_BIN" doctor "$@" </dev/null >"$OUT" 2>"$ERR"
  RC=$?
}

# jq over standard output must print exactly want.
expect_json() {  # filter want
  local got
  got=$(jq -c "$1" "$OUT" 2>&1) || { fail "jq '$1' failed: $got"; _show stdout "$OUT"; return; }
  [ "$got" = "$2" ] || { fail "jq '$1' gives $got, want $2"; }
}

test_everything_present_exits_0_with_one_json_record() {
  # shellcheck disable=SC2086 # the list is split on purpose
  provide $ALL_TOOLS
  make_current_cluster dev 6550
  printf 'root Healthy Synced\nweb Healthy Synced\n' >"$FAKE_STATE/applications"

  doctor
  expect_rc 0
  expect_err_empty
  expect_out_in_order "Tools:" "  docker " "  jq " "Docker daemon:" "  answers (server 27.3.1)" \
    "Host ports for a new cluster:" "Kubeconfig:" "  Contexts: k3d-dev" "  Current:  k3d-dev" \
    "Current context (k3d-dev):" "  API server: answers" "  Argo CD:    installed, 2 applications, all healthy and synced" \
    "Everything the command groups need is here."
  expect_out_contains "  kubectl       ok      v1.31.0"
  expect_out_contains "$E2E_WORK/bin/helm"
  expect_out_lacks "missing"
  expect_out_lacks "Tarnwick Platform Bootstrapper"

  doctor -o json
  expect_rc 0
  expect_err_empty
  expect_json '.ok' 'true'
  expect_json '[.tools[].name]' '["docker","kubectl","k3d","git","helm","mkcert","bash","telepresence","skaffold","jq"]'
  expect_json '[.tools[] | select(.found and .ok and .install == null)] | length' '10'
  expect_json '[.tools[] | select(.path != ("'"$E2E_WORK"'/bin/" + .name))] | length' '0'
  expect_json '.tools[] | select(.name == "k3d") | [.version, .requiredBy]' '["v5.8.3",["cluster","chart","bootstrap","dev"]]'
  expect_json '.tools[] | select(.name == "jq") | .requiredBy' '["dev"]'
  expect_json '.docker' '{"checked":true,"reachable":true,"serverVersion":"27.3.1","error":null,"start":null}'
  # The cluster holds 6550, so a new one would not take it.
  expect_json '[.ports[] | .purpose]' '["Kubernetes API","HTTP","HTTPS"]'
  expect_json '.ports[0] | [.preferred, .preferredFree, .chosen != 6550, .chosen != null]' '[6550,false,true,true]'
  expect_json '.kubeconfig' '{"checked":true,"contexts":["k3d-dev"],"contextsOmitted":0,"current":"k3d-dev","error":null}'
  expect_json '.cluster | [.context, .apiReachable, .argocd.installed, .argocd.healthy, (.argocd.applications | length)]' \
    '["k3d-dev",true,true,true,2]'
  expect_json '.problems' '[]'

  # Every probe asked, and asked in the chosen context.
  grep -qx "kubectl --context k3d-dev get --raw /readyz" "$FAKE_STATE/calls.log" || fail "API not asked in its context"
  grep -q "^kubectl --context k3d-dev -n argocd get applications.argoproj.io " "$FAKE_STATE/calls.log" ||
    fail "applications not listed in the context"
  grep -qx "docker info --format {{.ServerVersion}}" "$FAKE_STATE/calls.log" || fail "daemon not asked"
  # Only questions: nothing was created, switched or installed.
  ! grep -Eq "use-context|create|install|upgrade|delete" "$FAKE_STATE/calls.log" ||
    fail "doctor changed something: $(cat "$FAKE_STATE/calls.log")"
}

test_missing_tools_exit_1_and_say_how_to_get_each() {
  provide docker kubectl k3d

  doctor
  expect_rc 1
  expect_err_eq 'Error: 7 problems: git not found; helm not found; mkcert not found; bash not found; telepresence not found; skaffold not found; jq not found\n'
  expect_out_contains "  helm          missing  -        chart, bootstrap, dev"
  expect_out_in_order "How to get what is missing:" \
    "  git: Install via your package manager ('sudo apt-get install git' or 'sudo yum install git'), then verify with 'git --version'" \
    "  helm: Download from https://helm.sh/docs/intro/install/ or install via Snap 'sudo snap install helm --classic'" \
    "  mkcert: Install via your package manager ('sudo apt-get install mkcert') or from https://github.com/FiloSottile/mkcert" \
    "  bash: Install via your package manager ('sudo apt-get install bash')" \
    "  telepresence: Install from https://telepresence.io/docs/install/client" \
    "  skaffold: Download from https://skaffold.dev/docs/install/" \
    "  jq: Install from https://jqlang.org/download/ or use your package manager, e.g. 'apt-get install jq'"
  # No current context: no cluster section, and that is not a problem.
  expect_out_contains "  Current:  none"
  expect_out_lacks "Current context ("

  # --silent keeps the verdict: the status and the one summary line.
  PATH="$E2E_WORK/bin" "$TARNWICK_BIN" --silent doctor </dev/null >"$OUT" 2>"$ERR"
  RC=$?
  expect_rc 1
  expect_out_empty
  expect_err_eq 'Error: 7 problems: git not found; helm not found; mkcert not found; bash not found; telepresence not found; skaffold not found; jq not found\n'

  doctor -o json
  expect_rc 1
  expect_err_eq 'Error: 7 problems: git not found; helm not found; mkcert not found; bash not found; telepresence not found; skaffold not found; jq not found\n'
  expect_json '.ok' 'false'
  expect_json '[.tools[] | select(.found | not) | .name]' '["git","helm","mkcert","bash","telepresence","skaffold","jq"]'
  expect_json '[.tools[] | select(.found | not) | select(.path != null or .version != null or .install == null)] | length' '0'
  expect_json '[.problems[].item]' '["git","helm","mkcert","bash","telepresence","skaffold","jq"]'
  expect_json '.cluster' 'null'

  # Without even k3d or kubectl the rest is reported as not checked.
  rm "$E2E_WORK/bin/k3d" "$E2E_WORK/bin/kubectl" "$E2E_WORK/bin/docker"
  doctor -o json
  expect_rc 1
  expect_json '[.docker.checked, .kubeconfig.checked, .portsNote]' \
    '[false,false,"k3d is missing: ports claimed by existing clusters are not counted"]'
  expect_json '.problems | length' '10'
}

test_hanging_docker_is_stopped_at_the_query_limit() {
  # shellcheck disable=SC2086
  provide $ALL_TOOLS
  touch "$FAKE_STATE/hang-docker-info"
  # Long enough for every other probe to answer on a busy machine.
  export TARNWICK_QUERY_TIMEOUT=5s

  doctor -o json
  expect_rc 1
  expect_err_eq 'Error: 1 problem: docker daemon does not answer: docker info --format {{.ServerVersion}} did not answer within 5s (TARNWICK_QUERY_TIMEOUT): is the Docker daemon running?\n'
  expect_json '.docker | [.checked, .reachable, .error]' \
    '[true,false,"docker info --format {{.ServerVersion}} did not answer within 5s (TARNWICK_QUERY_TIMEOUT): is the Docker daemon running?"]'
  expect_json '.docker.start | map(select(test("systemctl start docker"))) | length' '1'
  # The other probes still answered.
  expect_json '[.tools[] | select(.ok)] | length' '10'
  # The hung daemon was stopped, the fake and its helpers alike.
  local pid
  while read -r pid; do
    gone_soon "$pid" || { fail "hung docker process $pid still runs"; kill -KILL "$pid"; }
  done <"$FAKE_STATE/hang-docker-info.pids"
}

test_stopped_daemon_fails_but_cluster_findings_are_only_reported() {
  # shellcheck disable=SC2086
  provide $ALL_TOOLS
  make_current_cluster dev 6550
  touch "$FAKE_STATE/docker-stopped" "$FAKE_STATE/api-down"

  doctor -o json
  expect_rc 1
  expect_err_eq 'Error: 1 problem: docker daemon does not answer: Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?\n'
  expect_json '.cluster | [.apiReachable, .argocd.installed]' '[false,null]'
  expect_json '.cluster.apiError' '"The connection to the server 127.0.0.1:6550 was refused - did you specify the right host or port?"'

  # A cluster without Argo CD, and one whose applications are not ready:
  # reported, never a reason to fail.
  rm "$FAKE_STATE/docker-stopped" "$FAKE_STATE/api-down"
  touch "$FAKE_STATE/no-argocd"
  doctor -o json
  expect_rc 0
  expect_json '.cluster.argocd | [.installed, .healthy]' '[false,null]'
  rm "$FAKE_STATE/no-argocd"
  printf 'web Healthy Synced\napi Degraded OutOfSync\n' >"$FAKE_STATE/applications"
  doctor
  expect_rc 0
  expect_out_in_order "  Argo CD:    installed, 1 of 2 applications not healthy and synced" "api (Degraded/OutOfSync)"
}

test_bad_output_format_and_arguments_are_refused_before_any_probe() {
  provide docker kubectl k3d
  doctor -o yaml
  expect_rc 1
  expect_out_empty
  expect_err_eq 'Error: unsupported output format "yaml": use json\n'
  doctor extra
  expect_rc 1
  expect_out_empty
  expect_err_eq "Error: unknown command \"extra\" for \"tarnwick doctor\"\nRun 'tarnwick doctor --help' for usage.\n"
  [ ! -s "$FAKE_STATE/calls.log" ] || fail "a probe ran: $(cat "$FAKE_STATE/calls.log")"
}

run_tests "$@"

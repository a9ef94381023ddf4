# Helpers for the end-to-end suites: each suite sources this file, defines
# test_* functions and ends with run_tests "$@".
#
# Every test runs in a fresh directory that is also its HOME, TMPDIR and
# working directory, with tests/fakes first on PATH. `tw ARGS...` runs the
# binary under test and keeps its output in files:
#   $OUT  standard output      $ERR  standard error      $RC  exit status
# The expect_* helpers compare those (or files) and record a failure with a
# readable diff; a test fails when any of its expectations failed.

set -u

: "${TARNWICK_BIN:?TARNWICK_BIN must name the tarnwick binary under test}"
E2E_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
FAKES_DIR="$(cd "$E2E_DIR/.." && pwd)/fakes"

_failures=0
_current_failed=0

fail() {
  echo "    FAIL: $*" >&2
  _current_failed=1
}

# Runs the program; stdin is empty unless given with TW_STDIN=file.
tw() {
  "$TARNWICK_BIN" "$@" <"${TW_STDIN:-/dev/null}" >"$OUT" 2>"$ERR"
  RC=$?
}

_show() {  # label file
  echo "    --- $1:" >&2
  sed 's/^/    | /' "$2" >&2
}

expect_rc() {
  [ "$RC" -eq "$1" ] || { fail "exit status $RC, want $1"; _show stdout "$OUT"; _show stderr "$ERR"; }
}

# Exact bytes, trailing newlines included: expect_out_eq "$(printf 'a\n')" won't
# do; pass the text with printf-style escapes instead: expect_out_eq 'a\n'.
_expect_file_eq() {  # label file printf-text
  local want="$E2E_WORK/.want"
  printf -- "$3" >"$want"
  cmp -s "$2" "$want" || { fail "$1 differs"; diff -u "$want" "$2" | sed 's/^/    /' >&2; }
}
expect_out_eq() { _expect_file_eq stdout "$OUT" "$1"; }
expect_err_eq() { _expect_file_eq stderr "$ERR" "$1"; }

expect_out_empty() { [ ! -s "$OUT" ] || { fail "stdout not empty"; _show stdout "$OUT"; }; }
expect_err_empty() { [ ! -s "$ERR" ] || { fail "stderr not empty"; _show stderr "$ERR"; }; }

# A failure says why on stderr in exactly one "Error: " line; with an
# argument, that line is exactly "Error: <text>".
expect_one_error_line() {  # [text]
  local n
  n="$(grep -c '^Error: ' "$ERR")"
  [ "$n" -eq 1 ] || { fail "$n 'Error: ' lines on stderr, want 1"; _show stderr "$ERR"; return; }
  [ $# -eq 0 ] || grep -qxF -- "Error: $1" "$ERR" || { fail "stderr lacks the line: Error: $1"; _show stderr "$ERR"; }
}

expect_out_contains() { grep -qF -- "$1" "$OUT" || { fail "stdout lacks: $1"; _show stdout "$OUT"; }; }
expect_err_contains() { grep -qF -- "$1" "$ERR" || { fail "stderr lacks: $1"; _show stderr "$ERR"; }; }
expect_out_lacks() { ! grep -qF -- "$1" "$OUT" || { fail "stdout has: $1"; _show stdout "$OUT"; }; }

# The given fixed strings appear in stdout in this order.
expect_out_in_order() {
  local text rest piece
  text="$(cat "$OUT")"
  rest="$text"
  for piece in "$@"; do
    case "$rest" in
      *"$piece"*) rest="${rest#*"$piece"}" ;;
      *) fail "stdout lacks (in order): $piece"; _show stdout "$OUT"; return ;;
    esac
  done
}

expect_lines() {  # file count
  local n
  n=$(wc -l <"$1")
  [ "$n" -eq "$2" ] || { fail "$1 has $n lines, want $2"; _show "$1" "$1"; }
}

expect_same() {  # file file
  cmp -s "$1" "$2" || { fail "$1 and $2 differ"; diff -u "$1" "$2" | sed 's/^/    /' >&2; }
}

expect_mode() {  # path octal-mode
  local got
  got=$(stat -c %a "$1" 2>/dev/null) || { fail "$1 does not exist"; return; }
  [ "$got" = "$2" ] || fail "$1 has mode $got, want $2"
}

expect_dir() { [ -d "$1" ] || fail "$1 is not a directory"; }

# Loads the program's bash completion script into a clean bash and completes
# the given command line (cursor at its end), as a user pressing Tab would:
# COMPREPLY goes to $OUT one candidate per line, stderr to $ERR, status to $RC.
# Writes completion.bash in the current directory.
complete_line() {
  "$TARNWICK_BIN" completion bash >completion.bash
  PATH="$(dirname "$TARNWICK_BIN"):$PATH" bash --norc --noprofile -c '
    source ./completion.bash
    line=$1
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    __tarnwick_complete
    printf "%s\n" "${COMPREPLY[@]}"
  ' complete "$1" >"$OUT" 2>"$ERR"
  RC=$?
}

# The fake tools' call log (calls.log) with the random part of temporary
# names masked. The cluster prerequisite probes run side by side, so the block
# they open is listed in their fixed order.
calls() {
  sed -E 's#(k3d-config-|argocd-values-|tarnwick-chart-)[A-Za-z0-9]+#\1X#g' "$FAKE_STATE/calls.log" | awk '
    function rank(l) { return l == "docker ps" ? 1 : l == "kubectl version --client" ? 2 : l == "k3d version" ? 3 : 0 }
    !done && rank($0) { probe[rank($0)] = $0; next }
    !done { for (i = 1; i <= 3; i++) if (i in probe) print probe[i]; done = 1 }
    { print }
    END { if (!done) for (i = 1; i <= 3; i++) if (i in probe) print probe[i] }'
}
expect_calls() {  # printf-text
  calls >"$E2E_WORK/.calls"
  _expect_file_eq calls.log "$E2E_WORK/.calls" "$1"
}
forget_calls() { : >"$FAKE_STATE/calls.log"; }

# A bare repository at $E2E_WORK/charts.git holding the app-of-apps chart on main.
make_bare_chart_repo() {
  local work="$E2E_WORK/chart-work"
  git init -q -b main "$work"
  mkdir -p "$work/manifests/app-of-apps"
  printf 'apiVersion: v2\nname: app-of-apps\nversion: 1.0.0\n' >"$work/manifests/app-of-apps/Chart.yaml"
  git -C "$work" add .
  git -C "$work" -c user.name=t -c user.email=t@example.com commit -q -m chart
  git clone -q --bare "$work" "$E2E_WORK/charts.git"
  rm -rf "$work"
}

# Runs every test_* function (or those named on the command line), each in
# its own fresh directory, and prints "N passed, N failed".
run_tests() {
  local tests=("$@") t passed=0
  if [ ${#tests[@]} -eq 0 ]; then
    mapfile -t tests < <(declare -F | awk '{print $3}' | grep '^test_')
  fi
  for t in "${tests[@]}"; do
    E2E_WORK="$(mktemp -d)"
    OUT="$E2E_WORK/.stdout"
    ERR="$E2E_WORK/.stderr"
    _current_failed=0
    echo "--- $t" >&2
    (
      export HOME="$E2E_WORK" TMPDIR="$E2E_WORK/tmp" PATH="$FAKES_DIR:$PATH"
      mkdir -p "$TMPDIR"
      cd "$E2E_WORK" || exit 1
      umask 022
      "$t"
      exit "$_current_failed"
    )
    if [ $? -eq 0 ]; then
      passed=$((passed + 1))
    else
      _failures=$((_failures + 1))
      echo "    $t failed" >&2
    fi
    rm -rf "$E2E_WORK"
  done
  echo "$passed passed, $_failures failed"
  [ "$_failures" -eq 0 ]
}

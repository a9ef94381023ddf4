#!/usr/bin/env bash
# The entry point and root command: bare run, version, help, unknown
# commands, start-up's log directory, and shell completion in a real bash.
source "$(dirname "$0")/lib.sh"

# The build's version (scripts/version.cmake), as --version prints it.
VERSION_ENV="${TARNWICK_BUILD_DIR:-$(dirname "$TARNWICK_BIN")}/generated/version.env"
VERSION_LINE="$(sed -n 's/^VERSION=//p' "$VERSION_ENV") ($(sed -n 's/^COMMIT=//p' "$VERSION_ENV")) built on $(sed -n 's/^DATE=//p' "$VERSION_ENV")\n"

test_bare_run_into_a_file_shows_long_text_and_usage_without_the_logo() {
  tw
  expect_rc 0
  expect_err_empty
  expect_out_lacks "Tarnwick Platform Bootstrapper"
  [ "$(head -n 1 "$OUT")" = "Tarnwick CLI - Interactive Kubernetes Platform Bootstrapper" ] ||
    fail "standard output does not start with the long text"
  expect_out_in_order \
    "Tarnwick CLI - Interactive Kubernetes Platform Bootstrapper" \
    "Key Features:" \
    "Usage:
  tarnwick [flags]
  tarnwick [command]" \
    "Available Commands:" \
    "  completion  " \
    "  help        Help about any command" \
    "Flags:" \
    "  -v, --verbose             Enable verbose output" \
    "Use \"tarnwick [command] --help\" for more information about a command."
  [ "$(tail -n 1 "$OUT")" = 'Use "tarnwick [command] --help" for more information about a command.' ] ||
    fail "the footer is not the last line"
}

test_version_prints_exactly_the_version_line() {
  tw --version
  expect_rc 0
  expect_out_eq "$VERSION_LINE"
  expect_err_empty
  tw --silent --version
  expect_out_eq "$VERSION_LINE"
}

test_short_v_is_verbose_not_version() {
  tw
  cp "$OUT" bare.out
  tw -v
  expect_rc 0
  expect_err_empty
  expect_same bare.out "$OUT"
  # --silent keeps the help (what a bare run is for); a file never had the logo.
  tw --silent
  expect_rc 0
  expect_err_empty
  expect_same bare.out "$OUT"
}

test_unknown_command_is_one_error_line() {
  tw x
  expect_rc 1
  expect_out_empty
  expect_err_eq "Error: unknown command \"x\" for \"tarnwick\"\nRun 'tarnwick --help' for usage.\n"
  tw --bogus
  expect_rc 1
  expect_out_empty
  expect_err_eq "Error: unknown flag: --bogus\nRun 'tarnwick --help' for usage.\n"
}

# A typo gets the names it was probably meant to be, as kubectl offers them.
test_typos_get_suggestions_and_the_usage_hint() {
  local -a cases=(
    # arguments | expected standard error
    "clustr|Error: unknown command \"clustr\" for \"tarnwick\"\n\nDid you mean this?\n  cluster\n\nRun 'tarnwick --help' for usage.\n"
    "cluster stauts|Error: unknown command \"stauts\" for \"tarnwick cluster\"\n\nDid you mean this?\n  start\n  status\n\nRun 'tarnwick cluster --help' for usage.\n"
    "k delte|Error: unknown command \"delte\" for \"tarnwick cluster\"\n\nDid you mean this?\n  delete\n\nRun 'tarnwick cluster --help' for usage.\n"
    "bootstap|Error: unknown command \"bootstap\" for \"tarnwick\"\n\nDid you mean this?\n  bootstrap\n\nRun 'tarnwick --help' for usage.\n"
    "cluster list --outptu json|Error: unknown flag: --outptu\n\nDid you mean this?\n  --output\n\nRun 'tarnwick cluster list --help' for usage.\n"
    "dev skaffold --dry-rn|Error: unknown flag: --dry-rn\n\nDid you mean this?\n  --dry-run\n\nRun 'tarnwick dev skaffold --help' for usage.\n"
    "cluster zzzz|Error: unknown command \"zzzz\" for \"tarnwick cluster\"\nRun 'tarnwick cluster --help' for usage.\n"
  )
  local c args want
  export FAKE_STATE="$E2E_WORK/state"
  mkdir -p "$FAKE_STATE"
  for c in "${cases[@]}"; do
    args=${c%%|*}
    want=${c#*|}
    # shellcheck disable=SC2086 # the arguments are split on purpose
    tw $args
    expect_rc 1
    expect_out_empty
    expect_err_eq "$want"
  done
  # Nothing ran: a typo must not reach a tool.
  [ ! -s "$FAKE_STATE/calls.log" ] || fail "a tool ran: $(cat "$FAKE_STATE/calls.log")"
}

test_help_in_every_spelling() {
  tw help
  expect_rc 0
  expect_err_empty
  expect_out_lacks "Tarnwick Platform Bootstrapper"
  expect_out_in_order "Tarnwick CLI - Interactive Kubernetes Platform Bootstrapper" "Usage:" "Flags:"
  cp "$OUT" help.out
  tw -h
  expect_same help.out "$OUT"
  tw --help
  expect_same help.out "$OUT"
  tw --verbose --help
  expect_same help.out "$OUT"

  tw help completion
  cp "$OUT" completion-help.out
  expect_out_contains "Available Commands:"
  tw completion --help
  expect_rc 0
  expect_same completion-help.out "$OUT"
  tw completion bash -h
  expect_rc 0
  expect_out_contains "source <(tarnwick completion bash)"

  tw help nosuch
  expect_rc 1
  expect_err_eq 'Error: unknown help topic "nosuch" for "tarnwick"\n'
}

test_log_directory_is_created_with_0755() {
  tw --version
  expect_rc 0
  expect_err_empty
  expect_dir "$TMPDIR/tarnwick-deployment-logs"
  expect_mode "$TMPDIR/tarnwick-deployment-logs" 755
  # The second start-up finds it and says nothing.
  tw --version
  expect_rc 0
  expect_err_empty
}

test_log_directory_blocked_by_a_file_warns_and_runs() {
  local dir="$TMPDIR/tarnwick-deployment-logs"
  echo keep >"$dir"
  tw --version
  expect_rc 0
  expect_out_eq "$VERSION_LINE"
  expect_err_eq "Warning: initialization failed: system initialization failed: failed to setup log directory $dir: mkdir $dir: not a directory\n"
  [ "$(cat "$dir")" = keep ] || fail "the file in the way was changed"
}

test_missing_temporary_directory_warns_and_creates_nothing() {
  local missing="$E2E_WORK/no-such-tmp"
  local dir="$missing/deeper/tarnwick-deployment-logs"
  export TMPDIR="$missing/deeper"
  tw --version
  expect_rc 0
  expect_out_eq "$VERSION_LINE"
  expect_err_eq "Warning: initialization failed: system initialization failed: failed to setup log directory $dir: mkdir $dir: no such file or directory\n"
  [ ! -e "$missing" ] || fail "the missing temporary directory was created"
}

test_bash_completion_offers_commands_and_flags() {
  [ "$(basename "$TARNWICK_BIN")" = tarnwick ] || { fail "the binary must be named tarnwick"; return; }

  complete_line "tarnwick co"
  expect_rc 0
  expect_out_eq 'completion\n'

  complete_line "tarnwick "
  expect_out_contains "completion"
  expect_out_contains "help"
  expect_out_lacks "__complete"

  complete_line "tarnwick --"
  expect_out_eq '--help\n--kubeconfig\n--silent\n--verbose\n--version\n'

  complete_line "tarnwick completion "
  expect_out_eq 'bash\nfish\nzsh\n'

  complete_line "tarnwick help comp"
  expect_out_eq 'completion\n'

  # The cluster group, when the program has it: its name and alias complete,
  # and its flags include the inherited ones.
  if "$TARNWICK_BIN" cluster --help >/dev/null 2>&1; then
    complete_line "tarnwick cl"
    expect_out_contains "cluster"
    complete_line "tarnwick cluster --"
    expect_out_contains "--verbose"
    expect_out_contains "--help"
    expect_out_lacks "--version"
  fi
}

test_completion_scripts_for_other_shells() {
  tw completion zsh
  expect_rc 0
  expect_out_contains "compdef __tarnwick_complete tarnwick"
  tw completion fish
  expect_rc 0
  expect_out_contains "complete -c tarnwick -f -a '(__tarnwick_complete)'"
  tw completion powershell
  expect_rc 1
  expect_err_eq "Error: unknown command \"powershell\" for \"tarnwick completion\"\nRun 'tarnwick completion --help' for usage.\n"
}

run_tests "$@"

#!/usr/bin/env bash
# Installing the build: `cmake --install` into a temporary prefix, the manual
# pages (one per command of the help, each rendered by groff with warnings as
# errors), the Debian package made by cpack from the same build, and the
# version the build put into the program.
source "$(dirname "$0")/lib.sh"

: "${TARNWICK_BUILD_DIR:?TARNWICK_BUILD_DIR must name the build directory}"
VERSION_ENV="$TARNWICK_BUILD_DIR/generated/version.env"

build_value() {  # KEY -> the build's value from version.env
  sed -n "s/^$1=//p" "$VERSION_ENV"
}

# Every command the help lists, as page names ("tarnwick", "tarnwick-cluster",
# "tarnwick-cluster-create", ...), found by walking the help's
# "Available Commands:" sections from the root.
help_commands() {  # words...
  local name="tarnwick${*:+ $*}" sub
  echo "${name// /-}"
  "$TARNWICK_BIN" "$@" --help </dev/null |
    awk '/^Available Commands:/ {on = 1; next} on && /^$/ {on = 0} on {print $1}' |
    while read -r sub; do
      [ "$sub" = help ] && continue
      help_commands "$@" "$sub"
    done
}

# The flags (long names) of a command's help, local and inherited.
help_flags() {  # words...
  "$TARNWICK_BIN" "$@" --help </dev/null | grep -oE '^ +(-[a-zA-Z], )?--[a-z][a-z0-9-]*' | sed 's/.*--//'
}

install_prefix() {
  cmake --install "$TARNWICK_BUILD_DIR" --prefix "$E2E_WORK/prefix" >"$E2E_WORK/install.log" 2>&1 ||
    { fail "cmake --install failed"; cat "$E2E_WORK/install.log" >&2; return 1; }
}

# The files an installation holds, relative to its root and sorted, given the
# manual directory and the documentation directory.
expected_files() {  # man-dir doc-dir
  local page
  {
    echo bin/tarnwick
    echo share/bash-completion/completions/tarnwick
    echo share/zsh/vendor-completions/_tarnwick
    echo share/fish/vendor_completions.d/tarnwick.fish
    for page in $(help_commands); do echo "$1/$page.1.gz"; done
    echo "$2/copyright"
    echo "$2/changelog.gz"
  } | sort
}

test_install_puts_every_file_in_place() {
  install_prefix || return
  (cd prefix && find . -type f -o -type l | sed 's#^\./##' | sort) >installed.txt
  expected_files share/man/man1 share/doc/tarnwick >expected.txt
  expect_same expected.txt installed.txt
  [ -x prefix/bin/tarnwick ] || fail "the program is not executable"
  expect_mode prefix/share/man/man1/tarnwick.1.gz 644

  # The completion files are the program's own scripts, each loadable.
  "$TARNWICK_BIN" completion bash >bash.want
  expect_same bash.want prefix/share/bash-completion/completions/tarnwick
  "$TARNWICK_BIN" completion zsh >zsh.want
  expect_same zsh.want prefix/share/zsh/vendor-completions/_tarnwick
  "$TARNWICK_BIN" completion fish >fish.want
  expect_same fish.want prefix/share/fish/vendor_completions.d/tarnwick.fish
  # Sourced into a shell, it completes through the installed program.
  out=$(PATH="$E2E_WORK/prefix/bin:$PATH" bash --norc --noprofile -c '
    source prefix/share/bash-completion/completions/tarnwick
    COMP_WORDS=(tarnwick clu); COMP_CWORD=1; COMP_LINE="tarnwick clu"; COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    __tarnwick_complete
    printf "%s\n" "${COMPREPLY[@]}"' 2>&1)
  [ "$out" = cluster ] || fail "installed bash completion of 'clu' gave: $out"

  # The installed program is the build's.
  "$E2E_WORK/prefix/bin/tarnwick" --version >version.out
  printf '%s (%s) built on %s\n' "$(build_value VERSION)" "$(build_value COMMIT)" "$(build_value DATE)" >version.want
  expect_same version.want version.out
}

test_every_manual_page_renders_without_warnings_and_matches_the_help() {
  command -v groff >/dev/null || { fail "groff is not installed (scripts/setup.sh installs groff-base)"; return; }
  command -v lexgrog >/dev/null || { fail "lexgrog is not installed (scripts/setup.sh installs man-db)"; return; }
  install_prefix || return
  local page words file text section width flag
  for page in $(help_commands); do
    file="prefix/share/man/man1/$page.1.gz"
    [ -f "$file" ] || { fail "no page for $page"; continue; }
    zcat "$file" >page.1
    # groff with every warning enabled, at the default width and at 80 and
    # 60 columns: nothing on stderr.
    for width in "" -rLL=80n -rLL=60n; do
      groff -ww -man -Tutf8 -z $width page.1 2>groff.err || fail "$page: groff failed $width"
      [ ! -s groff.err ] || { fail "$page: groff warns $width"; cat groff.err >&2; }
    done
    # man itself, as a reader would open the installed file.
    MANWIDTH=80 man --warnings -l "$file" >/dev/null 2>man.err || fail "$page: man -l failed"
    [ ! -s man.err ] || { fail "$page: man -l warns"; cat man.err >&2; }
    # whatis finds the page's name and summary.
    text=$(lexgrog page.1 2>&1) || fail "$page: lexgrog failed: $text"
    [[ $text == "page.1: \"$page - "?*'"' ]] || fail "$page: lexgrog reads: $text"
    words=${page#tarnwick}
    words=${words//-/ }
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS '"EXIT STATUS"' ENVIRONMENT FILES '"SEE ALSO"'; do
      grep -qx "\.SH $section" page.1 || fail "$page: no $section section"
    done
    # Every flag of the help is in the page, written with roff minus signs.
    # shellcheck disable=SC2086
    for flag in $(help_flags $words); do
      grep -qF -- "\\fB\\-\\-${flag//-/\\-}\\fR" page.1 || fail "$page: flag --$flag missing"
    done
  done
  # The program-wide sections, on the root's page.
  zcat prefix/share/man/man1/tarnwick.1.gz >root.1
  for text in TARNWICK_QUERY_TIMEOUT TARNWICK_FANCY_LOGO NO_COLOR TERM TMPDIR \
    'helm\-values.yaml' 'helm\-values\-tmp.yaml' 'tarnwick\-deployment\-logs' '\fB130\fR'; do
    grep -qF -- "$text" root.1 || fail "root page lacks $text"
  done
  # An example keeps its minus signs, under EXAMPLES and not in DESCRIPTION.
  zcat prefix/share/man/man1/tarnwick-cluster-list.1.gz >list.1
  [ "$(sed -n '/^\.SH EXAMPLES/,/^\.SH/p' list.1 | grep -cF 'tarnwick cluster list \-o json | jq \-r')" = 1 ] ||
    fail "cluster list example is not under EXAMPLES"
  [ "$(grep -cF 'tarnwick cluster list \-o json' list.1)" = 1 ] || fail "cluster list example given twice"
}

test_debian_package_holds_the_installation() {
  if ! command -v dpkg-deb >/dev/null; then
    echo "    SKIP: dpkg-deb is not installed, so the Debian package is not checked" >&2
    return
  fi
  local arch deb
  arch=$(dpkg --print-architecture)
  cpack -G DEB --config "$TARNWICK_BUILD_DIR/CPackConfig.cmake" -B "$E2E_WORK/pkg" >cpack.log 2>&1 ||
    { fail "cpack failed"; cat cpack.log >&2; return; }
  deb="pkg/tarnwick_$(build_value DEB_VERSION)_$arch.deb"
  [ -f "$deb" ] || { fail "no $deb; made: $(ls pkg)"; return; }

  # The files (not directories) of the package: the installation under /usr.
  dpkg-deb -c "$deb" >contents.txt
  grep -v '^d' contents.txt | awk '{print $6}' | sed 's#^\./usr/##' | sort >packaged.txt
  expected_files share/man/man1 share/doc/tarnwick >expected.txt
  expect_same expected.txt packaged.txt
  # Owned by root, the program 0755, everything else 0644.
  awk '$2 != "root/root" {print "owner: " $0}' contents.txt >bad.txt
  awk '!/^d/ && $6 == "./usr/bin/tarnwick" && $1 != "-rwxr-xr-x" {print "mode: " $0}' contents.txt >>bad.txt
  awk '!/^d/ && $6 != "./usr/bin/tarnwick" && $1 != "-rw-r--r--" {print "mode: " $0}' contents.txt >>bad.txt
  awk '/^d/ && $1 != "drwxr-xr-x" {print "mode: " $0}' contents.txt >>bad.txt
  [ ! -s bad.txt ] || { fail "package entries"; cat bad.txt >&2; }

  [ "$(dpkg-deb -f "$deb" Package)" = tarnwick ] || fail "package name"
  [ "$(dpkg-deb -f "$deb" Version)" = "$(build_value DEB_VERSION)" ] || fail "package version"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "package architecture"
  [[ $(dpkg-deb -f "$deb" Depends) == *libc6* ]] || fail "package does not depend on libc6"

  # Unpacked, the program runs and says which build it is.
  dpkg-deb -x "$deb" root
  root/usr/bin/tarnwick --version >version.out 2>&1 || fail "the packaged program does not run"
  "$TARNWICK_BIN" --version >version.want
  expect_same version.want version.out
  zcat root/usr/share/doc/tarnwick/changelog.gz | head -n 1 >changelog.head
  printf 'tarnwick (%s) unstable; urgency=medium\n' "$(build_value DEB_VERSION)" >changelog.want
  expect_same changelog.want changelog.head
}

test_version_command_prints_the_build_version() {
  local version commit date
  version=$(build_value VERSION)
  commit=$(build_value COMMIT)
  date=$(build_value DATE)
  [[ $date =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z$ ]] || fail "build date reads $date"
  [[ $version =~ ^[0-9] ]] || fail "version reads $version"

  tw version
  expect_rc 0
  expect_err_empty
  expect_out_eq "$version ($commit) built on $date\n"
  cp "$OUT" version.out
  tw --version
  expect_same version.out "$OUT"

  tw version -o json
  expect_rc 0
  expect_err_empty
  [ "$(jq -r '[keys_unsorted[]] | join(",")' "$OUT")" = version,commit,buildDate ] || fail "json keys: $(cat "$OUT")"
  [ "$(jq -r .version "$OUT")" = "$version" ] || fail "json version"
  [ "$(jq -r .commit "$OUT")" = "$commit" ] || fail "json commit"
  [ "$(jq -r .buildDate "$OUT")" = "$date" ] || fail "json buildDate"
}

# scripts/version.cmake over a source tree: outside a checkout the fixed
# fallback, in one `git describe` (a leading "v" dropped; no tag: the
# fallback and the hash).
test_version_comes_from_git_describe_or_the_fallback() {
  local src="$E2E_WORK/src" hash
  mkdir -p "$src"
  version_of() {  # -> "VERSION COMMIT DEB_VERSION" of $src
    rm -rf "$E2E_WORK/gen"
    cmake -DSOURCE_DIR="$src" -DOUTPUT_DIR="$E2E_WORK/gen" -DFALLBACK_VERSION=0.1.0 \
      -P "$TARNWICK_SOURCE_DIR/scripts/version.cmake" >/dev/null 2>&1 || { echo "version.cmake failed"; return; }
    echo "$(sed -n 's/^VERSION=//p' "$E2E_WORK/gen/version.env") $(sed -n 's/^COMMIT=//p' "$E2E_WORK/gen/version.env") $(sed -n 's/^DEB_VERSION=//p' "$E2E_WORK/gen/version.env")"
  }
  [ "$(version_of)" = "0.1.0 unknown 0.1.0" ] || fail "outside a checkout: $(version_of)"

  git -C "$src" init -q
  echo a >"$src/a"
  git -C "$src" add a
  git -C "$src" -c user.name=t -c user.email=t@example.com commit -qm one
  hash=$(git -C "$src" rev-parse --short HEAD)
  [ "$(version_of)" = "0.1.0-g$hash $hash 0.1.0+g$hash" ] || fail "untagged: $(version_of)"
  git -C "$src" tag v2.3.4
  [ "$(version_of)" = "2.3.4 $hash 2.3.4" ] || fail "tagged: $(version_of)"
  echo b >"$src/a"
  [ "$(version_of)" = "2.3.4-dirty $hash 2.3.4+dirty" ] || fail "changed: $(version_of)"
  grep -q "kBuild{\"2.3.4-dirty\", \"$hash\", \"" "$E2E_WORK/gen/build_version.cpp" ||
    fail "build_version.cpp: $(cat "$E2E_WORK/gen/build_version.cpp")"
}

run_tests "$@"

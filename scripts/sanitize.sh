#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# ./build-asan and runs the unit and end-to-end suites there (arguments go to
# ctest). A sanitizer report anywhere, also in a child the suites start or in a
# run whose exit status a test expected, fails the run and is printed.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
"$here/scripts/setup.sh" --tests --no-build

# -O1: the instrumented build costs two to three times the normal one at -O2,
# and the sanitizers find the same faults at -O1. Compiles go through ccache
# (see CMakeLists.txt).
[ -f build-asan/build.ninja ] ||
  cmake -S . -B build-asan -G Ninja -DTARNWICK_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" >/dev/null
cmake --build build-asan >&2

logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT
# The first fault ends the process with status 86 (no test expects that
# status) and leaves its report in $logs.
export ASAN_OPTIONS="halt_on_error=1:exitcode=86:detect_leaks=1:strict_string_checks=1:log_path=$logs/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=86:log_path=$logs/ubsan"
status=0
(cd build-asan && ctest --output-on-failure -j2 "$@") || status=$?
if compgen -G "$logs/*" >/dev/null; then
  echo "Sanitizer reports:" >&2
  for f in "$logs"/*; do
    echo "--- $(basename "$f")" >&2
    cat "$f" >&2
  done
  status=1
fi
exit "$status"

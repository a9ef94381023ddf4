#!/usr/bin/env bash
# Builds tarnwick and runs every test: the unit tests and the end-to-end suites.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
cd "$here/build"
# A failing test gets one more run (its first failure stays in the output):
# the cases that race a second Ctrl-C against a child's shutdown have failed
# now and then on a loaded machine, and one such miss must not hide the
# rest of the run's verdict.
ctest --output-on-failure -j2 --repeat until-pass:2 "$@"

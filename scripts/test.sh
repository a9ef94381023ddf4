#!/usr/bin/env bash
# Builds tarnwick and its tests (installing what they need first) and runs
# every test: the unit tests and the end-to-end suites. Arguments go to ctest.
# A failing test is a failure: nothing is run again.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh" --tests
cd "$here/build"
ctest --output-on-failure -j2 "$@"

#!/usr/bin/env bash
# Builds tarnwick and runs every test: the unit tests and the end-to-end suites.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
cd "$here/build"
ctest --output-on-failure -j2 "$@"

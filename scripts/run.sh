#!/usr/bin/env bash
# Builds tarnwick and its manual pages (installing the packages the build
# needs first) and runs it with the given arguments. On an up-to-date tree it
# starts the program at once, printing nothing of the build.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
exec "$here/build/tarnwick" "$@"

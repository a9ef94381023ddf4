#!/usr/bin/env bash
# Builds tarnwick (installing missing packages first) and runs it with the given arguments.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
exec "$here/build/tarnwick" "$@"

#!/usr/bin/env bash
# Builds the program with its manual pages and completions into ./build
# (installing missing packages first) and makes the Debian package from that
# build: build/tarnwick_<version>_<arch>.deb. Prints the package's path.
# The version is the build's (git describe; see scripts/version.cmake).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
"$here/scripts/setup.sh" --package
cd build
rm -f tarnwick_*.deb
cpack -G DEB >&2
ls "$PWD"/tarnwick_*.deb

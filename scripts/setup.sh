#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages, then
# configures and builds into ./build. Safe to run again: it installs only what
# is missing, configures only a build directory not yet configured (the build
# reconfigures itself when CMakeLists.txt changes) and rebuilds only what
# changed. Compiles go through ccache, its cache in build/ccache unless
# CCACHE_DIR says otherwise (see CMakeLists.txt).
#   --fuzz-tools  also install clang 19 and its libFuzzer runtime (scripts/fuzz.sh;
#                 the older clang 14 cannot use libstdc++'s std::expected)
#   --no-build    install only; do not configure or build ./build
set -euo pipefail
cd "$(dirname "$0")/.."

# groff-base and man-db (groff, lexgrog) check the manual pages; dpkg-dev
# (dpkg-shlibdeps) states the Debian package's dependencies.
packages=(g++ cmake ninja-build ccache pkg-config libyaml-cpp-dev nlohmann-json3-dev
          libutf8proc-dev libgtest-dev libgmock-dev git jq tmux python3 python3-pexpect mkcert openssl
          groff-base man-db dpkg-dev)
build=1
for arg in "$@"; do
  case "$arg" in
    --fuzz-tools) packages+=(clang-19 libclang-rt-19-dev) ;;
    --no-build) build=0 ;;
    *) echo "setup.sh: unknown option $arg" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}" >&2
  $sudo apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >&2
fi

((build)) || exit 0
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja >/dev/null
cmake --build build >&2

#!/usr/bin/env bash
# Installs what is needed from Debian's packages, then configures and builds
# into ./build. Safe to run again: it installs only what is missing,
# configures a build directory only once (the build reconfigures itself when
# CMakeLists.txt changes) and rebuilds only what changed. Compiles go through
# ccache, with ccache's own cache outside the checkout (see CMakeLists.txt).
#   (no option)   what the program needs: build it and its manual pages
#   --tests       also what the tests need; build every target
#   --package     also dpkg-dev, which states the Debian package's dependencies
#   --fuzz-tools  also install clang 19 and its libFuzzer runtime (scripts/fuzz.sh;
#                 the older clang 14 cannot use libstdc++'s std::expected)
#   --no-build    install only; do not configure or build ./build
# On an up-to-date tree the build prints nothing; when there is work to do
# its progress goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."

# What building the program takes (git names the build's version).
packages=(g++ cmake ninja-build ccache pkg-config libyaml-cpp-dev nlohmann-json3-dev libutf8proc-dev git)
# What the tests take besides: GoogleTest, the tools the suites use for real,
# the pseudo-terminal drivers; groff-base and man-db (groff, lexgrog) check the
# manual pages; dpkg-dev (dpkg-shlibdeps) states the Debian package's
# dependencies.
test_packages=(libgtest-dev libgmock-dev jq tmux python3 python3-pexpect mkcert openssl groff-base man-db dpkg-dev)
build=1
tests=0
for arg in "$@"; do
  case "$arg" in
    --tests) tests=1; packages+=("${test_packages[@]}") ;;
    --package) packages+=(dpkg-dev) ;;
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
# The test targets exist once GoogleTest is installed; a build directory
# configured before that is configured again to pick them up.
if [ ! -f build/build.ninja ] ||
   { ((tests)) && ! grep -q '^TARNWICK_HAVE_GTEST:INTERNAL=1' build/CMakeCache.txt; }; then
  cmake -S . -B build -G Ninja >/dev/null
fi
targets=(tarnwick tarnwick_docs)
((tests)) && targets=(all)
# ninja's --quiet drops the progress lines; what a compile says, and any
# failure, still shows.
cmake --build build --target "${targets[@]}" -- --quiet >&2

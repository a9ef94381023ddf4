#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang++ into ./build-fuzz and
# runs each from its seed corpus (tests/fuzz/corpus/<target>) for a fixed
# number of runs: FUZZ_RUNS (default 20000) and FUZZ_SEED (default 1, so a CI
# run is repeatable). New inputs and crash files go to a scratch directory,
# never into the source tree; a crash prints its input and fails the run.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
"$here/scripts/setup.sh" --fuzz-tools --no-build
runs="${FUZZ_RUNS:-20000}"
seed="${FUZZ_SEED:-1}"

# Only the modules the targets read are compiled, through ccache (see
# CMakeLists.txt). No precompiled header: clang's records the paths of the
# clone it was made in, so with one every compile of a fresh clone missed
# the cache; without, a second clone's build is all hits (and for these few
# files the header saves little even cold).
[ -f build-fuzz/build.ninja ] ||
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-19 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF -DTARNWICK_PCH=OFF \
    -DTARNWICK_ONLY="platform/errors;platform/text;platform/clock;platform/yaml;internal/cluster/providers/k3d;internal/cluster/models" \
    >/dev/null
cmake --build build-fuzz >&2

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
failed=0
passed=0
for target in build-fuzz/*_fuzz; do
  name="$(basename "$target" _fuzz)"
  corpus="$scratch/$name"
  mkdir -p "$corpus" "$scratch/crash-$name"
  cp tests/fuzz/corpus/"$name"/* "$corpus"/
  echo "fuzz $name: $runs runs" >&2
  if ! "$target" -runs="$runs" -seed="$seed" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$scratch/crash-$name/" -print_final_stats=0 "$corpus" >"$scratch/$name.log" 2>&1; then
    failed=$((failed + 1))
    echo "fuzz $name: FAILED" >&2
    tail -n 60 "$scratch/$name.log" >&2
    for crash in "$scratch/crash-$name"/*; do
      [ -f "$crash" ] || continue
      echo "input $(basename "$crash") (base64):" >&2
      base64 "$crash" >&2
    done
  else
    passed=$((passed + 1))
    grep -E "^Done [0-9]+ runs" "$scratch/$name.log" >&2 || true
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

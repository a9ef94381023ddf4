#!/usr/bin/env bash
# Skaffold file discovery against find(1) on a large source tree, side by
# side in one run: `skaffold_discover DIR` (our walk: every directory, no
# symbolic link followed) and `find DIR -name skaffold.yaml`. Prints the
# median time of each and their ratio. The goal is a ratio of at most 1.2.
#
#   bench/discovery.sh [build-dir]         (default: build)
#
# The tree (200,000 entries: services with sources, node_modules, .git
# objects and build outputs) is generated once under $DISCOVERY_TREE
# (default: $TMPDIR/tarnwick-discovery-tree) and reused by later runs; remove
# it with `rm -rf` when done (deleting that many directories takes a while).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
prog="$(realpath "$build/skaffold_discover")"
[ -x "$prog" ] || { echo "no $prog (build first)" >&2; exit 1; }
tree="${DISCOVERY_TREE:-${TMPDIR:-/tmp}/tarnwick-discovery-tree}"
entries=200000
runs="${RUNS:-9}"

if [ ! -f "$tree/.complete" ]; then
  echo "generating $entries entries under $tree ..." >&2
  rm -rf "$tree"
  python3 - "$tree" "$entries" <<'PY'
import os, sys
root, total = sys.argv[1], int(sys.argv[2])
count = 0
def mkdir(p):
    global count
    os.makedirs(p, exist_ok=True); count += 1
def touch(p):
    global count
    with open(p, "w"): pass
    count += 1
os.makedirs(root)
s = 0
while count < total:
    svc = os.path.join(root, ["shop", "platform/tarnwick/services", "tools/integrated-tools", "client"][s % 4], f"svc{s}")
    mkdir(svc)
    touch(os.path.join(svc, "skaffold.yaml"))
    for d in range(4):
        mkdir(os.path.join(svc, "src", f"pkg{d}"))
        for f in range(12):
            touch(os.path.join(svc, "src", f"pkg{d}", f"file{f}.go"))
    for p in range(60):
        pkg = os.path.join(svc, "node_modules", f"package-{p}", "lib")
        mkdir(pkg)
        for f in range(8):
            touch(os.path.join(pkg, f"module-{f}.js"))
        touch(os.path.join(svc, "node_modules", f"package-{p}", "package.json"))
    for o in range(16):
        obj = os.path.join(svc, ".git", "objects", f"{o:02x}")
        mkdir(obj)
        for f in range(10):
            touch(os.path.join(obj, f"{o:02x}{f:036x}"))
    for b in range(3):
        out = os.path.join(svc, "build", f"out{b}")
        mkdir(out)
        for f in range(20):
            touch(os.path.join(out, f"artifact{f}.o"))
    s += 1
print(f"{count} entries in {s} services", file=sys.stderr)
PY
  touch "$tree/.complete"
fi

# Both must find the same files; then warm the cache.
diff <(cd "$tree" && "$prog" . | grep 'skaffold.yaml$' | sort) \
     <(cd "$tree" && find . -name skaffold.yaml | sed 's|^\./||' | sort) >/dev/null ||
  { echo "the two walks disagree" >&2; exit 1; }
for _ in 1 2; do "$prog" "$tree" >/dev/null; find "$tree" -name skaffold.yaml >/dev/null; done

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
ours=() theirs=()
for ((i = 0; i < runs; i++)); do
  # Alternate the two so that both see the same machine load.
  t0=$(date +%s%N); "$prog" "$tree" >/dev/null; t1=$(date +%s%N)
  find "$tree" -name skaffold.yaml >/dev/null; t2=$(date +%s%N)
  ours+=($(( (t1 - t0) / 1000 ))) theirs+=($(( (t2 - t1) / 1000 )))
done
o=$(printf '%s\n' "${ours[@]}" | median)
f=$(printf '%s\n' "${theirs[@]}" | median)
found=$("$prog" "$tree" | wc -l)
printf 'tree: %s (%s entries, %s skaffold files)\n' "$tree" "$(find "$tree" -mindepth 1 | wc -l)" "$found"
python3 - "$o" "$f" "$runs" <<'PY'
import sys
ours, find, runs = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
print(f"{'skaffold_discover':<40} {ours / 1000:8.1f} ms (median of {runs})")
print(f"{'find -name skaffold.yaml':<40} {find / 1000:8.1f} ms (median of {runs})")
print(f"ratio ours/find: {ours / find:.2f} (goal: at most 1.20)")
PY

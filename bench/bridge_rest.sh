#!/usr/bin/env bash
# The git refresh at rest through the headless bridge, before and after in
# one run (bench/bridge_rest.mjs): AFTER is this tree's build/torvane-bridge,
# BEFORE the bridge of an earlier commit (main unless given), built from its
# exported tree in build/bench-main/ (the same layout as the build here,
# so the shared compiler cache serves what did not change).
#
#   bench/bridge_rest.sh [REF] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."

ref=${1:-main}
rounds=${2:-5}

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_WERROR=ON >/dev/null
fi
cmake --build build --target torvane-bridge >/dev/null

before=build/bench-main
commit=$(git rev-parse "$ref")
if [ "$(cat "$before/.commit" 2>/dev/null)" != "$commit" ]; then
  rm -rf "$before"
  mkdir -p "$before"
  git archive "$commit" | tar -x -C "$before"
  echo "$commit" > "$before/.commit"
fi
if [ ! -f "$before/build/build.ninja" ]; then
  cmake -S "$before" -B "$before/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVANE_WERROR=ON >/dev/null
fi
cmake --build "$before/build" --target torvane-bridge >/dev/null

printf 'before: %s (%s), after: this tree\n' "$ref" "${commit:0:12}"
node bench/bridge_rest.mjs --before "$before/build/torvane-bridge" --after build/torvane-bridge --rounds "$rounds"

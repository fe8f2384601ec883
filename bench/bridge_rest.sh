#!/usr/bin/env bash
# The git refresh at rest through the headless bridge, before and after in
# one run (bench/bridge_rest.mjs): AFTER is this tree's build/torvane-bridge,
# BEFORE the bridge of an earlier commit (main unless given), built from its
# exported tree (bench/before_tree.sh).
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

source bench/before_tree.sh
before_tree "$ref"
cmake --build "$before_dir/build" --target torvane-bridge >/dev/null

printf 'before: %s (%s), after: this tree\n' "$ref" "${before_commit:0:12}"
node bench/bridge_rest.mjs --before "$before_dir/build/torvane-bridge" --after build/torvane-bridge --rounds "$rounds"

#!/usr/bin/env bash
# Start of the interface in the real window, from exec to the first frame of
# the home view with its data, against a bare web view showing an empty page
# and the placeholder page the interface replaced, in one run under a virtual
# display.
# Prints each round and the medians and ratios.
#
#   bench/window_start.sh [ROUNDS]   (or WINDOW_START_ROUNDS; default 7)
# The placeholder page is built from the ui/ of the last commit that had it
# (TORVANE_PLACEHOLDER_COMMIT in the build); when that commit is missing or
# the build fails, only the bare web view is compared.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-${WINDOW_START_ROUNDS:-7}}
say() { printf 'window_start: %s\n' "$*" >&2; }

source bench/window_bench_build.sh
window_bench_build window_start torvane_window_start_driver
args=(--rounds "$rounds")
if cmake --build build --target torvane_window_start_placeholder >/dev/null 2>&1; then
  args+=(--placeholder build/window_start_placeholder)
else
  say "the placeholder page could not be built: comparing with the bare web view only"
fi

scratch=$(mktemp -d /tmp/torvane-window-start-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config" \
  xvfb-run -a -s "-screen 0 1600x1000x24" build/window_start_driver "${args[@]}"

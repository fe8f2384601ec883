#!/usr/bin/env bash
# The cost of a full history in the real window, under a virtual display:
# one project with 500 stored finished runs of 2 KB of output each beside
# the same with 1 MiB each, in one run. Prints, per size, the time from exec
# to the first frame with the project card, the processor time of the app
# and its web processes over 45 s (and 60 s) once settled with the automatic
# refresh on, their peak resident memory, and the ratios full / small, and
# the small history's idle cost per minute.
#
#   bench/window_history.sh [ROUNDS [START_ROUNDS]]
# or WINDOW_HISTORY_ROUNDS (default 2: windows measured idle for 60 s each)
# and WINDOW_HISTORY_START_ROUNDS (default 3: further starts only). About
# 2.5 min a round and 1 min of preparation (the full history stores 0.6 GB
# in the scratch folder).
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-${WINDOW_HISTORY_ROUNDS:-2}}
start_rounds=${2:-${WINDOW_HISTORY_START_ROUNDS:-3}}

source bench/window_bench_build.sh
window_bench_build window_history torvane_window_history_driver

scratch=$(mktemp -d /tmp/torvane-window-history-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
  xvfb-run -a -s "-screen 0 1600x1000x24" build/window_history_driver --scratch "$scratch" \
  --rounds "$rounds" --start-rounds "$start_rounds"

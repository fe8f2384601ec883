#!/usr/bin/env bash
# The real window at rest, under a virtual display: 50 registered git
# repositories, the same with one 50,000-file repository among them, and 25
# plain folders beside 25 repositories with an ignored 1,000-folder tree,
# each window left alone with the automatic refresh on. Prints per set the
# processor time of the app, its web processes and the git processes it ran
# over 90 s once the first automatic refresh is behind it, the refreshes
# answered and the git processes started, beside the same window whose every
# refresh probes every project (as every refresh did before the change
# watch), and the ratio.
#
#   bench/window_rest.sh [SECONDS] [SETS]   (default 90 and small,large,mixed; about 2.5 min per
#   window, two windows a set)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-90}
sets=${2:-small,large,mixed}

source bench/window_bench_build.sh
window_bench_build window_rest torvane_window_rest_driver

scratch=$(mktemp -d /tmp/torvane-window-rest-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
  xvfb-run -a -s "-screen 0 1600x1000x24" build/window_rest_driver --scratch "$scratch" --seconds "$seconds" --sets "$sets"

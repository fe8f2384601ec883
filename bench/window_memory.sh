#!/usr/bin/env bash
# The real window while a run prints without pause with its output drawer
# open, under a virtual display, three times: pushes as the engine sends them
# (only the output added since the previous one) of a run holding 1 MiB of
# output, by default ten a second for 60 s; then a project action `yes` run
# by the real engine for as long; then a printer of about 100 KB/s. Prints
# the app's and each web process's resident memory at the start, every 10 s
# and at the end, the growth, the page's main-thread time per push, and for
# the engine's runs the cores of the app and web processes, the page's
# main-thread share and the output pushed per second.
#
#   bench/window_memory.sh [SECONDS [RATE]]
# or WINDOW_MEMORY_SECONDS / WINDOW_MEMORY_RATE / WINDOW_MEMORY_SAMPLE_EVERY.
# Fails when the total (app and web processes) grew by more than
# WINDOW_MEMORY_MAX_GROWTH_MIB (default 64; "off" only reports): a settled
# window grows by about 20 MiB, while a payload that leaks adds 1 MiB a push.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${WINDOW_MEMORY_SECONDS:-60}}
rate=${2:-${WINDOW_MEMORY_RATE:-10}}
sample_every=${WINDOW_MEMORY_SAMPLE_EVERY:-10}
max_growth=${WINDOW_MEMORY_MAX_GROWTH_MIB:-64}

say() { printf 'window_memory: %s\n' "$*" >&2; }

source bench/window_bench_build.sh
window_bench_build window_memory torvane_window_memory_driver

scratch=$(mktemp -d /tmp/torvane-window-memory-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

args=(--seconds "$seconds" --sample-every "$sample_every")
if [ "$max_growth" != off ]; then
  args+=(--max-growth-mib "$max_growth")
fi

status=0
steady='perl -MTime::HiRes=sleep -e '"'"'$|=1; $i=0; while (1) { printf "line %08d of a steady printer at about 100 KB/s\n", $i++ for 1..200; sleep 0.1 }'"'"
for source in simulated engine steady; do
  extra=(--rate "$rate")
  [ "$source" = engine ] && extra=(--engine)
  [ "$source" = steady ] && extra=(--engine --printer "$steady")
  rm -rf "$scratch"/*
  GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
  XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config" \
    xvfb-run -a -s "-screen 0 1600x1000x24" build/window_memory_driver "${args[@]}" "${extra[@]}" || status=1
done
exit $status

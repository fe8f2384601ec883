#!/usr/bin/env bash
# Runs a command under a virtual X display of its own (1600x1000, 24 bits):
# Xvfb picks a free display number itself and reports it (-displayfd), so
# runs side by side never race for one, and only holders of the fresh
# cookie may connect. Fails when no display could be started.
#   virtual_display.sh COMMAND [ARGS...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: virtual_display.sh COMMAND [ARGS...]" >&2; exit 2; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/virtual-display.XXXXXX")
server='' command_pid=''
finish() {
  [ -z "$command_pid" ] || kill "$command_pid" 2>/dev/null || true
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

auth=$scratch/authority
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# The server takes every cookie of its authority file, whatever display the
# entry names; the command's entry for the real display is added below.
: >"$auth"
xauth -q -f "$auth" add :0 . "$cookie"
mkfifo "$scratch/display"
Xvfb -displayfd 3 -auth "$auth" -nolisten tcp -screen 0 1600x1000x24 3>"$scratch/display" \
  >"$scratch/server.log" 2>&1 &
server=$!
display=''
read -r display <"$scratch/display" || true
if [[ ! $display =~ ^[0-9]+$ ]]; then
  echo "virtual_display.sh: Xvfb started no display:" >&2
  cat "$scratch/server.log" >&2
  exit 1
fi
xauth -q -f "$auth" add ":$display" . "$cookie"
DISPLAY=:$display XAUTHORITY=$auth "$@" &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=''
exit "$status"

#!/usr/bin/env bash
# A user's `cmake --install` from the build folder leaves its manifest and
# its note of created folders there, for packaging/uninstall.sh; no
# installation check may rewrite them:
#   user_manifest.sh note BUILD_DIR STATE_FILE    notes them as they are (or that there are none)
#   user_manifest.sh check BUILD_DIR STATE_FILE   fails when they changed since
set -euo pipefail
action=$1 build=$2 state=$3
describe() {
  local name
  for name in install_manifest.txt install_folders.txt; do
    if [ -e "$build/$name" ]; then
      printf '%s %s %s\n' "$name" "$(sha256sum <"$build/$name" | cut -d' ' -f1)" "$(stat -c %y "$build/$name")"
    else
      printf '%s absent\n' "$name"
    fi
  done
}
case $action in
  note) mkdir -p "$(dirname "$state")"; describe >"$state"; cat "$state" ;;
  check)
    if ! diff <(cat "$state") <(describe); then
      echo "FAIL: the installation checks rewrote $build's install manifest (above: before, after)"; exit 1
    fi
    echo "the user's install manifest in $build: untouched" ;;
  *) echo "usage: user_manifest.sh note|check BUILD_DIR STATE_FILE" >&2; exit 2 ;;
esac

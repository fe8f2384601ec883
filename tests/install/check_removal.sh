#!/usr/bin/env bash
# An installation taken away with packaging/uninstall.sh leaves the place as
# it was: its files go, and the folders it created, and nothing that was
# there before, empty folders included:
#   check_removal.sh BUILD_DIR SCRATCH SOURCE_DIR
set -euo pipefail
build=$1 scratch=$2 source=$3
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }
listing() { (cd "$1" && find . -mindepth 1 -printf '%y %m %p\n' | sort); }

# Each case: a name, the prefix, how many installs in a row, and what the
# place holds beforehand (run in the case's folder, the DESTDIR). The
# prefixes are ones no machine has, should the removal ever miss the DESTDIR.
usr_local_of_its_own() {
  mkdir -p removal-check/usr/local/bin removal-check/usr/local/share/man removal-check/usr/local/share/applications
  echo '[Desktop Entry]' >removal-check/usr/local/share/applications/other.desktop
}
nothing_yet() { :; }
cases=(
  "a /usr/local with empty and filled folders of its own|/removal-check/usr/local|1|usr_local_of_its_own"
  "an /opt prefix that does not exist yet|/removal-check/opt/torvane|1|nothing_yet"
  "a second install over the first|/removal-check/usr/local|2|usr_local_of_its_own"
)

rm -rf "$scratch"
index=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name prefix installs setup <<<"$entry"
  index=$((index + 1))
  place=$scratch/$index
  mkdir -p "$place"
  (cd "$place" && "$setup")
  before=$(listing "$place")
  for _ in $(seq "$installs"); do
    DESTDIR=$place cmake --install "$build" --prefix "$prefix" >/dev/null
  done
  [ -x "$place$prefix/bin/torvane" ] || fail "$name: nothing was installed"
  DESTDIR=$place "$source/packaging/uninstall.sh" "$build"
  after=$(listing "$place")
  if [ "$before" != "$after" ]; then
    fail "$name: the removal left the place changed (< before, > after):"
    diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") || true
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "removal leaves each place as it was: ok"

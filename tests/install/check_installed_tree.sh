#!/usr/bin/env bash
# The installed tree is what a desktop expects, checked with the tools the
# desktops and distributions check with:
#   check_installed_tree.sh DESTDIR PREFIX SOURCE_DIR VERSION
set -euo pipefail
dest=$1 prefix=$2 source=$3 version=$4
tree=$dest$prefix
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

for tool in desktop-file-validate appstreamcli file man; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (apt-get install desktop-file-utils appstream file man-db)"; exit 77
  fi
done

# Exactly these files, nothing else (no bridge, no benchmarks, no libraries).
expected=$(
  echo bin/torvane
  echo libexec/torvane/torvane-reaper
  echo share/applications/dev.torvane.app.desktop
  echo share/metainfo/dev.torvane.app.metainfo.xml
  echo share/man/man1/torvane.1.gz
  echo share/icons/hicolor/scalable/apps/dev.torvane.app.svg
  for size in 16 32 48 64 128 256 512; do echo "share/icons/hicolor/${size}x${size}/apps/dev.torvane.app.png"; done
)
actual=$(cd "$dest" && find . -mindepth 1 \( -type f -o -type l \) -printf '%P\n')
expected_paths=$(printf '%s\n' "$expected" | sed "s|^|${prefix#/}/|" | sort)
if [ "$(sort <<<"$actual")" != "$expected_paths" ]; then
  fail "installed files differ from the expected list:"
  diff <(printf '%s\n' "$expected_paths") <(sort <<<"$actual") || true
fi

[ -x "$tree/bin/torvane" ] || fail "bin/torvane is not an executable"

entry=$tree/share/applications/dev.torvane.app.desktop
if [ -f "$entry" ]; then
  report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate failed"
  [ -z "$report" ] || fail "desktop-file-validate reports: $report"
  value() { sed -n "s/^$1=//p" "$entry"; }
  [ "$(value Name)" = Torvane ] || fail "Name is '$(value Name)'"
  [ "$(value Comment)" = "A local developer command center." ] || fail "Comment is '$(value Comment)'"
  [ "$(value Categories)" = "Development;" ] || fail "Categories is '$(value Categories)'"
  [ "$(value Icon)" = dev.torvane.app ] || fail "Icon is '$(value Icon)'"
  [ "$(value StartupWMClass)" = dev.torvane.app ] || fail "StartupWMClass is '$(value StartupWMClass)'"
  [ -n "$(value GenericName)" ] || fail "no GenericName"
  [[ "$(value Keywords)" == *";" ]] || fail "Keywords is '$(value Keywords)'"
  # The entry starts the executable of this installation, wherever it went.
  [ "$(value Exec)" = "$prefix/bin/torvane" ] || fail "Exec is '$(value Exec)', not $prefix/bin/torvane"
fi

metainfo=$tree/share/metainfo/dev.torvane.app.metainfo.xml
if [ -f "$metainfo" ]; then
  # Anything above a pedantic note is printed with a tag and fails.
  report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate failed: $report"
  if grep -qE '^[EWI]:' <<<"$report"; then fail "appstreamcli validate reports: $report"; fi
  grep -q "<id>dev.torvane.app</id>" "$metainfo" || fail "metainfo id"
  grep -q '<launchable type="desktop-id">dev.torvane.app.desktop</launchable>' "$metainfo" || fail "metainfo launchable"
  grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"
fi

manual=$tree/share/man/man1/torvane.1.gz
if [ -f "$manual" ]; then
  gzip -t "$manual" || fail "the manual page is not gzip data"
  warnings=$(MANWIDTH=80 man --warnings -l "$manual" 2>&1 >/dev/null) || fail "man cannot show the manual page"
  [ -z "$warnings" ] || fail "man warns about the manual page: $warnings"
  text=$(MANWIDTH=80 man -l "$manual" 2>/dev/null)
  grep -q "Torvane $version" <<<"$text" || fail "the manual page does not name version $version"
  # The folders a removal leaves behind, as the README names them.
  for folder in '~/.local/share/dev.torvane.app' '~/.cache/dev.torvane.app'; do
    grep -qF "$folder" <<<"$text" || fail "the manual page does not name $folder"
  done
fi

svg=$tree/share/icons/hicolor/scalable/apps/dev.torvane.app.svg
cmp -s "$svg" "$source/ui/public/favicon.svg" || fail "the scalable icon is not the page icon's artwork"
for size in 16 32 48 64 128 256 512; do
  png=$tree/share/icons/hicolor/${size}x${size}/apps/dev.torvane.app.png
  kind=$(file -b "$png" 2>/dev/null || true)
  [[ $kind == "PNG image data, $size x $size,"* ]] || fail "$png: $kind"
done

[ "$failures" -eq 0 ] || exit 1
echo "installed tree under $prefix: ok"

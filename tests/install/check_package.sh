#!/usr/bin/env bash
# The Debian package, as packaging/build_package.sh built it, checked as
# Debian checks it: check_package.sh PACKAGE VERSION
set -euo pipefail
deb=$1 version=$2
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

for tool in dpkg-deb lintian readelf; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (apt-get install dpkg-dev lintian binutils)"; exit 77
  fi
done
[ -f "$deb" ] || { echo "FAIL: no $deb"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = torvane ] || fail "Package is $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version is $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture is $(field Architecture)"
depends=$(field Depends)
# The outside programs the app calls, and libraries read from the executable.
for name in git lsof procps xdg-utils libc6 libgtk-3-0 libwebkit2gtk-4.1-0 libsqlite3-0; do
  grep -qE "(^|, )$name( |,|$)" <<<"$depends" || fail "Depends lacks $name: $depends"
done

contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)
expected=$(printf '%s\n' usr/bin/torvane usr/libexec/torvane/torvane-reaper usr/share/applications/dev.torvane.app.desktop \
  usr/share/metainfo/dev.torvane.app.metainfo.xml usr/share/icons/hicolor/scalable/apps/dev.torvane.app.svg \
  usr/share/doc/torvane/copyright usr/share/doc/torvane/changelog.gz usr/share/man/man1/torvane.1.gz \
  $(for size in 16 32 48 64 128 256 512; do echo "usr/share/icons/hicolor/${size}x${size}/apps/dev.torvane.app.png"; done) | sort)
if [ "$contents" != "$expected" ]; then
  fail "package contents differ:"; diff <(echo "$expected") <(echo "$contents") || true
fi
exec_line=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/dev.torvane.app.desktop | grep '^Exec=')
[ "$exec_line" = "Exec=/usr/bin/torvane" ] || fail "the packaged entry says $exec_line"

# Built with the hardening flags: immediate binding, read-only relocations
# and fortified calls, as the executable itself shows.
executable=$(mktemp)
trap 'rm -f "$executable"' EXIT
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/torvane >"$executable"
dynamic=$(readelf -d "$executable")
grep -q 'BIND_NOW' <<<"$dynamic" || fail "the executable is not linked with -z now"
grep -q 'GNU_RELRO' <<<"$(readelf -l "$executable")" || fail "the executable has no read-only relocations"
grep -q '__[a-z_]*_chk@' <<<"$(readelf --dyn-syms -W "$executable")" || fail "the executable calls no fortified function"

# Lintian, pedantic: errors and warnings fail, and so do the tags of a
# package built without Debian's flags, manual page or desktop keywords;
# the rest is printed for people.
report=$(lintian --pedantic --tag-display-limit 0 "$deb" 2>&1) || fail "lintian:"
echo "$report"
if grep -qE '^[EW]:' <<<"$report"; then fail "lintian reports errors or warnings"; fi
for tag in no-manual-page hardening-no-bindnow hardening-no-fortify-functions hardening-no-relro \
  desktop-entry-lacks-keywords-entry; do
  if grep -q " $tag" <<<"$report"; then fail "lintian: $tag"; fi
done

[ "$failures" -eq 0 ] || exit 1
echo "package $deb: ok"

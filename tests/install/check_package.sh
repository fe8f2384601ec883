#!/usr/bin/env bash
# The Debian package, built with CPack into a scratch folder, checked as
# Debian checks it: check_package.sh BUILD_DIR OUT_DIR VERSION
set -euo pipefail
build=$1 out=$2 version=$3
failures=0
fail() { printf 'FAIL: %s\n' "$*"; failures=$((failures + 1)); }

for tool in dpkg-deb dpkg-shlibdeps lintian; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is missing (apt-get install dpkg-dev lintian)"; exit 77
  fi
done

rm -rf "$out"
log=$(cpack --config "$build/CPackConfig.cmake" -B "$out" 2>&1) || { echo "$log"; exit 1; }
deb=$out/torvane_${version}_amd64.deb
[ -f "$deb" ] || { echo "$log"; echo "FAIL: no $deb"; exit 1; }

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
  usr/share/doc/torvane/copyright usr/share/doc/torvane/changelog.gz \
  $(for size in 16 32 48 64 128 256 512; do echo "usr/share/icons/hicolor/${size}x${size}/apps/dev.torvane.app.png"; done) | sort)
if [ "$contents" != "$expected" ]; then
  fail "package contents differ:"; diff <(echo "$expected") <(echo "$contents") || true
fi
exec_line=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/dev.torvane.app.desktop | grep '^Exec=')
[ "$exec_line" = "Exec=/usr/bin/torvane" ] || fail "the packaged entry says $exec_line"

# Lintian fails on errors; warnings and notes are printed for people.
report=$(lintian --tag-display-limit 0 "$deb" 2>&1) || fail "lintian:"
echo "$report"
if grep -q '^E:' <<<"$report"; then fail "lintian reports errors"; fi

[ "$failures" -eq 0 ] || exit 1
echo "package $deb: ok"

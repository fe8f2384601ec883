#!/usr/bin/env bash
# Builds the Debian package as Debian builds its own packages: compiled and
# linked with the flags dpkg-buildflags gives, every hardening feature on
# (fortify, stack protector, read-only relocations, immediate binding), in a
# build folder of its own, so that neither it nor the installation checks
# that install from it rewrite the manifest of a user's `cmake --install`
# from build/.
#   build_package.sh BUILD_DIR           builds, packs, prints the package's path
#   build_package.sh BUILD_DIR --build   builds only
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: build_package.sh BUILD_DIR [--build]}
flags() { (cd "$source" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" \
    -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
    -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
fi
cmake --build "$build" --target torvane_install_files >&2
[ "${2:-}" = --build ] && exit 0
log=$(cpack --config "$build/CPackConfig.cmake" 2>&1) || { printf '%s\n' "$log" >&2; exit 1; }
deb=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$log")
[ -n "$deb" ] || { printf '%s\n' "$log" >&2; exit 1; }
echo "$deb"

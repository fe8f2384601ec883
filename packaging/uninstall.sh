#!/usr/bin/env bash
# Removes what `cmake --install BUILD_DIR` installed: the files CMake's
# manifest lists, then the folders that installation created, each only once
# it is empty; folders that were there before stay. An installation into a
# DESTDIR is removed with the same DESTDIR set.
#   [DESTDIR=DIR] uninstall.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: uninstall.sh BUILD_DIR}
manifest=$build/install_manifest.txt
folders=$build/install_folders.txt
if [ ! -f "$manifest" ]; then
  printf 'uninstall.sh: no %s: nothing was installed from %s\n' "$manifest" "$build" >&2
  exit 1
fi
# The manifest's last line has no newline.
while IFS= read -r file || [ -n "$file" ]; do
  [ -z "$file" ] || rm -f -- "${DESTDIR:-}$file"
done <"$manifest"
if [ -f "$folders" ]; then
  # Deepest first, so that a folder is empty once its own folders are gone;
  # the first line names the DESTDIR of the installation.
  { grep '^/' -- "$folders" || true; } | sort -r | while IFS= read -r folder; do
    rmdir -- "${DESTDIR:-}$folder" 2>/dev/null || true
  done
fi

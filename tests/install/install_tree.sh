#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR under the given prefix, as a user
# or a package would: install_tree.sh BUILD_DIR DESTDIR PREFIX
set -euo pipefail
build=$1 dest=$2 prefix=$3
rm -rf "$dest"
DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >/dev/null

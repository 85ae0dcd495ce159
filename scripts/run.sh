#!/usr/bin/env bash
# Installs what is missing, builds the release tree and starts the desktop
# program. Arguments are passed on to it.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$root"

bash scripts/install-deps.sh
install_ui
configure_tree build/release -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF
cmake --build build/release -j "$jobs"

desktop=build/release/src/shell/desktop
if [ -x "$desktop" ]; then
  exec "$desktop" "$@"
fi
echo "built in build/release (the desktop program is not part of this build yet):"
find build/release -maxdepth 3 -type f -executable ! -name '*.so*' ! -path '*/CMakeFiles/*' | sort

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
  # The webview's sandbox cannot run as root; a root session (a fresh
  # machine, a container) runs the page without it.
  if [ "$(id -u)" -eq 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" ]; then
    echo "running as root: the webview's sandbox is turned off" >&2
    export QTWEBENGINE_DISABLE_SANDBOX=1
  fi
  exec "$desktop" "$@"
fi
echo "built in build/release (the desktop program is not part of this build yet):"
find build/release -maxdepth 3 -type f -executable ! -name '*.so*' ! -path '*/CMakeFiles/*' | sort

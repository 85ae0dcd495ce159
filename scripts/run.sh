#!/usr/bin/env bash
# Installs what is missing, builds the release tree and starts the desktop
# program. Arguments are passed on to it.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$root"

bash scripts/install-deps.sh
install_ui
build_tree release

# The webview's sandbox cannot run as root; a root session (a fresh
# machine, a container) runs the page without it.
if [ "$(id -u)" -eq 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" ]; then
  echo "running as root: the webview's sandbox is turned off" >&2
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec build/release/src/shell/desktop "$@"

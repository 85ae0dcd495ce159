#!/usr/bin/env bash
# End-to-end tests of the real program: usage: ui/e2e/run.sh <release-tree>
# Runs the test build of desktop under its own Xvfb, with its own data
# folder, and drives its page through the webview's remote-debugging port:
# first the shell and its facilities, then the screens as a person uses them;
# last the shipped program, to show that it keeps that port shut.
# Each suite runs in a network namespace of its own (scripts/own-network.sh),
# with its stand-in servers and the programs it starts.
set -euo pipefail
tree=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
own_network="$here/../../scripts/own-network.sh"
program="$tree/src/shell/desktop-e2e"
for built in "$program" "$tree/src/shell/desktop"; do
  if [ ! -x "$built" ]; then
    echo "no program at $built" >&2
    exit 1
  fi
done
"$own_network" node "$here/run.mjs" "$program"
# The screens, through a fresh program with a data folder of its own.
"$own_network" node "$here/screens.mjs" "$program"
# The vault screens, in a program of their own with a fresh data folder.
"$own_network" node "$here/vault.mjs" "$program"
# Password health, duplicate logins, import and export, likewise.
"$own_network" node "$here/transfer.mjs" "$program"
# Report a problem and the referral, against the stand-in support service.
"$own_network" node "$here/support.mjs" "$program"
# The self-updater against a stand-in release store.
"$own_network" node "$here/updates.mjs" "$program"
# A copied secret does not outlive the program, beside a clipboard manager.
"$own_network" node "$here/clipboard.mjs" "$program"
# The shipped program opens no debugging endpoint; the test build still does.
"$own_network" node "$here/debugging.mjs" "$tree/src/shell/desktop" "$program"

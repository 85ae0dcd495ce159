#!/bin/sh
# usage: scripts/own-network.sh COMMAND [ARGS...]
# Runs COMMAND in a network namespace of its own with only the loopback
# interface up, so that what the end-to-end suites start (the program's
# fixed LAN sync port among it) never meets another suite, or a copy of the
# program someone is running, on this machine. Needs root (CI runs as root).
if ! unshare -n true 2>/dev/null; then
  echo "own-network: 'unshare -n' is refused here; the end-to-end suites run as root" >&2
  exit 1
fi
exec unshare -n sh -c 'ip link set lo up && exec "$@"' own-network "$@"

#!/bin/sh
# usage: scripts/own-network.sh COMMAND [ARGS...]
# Runs COMMAND in a network namespace of its own with only the loopback
# interface up, so that what the end-to-end suites start (the program's
# fixed LAN sync port among it) never meets another suite, or a copy of the
# program someone is running, on this machine. The X servers' socket folder
# is the suite's own too: the file-system sockets in /tmp/.X11-unix are not
# bound to a network namespace, and an X server of another namespace may
# bind the same display's name there (the lock files in /tmp, which stay
# shared, still keep the display numbers apart). Needs root (CI runs as
# root).
if ! unshare -n -m true 2>/dev/null; then
  echo "own-network: 'unshare -n -m' is refused here; the end-to-end suites run as root" >&2
  exit 1
fi
exec unshare -n -m sh -c 'mount --make-rprivate / &&
  mkdir -p /tmp/.X11-unix && mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix &&
  ip link set lo up && exec "$@"' own-network "$@"

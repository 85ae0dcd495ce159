#!/usr/bin/env bash
# usage: scripts/e2e-under-load.sh [--together] <release-tree> <runs> [suite...]
# Runs end-to-end suites <runs> times in a row while 8 busy processes load
# the machine, and stops at the first failure. Suites: ui, bridge, host (all
# three when none is named); with --together the named suites of each round
# run at the same time. The busy processes are this script's own, ended by
# their process ids on every way out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
together=0
if [ "${1:-}" = --together ]; then
  together=1
  shift
fi
if [ $# -lt 2 ]; then
  sed -n '2,8p' "$0" >&2
  exit 2
fi
tree=$(cd "$1" && pwd)
runs=$2
shift 2
suites=("$@")
[ ${#suites[@]} -gt 0 ] || suites=(ui bridge host)

busy=()
stop_busy() {
  for pid in "${busy[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
}
trap stop_busy EXIT
for _ in 1 2 3 4 5 6 7 8; do
  yes >/dev/null &
  busy+=($!)
done

suite() {
  case "$1" in
    ui) bash "$root/ui/e2e/run.sh" "$tree" ;;
    bridge) python3 "$root/src/bridge/e2e/bridge_e2e.py" "$tree" ;;
    host) python3 "$root/host/tests/host_e2e.py" "$tree" ;;
    *) echo "no suite '$1'" >&2; return 2 ;;
  esac
}

logs=$(mktemp -d)
trap 'stop_busy; rm -rf "$logs"' EXIT
for ((run = 1; run <= runs; run++)); do
  started=$SECONDS
  pids=()
  for s in "${suites[@]}"; do
    if [ "$together" = 1 ]; then
      suite "$s" >"$logs/$s.log" 2>&1 &
      pids+=($!)
    elif ! suite "$s" >"$logs/$s.log" 2>&1; then
      cat "$logs/$s.log"
      echo "run $run: $s failed"
      exit 1
    fi
  done
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      cat "$logs/${suites[$i]}.log"
      echo "run $run: ${suites[$i]} failed"
      exit 1
    fi
  done
  echo "run $run: ${suites[*]} passed ($((SECONDS - started)) s)"
done

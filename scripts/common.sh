# Shared by run.sh and test.sh: where the trees live and how they are built.
# shellcheck shell=bash

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

generator=()
if command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi

# configure_tree DIR [cmake options...]: configures a tree, or configures it
# again (quick) so that a subsystem folder added since is picked up.
configure_tree() {
  local dir=$1
  shift
  if [ -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$dir" "$@" >/dev/null
  else
    cmake -S "$root" -B "$dir" "${generator[@]}" "$@"
  fi
}

# The front end is built by npm from the committed lockfile; the release
# tree compiles the result into the desktop program.
install_ui() {
  if [ -f "$root/ui/package.json" ]; then
    (cd "$root/ui" && if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
       npm ci --no-audit --no-fund
     fi)
  fi
}

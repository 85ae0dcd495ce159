# Shared by run.sh and test.sh: where the trees live and how they are built.
# Each tree is a preset of CMakePresets.json, built in build/<preset>.
# shellcheck shell=bash

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

# build_tree PRESET: configures the tree (again, which is quick, so that a
# folder added since is picked up) and builds what the preset names.
build_tree() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

# The front end is built by npm from the committed lockfile; the release
# tree compiles the result into the desktop program.
install_ui() {
  (cd "$root/ui" && if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
     npm ci --no-audit --no-fund
   fi)
}

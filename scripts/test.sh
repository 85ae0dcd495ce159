#!/usr/bin/env bash
# Installs what is missing, builds the trees and runs the tests, stage by
# stage, stopping at the first failure; at the end it prints each stage's
# wall time and CPU time.
#   scripts/test.sh               every stage, in the order of the table below
#   scripts/test.sh unit ui ...   those stages only (in the table's order)
#   scripts/test.sh --list        the stages' names and what each runs
set -euo pipefail
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/lib/timing.sh"
cd "$root"

# The stages of a full run, in its order: a name and a title. A stage's
# commands are the function stage_<name> (a dash in the name is an
# underscore there). A stage that needs a tree asks for it with need_tree,
# which builds it once in a run, so that each stage also runs on its own.
stages=(
  "format      C++ formatting (the committed .clang-format)"
  "unit        debug tree (clang, ASan + UBSan): unit tests"
  "samples     the page's sample answers, written again by the program"
  "tsan        thread tree (ThreadSanitizer): lock tests"
  "fuzz        debug tree: each fuzz target for its seconds"
  "ui          front end (Vitest)"
  "release     release tree (programs, benchmarks)"
  "install     installed copy (launcher entry, icon)"
  "package     Debian package (read back, resolved, installed and removed, started)"
  "e2e         end-to-end (desktop under Xvfb)"
  "bridge-e2e  browser bridge, black-box (desktop under Xvfb)"
  "host-e2e    native-messaging host into the desktop (under Xvfb)"
)

stage_format() {
  git ls-files -z -- '*.cpp' '*.hpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror
}
stage_unit() {
  need_tree debug
  ctest --preset debug -j "$jobs"
}
stage_samples() {
  need_tree debug
  # The result types are tested against these answers; a program that
  # answers otherwise leaves the file changed and fails here (commit the new
  # file).
  node ui/scripts/sample-answers.mjs build/debug/tools/qv-invoke/qv-invoke
  git diff --exit-code -- ui/src/api/sampleAnswers.json
}
stage_tsan() {
  need_tree tsan
  ctest --preset tsan
}
stage_fuzz() {
  need_tree debug
  ctest --preset fuzz -j "$jobs"
}
stage_ui() {
  (cd ui && npm test --silent)
}
stage_release() {
  need_tree release
  ctest --preset release
}
stage_install() {
  need_tree release
  python3 src/shell/tests/install_check.py build/release
}
stage_package() {
  need_tree release
  rm -rf build/release/package
  cpack --preset release
  python3 src/shell/tests/install_check.py --package build/release/package/quorvane-vault_*.deb
}
stage_e2e() {
  need_tree release
  bash ui/e2e/run.sh build/release
}
stage_bridge_e2e() {
  need_tree release
  python3 src/bridge/e2e/bridge_e2e.py build/release
}
stage_host_e2e() {
  need_tree release
  python3 host/tests/host_e2e.py build/release
}

# need_tree PRESET: the tree configured and built, once in a run.
built=" "
need_tree() {
  case "$built" in *" $1 "*) return ;; esac
  build_tree "$1"
  built+="$1 "
}

stage_names() {
  local line
  for line in "${stages[@]}"; do echo "${line%% *}"; done
}

list_stages() {
  local line
  for line in "${stages[@]}"; do echo "$line"; done
}

case "${1:-}" in
  --list) list_stages; exit 0 ;;
  -h | --help) sed -n '2,7s/^# \{0,1\}//p' "$0"; exit 0 ;;
esac
for name in "$@"; do
  if ! stage_names | grep -qx -- "$name"; then
    printf 'test.sh: no stage "%s"; the stages are:\n' "$name" >&2
    list_stages >&2
    exit 2
  fi
done

timing_step "dependencies"
bash scripts/install-deps.sh
install_ui

for line in "${stages[@]}"; do
  name=${line%% *}
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx -- "$name"; then
    continue
  fi
  title=${line#"$name"}
  timing_step "${title#"${title%%[! ]*}"}"
  "stage_${name//-/_}"
done

printf '\n=== all tests passed\n'
timing_report

#!/usr/bin/env bash
# Installs what is missing, builds every tree and runs every test: the C++
# formatting against .clang-format, the C++ unit tests under ASan and UBSan,
# the page's sample answers written again by the program, the lock tests
# under ThreadSanitizer, the fuzz targets, the front-end tests, the
# benchmarks once each, the installed copy, the Debian package and the
# end-to-end tests of the real program.
# Exits non-zero on the first failure.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$root"

# The builtin times must run in this shell (a subshell has its own), so its
# lines go through a file: the second line holds the children's user and
# system time, e.g. "1m2.500s 0m3.250s".
clock=$(mktemp)
trap 'rm -f "$clock"' EXIT
children_cpu() {
  times >"$clock"
  cpu_ms=$(awk 'function ms(t, m) {
      m = t; sub(/m.*/, "", m); sub(/^[0-9]+m/, "", t); sub(/s$/, "", t)
      return int(m * 60000 + t * 1000) }
    NR == 2 { print ms($1) + ms($2) }' "$clock")
}
# Each step's wall time and the CPU time (user + system) of what it ran,
# printed at the end with their sum.
stage="" stage_wall=0 stage_cpu=0 figures=""
close_stage() {
  local now=$SECONDS
  children_cpu
  if [ -n "$stage" ]; then
    figures+=$(printf '%6d s %7.1f CPU-min  %s' $((now - stage_wall)) \
      "$(awk -v c=$((cpu_ms - stage_cpu)) 'BEGIN { print c / 60000 }')" "$stage")$'\n'
  fi
  stage_wall=$now stage_cpu=$cpu_ms
}
step() {
  close_stage
  stage="$*"
  printf '\n=== %s\n' "$*"
}

step "dependencies"
bash scripts/install-deps.sh
install_ui

step "C++ formatting (the committed .clang-format)"
git ls-files -z -- '*.cpp' '*.hpp' '*.h' | xargs -0 -r clang-format --dry-run --Werror

step "test tree (Debug, ASan + UBSan)"
build_tree debug
ctest --preset debug -j "$jobs"

step "the page's sample answers, written again by the program"
# The result types are tested against these answers; a program that answers
# otherwise leaves the file changed and fails here (commit the new file).
node ui/scripts/sample-answers.mjs build/debug/tools/qv-invoke/qv-invoke
git diff --exit-code -- ui/src/api/sampleAnswers.json

step "thread tree (ThreadSanitizer)"
build_tree tsan
ctest --preset tsan

step "fuzz tree (clang, libFuzzer)"
build_tree fuzz
ctest --preset fuzz -j "$jobs"

step "front end (Vitest)"
(cd ui && npm test --silent)

step "release tree (programs, benchmarks)"
build_tree release
ctest --preset release

step "installed copy (launcher entry, icon)"
python3 src/shell/tests/install_check.py build/release

step "Debian package (read back, resolved, installed and removed, started)"
rm -rf build/release/package
cpack --preset release
python3 src/shell/tests/install_check.py --package build/release/package/quorvane-vault_*.deb

step "end-to-end (desktop under Xvfb)"
bash ui/e2e/run.sh build/release
step "browser bridge, black-box (desktop under Xvfb)"
python3 src/bridge/e2e/bridge_e2e.py build/release
step "native-messaging host into the desktop (under Xvfb)"
python3 host/tests/host_e2e.py build/release

close_stage
printf '\n=== all tests passed\n%s%6d s %7.1f CPU-min  in all\n' "$figures" "$SECONDS" \
  "$(awk -v c="$cpu_ms" 'BEGIN { print c / 60000 }')"

#!/usr/bin/env bash
# Installs what is missing, builds every tree and runs every test: the C++
# unit tests under ASan and UBSan, the fuzz targets, the benchmarks once
# each, the front-end tests and the end-to-end tests of the real program.
# Exits non-zero on the first failure.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$root"

step() { printf '\n=== %s\n' "$*"; }

step "dependencies"
bash scripts/install-deps.sh
install_ui

step "test tree (Debug, ASan + UBSan)"
configure_tree build/debug -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF -DQV_BUILD_DESKTOP=OFF
cmake --build build/debug -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/debug --output-on-failure -j "$jobs" -LE 'fuzz|bench'

if git grep -q 'qv_tsan_test(' -- '*CMakeLists.txt'; then
  step "thread tree (ThreadSanitizer)"
  configure_tree build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_TSAN=ON -DQV_BUILD_BENCH=OFF -DQV_BUILD_DESKTOP=OFF
  cmake --build build/tsan -j "$jobs" --target tsan-tests
  TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -L tsan
fi

step "fuzz tree (clang, libFuzzer)"
configure_tree build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build/fuzz -j "$jobs" --target fuzz-targets
if ctest --test-dir build/fuzz -N -L fuzz | grep -q 'Total Tests: [1-9]'; then
  ctest --test-dir build/fuzz --output-on-failure -L fuzz -j "$jobs"
fi

if [ -f ui/package.json ]; then
  step "front end (Vitest)"
  (cd ui && npm test --silent)
fi

step "release tree (programs, benchmarks)"
configure_tree build/release -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF
cmake --build build/release -j "$jobs"
if ctest --test-dir build/release -N -L bench | grep -q 'Total Tests: [1-9]'; then
  ctest --test-dir build/release --output-on-failure -L bench
fi

if [ -x build/release/src/shell/desktop ] && [ -f ui/e2e/run.sh ]; then
  step "end-to-end (desktop under Xvfb)"
  bash ui/e2e/run.sh build/release
  step "browser bridge, black-box (desktop under Xvfb)"
  python3 src/bridge/e2e/bridge_e2e.py build/release
  step "native-messaging host into the desktop (under Xvfb)"
  python3 host/tests/host_e2e.py build/release
fi

step "all tests passed"

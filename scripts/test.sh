#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
# Clang's thread-safety analysis over every target (its own build folder).
scripts/check-thread-safety.sh >"${BUILD_DIR:-build}/thread-safety.log" 2>&1 || {
  tail -n 40 "${BUILD_DIR:-build}/thread-safety.log"
  exit 1
}
# A short, fixed run of the protocol decoder's fuzzer (clang + libFuzzer, its own build folder).
FUZZ_RUNS=${FUZZ_RUNS:-20000} platform/remote/fuzz/run_fuzz.sh >"${BUILD_DIR:-build}/fuzz.log" 2>&1 || {
  tail -n 40 "${BUILD_DIR:-build}/fuzz.log"
  exit 1
}
cd "${BUILD_DIR:-build}"
ctest --output-on-failure -j"$(nproc)" "$@"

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
# The build without the desktop (its own build folder, only what these tests need): its programs
# load no GUI library, its server serves headless, and the service's Debian package comes from it.
headless_tests=(tst_headless_build tst_headless_server tst_service_mode tst_debian_package
  tst_manual_pages)
DESKTOP=OFF BUILD_DIR=${HEADLESS_BUILD_DIR:-build-headless} scripts/build.sh "${headless_tests[@]}"
(cd "${HEADLESS_BUILD_DIR:-build-headless}" &&
  ctest --output-on-failure -j"$(nproc)" -R "^($(IFS='|'; echo "${headless_tests[*]}")|debian_package_.*)$")
cd "${BUILD_DIR:-build}"
ctest --output-on-failure -j"$(nproc)" "$@"

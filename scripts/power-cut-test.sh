#!/usr/bin/env bash
# Builds and runs the power-cut test of the embedded engine (tst_engine_power_cut) RUNS times
# (default 5), stopping at the first failure. Needs root and loop devices; elsewhere the test is
# skipped and says why.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh tst_engine_power_cut engine_child
cd "${BUILD_DIR:-build}"
ctest --output-on-failure -L power_cut --repeat until-fail:"${RUNS:-5}"

#!/usr/bin/env bash
# Configures the project and builds the targets named as arguments (default: everything, tests and
# benchmarks included) into build/ (or $BUILD_DIR); DESKTOP=OFF builds without the desktop (no Qt
# Widgets or Gui: the console without a window only), as the service's Debian package is.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
targets=()
for target in "$@"; do
  targets+=(--target "$target")
done
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  -DVEVUVEVOD_DESKTOP=${DESKTOP:-ON} >/dev/null
cmake --build "$build_dir" -j"$(nproc)" "${targets[@]}"

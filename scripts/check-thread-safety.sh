#!/usr/bin/env bash
# Builds the product's targets (not the tests and benchmarks) with clang and its thread-safety
# analysis (-Wthread-safety), so that a field declared GUARDED_BY a mutex and read or written
# without it fails the build. Unoptimised and without debug information, as only the compiler's
# checks matter here; through ccache when it is installed. Build folder: build-clang-tsa (or $TSA_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${TSA_BUILD_DIR:-build-clang-tsa}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DVEVUVEVOD_BUILD_TESTS=OFF \
    -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
    -DCMAKE_CXX_FLAGS="-Wthread-safety -Werror=thread-safety" "${launcher[@]}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"

#!/usr/bin/env bash
# Builds the protocol fuzzer with clang and runs it for a fixed number of inputs (default 50000;
# FUZZ_RUNS overrides). Build folder: build-fuzz (or $FUZZ_BUILD_DIR). Needs clang and
# libclang-rt-14-dev (libFuzzer).
set -euo pipefail
cd "$(dirname "$0")/../../.."
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build_dir" --target remote_protocol_fuzz
mkdir -p "$build_dir/corpus"
"$build_dir/platform/remote/fuzz/remote_protocol_fuzz" -runs="${FUZZ_RUNS:-50000}" \
    -max_len=65536 -seed=1 "$build_dir/corpus" platform/remote/fuzz/corpus

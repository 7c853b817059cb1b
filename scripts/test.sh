#!/usr/bin/env bash
# Sets up and builds (scripts/setup.sh), then runs every test through CTest;
# then builds the tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer with warnings as errors (build-asan/, lightly
# optimised, no benchmarks) and runs them again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" \
  -DQUORVEL_SANITIZE=ON -DQUORVEL_WERROR=ON -DQUORVEL_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j "$(nproc)"
ctest --test-dir build-asan --output-on-failure -j "$(nproc)"

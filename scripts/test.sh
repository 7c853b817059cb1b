#!/usr/bin/env bash
# Sets up and builds what the tests need (scripts/setup.sh test_programs:
# the benchmarks are left for scripts/run.sh or a plain build), then runs
# every test through CTest and clang-tidy over the sources (scripts/tidy.sh);
# then builds the tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer with warnings as errors (build-asan/: optimised
# lightly, no debug information, no benchmarks, and compiled file by file,
# unlike build/, so that a file missing an include its batch-mates supply
# fails here) and runs them again. A clang-tidy finding fails the run after the
# sanitizer pass has had its say too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test_programs
ctest --test-dir build --output-on-failure -j "$(nproc)"
tidy_status=0
bash scripts/tidy.sh build || tidy_status=1

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g0" -DCMAKE_C_FLAGS_DEBUG="-O1 -g0" \
  -DQUORVEL_SANITIZE=ON -DQUORVEL_WERROR=ON -DQUORVEL_BENCHMARKS=OFF -DQUORVEL_UNITY=OFF >/dev/null
cmake --build build-asan -j "$(nproc)"

# Every report (a memory error, undefined behaviour, a leak) ends the
# program that made it and is written to build-asan/sanitizer-reports/, the
# programs the end-to-end tests start included: one whose test only looks at
# its exit status still fails the run.
reports="$PWD/build-asan/sanitizer-reports"
rm -rf "$reports" && mkdir -p "$reports"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
status=0
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" || status=$?
if [ -n "$(ls -A "$reports")" ]; then
  for f in "$reports"/*; do echo "== $f"; cat "$f"; done >&2
  echo "test.sh: sanitizer reports above (kept in $reports)" >&2
  status=1
fi
[ "$tidy_status" -eq 0 ] || status=1
exit "$status"

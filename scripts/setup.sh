#!/usr/bin/env bash
# Installs what the build needs on a Debian 12 machine (as root), then
# configures and builds everything into build/. Safe to run repeatedly:
# packages already present are not reinstalled.
#
#   bash scripts/setup.sh [TARGET...]
#
# With targets, builds only those (scripts/test.sh builds `test_programs`,
# what ctest runs); a later run without them builds the rest.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake ninja-build pkg-config git
          libpcre2-dev libicu-dev libsqlite3-dev libssl-dev libsimdjson-dev
          libtree-sitter-dev libgtest-dev libbenchmark-dev openssl
          clang-tidy   # clang-tidy: scripts/tidy.sh, part of scripts/test.sh
          jq)          # jq: the README's hook commands read Zoruro Code's payload with it
# npm only fetches the pinned grammar packages (scripts/fetch_grammars.sh).
command -v npm >/dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The grammar sources scanweave_ast compiles in: fetched, checked against
# their pinned checksums and unpacked into build/grammars (CMake runs the
# same step when they are missing).
bash scripts/fetch_grammars.sh build/grammars

build_type=${BUILD_TYPE:-RelWithDebInfo}
# Built from scratch here, so the libraries and tests compile in batches
# (QUORVEL_UNITY in CMakeLists.txt).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DQUORVEL_UNITY=ON >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j "$(nproc)" "${targets[@]}"

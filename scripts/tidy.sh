#!/usr/bin/env bash
# Runs clang-tidy, with the repository's .clang-tidy, over the project's own
# C++ sources (src/, tests/ and bench/; not the fetched grammar C sources),
# one process per core, from the compile database of a configured build.
# Any finding fails the run.
#
#   bash scripts/tidy.sh [BUILD_DIR]      (default: build, as scripts/setup.sh configures it)
#
# A batched build (QUORVEL_UNITY) lists each batch in its database as one
# file that includes its members, so each batch is checked as a whole and
# the standard and GoogleTest headers are read once per batch, not once per
# file: a fraction of the time. Those batch files include .cc files by
# design, so the check against including a .cc file is off for them alone.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
db=$build/compile_commands.json
[ -f "$db" ] || { echo "tidy: no $db: configure the build first" >&2; exit 1; }
command -v clang-tidy >/dev/null || { echo "tidy: clang-tidy is needed (Debian's clang-tidy package)" >&2; exit 1; }

# CMake writes each entry's "file" on a line of its own.
mapfile -t sources < <(sed -n 's/^ *"file": "\(.*\.\(cc\|cxx\)\)",\{0,1\}$/\1/p' "$db" | sort -u)
[ ${#sources[@]} -gt 0 ] || { echo "tidy: no C++ sources listed in $db" >&2; exit 1; }

tidy_one() {
  local extra=() out status=0
  case "$1" in */Unity/unity_*) extra=(--checks=-bugprone-suspicious-include) ;; esac
  out=$(clang-tidy -p "$TIDY_BUILD" --config-file="$TIDY_CONFIG" --quiet --warnings-as-errors='*' "${extra[@]}" "$1" 2>&1) || status=$?
  # Counts of the warnings suppressed in other people's headers: noise.
  out=$(grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' <<<"$out" || true)
  [ -z "$out" ] || printf '%s\n' "$out"
  return "$status"
}
export -f tidy_one
export TIDY_BUILD=$build TIDY_CONFIG=$PWD/.clang-tidy

echo "clang-tidy: ${#sources[@]} files of $db on $(nproc) cores"
if ! printf '%s\0' "${sources[@]}" | xargs -0 -n 1 -P "$(nproc)" bash -c 'tidy_one "$0"'; then
  echo "tidy: clang-tidy found problems (above)" >&2
  exit 1
fi
echo "clang-tidy: no findings"

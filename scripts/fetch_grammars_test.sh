#!/usr/bin/env bash
# Test of fetch_grammars.sh: with no user cache to name (HOME and
# XDG_CACHE_HOME unset or empty, as for a service account, a bare CI runner
# or `env -i`), the grammars come from the cache beside DEST, and npm is
# not needed when that cache holds the pinned tarballs.
#
#   bash scripts/fetch_grammars_test.sh
#
# The tarballs are taken from the first cache that fetch_grammars.sh may
# have filled for this build; with none there the test is skipped (77).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}

names=(tree-sitter-typescript-0.23.2.tgz tree-sitter-javascript-0.23.1.tgz
       tree-sitter-python-0.23.6.tgz tree-sitter-go-0.23.4.tgz)
seed=
for dir in "${QUORVEL_GRAMMAR_CACHE:-}" "${XDG_CACHE_HOME:+$XDG_CACHE_HOME/quorvel/grammars}" \
           "${HOME:+$HOME/.cache/quorvel/grammars}" "$build/grammar-cache"; do
  [ -n "$dir" ] || continue
  all=1
  for n in "${names[@]}"; do [ -f "$dir/$n" ] || all=0; done
  if [ "$all" = 1 ]; then seed=$dir; break; fi
done
if [ -z "$seed" ]; then
  echo "no cache holds the four pinned tarballs: skipped"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# An npm that fails and leaves a mark: the seeded cache must be enough.
mkdir -p "$work/bin"
printf '#!/bin/sh\ntouch "%s/npm-was-run"\nexit 1\n' "$work" > "$work/bin/npm"
chmod +x "$work/bin/npm"

status=0
# Each row: a name, then the environment the script runs in (env -i drops
# everything else, HOME included).
rows=(
  "unset|"
  "empty|HOME= XDG_CACHE_HOME= QUORVEL_GRAMMAR_CACHE="
)
for row in "${rows[@]}"; do
  name=${row%%|*}
  vars=${row#*|}
  case_dir="$work/$name"
  mkdir -p "$case_dir/grammar-cache"
  cp "${names[@]/#/$seed/}" "$case_dir/grammar-cache/"
  rm -f "$work/npm-was-run"
  # shellcheck disable=SC2086  # the row's assignments are split on purpose
  out=$(cd "$case_dir" && env -i PATH="$work/bin:$PATH" $vars \
        bash "$here/fetch_grammars.sh" "$case_dir/grammars" 2>&1)
  rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "FAIL [$name]: status $rc: $out"; status=1; continue
  fi
  if [ -e "$work/npm-was-run" ]; then
    echo "FAIL [$name]: npm was run though the cache beside DEST held every tarball"; status=1
  fi
  for f in .stamp tree-sitter-typescript/package/typescript/src/parser.c \
           tree-sitter-go/package/src/parser.c; do
    [ -f "$case_dir/grammars/$f" ] || { echo "FAIL [$name]: $f not unpacked"; status=1; }
  done
  if [ -n "$(find "$case_dir" -maxdepth 1 -name '.cache' -print -quit)" ]; then
    echo "FAIL [$name]: a cache was made below the working directory"; status=1
  fi
done
[ "$status" -eq 0 ] && echo "fetch_grammars without HOME: ok"
exit "$status"

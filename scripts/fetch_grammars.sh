#!/usr/bin/env bash
# Fetches the pinned tree-sitter grammar packages and unpacks only their
# generated C sources into DEST (scanweave_ast compiles them in).
#
#   bash scripts/fetch_grammars.sh DEST
#
# Each tarball is fetched with `npm pack --ignore-scripts` (nothing in it is
# run) into a cache outside the source tree: QUORVEL_GRAMMAR_CACHE, else
# XDG_CACHE_HOME/quorvel/grammars, else ~/.cache/quorvel/grammars (each
# taken only when set and not empty). When none of them can be named (no
# HOME either) or the directory cannot be created or written,
# DEST/../grammar-cache serves instead. Every tarball is checked against
# its pinned sha512 integrity before use.
# Only parser.c, scanner.c, the tree_sitter/ headers and TypeScript's
# common/scanner.h are unpacked: no prebuilt binary, .wasm or binding.
# A finished DEST is marked with a stamp holding the pins, so a second run
# with the same pins does nothing. Exits non-zero with a message on failure.
set -euo pipefail

dest=${1:?usage: fetch_grammars.sh DEST}

# package@version  sha512 integrity (as npm reports it)
pins=(
  "tree-sitter-typescript@0.23.2 sha512-e04JUUKxTT53/x3Uq1zIL45DoYKVfHH4CZqwgZhPg5qYROl5nQjV+85ruFzFGZxu+QeFVbRTPDRnqL9UbU4VeA=="
  "tree-sitter-javascript@0.23.1 sha512-/bnhbrTD9frUYHQTiYnPcxyHORIw157ERBa6dqzaKxvR/x3PC4Yzd+D1pZIMS6zNg2v3a8BZ0oK7jHqsQo9fWA=="
  "tree-sitter-python@0.23.6 sha512-yIM9z0oxKIxT7bAtPOhgoVl6gTXlmlIhue7liFT4oBPF/lha7Ha4dQBS82Av6hMMRZoVnFJI8M6mL+SwWoLD3A=="
  "tree-sitter-go@0.23.4 sha512-iQaHEs4yMa/hMo/ZCGqLfG61F0miinULU1fFh+GZreCRtKylFLtvn798ocCZjO2r/ungNZgAY1s1hPFyAwkc7w=="
)

# Members unpacked per package (paths inside the tarball).
members_for() {
  case "$1" in
    tree-sitter-typescript)
      echo "package/common/scanner.h"
      for g in typescript tsx; do
        echo "package/$g/src/parser.c package/$g/src/scanner.c"
        echo "package/$g/src/tree_sitter/parser.h package/$g/src/tree_sitter/alloc.h package/$g/src/tree_sitter/array.h"
      done ;;
    tree-sitter-go)
      echo "package/src/parser.c"
      echo "package/src/tree_sitter/parser.h package/src/tree_sitter/alloc.h package/src/tree_sitter/array.h" ;;
    *)
      echo "package/src/parser.c package/src/scanner.c"
      echo "package/src/tree_sitter/parser.h package/src/tree_sitter/alloc.h package/src/tree_sitter/array.h" ;;
  esac
}

fail() { echo "fetch_grammars: error: $*" >&2; exit 1; }

stamp_text=$(printf '%s\n' "${pins[@]}")
if [ -f "$dest/.stamp" ] && [ "$(cat "$dest/.stamp")" = "$stamp_text" ]; then
  exit 0
fi

# A service account, a bare CI runner or `env -i` may have no HOME: then
# there is no user cache to name, and the build's own serves.
cache=${QUORVEL_GRAMMAR_CACHE:-}
if [ -z "$cache" ] && [ -n "${XDG_CACHE_HOME:-}" ]; then
  cache=$XDG_CACHE_HOME/quorvel/grammars
elif [ -z "$cache" ] && [ -n "${HOME:-}" ]; then
  cache=$HOME/.cache/quorvel/grammars
fi
if [ -z "$cache" ] || ! mkdir -p "$cache" 2>/dev/null || [ ! -w "$cache" ]; then
  cache="$(dirname "$dest")/grammar-cache"
  mkdir -p "$cache" || fail "cannot create the grammar cache $cache"
fi

integrity_of() { echo "sha512-$(openssl dgst -sha512 -binary "$1" | base64 -w0)"; }

command -v openssl >/dev/null || fail "openssl is needed to check the grammar packages"

tmp="$dest.tmp.$$"
rm -rf "$tmp"
mkdir -p "$tmp"
trap 'rm -rf "$tmp"' EXIT

for pin in "${pins[@]}"; do
  pkg=${pin%% *}
  want=${pin#* }
  name=${pkg%@*}
  version=${pkg#*@}
  tarball="$cache/$name-$version.tgz"
  if [ -f "$tarball" ] && [ "$(integrity_of "$tarball")" != "$want" ]; then
    rm -f "$tarball"   # a damaged or foreign file in the cache: fetch afresh
  fi
  if [ ! -f "$tarball" ]; then
    command -v npm >/dev/null || fail "npm is needed to fetch $pkg (install Debian's npm package)"
    echo "Fetching $pkg"
    if ! npm pack --ignore-scripts --silent --pack-destination "$cache" "$pkg" >/dev/null; then
      fail "could not download $pkg with npm pack"
    fi
    [ -f "$tarball" ] || fail "npm pack did not produce $tarball"
  fi
  got=$(integrity_of "$tarball")
  if [ "$got" != "$want" ]; then
    rm -f "$tarball"
    fail "checksum mismatch for $pkg: expected $want, got $got (the file was removed)"
  fi
  mkdir -p "$tmp/$name"
  # shellcheck disable=SC2046  # the member list is split on purpose
  tar -xzf "$tarball" -C "$tmp/$name" --no-same-owner --no-same-permissions \
      $(members_for "$name") || fail "could not unpack the C sources of $pkg"
  # Regular files only: a link inside a package must not point elsewhere.
  if [ -n "$(find "$tmp/$name" ! -type f ! -type d -print -quit)" ]; then
    fail "$pkg holds something other than plain files where its sources should be"
  fi
done

printf '%s\n' "$stamp_text" > "$tmp/.stamp"
rm -rf "$dest"
mv "$tmp" "$dest"
trap - EXIT

#!/bin/sh
# An excerpt whose range starts far past the end of a huge source file: a
# project whose big.py is 1 GiB (sparse: two lines, then zero bytes) and
# whose structured summary puts its one function at line 2^62. packwright
# must read the file through to learn that it ends first, but may hold no
# more of it than the lines it shows. Prints packwright's output size and
# /usr/bin/time -v's wall time and peak memory.
#
#   bench/excerpt_past_end.sh [PACKWRIGHT] [SIZE]
#
# PACKWRIGHT defaults to build/bin/packwright, SIZE (truncate's syntax) to 1G.
set -eu
packwright=$(realpath "${1:-build/bin/packwright}")
size=${2:-1G}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/p/.ferrule" "$work/fer/data"
printf 'def f():\n    return 1\n' >"$work/p/big.py"
truncate -s "$size" "$work/p/big.py"
bytes=$(stat -c %s "$work/p/big.py")
printf '{"big.py": {"description": "The big module.", "functions": {"f": {"lines": [4611686018427387904, 4611686018427387905]}}}}' \
  >"$work/p/.ferrule/structured_summaries.json"
# The stored graph packwright reads beside itself: the one file node.
printf '{"root": "%s", "node_count": 1, "edge_count": 0, "file_count": 1, "symbol_count": 0, "nodes": [{"id": "big.py", "kind": "file", "path": "big.py", "ext": ".py", "size": %s, "keywords": ["big", "module"], "content": "def f():", "summary": "The big module.", "file_hash": "00000000"}], "edges": []}' \
  "$work/p" "$bytes" >"$work/fer/data/info_graph.json"
cp "$packwright" "$work/fer/packwright"
/usr/bin/time -v "$work/fer/packwright" "big module" "$work/p" >"$work/out.md" 2>"$work/time.txt"
echo "output: $(wc -c <"$work/out.md") bytes"
grep -E "Elapsed|Maximum resident" "$work/time.txt"

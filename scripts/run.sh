#!/usr/bin/env bash
# The main job: set up and build, then build this repository's own graph
# with scanweave and show its counts.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
build/bin/scanweave --root . --out "$out/info_graph.json"

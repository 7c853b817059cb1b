#!/usr/bin/env bash
# The main job: set up and build, then build this repository's own graph
# with scanweave (showing its counts) and with fer, and print the context
# block that a Zoruro Code hook would inject for a sample question; last,
# the context that ferc-zoruro would hand Zoruro Code for that question.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
build/bin/scanweave --root . --out "$out/info_graph.json"
build/bin/fer scan --root .
question=${QUORVEL_SAMPLE_QUESTION:-How does the scan turn a file into symbol nodes?}
build/bin/fer prime --query "$question"
build/bin/ferc-zoruro --dry-run -r . "$question"

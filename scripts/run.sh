#!/usr/bin/env bash
# The main job: set up and build, then build this repository's own graph
# with scanweave (showing its counts) and with fer, and print the context
# block that a Zoruro Code hook would inject for a sample question; last,
# the context that ferc-zoruro would hand Zoruro Code for that question.
#
# fer and the launcher keep their one stored graph in data/ beside their
# own program, and every project they are run for shares it. So the
# demonstration runs copies of them in build/demo/, and this repository's
# graph goes to build/demo/data/: build/bin/ keeps no graph, and a first
# run of build/bin/ferc-zoruro, packwright or fer in your own project scans
# that project.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
build/bin/scanweave --root . --out "$out/info_graph.json"
demo=build/demo
mkdir -p "$demo"
cp -f build/bin/fer build/bin/ferc-zoruro "$demo/"
"$demo/fer" scan --root .
question=${QUORVEL_SAMPLE_QUESTION:-How does the scan turn a file into symbol nodes?}
"$demo/fer" prime --query "$question"
"$demo/ferc-zoruro" --dry-run -r . "$question"
echo
echo "The demonstration's graph of this repository: $PWD/$demo/data/info_graph.json"
if [ -e build/bin/data/info_graph.json ]; then
  echo "build/bin/data/info_graph.json is a graph stored earlier: every project's runs use it until"
  echo "you run build/bin/fer scan --root YOUR_PROJECT (or delete it)."
else
  echo "build/bin/ holds no graph: a first run of its programs in your project scans that project."
fi

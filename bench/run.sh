#!/usr/bin/env bash
# The corpus benchmark, one command:  bash bench/run.sh [CORPUS...]
# Prepares the corpora (bench/prepare.sh, cached outside the repository),
# builds in Release into build-bench/, then for each corpus (linux go python
# ts java php by default) times scanweave on all cores, on two workers and
# on one (QUORVEL_WORKERS), its re-scan, the SQLite path, fer prime,
# packwright, ferc-zoruro --dry-run (with the stored graph, and on first use),
# the split of one packwright run into graph load, retrieval and pack,
# scanweave_ast (on every tree but the kernel), audit --json (with the
# split between loading the graph and the checks) and the
# yardsticks with hyperfine (BENCH_WARMUP warm-ups, default 1, then
# BENCH_RUNS runs, default 3),
# takes each command's peak memory from /usr/bin/time around every run,
# times the slowest single file, and writes a Markdown table per corpus to
# $QUORVEL_BENCH_CACHE/results/report.md (also printed). The Python yardstick
# is Debian's /usr/bin/python3, whatever python3 comes first on PATH.
# The pseudo-corpus "hook" (in the default list; `bash bench/run.sh hook`
# alone) times revertward on generated session logs of 10,000 and 1,000,000
# actions beside /bin/true (BENCH_HOOK_RUNS runs, default 200).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cache=${QUORVEL_BENCH_CACHE:-/var/cache/quorvel-bench}
runs=${BENCH_RUNS:-3}
warmup=${BENCH_WARMUP:-1}
hook_runs=${BENCH_HOOK_RUNS:-200}
corpora=("$@")
[ ${#corpora[@]} -gt 0 ] || corpora=(linux go python ts java php hook)
# "hook" is no tree: it is taken out of the list of trees.
hook=0
trees=()
for c in "${corpora[@]}"; do
  if [ "$c" = hook ]; then hook=1; else trees+=("$c"); fi
done

# With "hook" alone, prepare.sh is named no tree it knows: it only installs
# the tools.
bash "$repo/bench/prepare.sh" "${corpora[@]}"
cmake -S "$repo" -B "$repo/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$repo/build-bench" --target scanweave scanweave_ast fer packwright ferc_zoruro read_floor file_times pack_split audit audit_split revertward >/dev/null
bin=$repo/build-bench/bin
bench_bin=$repo/build-bench/bench

# A realistic question per tree for fer prime.
declare -A query=(
  [linux]="how does the scheduler pick the next task to run on a cpu"
  [go]="how does the http server parse a request and write the response headers"
  [python]="how does asyncio schedule callbacks and run the event loop"
  [ts]="how does an observable pipe operators and unsubscribe its subscribers"
  [java]="how does a hash map resize its table and rehash the entries"
  [php]="how does the http kernel turn a request into a response through its listeners"
)

results=$cache/results
mkdir -p "$results"
for c in "${trees[@]}"; do
  tree=$cache/corpora/$c
  work=$cache/work/$c
  rm -rf "$work" && mkdir -p "$work"/{full,re,sql,ast,fer/data,ferc1}
  echo "== $c" >&2
  "$bench_bin/read_floor" "$tree" >"$work/size.txt"

  sw="$bin/scanweave --root $tree"
  full="$sw --force-json --out $work/full/info_graph.json"
  # The same scan on two workers and on one: the one-worker run is the
  # yardstick the parallel runs are measured against.
  full2="QUORVEL_WORKERS=2 $full"
  full1="QUORVEL_WORKERS=1 $full"
  rescan="$sw --force-json --out $work/re/info_graph.json"
  sqlite="$sw --out $work/sql/info_graph.json"
  floor="$bench_bin/read_floor $tree"

  # The stored graphs: one full scan gives the graph that the re-scan finds
  # and that fer and Python load.
  $full >/dev/null
  cp "$work/full/info_graph.json" "$work/re/info_graph.json"
  cp "$work/full/info_graph.json" "$work/fer/data/info_graph.json"
  cp "$bin/fer" "$work/fer/fer"
  prime="$work/fer/fer prime --query '${query[$c]}'"
  # packwright beside fer packs from the same stored graph.
  cp "$bin/packwright" "$work/fer/packwright"
  packwright="$work/fer/packwright '${query[$c]}' $tree"
  # The launcher beside fer shares its stored graph; a second copy without
  # one measures the first use (scan, store, pack).
  cp "$bin/ferc-zoruro" "$work/fer/ferc-zoruro"
  cp "$bin/ferc-zoruro" "$work/ferc1/ferc-zoruro"
  ferc="$work/fer/ferc-zoruro --dry-run -r $tree '${query[$c]}'"
  ferc_first="$work/ferc1/ferc-zoruro --dry-run -r $tree '${query[$c]}'"
  pyload="/usr/bin/python3 -c 'import json,sys; json.load(open(sys.argv[1]))' $work/full/info_graph.json"

  clean_full="rm -f $work/full/info_graph.json $work/full/symbol_index.json"
  names=(floor full full2 full1 rescan pyload prime packwright ferc ferc_first)
  cmds=("$floor" "$full" "$full2" "$full1" "$rescan" "$pyload" "$prime" "$packwright" "$ferc" "$ferc_first")
  prepares=("true" "$clean_full" "$clean_full" "$clean_full" "true" "true" "true" "true" "true" "rm -rf $work/ferc1/data")
  # The SQLite path: the automatic backend on a tree past the SQLite
  # threshold, forced on the smaller trees so every tree has the row.
  files=$(cut -d' ' -f1 "$work/size.txt")
  [ "$files" -ge 30000 ] || sqlite="$sqlite --force-sqlite"
  names+=(sqlite)
  cmds+=("$sqlite")
  prepares+=("rm -f $work/sql/info_graph.db $work/sql/info_graph.json")

  # The syntax-tree builder on every tree but the kernel's.
  if [ "$c" != linux ]; then
    names+=(ast)
    cmds+=("$bin/scanweave_ast --root $tree --out $work/ast/info_graph.json")
    prepares+=("rm -f $work/ast/info_graph.json $work/ast/symbol_index.json")
  fi

  # Each run goes through /usr/bin/time, which appends the run's peak memory
  # (kilobytes) to rss.<name>; a separate memory pass would double the time.
  args=()
  rm -f "$work"/rss.*
  for i in "${!names[@]}"; do
    timed="/usr/bin/time -f %M -a -o $work/rss.${names[$i]} sh -c \"${cmds[$i]//\"/\\\"}\""
    args+=(--command-name "${names[$i]}" --prepare "${prepares[$i]}" "$timed")
  done
  hyperfine --style basic --warmup "$warmup" --runs "$runs" --export-json "$work/times.json" "${args[@]}" >&2
  for n in "${names[@]}"; do
    echo "$n $(sort -n "$work/rss.$n" | tail -n1)"
  done >"$work/rss.txt"
  # fer's own start-up (its shared libraries' pages), whatever the graph:
  # on a small graph it is a large share of the prime's peak.
  /usr/bin/time -f %M -o "$work/rss.fer_startup" "$work/fer/fer" --help >/dev/null
  echo "fer_startup $(cat "$work/rss.fer_startup")" >>"$work/rss.txt"
  "$bench_bin/file_times" "$tree" 3 >"$work/file_times.txt"
  "$bench_bin/pack_split" "$work/fer/data/info_graph.json" "$tree" "${query[$c]}" >"$work/pack_split.txt"

  # The auditor reads the graph from the tree's own .ferrule directory: it is
  # put there only for these runs (the scans skip .ferrule, the yardsticks
  # above would not) and taken away with the auditor's two outputs after.
  mkdir -p "$tree/.ferrule"
  cp "$work/full/info_graph.json" "$tree/.ferrule/info_graph.json"
  audit_cmd="$bin/audit --root $tree --json >/dev/null 2>&1"
  hyperfine --style basic --warmup "$warmup" --runs "$runs" --export-json "$work/audit_times.json" \
    --command-name audit "/usr/bin/time -f %M -a -o $work/rss.audit sh -c \"$audit_cmd\"" >&2
  echo "audit $(sort -n "$work/rss.audit" | tail -n1)" >>"$work/rss.txt"
  "$bench_bin/audit_split" "$tree" >"$work/audit_split.txt"
  rm -f "$tree/.ferrule/info_graph.json" "$tree/.ferrule/audit_report.json" "$tree/.ferrule/AUDIT_CONTEXT.md"
  rmdir "$tree/.ferrule" 2>/dev/null || true
done

# The edit guard: a session log of 1,000 files touched by N actions (the
# shape of revertward_bench's logs, 88 bytes an action), and an Edit of the
# file the log names last among its first mentions, which the hook warns
# about; each run checks that status 1. /bin/true in the same loop is what
# starting any program costs.
if [ "$hook" = 1 ]; then
  work=$cache/work/hook
  rm -rf "$work" && mkdir -p "$work"
  echo "== hook" >&2
  names=(true)
  cmds=("/bin/true")
  for n in 10000 1000000; do
    /usr/bin/python3 - "$work/p$n" "$n" <<'EOF'
import os, sys, time
root, n = sys.argv[1], int(sys.argv[2])
files = 1000
def name(f):
    return f"src/mod{f % 40}/file{f}.ts"
for f in range(files):
    path = os.path.join(root, name(f))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "w").write("x")
kinds = ["read", "read_cache_hit", "register_edit", "edit_observation"]
now = int(time.time())
os.makedirs(os.path.join(root, ".ferrule"), exist_ok=True)
with open(os.path.join(root, ".ferrule", "chat_action_graph.json"), "w") as out:
    out.write('{"actions": [')
    out.write(", ".join(f'{{"kind": "{kinds[a % 4]}", "ts": {now - (n - a)}, '
                        f'"payload": {{"file": "{name(a % files)}"}}}}' for a in range(n)))
    out.write("]}")
with open(os.path.join(os.path.dirname(root), f"edit{n}.json"), "w") as out:
    target = os.path.join(root, name(files - 1))
    out.write(f'{{"tool_name": "Edit", "tool_input": {{"file_path": "{target}", "old_string": "x", "new_string": "y"}}}}')
EOF
    names+=("hook$n")
    cmds+=("$bin/revertward <$work/edit$n.json >/dev/null; test \\\$? = 1")
  done
  args=()
  for i in "${!names[@]}"; do
    timed="/usr/bin/time -f %M -a -o $work/rss.${names[$i]} sh -c \"${cmds[$i]//\"/\\\"}\""
    args+=(--command-name "${names[$i]}" "$timed")
  done
  hyperfine --style basic --warmup 3 --runs "$hook_runs" --export-json "$work/times.json" "${args[@]}" >&2
  for n in "${names[@]}"; do
    echo "$n $(sort -n "$work/rss.$n" | tail -n1)"
  done >"$work/rss.txt"
  du -b "$work"/p*/.ferrule/chat_action_graph.json >"$work/sizes.txt"
fi

/usr/bin/python3 "$repo/bench/report.py" "$cache" "${corpora[@]}" | tee "$results/report.md"

#!/bin/bash
# Hostile repositories against the edit guard's record of the file system:
# a project P whose src/a.py has two edits dated now (at risk), deep and
# chained committed links, long absent paths, and logs or commands that
# walk them in turn. Prints, per call, the status and /usr/bin/time's wall
# and CPU time and peak memory.
#
#   bench/guard_tree.sh [REVERTWARD] [SHAPES]
#
# REVERTWARD defaults to build/bin/revertward; SHAPES (default "deep chains
# search alternating filled longkey") picks the groups of rows.
set -eu
revertward=$(realpath "${1:-build/bin/revertward}")
shapes=${2:-deep chains search alternating filled longkey}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now=$(date +%s)

# A fresh project in $work/p with the two edits and the actions `actions`
# writes (one JSON action a line, each preceded by a comma).
project() {
  rm -rf "$work/p"
  mkdir -p "$work/p/src" "$work/p/.ferrule"
  echo x >"$work/p/src/a.py"
}
log() {  # the two edits, then what stdin holds
  {
    printf '{"actions": [{"kind": "register_edit", "ts": %s, "payload": {"file": "src/a.py"}}, {"kind": "register_edit", "ts": %s, "payload": {"file": "src/a.py"}}' "$now" "$now"
    cat
    printf ']}'
  } >"$work/p/.ferrule/chat_action_graph.json"
}
reads() {  # `n` reads of the keys awk's `key(i)` names
  awk -v n="$1" -v now="$now" "function key(i) { $2 } BEGIN { for (i = 0; i < n; i++) printf \", {\\\"kind\\\": \\\"read\\\", \\\"ts\\\": %d, \\\"payload\\\": {\\\"file\\\": \\\"%s\\\"}}\", now, key(i) }"
}
edit_call() { printf '{"tool_name": "Edit", "tool_input": {"file_path": "%s"}}' "${1:-src/a.py}"; }
bash_call() {  # `rm -rf ./src/a.py`, then `; rm -rf T` for `n` targets T awk's `key(i)` names
  printf '{"tool_name": "Bash", "tool_input": {"command": "%s' "${prefix-rm -rf ./src/a.py}"
  awk -v n="$1" -v sep="${prefix+x}" "function key(i) { $2 } BEGIN { for (i = 0; i < n; i++) printf \"%s rm -rf %s\", (i || !sep ? \";\" : \"\"), key(i) }"
  printf '"}}'
}

. "$(dirname "$0")/guard_row.sh"
# Twenty links K<j> -> deep<j>/d/…/d/up in the project, 2,000 levels,
# `up` -> src.
deep_links() {
  local d j
  d=$(printf 'd/%.0s' $(seq 2000))
  for j in $(seq 0 19); do
    mkdir -p "$work/p/deep$j/$d"
    ln -s "$work/p/src" "$work/p/deep$j/${d}up"
    ln -s "deep$j/${d}up" "$work/p/K$j"
  done
}
# Each row runs in the project.
row_in_p() { (cd "$work/p" && row "$@"); }

for shape in $shapes; do
  case $shape in
  deep)
    project
    deep_links
    for n in 200 2000; do
      reads "$n" 'return "K" (i % 20) "/x" i' | log
      row_in_p "deep links, log of $n reads K<j>/x<i>, Edit" edit_call
    done
    reads 200 'return "K" (i % 20) "/x" i' | log
    row_in_p "deep links, log of 200 reads, Bash of 200 targets K<j>/x<i>" bash_call 200 'return "K" (i % 20) "/x" i'
    ;;
  chains)
    # Two chains of 50 links, each to the next plus 2,000 `a/` components.
    for len in 50 100; do
      project
      a=$(printf 'a/%.0s' $(seq 2000))
      for c in K J; do
        for i in $(seq 0 $((len - 1))); do
          if [ "$i" = $((len - 1)) ]; then ln -s "src/$a" "$work/p/$c$i"; else ln -s "$c$((i + 1))/$a" "$work/p/$c$i"; fi
        done
      done
      reads 10000 'return (i % 2 ? "J0" : "K0") "/x" i' | log
      row_in_p "chains of $len links, log of 10,000 reads K0|J0/x<i>, Edit" edit_call
      if [ "$len" = 50 ]; then
        row_in_p "chains of $len links, same log, Bash of 4,000 targets" bash_call 4000 'return (i % 2 ? "J0" : "K0") "/x" i'
      fi
    done
    ;;
  search)
    # 1,000 targets each below its own absent directory of 1,950 components,
    # against the same sharing their ancestors; a 64 MiB file_path.
    project
    reads 0 '' | log
    a=$(printf 'a/%.0s' $(seq 1950))
    # No target finds the data directory (they lie outside the project):
    # each is searched, then the working directory.
    prefix=
    row_in_p "search, 1,000 targets W/n<i>/a/…/a/x, own absent ancestors" bash_call 1000 "return \"$work/n\" i \"/$a\" \"x\""
    row_in_p "search, 1,000 targets W/n/a/…/a/x<i>, shared ancestors" bash_call 1000 "return \"$work/n/$a\" \"x\" i"
    unset prefix
    big() { printf '{"tool_name": "Edit", "tool_input": {"file_path": "'; head -c $((32 * 1048576)) /dev/zero | tr '\0' a | sed 's/a/a\//g' | head -c $((64 * 1048576 - 64)); printf 'x"}}'; }
    row_in_p "search, Edit of a 64 MiB file_path a/a/…/x" big
    ;;
  filled)
    # The deep links again, but the log first fills the call's tree with
    # 17,000 links of 4 KB targets (68 MB): past its budget every key
    # through a deep link is left to resolution.
    project
    deep_links
    mkdir "$work/p/F"
    /usr/bin/python3 -c '
import os, sys
target = "/nowhere/" + "q" * 4000
for k in range(17000):
    os.symlink(target + str(k), os.path.join(sys.argv[1], "l%d" % k))' "$work/p/F"
    { reads 17000 'return "F/l" i "/x"'; reads 2000 'return "K" (i % 20) "/x" i'; } | log
    row_in_p "filled tree, then deep links, log of 2,000 reads, Edit" edit_call
    ;;
  alternating)
    # A million targets alternating between two links to long absent paths,
    # against two real directories.
    project
    reads 0 '' | log
    long=$(printf '/%0244d' $(seq 16) | tr 0 q)
    ln -s "$work/absent1$long" "$work/p/L1"
    ln -s "$work/absent2$long" "$work/p/L2"
    short=$(printf '/%05d' $(seq 650))
    ln -s "$work/absent1$short" "$work/p/M1"
    ln -s "$work/absent2$short" "$work/p/M2"
    mkdir -p "$work/p/r1" "$work/p/r2"
    row_in_p "alternating, 1M targets via links to 16 x 244 B" bash_call 1000000 'return "L" (i % 2 + 1) "/" i'
    row_in_p "alternating, 1M targets via links to 650 x 6 B" bash_call 1000000 'return "M" (i % 2 + 1) "/" i'
    row_in_p "alternating, 1M targets via two real directories" bash_call 1000000 'return "r" (i % 2 + 1) "/" i'
    ;;
  longkey)
    # One read whose file is a 100 MiB text a/a/…/x below an absent name,
    # then an Edit of src/a.py: the key is held by the log's reader, and
    # its walk holds no more of it than the longest target.
    project
    {
      printf ', {"kind": "read", "ts": %s, "payload": {"file": "' "$now"
      head -c $((50 * 1048576)) /dev/zero | tr '\0' a | sed 's/a/a\//g'
      printf 'x"}}'
    } | log
    row_in_p "long key, one read of a 100 MiB a/a/…/x, Edit" edit_call
    ;;
  esac
done

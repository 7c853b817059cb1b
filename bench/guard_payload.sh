#!/bin/sh
# Large tool-call payloads against the edit guard: a project whose src/a.py
# has two edits dated now (at risk), and calls whose payload is written to
# the program's standard input as it reads it. A Write that carries a large
# generated file must still be weighed (status 1) in bounded memory; a shell
# command past the payload limit is let through (status 0). Prints, per
# call, the status and /usr/bin/time's wall and CPU time and peak memory.
#
#   bench/guard_payload.sh [REVERTWARD] [SIZES]
#
# REVERTWARD defaults to build/bin/revertward; SIZES (MiB of `content`,
# default "1 60 65 1024") are the Write calls; the shell calls are always
# 60 and 65 MiB of command.
set -eu
. "$(dirname "$0")/guard_row.sh"
revertward=$(realpath "${1:-build/bin/revertward}")
sizes=${2:-1 60 65 1024}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/p/src" "$work/p/.ferrule"
echo x >"$work/p/src/a.py"
now=$(date +%s)
printf '{"actions": [{"kind": "register_edit", "ts": %s, "payload": {"file": "src/a.py"}}, {"kind": "register_edit", "ts": %s, "payload": {"file": "src/a.py"}}]}' \
  "$now" "$now" >"$work/p/.ferrule/chat_action_graph.json"
cd "$work/p"

# `mib` MiB of the letter a, without holding them.
letters() { head -c "$(( $1 * 1048576 ))" /dev/zero | tr '\0' a; }

write_call() {
  printf '{"tool_name": "Write", "tool_input": {"file_path": "src/a.py", "content": "'
  letters "$1"
  printf '"}}'
}
bash_call() {
  printf '{"tool_name": "Bash", "tool_input": {"command": "rm -rf ./src/a.py; echo '
  letters "$1"
  printf '"}}'
}

for mib in $sizes; do row "Write, $mib MiB of content" write_call "$mib"; done
row "Bash, 60 MiB command" bash_call 60
row "Bash, 65 MiB command (past the limit)" bash_call 65

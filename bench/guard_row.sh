# Sourced by the edit guard's payload benchmarks (guard_payload.sh,
# guard_tree.sh): `row LABEL COMMAND...` runs $revertward in the working
# directory on what COMMAND writes (handed over as it is written) and
# prints the call's status, wall and CPU time and peak memory; $work holds
# the timing file.
row() {
  label=$1
  shift
  set +e
  "$@" | /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$revertward" >/dev/null
  status=$?
  set -e
  read -r wall user sys kb <<EOF
$(tail -n 1 "$work/time")
EOF
  printf '%-58s status %s  wall %6ss  cpu %6ss  peak %6s MiB\n' "$label" "$status" "$wall" \
    "$(echo "$user + $sys" | bc)" "$(( kb / 1024 ))"
}

# Timing shared by the folder and sheet benchmarks (sourced, not run). The sourcing script
# sets `work` (its scratch folder, whose out/ is emptied before each run), `runs` and
# `count` (files a run handles).

# Prints "wall_ms cpu_ms", the medians of $runs runs of the command.
median_of_runs() {
  local walls=() cpus=() times
  for ((run = 0; run < runs; ++run)); do
    rm -rf "$work/out" && mkdir -p "$work/out"
    times="$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 )"
    walls+=("$(awk '{ printf "%d", $1 * 1000 }' <<<"$times")")
    cpus+=("$(awk '{ printf "%d", ($2 + $3) * 1000 }' <<<"$times")")
  done
  local wall cpu
  wall="$(printf '%s\n' "${walls[@]}" | sort -n | sed -n "$((runs / 2 + 1))p")"
  cpu="$(printf '%s\n' "${cpus[@]}" | sort -n | sed -n "$((runs / 2 + 1))p")"
  echo "$wall $cpu"
}

# Prints a table row: the tool, its median times and its files per second.
row() { # tool "wall_ms cpu_ms"
  local wall cpu rate
  read -r wall cpu <<<"$2"
  rate="$(awk -v n="$count" -v ms="$wall" 'BEGIN { if (ms > 0) printf "%.1f", n * 1000 / ms; else print "-" }')"
  printf '%-44s %8s %8s %10s\n' "$1" "$wall" "$cpu" "$rate"
}

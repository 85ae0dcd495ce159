# Times the steps of a script: each step's wall time and the CPU time (user
# and system) of the processes it ran, printed at the end with their sum.
#   timing_step TITLE   closes the step before and opens this one
#   timing_report       closes the last step and prints the figures
# Source it; the functions must run in the script's own shell, since the
# builtin `times` of a subshell counts only that subshell's children.
# shellcheck shell=bash

timing_clock=$(mktemp)
trap 'rm -f "$timing_clock"' EXIT
timing_title="" timing_wall=0 timing_cpu=0 timing_figures="" timing_cpu_ms=0

# The second line of `times` holds the children's user and system time,
# e.g. "1m2.500s 0m3.250s"; its lines go through a file so that `times`
# runs in this shell.
timing_children_cpu() {
  times >"$timing_clock"
  timing_cpu_ms=$(awk 'function ms(t, m) {
      m = t; sub(/m.*/, "", m); sub(/^[0-9]+m/, "", t); sub(/s$/, "", t)
      return int(m * 60000 + t * 1000) }
    NR == 2 { print ms($1) + ms($2) }' "$timing_clock")
}

timing_minutes() {
  awk -v c="$1" 'BEGIN { print c / 60000 }'
}

timing_close() {
  local now=$SECONDS
  timing_children_cpu
  if [ -n "$timing_title" ]; then
    timing_figures+=$(printf '%6d s %7.1f CPU-min  %s' $((now - timing_wall)) \
      "$(timing_minutes $((timing_cpu_ms - timing_cpu)))" "$timing_title")$'\n'
  fi
  timing_wall=$now timing_cpu=$timing_cpu_ms
}

timing_step() {
  timing_close
  timing_title="$*"
  printf '\n=== %s\n' "$*"
}

timing_report() {
  timing_close
  printf '%s%6d s %7.1f CPU-min  in all\n' "$timing_figures" "$SECONDS" \
    "$(timing_minutes "$timing_cpu_ms")"
}

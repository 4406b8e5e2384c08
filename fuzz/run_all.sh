#!/usr/bin/env bash
# Builds every fuzz target and runs each for SECONDS (default 60), one per processor and at most
# four at a time. Corpora grow in build/fuzz/corpus, findings land in build/fuzz/findings; a
# finding fails the script.
# Beside each target's seeds (corpus/NAME) may lie NAME.dict, a dictionary, and NAME.options,
# more libFuzzer flags.
set -euo pipefail
seconds=${1:-60}
cd "$(dirname "$0")/.."

cmake --preset fuzz >/dev/null
targets=$(sed -n 's/^add_fuzz_target(\([a-z_]*\).*/\1/p' fuzz/CMakeLists.txt)
# shellcheck disable=SC2086
cmake --build build/fuzz -j2 --target $targets >/dev/null

# One target for its time; prints one line, and the log's tail on a finding.
run_target() {
  local target=$1
  local name=${target#fuzz_}
  local corpus=build/fuzz/corpus/$name
  local findings=build/fuzz/findings/$name
  local log=build/fuzz/$target.log
  mkdir -p "$corpus" "$findings"
  local options=(-max_total_time="$seconds" -timeout=10 -artifact_prefix="$findings/")
  [[ -f fuzz/$name.dict ]] && options+=(-dict="fuzz/$name.dict")
  # shellcheck disable=SC2207
  [[ -f fuzz/$name.options ]] && options+=($(cat "fuzz/$name.options"))
  local seeds=()
  [[ -d fuzz/corpus/$name ]] && seeds=("fuzz/corpus/$name")
  if "build/fuzz/fuzz/$target" "${options[@]}" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    echo "$target: no finding in $seconds s ($(grep -o 'Done [0-9]* runs' "$log" | tail -1))"
  else
    echo "$target: FINDING (log $log, input in $findings)
$(tail -30 "$log")"
    return 1
  fi
}

# Every target runs as long; the oldest is waited for before the next one starts.
parallel=$(nproc)
((parallel > 4)) && parallel=4
status=0
running=()
for target in $targets; do
  run_target "$target" &
  running+=($!)
  if ((${#running[@]} >= parallel)); then
    wait "${running[0]}" || status=1
    running=("${running[@]:1}")
  fi
done
for pid in "${running[@]}"; do
  wait "$pid" || status=1
done
exit $status

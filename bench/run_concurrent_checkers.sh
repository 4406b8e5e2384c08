#!/usr/bin/env bash
# Many checkers at once (1, 20, 100) and Munin fetches of a 10-counter plug-in (one alone, five at
# once) against the real Linux agent, then against a baseline agent run the same way: an earlier
# build given as the second argument, or this one with the pool turned off (Workers 0).
# The agents bind the Munin port 4949: run this under the machine's port lock if it has one.
# Usage: [WORKERS=N] run_concurrent_checkers.sh [AGENT] [BASELINE] (WORKERS: the agent's setting)
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
cmake --build build/default -j2 --target concurrent_checkers brindvel >/dev/null
agent=${1:-build/default/src/brindvel}
baseline=${2:-}

# shellcheck source=scripts/lib/local_processes.sh
source scripts/lib/local_processes.sh
work=$(mktemp -d)

mkdir -p "$work/plugins"
n=0
{
  echo "[PerfData]"
  for counter in 'Available Bytes' 'Available KBytes' 'Available MBytes' 'Committed Bytes' \
    'Commit Limit' '% Committed Bytes In Use' 'Cache Bytes' 'Pages/sec' 'Page Faults/sec'; do
    echo "m$((++n))=\\Memory\\$counter"
  done
  echo 'processes=\System\Processes'
} >"$work/plugins/ten.ini"

# run NAME BINARY WORKERS (WORKERS empty: the setting is left out)
run() {
  local port agent_pid
  read -r port < <(free_ports 1)
  write_settings "$work/brindvel.reg" port="$port" password=Plim Path="$work" ${3:+Workers="$3"}
  BRINDVEL_REGISTRY="$work/brindvel.reg" "$2" 2>"$work/agent.log" &
  agent_pid=$!
  started "$agent_pid"
  wait_listening "$port" || { cat "$work/agent.log" >&2; exit 1; }
  echo "== $1 ($2)"
  build/default/bench/concurrent_checkers --port "$port" --munin-port 4949 --plugin ten
  stop_process "$agent_pid"
}

run "agent" "$agent" "${WORKERS:-}"
if [[ -n $baseline ]]; then
  run "baseline" "$baseline" ""
else
  run "baseline: pool turned off" "$agent" 0
fi

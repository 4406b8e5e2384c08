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

listening() { (: >"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

workdir=$(mktemp -d)
agent_pid=
cleanup() {
  if [[ -n $agent_pid ]]; then kill "$agent_pid" 2>/dev/null || true; wait "$agent_pid" 2>/dev/null || true; fi
  rm -rf "$workdir"
}
trap cleanup EXIT

mkdir -p "$workdir/plugins"
n=0
{
  echo "[PerfData]"
  for counter in 'Available Bytes' 'Available KBytes' 'Available MBytes' 'Committed Bytes' \
    'Commit Limit' '% Committed Bytes In Use' 'Cache Bytes' 'Pages/sec' 'Page Faults/sec'; do
    echo "m$((++n))=\\Memory\\$counter"
  done
  echo 'processes=\System\Processes'
} >"$workdir/plugins/ten.ini"

# run NAME BINARY WORKERS (WORKERS empty: the setting is left out)
run() {
  local port=$((20000 + RANDOM % 10000))
  while listening "$port"; do port=$((port + 1)); done
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Params]\r\n'
    printf '"port"=dword:%08x\r\n"password"="Plim"\r\n"Path"="%s"\r\n' "$port" "$workdir"
    [[ -z $3 ]] || printf '"Workers"=dword:%08x\r\n' "$3"
  } >"$workdir/brindvel.reg"
  BRINDVEL_REGISTRY="$workdir/brindvel.reg" "$2" 2>"$workdir/agent.log" &
  agent_pid=$!
  for _ in $(seq 100); do listening "$port" && break; sleep 0.1; done
  echo "== $1 ($2)"
  build/default/bench/concurrent_checkers --port "$port" --munin-port 4949 --plugin ten
  kill "$agent_pid"
  wait "$agent_pid" 2>/dev/null || true
  agent_pid=
}

run "agent" "$agent" "${WORKERS:-}"
if [[ -n $baseline ]]; then
  run "baseline" "$baseline" ""
else
  run "baseline: pool turned off" "$agent" 0
fi

#!/usr/bin/env bash
# Requests 1, 2, 3 and 7, one connection per request, against the agent and against a minimal
# single-threaded responder side by side; prints both rates and the ratio agent / baseline.
# The agent is the real Linux binary when it builds, else the agent in process over fakes.
# Extra arguments go to request_bench (--rounds N, --clients N, --round-ms N, --keep-alive 1).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
cmake --build build/default -j2 --target request_bench >/dev/null
bench=build/default/bench/request_bench

# shellcheck source=scripts/lib/local_processes.sh
source scripts/lib/local_processes.sh
work=$(mktemp -d)

if cmake --build build/default -j2 --target brindvel >/dev/null 2>&1; then
  read -r port < <(free_ports 1)
  write_settings "$work/brindvel.reg" port="$port" password=Plim
  BRINDVEL_REGISTRY="$work/brindvel.reg" build/default/src/brindvel 2>"$work/agent.log" &
  agent_pid=$!
  started "$agent_pid"
  if wait_listening "$port"; then
    "$bench" --agent-port "$port" --agent-pid "$agent_pid" "$@"
    exit
  fi
  echo "The real agent did not open port $port (see below); measuring the agent in process." >&2
  cat "$work/agent.log" >&2
fi
"$bench" "$@"

#!/usr/bin/env bash
# Requests 1, 2, 3 and 7, one connection per request, against the agent and against a minimal
# single-threaded responder side by side; prints both rates and the ratio agent / baseline.
# The agent is the real Linux binary when it builds, else the agent in process over fakes.
# Extra arguments go to request_bench (--rounds N, --clients N, --round-ms N).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
cmake --build build/default -j2 --target request_bench >/dev/null
bench=build/default/bench/request_bench

listening() { (: >"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

agent_pid=
workdir=$(mktemp -d)
cleanup() {
  if [[ -n $agent_pid ]]; then kill "$agent_pid" 2>/dev/null || true; wait "$agent_pid" 2>/dev/null || true; fi
  rm -rf "$workdir"
}
trap cleanup EXIT

if cmake --build build/default -j2 --target brindvel >/dev/null 2>&1; then
  port=$((20000 + RANDOM % 10000))
  while listening "$port"; do port=$((port + 1)); done
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Params]\r\n"port"=dword:%08x\r\n"password"="Plim"\r\n' \
    "$port" >"$workdir/brindvel.reg"
  BRINDVEL_REGISTRY="$workdir/brindvel.reg" build/default/src/brindvel 2>"$workdir/agent.log" &
  agent_pid=$!
  for _ in $(seq 100); do listening "$port" && break; sleep 0.1; done
  if listening "$port"; then
    "$bench" --agent-port "$port" --agent-pid "$agent_pid" "$@"
    exit
  fi
  echo "The real agent did not open port $port (see below); measuring the agent in process." >&2
  cat "$workdir/agent.log" >&2
fi
"$bench" "$@"

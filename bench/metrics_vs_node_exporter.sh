#!/usr/bin/env bash
# The agent's metrics endpoint against Debian's prometheus-node-exporter on the same machine, both
# on free loopback ports: scrape latency (median, p99) and server CPU time per scrape, and the
# ratios. The agent runs twice: without plug-ins, then with examples/munin, whose plug-in fields
# add one collect of the scrapes' standing counter query to every scrape. Targets: with the
# plug-ins, a median under 5 ms and CPU per scrape at most 1/10 of node_exporter's.
# The agent binds the fixed Munin port: run it under flock /tmp/brindvel-ports.lock.
# Extra arguments go to scrape_bench (--agent-runs N, --baseline-runs N).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

command -v prometheus-node-exporter >/dev/null || fail "prometheus-node-exporter is not installed"
cmake --preset default >/dev/null
cmake --build build/default -j2 --target brindvel scrape_bench >/dev/null

# shellcheck source=scripts/lib/local_processes.sh
source scripts/lib/local_processes.sh
work=$(mktemp -d /tmp/brindvel-scrape-bench.XXXXXX)


read -r baseline_port metrics_port request_port < <(free_ports 3)
prometheus-node-exporter --web.listen-address="127.0.0.1:$baseline_port" >"$work/node.log" 2>&1 &
node_pid=$!
started "$node_pid"
wait_listening "$baseline_port" || fail "node_exporter does not listen on $baseline_port"

# run_agent PLUGIN_DIRECTORY: the agent's pid, serving /metrics on $metrics_port.
mkdir -p "$work/no-plugins/plugins"
run_agent() {
  write_settings "$work/brindvel.reg" port="$request_port" password=Plim Path="$1" \
    MetricsPort="$metrics_port"
  BRINDVEL_REGISTRY="$work/brindvel.reg" build/default/src/brindvel 2>/dev/null &
  agent_pid=$!
  started "$agent_pid"
  wait_listening "$metrics_port" || fail "the agent does not listen on $metrics_port"
  sleep 2  # the first sampler ticks
}

echo "Metrics endpoint: agent 127.0.0.1:$metrics_port, node_exporter 127.0.0.1:$baseline_port ($(nproc) cores)"
echo "== without plug-ins"
run_agent "$work/no-plugins"
build/default/bench/scrape_bench --agent-port "$metrics_port" --agent-pid "$agent_pid" \
  --baseline-port "$baseline_port" --baseline-pid "$node_pid" "$@"
stop_process "$agent_pid"

echo "== with the plug-ins of examples/munin (one collect per scrape)"
run_agent "$root/examples/munin"
build/default/bench/scrape_bench --agent-port "$metrics_port" --agent-pid "$agent_pid" \
  --baseline-port "$baseline_port" --baseline-pid "$node_pid" "$@"

#!/usr/bin/env bash
# The agent's Munin port against Debian's munin-node (Perl) on the same machine: the agent on
# 127.0.0.1:4949 with examples/munin as its plug-in directory, munin-node in the foreground with a
# private configuration on 127.0.0.1:14949 and its stock plug-ins (cpu, df and load among them).
# Prints latency, connections per second and idle resident size of both, and the ratios.
# Extra arguments go to munin_bench (--agent-runs N, --baseline-runs N, --seconds S).
# BRINDVEL_AGENT names another build of the agent to measure (an older one, to compare).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
baseline_port=14949

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

command -v munin-node >/dev/null || {
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq munin-node >/dev/null
}
cmake --preset default >/dev/null
cmake --build build/default -j2 --target brindvel munin_bench >/dev/null

# shellcheck source=scripts/lib/local_processes.sh
source scripts/lib/local_processes.sh
for port in 4949 "$baseline_port"; do listening "$port" && fail "port $port is already in use"; done
work=$(mktemp -d /tmp/brindvel-munin-bench.XXXXXX)

read -r request_port < <(free_ports 1)
write_settings "$work/brindvel.reg" port="$request_port" password=Plim Path="$root/examples/munin"
BRINDVEL_REGISTRY="$work/brindvel.reg" "${BRINDVEL_AGENT:-build/default/src/brindvel}" 2>/dev/null &
agent_pid=$!
started "$agent_pid"

start_munin_node "$baseline_port"

for _ in $(seq 200); do listening 4949 && listening "$baseline_port" && break; sleep 0.1; done
listening 4949 || fail "the agent does not listen on 4949"
listening "$baseline_port" || fail "munin-node does not listen on $baseline_port"

# Idle: both up for ten seconds (the agent has sampled, munin-node has run its start-up
# plug-in checks), nothing asked yet.
sleep 10
# Resident size, and the parts of it that are the process's own: proportional (shared pages
# divided among their users) and private (unique to the process).
memory_kb() {
  awk '/^Rss:/ { rss = $2 } /^Pss:/ { pss = $2 } /^Private_(Clean|Dirty):/ { own += $2 }
       END { print rss, pss, own }' "/proc/$1/smaps_rollup"
}
read -r agent_rss agent_pss agent_own < <(memory_kb "$agent_pid")
read -r node_rss node_pss node_own < <(memory_kb "$node_pid")

echo "Munin port: agent 127.0.0.1:4949, munin-node 127.0.0.1:$baseline_port ($(nproc) cores)"
build/default/bench/munin_bench --agent-port 4949 --baseline-port "$baseline_port" "$@"
print_memory() {
  awk -v what="$1" -v a="$2" -v n="$3" \
    'BEGIN { printf "%-10s %17d kB %22d kB %9.1fx smaller\n", what, a, n, n / a }'
}
print_memory "idle RSS" "$agent_rss" "$node_rss"
print_memory "idle PSS" "$agent_pss" "$node_pss"
print_memory "private" "$agent_own" "$node_own"
echo "target: resident size at most a quarter of munin-node's (4x smaller)"

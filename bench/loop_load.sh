#!/usr/bin/env bash
# What the one loop holds under load, on the built agent: 1,000 idle Munin connections with
# MaxConnections 0 and a descriptor limit of 4096 (threads unchanged, descriptors about 1,000
# more), and 20 connections x 50 pipelined GET /metrics with examples/munin beside one fresh
# scrape (answered within 0.5 s, all within 3 s). Binds the fixed Munin port: run it under
# flock /tmp/brindvel-ports.lock.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cmake --preset default >/dev/null
cmake --build build/default -j2 --target brindvel >/dev/null

# shellcheck source=scripts/lib/local_processes.sh
source scripts/lib/local_processes.sh
listening 4949 && fail "port 4949 is already in use"
work=$(mktemp -d /tmp/brindvel-loop-load.XXXXXX)
read -r request_port metrics_port < <(free_ports 2)
write_settings "$work/brindvel.reg" port="$request_port" password=Plim MaxConnections=0 \
  Path="$root/examples/munin" MetricsPort="$metrics_port"
(ulimit -n 4096 && BRINDVEL_REGISTRY="$work/brindvel.reg" exec build/default/src/brindvel 2>/dev/null) &
agent_pid=$!
started "$agent_pid"
wait_listening "$metrics_port" || fail "the agent does not listen on $metrics_port"
sleep 2  # the first sampler ticks

echo "Machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
python3 bench/loop_clients.py idle "$agent_pid" 4949
python3 bench/loop_clients.py pipelined "$metrics_port"

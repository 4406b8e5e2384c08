#!/usr/bin/env bash
# The agent's Munin port against Debian's munin-node (Perl) on the same machine: the agent on
# 127.0.0.1:4949 with examples/munin as its plug-in directory, munin-node in the foreground with a
# private configuration on 127.0.0.1:14949 and its stock plug-ins (cpu, df and load among them).
# Prints latency, connections per second and idle resident size of both, and the ratios.
# Extra arguments go to munin_bench (--agent-runs N, --baseline-runs N, --seconds S).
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

listening() { (: >"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
for port in 4949 "$baseline_port"; do listening "$port" && fail "port $port is already in use"; done

work=$(mktemp -d /tmp/brindvel-munin-bench.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

request_port=$((20000 + RANDOM % 10000))
while listening "$request_port"; do request_port=$((request_port + 1)); done
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Params]\r\n"port"=dword:%08x\r\n"password"="Plim"\r\n"Path"="%s"\r\n' \
  "$request_port" "$root/examples/munin" >"$work/brindvel.reg"
BRINDVEL_REGISTRY="$work/brindvel.reg" build/default/src/brindvel 2>/dev/null &
agent_pid=$!
pids+=("$agent_pid")

cat >"$work/munin-node.conf" <<CONF
log_level 1
log_file $work/munin-node.log
pid_file $work/munin-node.pid
background 0
setsid 0
user root
group root
host 127.0.0.1
port $baseline_port
allow ^127\.0\.0\.1\$
CONF
munin-node --config "$work/munin-node.conf" --foreground >/dev/null 2>&1 &
node_pid=$!
pids+=("$node_pid")

for _ in $(seq 200); do listening 4949 && listening "$baseline_port" && break; sleep 0.1; done
listening 4949 || fail "the agent does not listen on 4949"
listening "$baseline_port" || fail "munin-node does not listen on $baseline_port"

# Idle: both up for a few seconds (the agent has sampled), nothing asked yet.
sleep 6
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
agent_rss=$(rss_kb "$agent_pid")
node_rss=$(rss_kb "$node_pid")

echo "Munin port: agent 127.0.0.1:4949, munin-node 127.0.0.1:$baseline_port ($(nproc) cores)"
build/default/bench/munin_bench --agent-port 4949 --baseline-port "$baseline_port" "$@"
awk -v a="$agent_rss" -v n="$node_rss" 'BEGIN {
  printf "%-10s %17d kB %22d kB %9.1fx smaller\n", "idle RSS", a, n, n / a
  print "target: resident size at most a quarter of munin-node'"'"'s (4x smaller)"
}'

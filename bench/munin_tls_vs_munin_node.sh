#!/usr/bin/env bash
# The agent's Munin port against Debian's munin-node with TLS on both sides: the agent on
# 127.0.0.1:4949 in MuninTls enabled, munin-node in the foreground on 127.0.0.1:14949 with
# `tls enabled`, both serving the same RSA-2048 node certificate (made for the run by
# tests/support/make_test_certificates.sh). Prints latency and TLS connections per second of both,
# and the ratios, the agent's CPU per TLS connection, and its memory for 1,000 idle TLS sessions.
# Needs libnet-ssleay-perl for munin-node's TLS. Every side takes this machine's OpenSSL
# configuration; `OPENSSL_CONF= bash bench/munin_tls_vs_munin_node.sh` runs them all on OpenSSL's
# built-in defaults instead. TLS_GROUPS=LIST sets the agent's TlsGroups (the agent's own choice
# otherwise), to weigh the groups against each other.
# Extra arguments go to munin_tls_bench (--agent-runs N, --baseline-runs N, --seconds S).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
baseline_port=14949

# shellcheck source=scripts/lib/local_processes.sh
source scripts/lib/local_processes.sh
command -v munin-node >/dev/null || fail "munin-node is missing (bash scripts/install-dependencies.sh test)"
dpkg-query -W -f='${Status}' libnet-ssleay-perl 2>/dev/null | grep -q "ok installed" ||
  fail "libnet-ssleay-perl is missing (bash scripts/install-dependencies.sh test)"
cmake --preset default >/dev/null
cmake --build build/default -j2 --target brindvel munin_tls_bench >/dev/null

for port in 4949 "$baseline_port"; do listening "$port" && fail "port $port is already in use"; done
work=$(mktemp -d /tmp/brindvel-munin-tls-bench.XXXXXX)
certs=$work/certs
bash tests/support/make_test_certificates.sh "$certs"

read -r request_port < <(free_ports 1)
write_settings "$work/brindvel.reg" port="$request_port" password=Plim Path="$root/examples/munin" \
  MuninTls=enabled TlsCertificate="$certs/node.pem" TlsPrivateKey="$certs/node.key" \
  MaxConnections=2000 ${TLS_GROUPS:+TlsGroups="$TLS_GROUPS"}
ulimit -n 4096
BRINDVEL_REGISTRY="$work/brindvel.reg" build/default/src/brindvel 2>/dev/null &
agent_pid=$!
started "$agent_pid"

start_munin_node "$baseline_port" \
  "tls enabled" "tls_private_key $certs/node.key" "tls_certificate $certs/node.pem" \
  "tls_ca_certificate $certs/ca.pem" "tls_verify_certificate no"

for _ in $(seq 200); do listening 4949 && listening "$baseline_port" && break; sleep 0.1; done
listening 4949 || fail "the agent does not listen on 4949"
listening "$baseline_port" || fail "munin-node does not listen on $baseline_port"
# Both up for ten seconds (the agent has sampled, munin-node has run its start-up plug-in checks).
sleep 10

echo "Munin port over TLS: agent 127.0.0.1:4949, munin-node 127.0.0.1:$baseline_port ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
build/default/bench/munin_tls_bench --ca "$certs/ca.pem" --agent-port 4949 \
  --agent-pid "$agent_pid" --baseline-port "$baseline_port" "$@"

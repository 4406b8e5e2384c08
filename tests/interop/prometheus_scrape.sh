#!/usr/bin/env bash
# Debian's Prometheus scrapes the agent: the real agent serves /metrics on a free loopback port
# (its plug-in directory examples/munin), a Prometheus server with a private configuration and
# data directory scrapes it every second, and its query API must give back the system up time, a
# drive's free bytes and a plug-in field. promtool must find no problem in the scraped text.
#   tests/interop/prometheus_scrape.sh [path/to/brindvel]     (default build/default/src/brindvel)
# The agent binds the fixed Munin port: run it under flock /tmp/brindvel-ports.lock. Every
# process it starts is ended by its PID; every wait is bounded.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
agent=${1:-$root/build/default/src/brindvel}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

command -v prometheus >/dev/null && command -v promtool >/dev/null ||
  fail "prometheus is not installed (bash scripts/install-dependencies.sh test)"
[ -x "$agent" ] || fail "no agent at $agent (build it first: cmake --preset default && cmake --build build/default)"

# shellcheck source=local_processes.sh
source "$root/tests/interop/local_processes.sh"
work=$(mktemp -d /tmp/brindvel-prometheus.XXXXXX)

# get URL: the body, or nothing when the server does not answer 200 within 5 s.
get() {
  python3 - "$1" <<'PY' 2>/dev/null || true
import sys, urllib.request
with urllib.request.urlopen(sys.argv[1], timeout=5) as reply:
    sys.stdout.write(reply.read().decode())
PY
}
# wait_for SECONDS COMMAND...: runs the command every half second until it succeeds.
wait_for() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 2))); do "$@" && return 0; sleep 0.5; done
  return 1
}

request_port=$(free_port)
metrics_port=$(free_port)
prometheus_port=$(free_port)
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Params]\r\n"port"=dword:%08x\r\n"password"="Plim"\r\n"Path"="%s"\r\n"MetricsPort"=dword:%08x\r\n' \
  "$request_port" "$root/examples/munin" "$metrics_port" >"$work/registry.reg"
BRINDVEL_REGISTRY="$work/registry.reg" "$agent" 2>"$work/agent.log" &
started $!

metrics_served() { get "http://127.0.0.1:$metrics_port/metrics" >"$work/scraped.txt" && [ -s "$work/scraped.txt" ]; }
wait_for 10 metrics_served || { cat "$work/agent.log" >&2; fail "the agent does not serve /metrics on $metrics_port"; }

echo "promtool check metrics on the scraped text"
promtool check metrics <"$work/scraped.txt" || fail "promtool found problems in the scraped text"

cat >"$work/prometheus.yml" <<CONF
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: brindvel
    static_configs:
      - targets: ['127.0.0.1:$metrics_port']
CONF
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
  --web.listen-address="127.0.0.1:$prometheus_port" >"$work/prometheus.log" 2>&1 &
started $!

# query EXPRESSION: the first value of the instant query, or nothing.
query() {
  get "http://127.0.0.1:$prometheus_port/api/v1/query?query=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1")" |
    python3 -c 'import json, sys; r = json.load(sys.stdin)["data"]["result"]; print(r[0]["value"][1] if r else "")' 2>/dev/null || true
}
# stored NAME EXPRESSION PATTERN: waits until Prometheus gives a value matching the pattern.
status=0
stored() {
  local value=""
  for _ in $(seq 40); do
    value=$(query "$2")
    [[ "$value" =~ $3 ]] && { echo "ok: $1 = $value"; return; }
    sleep 0.5
  done
  echo "not stored: $1 ($2 gave '$value')" >&2
  status=1
}
echo "Prometheus on 127.0.0.1:$prometheus_port scrapes the agent every second"
# The up time comes from the first sampler tick, one second after the start.
stored "system up time" 'brindvel_system_uptime_seconds{job="brindvel"} > 0' '^[0-9.e+]+$'
stored "free bytes of C:" 'brindvel_drive_free_bytes{drive="C:"}' '^[0-9.e+]+$'
stored "plug-in field memory/available" \
  'brindvel_munin_field_value{plugin="memory",field="available"} > 0' '^[0-9.e+]+$'
stored "target up" 'up{job="brindvel"}' '^1$'

if [ "$status" -ne 0 ]; then
  echo "--- agent events" >&2
  tail -20 "$work/agent.log" >&2
  echo "--- prometheus" >&2
  tail -20 "$work/prometheus.log" >&2
  fail "Prometheus did not store every value"
fi
echo "PASS: Prometheus stored the agent's up time, drive space and plug-in fields"

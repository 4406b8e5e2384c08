#!/usr/bin/env bash
# The shipped Grafana dashboard and Prometheus alerting rules against a real Prometheus that scrapes
# the real agent every second: the dashboard parses and every one of its queries (variables set to
# this agent) returns data; the rules load, and every alert expression without its final
# comparison returns data; promtool finds no problem in the rules and each alert fires on a
# synthetic series (examples/prometheus/brindvel-alerts.test.yml, shipped beside the rules). The
# Munin port speaks TLS with a certificate made for the run, so the certificate rule has its series.
#   tests/interop/dashboard_and_alerts.sh [path/to/brindvel]     (default build/default/src/brindvel)
# The agent binds the fixed Munin port: run it under flock /tmp/brindvel-ports.lock. Every
# process it starts is ended by its PID; every wait is bounded.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
agent=${1:-$root/build/default/src/brindvel}
rules=$root/examples/prometheus/brindvel-alerts.yml
dashboard=$root/examples/grafana/brindvel-dashboard.json

# shellcheck source=scripts/lib/local_processes.sh
source "$root/scripts/lib/local_processes.sh"
needs_prometheus "$agent"

echo "promtool check rules and promtool test rules"
promtool check rules "$rules" || fail "promtool check rules"
promtool test rules "$root/examples/prometheus/brindvel-alerts.test.yml" || fail "promtool test rules"

work=$(mktemp -d /tmp/brindvel-dashboard.XXXXXX)
bash "$root/tests/support/make_test_certificates.sh" "$work/certificates" >/dev/null
scraped_agent "$agent" "$rules" MuninTls=enabled TlsCertificate="$work/certificates/node.pem" \
  TlsPrivateKey="$work/certificates/node.key"

echo "Prometheus on 127.0.0.1:$prometheus_port scrapes the agent on 127.0.0.1:$metrics_port every second"
if ! python3 "$root/tests/interop/dashboard_queries.py" "$dashboard" "$prometheus_port" \
  "127.0.0.1:$metrics_port"; then
  echo "--- agent events" >&2
  tail -20 "$work/agent.log" >&2
  echo "--- prometheus" >&2
  tail -20 "$work/prometheus.log" >&2
  fail "a dashboard query or an alert expression returned no data"
fi
echo "PASS: every dashboard query and alert expression returns data"

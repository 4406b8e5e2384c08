#!/usr/bin/env bash
# Debian's Prometheus scrapes the agent over HTTPS with a client certificate: the real agent with
# MetricsTls verify and RSA-2048 certificates made now (tests/support/make_test_certificates.sh);
# job "brindvel" scrapes with scheme https and tls_config ca_file, cert_file and key_file, and its
# values must be stored; job "without-certificate" trusts the CA but presents no certificate, and
# must find the target down while the agent counts its failed handshakes.
#   tests/interop/prometheus_scrape_tls.sh [path/to/brindvel]     (default build/default/src/brindvel)
# The agent binds the fixed Munin port: run it under flock /tmp/brindvel-ports.lock. Every
# process it starts is ended by its PID; every wait is bounded.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
agent=${1:-$root/build/default/src/brindvel}

# shellcheck source=scripts/lib/local_processes.sh
source "$root/scripts/lib/local_processes.sh"
needs_prometheus "$agent"

work=$(mktemp -d /tmp/brindvel-prometheus-tls.XXXXXX)
certificates=$work/certificates
bash "$root/tests/support/make_test_certificates.sh" "$certificates"

read -r request_port metrics_port prometheus_port < <(free_ports 3)
write_settings "$work/registry.reg" port="$request_port" password=Plim \
  Path="$root/examples/munin" MetricsPort="$metrics_port" MetricsTls=verify \
  TlsCertificate="$certificates/node.pem" TlsPrivateKey="$certificates/node.key" \
  TlsCaCertificate="$certificates/ca.pem"
BRINDVEL_REGISTRY="$work/registry.reg" "$agent" 2>"$work/agent.log" &
started $!

cat >"$work/prometheus.yml" <<YAML
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: brindvel
    scheme: https
    tls_config:
      ca_file: $certificates/ca.pem
      cert_file: $certificates/client.pem
      key_file: $certificates/client.key
    static_configs:
      - targets: ['127.0.0.1:$metrics_port']
  - job_name: without-certificate
    scheme: https
    tls_config:
      ca_file: $certificates/ca.pem
    static_configs:
      - targets: ['127.0.0.1:$metrics_port']
YAML
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
  --web.listen-address="127.0.0.1:$prometheus_port" >"$work/prometheus.log" 2>&1 &
started $!

echo "Prometheus on 127.0.0.1:$prometheus_port scrapes https://127.0.0.1:$metrics_port with and without a client certificate"
status=0
python3 - "$prometheus_port" <<'PY' || status=1
import json, sys, time, urllib.parse, urllib.request

prometheus_port = sys.argv[1]

def first_value(expression):
    url = f"http://127.0.0.1:{prometheus_port}/api/v1/query?query=" + urllib.parse.quote(expression)
    try:
        with urllib.request.urlopen(url, timeout=5) as reply:
            result = json.loads(reply.read().decode())["data"]["result"]
    except OSError:
        return None
    return result[0]["value"][1] if result else None

start = time.monotonic()
deadline = start + 60
failed = False
for what, expression in (
        ("target up with the client certificate", 'up{job="brindvel"} == 1'),
        ("system up time over https", 'brindvel_system_uptime_seconds{job="brindvel"} > 0'),
        ("plug-in field over https",
         'brindvel_munin_field_value{job="brindvel",plugin="memory",field="available"} > 0'),
        ("target down without a client certificate", 'up{job="without-certificate"} == 0'),
        ("the agent's count of failed handshakes",
         'brindvel_tls_handshake_failures_total{job="brindvel",protocol="http"} > 0')):
    value = None
    while value is None and time.monotonic() < deadline:
        value = first_value(expression)
        if value is None:
            time.sleep(0.5)
    if value is None:
        print(f"not stored: {what}", file=sys.stderr)
        failed = True
    else:
        print(f"ok: {what} = {value} ({time.monotonic() - start:.0f} s)")
sys.exit(1 if failed else 0)
PY

if [ "$status" -ne 0 ]; then
  echo "--- agent events" >&2
  tail -20 "$work/agent.log" >&2
  echo "--- prometheus" >&2
  tail -20 "$work/prometheus.log" >&2
  fail "Prometheus did not scrape the agent over HTTPS as expected"
fi
grep -q "TLS handshake with 127.0.0.1 on port $metrics_port failed" "$work/agent.log" ||
  fail "the agent wrote no warning of the refused scrape"
echo "PASS: Prometheus scraped the agent over HTTPS with its client certificate, and not without one"

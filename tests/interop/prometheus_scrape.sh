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

# shellcheck source=scripts/lib/local_processes.sh
source "$root/scripts/lib/local_processes.sh"
needs_prometheus "$agent"

work=$(mktemp -d /tmp/brindvel-prometheus.XXXXXX)

scraped_agent "$agent"

# One Python run for every HTTP exchange (Python takes seconds to start on a busy machine):
# the agent's page into scraped.txt, then Prometheus' answers, each waited for within a deadline.
echo "Prometheus on 127.0.0.1:$prometheus_port scrapes the agent on 127.0.0.1:$metrics_port every second"
status=0
python3 - "$metrics_port" "$prometheus_port" "$work/scraped.txt" <<'PY' || status=1
import json, sys, time, urllib.parse, urllib.request

metrics_port, prometheus_port, scraped = sys.argv[1], sys.argv[2], sys.argv[3]

def get(url):
    try:
        with urllib.request.urlopen(url, timeout=5) as reply:
            return reply.read().decode()
    except OSError:
        return None

def waited(what, deadline, answer):
    while time.monotonic() < deadline:
        value = answer()
        if value is not None:
            return value
        time.sleep(0.5)
    print(f"not stored: {what}", file=sys.stderr)
    return None

start = time.monotonic()
page = waited("the agent's page", start + 15, lambda: get(f"http://127.0.0.1:{metrics_port}/metrics"))
if page is None:
    sys.exit(1)
open(scraped, "w").write(page)

def first_value(expression):
    body = get(f"http://127.0.0.1:{prometheus_port}/api/v1/query?query=" + urllib.parse.quote(expression))
    result = json.loads(body)["data"]["result"] if body else []
    return result[0]["value"][1] if result else None

failed = False
deadline = time.monotonic() + 45
for what, expression in (
        ("system up time", 'brindvel_system_uptime_seconds{job="brindvel"} > 0'),
        ("free bytes of C:", 'brindvel_drive_free_bytes{drive="C:"} > 0'),
        ("plug-in field memory/available",
         'brindvel_munin_field_value{plugin="memory",field="available"} > 0'),
        ("target up", 'up{job="brindvel"} == 1')):
    value = waited(what, deadline, lambda: first_value(expression))
    if value is None:
        failed = True
    else:
        print(f"ok: {what} = {value} ({time.monotonic() - start:.0f} s)")
sys.exit(1 if failed else 0)
PY

if [ "$status" -eq 0 ]; then
  echo "promtool check metrics on the scraped text"
  promtool check metrics <"$work/scraped.txt" || status=1
fi
if [ "$status" -ne 0 ]; then
  echo "--- agent events" >&2
  tail -20 "$work/agent.log" >&2
  echo "--- prometheus" >&2
  tail -20 "$work/prometheus.log" >&2
  fail "Prometheus did not store every value, or promtool found problems"
fi
echo "PASS: Prometheus stored the agent's up time, drive space and plug-in fields"

#!/usr/bin/env bash
# Debian's Munin master polls the agent: munin-update runs as the munin user with a private
# configuration, database, log and run directory, asks the real agent on 127.0.0.1:4949 (its
# plug-in directory examples/munin), and must store values for cpu, df and memory in RRD files.
#   tests/interop/munin_master.sh [path/to/brindvel]     (default build/default/src/brindvel)
# Installs munin and rrdtool with apt-get when they are missing (needs root). Every process it
# starts is ended by its PID; the whole run is bounded by timeouts.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
agent=${1:-$root/build/default/src/brindvel}
munin_port=4949

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

missing=()
for package in munin rrdtool python3; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
[ -x "$agent" ] || fail "no agent at $agent (build it first: cmake --preset default && cmake --build build/default)"

# shellcheck source=scripts/lib/local_processes.sh
source "$root/scripts/lib/local_processes.sh"
work=$(mktemp -d /tmp/brindvel-munin-master.XXXXXX)

# Another agent run (a test of the binary) may hold the fixed Munin port for a while.
for _ in $(seq 120); do listening "$munin_port" || break; sleep 0.5; done
listening "$munin_port" && fail "port $munin_port is already in use"

# A free request port, so the test never meets a checker's agent on 1248.
read -r request_port < <(free_ports 1)
write_settings "$work/registry.reg" port="$request_port" password=Plim Path="$root/examples/munin"

BRINDVEL_REGISTRY="$work/registry.reg" "$agent" 2>"$work/agent.log" &
agent_pid=$!
started "$agent_pid"
wait_listening "$munin_port" || { cat "$work/agent.log" >&2; fail "the agent does not listen on $munin_port"; }
# The CPU load is a rate: the ticks at 1 s and 6 s after the start give the first sample.
sleep 7
kill -0 "$agent_pid" 2>/dev/null || { cat "$work/agent.log" >&2; fail "the agent has ended"; }

mkdir -p "$work/db" "$work/html" "$work/log" "$work/run"
cat >"$work/munin.conf" <<CONF
dbdir $work/db
htmldir $work/html
logdir $work/log
rundir $work/run
tmpldir /etc/munin/templates

[brindvel;agent]
    address 127.0.0.1
    port $munin_port
    use_node_name no
CONF
chown -R munin: "$work"
chmod 755 "$work"

echo "munin-update polls the agent on 127.0.0.1:$munin_port"
if ! timeout 150 runuser -u munin -- /usr/share/munin/munin-update \
  --config_file="$work/munin.conf" --nofork --debug --timeout=30 >"$work/update.out" 2>&1; then
  tail -40 "$work/update.out" "$work/log/munin-update.log" 2>/dev/null >&2 || true
  fail "munin-update failed"
fi

# Every field of the three graphs has an RRD file whose last update holds a number.
status=0
# check_field graph field [pattern of an acceptable value]
check_field() {
  local file="$work/db/brindvel/agent-$1-$2-g.rrd" pattern=${3:-'^-?[0-9.e+]+$'}
  if [ ! -f "$file" ]; then
    echo "missing: agent-$1-$2-g.rrd" >&2
    status=1
    return
  fi
  local value
  value=$(rrdtool lastupdate "$file" | awk -F': ' 'NF == 2 { print $2 }')
  if [[ "$value" =~ $pattern ]]; then
    echo "ok: $1 $2 = $value"
  else
    echo "no value: agent-$1-$2-g.rrd ($value)" >&2
    status=1
  fi
}
check_field cpu system '^[0-9]+\.00$'
check_field memory available
check_field memory committed
check_field memory limit
df_files=("$work"/db/brindvel/agent-df-disk_*-g.rrd)
[ -f "${df_files[0]}" ] || { echo "missing: agent-df-disk_*-g.rrd" >&2; status=1; }
for file in "${df_files[@]}"; do
  [ -f "$file" ] || continue
  field=${file##*/agent-df-}
  check_field df "${field%-g.rrd}"
done

if [ "$status" -ne 0 ]; then
  echo "--- agent events" >&2
  tail -20 "$work/agent.log" >&2
  echo "--- munin-update" >&2
  tail -40 "$work/update.out" >&2
  fail "the master stored no values for every graph"
fi
echo "PASS: the Munin master stored cpu, df and memory values"

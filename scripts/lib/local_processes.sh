# shellcheck shell=bash
# Shell helpers for scripts that run the agent and its peers on loopback, sourced by them: every
# process is started with `started PID`, ended by its PID when the script exits, and its work
# directory removed. Set `work` before the first exit.

pids=()
work=""

started() { pids+=("$1"); }

# Ends the process: TERM, five seconds for it to go, then KILL.
stop_process() {
  kill -TERM "$1" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

stop_all() {
  for pid in "${pids[@]}"; do stop_process "$pid"; done
  [ -n "$work" ] && rm -rf "$work"
  return 0
}
trap stop_all EXIT

# free_ports N: N different loopback ports that nothing listens on now, on one line. They are
# taken below the range the system gives outgoing connections their ports from, so that no
# connection made meanwhile (a scrape, a poll) takes one before its program listens on it.
free_ports() {
  python3 -c '
import random, socket, sys
wanted = int(sys.argv[1])
outgoing_low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
low = 10000 if outgoing_low > 20000 else 1024
ports = []
for _ in range(10000):
    if len(ports) == wanted:
        break
    port = random.randrange(low, outgoing_low)
    if port in ports:
        continue
    with socket.socket() as probe:
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            continue
    ports.append(port)
if len(ports) < wanted:
    sys.exit("no free loopback ports below %d" % outgoing_low)
print(" ".join(str(port) for port in ports))' "$1"
}

listening() { (: >"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# wait_listening PORT: true once something listens on the loopback port, false after 10 s.
wait_listening() {
  for _ in $(seq 100); do listening "$1" && return 0; sleep 0.1; done
  return 1
}

# write_settings FILE NAME=VALUE...: the agent's settings file (.reg text) with these values in
# its key; a value of digits only becomes a DWORD, any other a string (backslashes and quotes
# escaped as .reg text wants them).
write_settings() {
  local file=$1 pair name value
  shift
  {
    printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
      '[HKEY_LOCAL_MACHINE\Software\Brindvel\Params]'
    for pair in "$@"; do
      name=${pair%%=*}
      value=${pair#*=}
      if [[ $value =~ ^[0-9]+$ ]]; then
        printf '"%s"=dword:%08x\r\n' "$name" "$value"
      else
        value=${value//\\/\\\\}
        printf '"%s"="%s"\r\n' "$name" "${value//\"/\\\"}"
      fi
    done
  } >"$file"
}

# start_munin_node PORT [CONFIG-LINE...]: Debian's munin-node on loopback PORT, in the foreground,
# with its files in $work and the extra configuration lines given; its PID is in node_pid.
start_munin_node() {
  local port=$1
  shift
  {
    printf '%s\n' "log_level 1" "log_file $work/munin-node.log" "pid_file $work/munin-node.pid" \
      "background 0" "setsid 0" "user root" "group root" "host 127.0.0.1" "port $port" \
      'allow ^127\.0\.0\.1$'
    printf '%s\n' "$@"
  } >"$work/munin-node.conf"
  munin-node --config "$work/munin-node.conf" --foreground >/dev/null 2>&1 &
  node_pid=$!
  started "$node_pid"
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# needs_prometheus AGENT: fails unless Debian's Prometheus is installed and the agent is built.
needs_prometheus() {
  if ! command -v prometheus >/dev/null || ! command -v promtool >/dev/null; then
    fail "prometheus is not installed (bash scripts/install-dependencies.sh test)"
  fi
  [ -x "$1" ] || fail "no agent at $1 (build it first: cmake --preset default && cmake --build build/default)"
}

# scraped_agent AGENT [RULE_FILE [NAME=VALUE...]]: the agent serving /metrics (plug-ins from
# examples/munin, and the settings given) and a Prometheus with a private configuration and data
# directory in $work that scrapes it every second as job "brindvel", with the rule file loaded
# when one is given. Sets request_port, metrics_port
# and prometheus_port; the logs go to $work/agent.log and $work/prometheus.log.
scraped_agent() {
  local agent=$1 rules=${2:-} root
  shift $(($# < 2 ? $# : 2))
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  read -r request_port metrics_port prometheus_port < <(free_ports 3)
  write_settings "$work/registry.reg" port="$request_port" password=Plim \
    Path="$root/examples/munin" MetricsPort="$metrics_port" "$@"
  BRINDVEL_REGISTRY="$work/registry.reg" "$agent" 2>"$work/agent.log" &
  started $!
  {
    printf '%s\n' global: '  scrape_interval: 1s' '  scrape_timeout: 1s' '  evaluation_interval: 1s'
    [ -n "$rules" ] && printf '%s\n' rule_files: "  - $rules"
    printf '%s\n' scrape_configs: '  - job_name: brindvel' '    static_configs:' \
      "      - targets: ['127.0.0.1:$metrics_port']"
  } >"$work/prometheus.yml"
  prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
    --web.listen-address="127.0.0.1:$prometheus_port" >"$work/prometheus.log" 2>&1 &
  started $!
}

#!/usr/bin/env bash
# Debian's Nagios 4 schedules check_brindvel against the real agent with the example object file
# examples/nagios/brindvel.cfg, for every variable, for 65 seconds, and every result must be one
# the agent gave: no UNKNOWN, no failed connection, no time-out.
#   tests/interop/nagios_scheduler.sh [build directory]      (default build/default)
# Runs in a network namespace of its own (it re-executes itself under `unshare -n`), so that the
# agent's fixed ports are its own; nagios4 runs in the foreground with its own configuration in a
# temporary folder, never as the system's service. Every process it starts is ended by its PID.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
run_seconds=65

if [ "${BRINDVEL_OWN_NETNS:-}" != 1 ]; then
  unshare -n true 2>/dev/null || { echo "SKIP: cannot make a network namespace"; exit 77; }
  exec env BRINDVEL_OWN_NETNS=1 unshare -n bash -c 'ip link set lo up && exec bash "$0" "$@"' \
    "$0" "$build"
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
command -v nagios4 >/dev/null || fail "no nagios4 (scripts/install-dependencies.sh test)"
for program in brindvel check_brindvel; do
  [ -x "$build/src/$program" ] || fail "no $build/src/$program"
done

# shellcheck source=scripts/lib/local_processes.sh
source "$root/scripts/lib/local_processes.sh"
work=$(mktemp -d /tmp/brindvel-nagios.XXXXXX)
chmod 755 "$work"

write_settings "$work/registry.reg" port=1248 password=Plim
BRINDVEL_REGISTRY="$work/registry.reg" "$build/src/brindvel" 2>"$work/agent.log" &
started $!
wait_listening 1248 || { cat "$work/agent.log" >&2; fail "the agent does not listen on 1248"; }
touch "$work/watched.log"

# What a site's own configuration holds: the templates the example uses, one agent host, the
# plug-in folder and the password.
cat >"$work/site.cfg" <<CFG
define timeperiod {
  timeperiod_name  always
  alias            always
  sunday           00:00-24:00
  monday           00:00-24:00
  tuesday          00:00-24:00
  wednesday        00:00-24:00
  thursday         00:00-24:00
  friday           00:00-24:00
  saturday         00:00-24:00
}
define contact {
  contact_name                   nobody
  host_notifications_enabled     0
  service_notifications_enabled  0
  host_notification_period       always
  service_notification_period    always
  host_notification_options      n
  service_notification_options   n
  host_notification_commands     notify-nobody
  service_notification_commands  notify-nobody
}
define command {
  command_name  notify-nobody
  command_line  /bin/true
}
define host {
  name                   generic-host
  register               0
  check_command          check_brindvel_clientversion
  max_check_attempts     1
  check_period           always
  notification_interval  0
  notification_period    always
  contacts               nobody
}
define service {
  name                   generic-service
  register               0
  max_check_attempts     1
  check_interval         5
  retry_interval         5
  check_period           always
  notification_interval  0
  notification_period    always
  contacts               nobody
}
define host {
  use                   generic-host,brindvel-agent
  host_name             agent
  address               127.0.0.1
  hostgroups            brindvel-agents
  _BRINDVEL_SERVICES    brindvel
  _BRINDVEL_PROCESSES   brindvel
  _BRINDVEL_FILE        $work/watched.log
}
CFG
printf '%s\n' "\$USER1\$=$build/src" "\$USER3\$=Plim" >"$work/resource.cfg"
cat >"$work/nagios.cfg" <<CFG
log_file=$work/nagios.log
cfg_file=$work/site.cfg
cfg_file=$root/examples/nagios/brindvel.cfg
resource_file=$work/resource.cfg
object_cache_file=$work/objects.cache
precached_object_file=$work/objects.precache
status_file=$work/status.dat
status_update_interval=1
temp_file=$work/nagios.tmp
temp_path=$work
lock_file=$work/nagios.lock
check_result_path=$work/results
nagios_user=nagios
nagios_group=nagios
check_external_commands=0
use_syslog=0
log_rotation_method=n
interval_length=1
enable_notifications=0
enable_flap_detection=0
service_check_timeout=30
host_check_timeout=30
process_performance_data=1
service_perfdata_file=$work/results.log
service_perfdata_file_mode=a
service_perfdata_file_template=\$TIMET\$\t\$SERVICEDESC\$\t\$SERVICESTATE\$\t\$SERVICEOUTPUT\$\t\$SERVICEPERFDATA\$
max_service_check_spread=5
max_host_check_spread=5
CFG
mkdir -p "$work/results"
chown -R nagios:nagios "$work"

nagios4 -v "$work/nagios.cfg" >"$work/verify.out" 2>&1 || { cat "$work/verify.out" >&2; fail "nagios4 refuses the configuration"; }
echo "nagios4 schedules check_brindvel for ${run_seconds}s"
timeout $((run_seconds + 30)) nagios4 "$work/nagios.cfg" >"$work/nagios.out" 2>&1 &
nagios_pid=$!
started "$nagios_pid"
sleep "$run_seconds"
stop_process "$nagios_pid"

[ -s "$work/results.log" ] || { cat "$work/nagios.log" >&2; fail "nagios4 ran no check"; }
# Every service of the example, checked again and again over the run, never UNKNOWN, never a
# failure of the connection.
python3 - "$work/results.log" "$root/examples/nagios/brindvel.cfg" "$run_seconds" <<'PY'
import re, sys
results, example, run_seconds = sys.argv[1], sys.argv[2], int(sys.argv[3])
services = re.findall(r"service_description\s+(.+)", open(example).read())
seen = {name: [] for name in services}
for line in open(results, encoding="latin-1"):
    when, name, state, output, perf = (line.rstrip("\n").split("\t") + [""] * 5)[:5]
    seen.setdefault(name, []).append((int(when), state, output, perf))
bad = []
print(f"{'service':20} {'checks':>6} {'span':>5}  last result")
for name in services:
    runs = seen[name]
    span = runs[-1][0] - runs[0][0] if runs else 0
    last = f"{runs[-1][1]}: {runs[-1][2]} | {runs[-1][3]}" if runs else "-"
    print(f"{name:20} {len(runs):6} {span:4}s  {last[:100]}")
    if len(runs) < 5 or span < run_seconds - 20:
        bad.append(f"{name}: {len(runs)} checks over {span}s")
    for when, state, output, perf in runs:
        if state == "UNKNOWN" or re.search(r"connection|no reply|no address", output):
            bad.append(f"{name}: {state} {output}")
for problem in bad:
    print("FAIL:", problem)
sys.exit(1 if bad or not services else 0)
PY

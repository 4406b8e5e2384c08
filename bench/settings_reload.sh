#!/usr/bin/env bash
# Request 1 while the agent reloads a settings file of 10,000 sections (SIGHUP every 100 ms for 5 s),
# against the same agent at rest, and an older build side by side when given: the slowest and the
# 99th-percentile round trip of request 1 on one kept connection, and the reloads taken. The
# target: the slowest request during the reloads within 50 ms (an old build that reads the file on
# the loop stalls it for as long as the reading takes).
#
# Usage: bench/settings_reload.sh NEW_AGENT [OLD_AGENT]
# Loopback only; takes the shared port lock; bounded in count and time; stops only what it starts.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $# -ge 1 ]] || { echo "Usage: $0 NEW_AGENT [OLD_AGENT]" >&2; exit 2; }

exec 9>/tmp/brindvel-ports.lock
flock 9

# shellcheck source=scripts/lib/local_processes.sh
source scripts/lib/local_processes.sh
work=$(mktemp -d)
trap stop_all EXIT
read -r port < <(free_ports 1)
write_settings "$work/small.reg" "port=$port" password=Plim AllowedHosts=127.0.0.1
cp "$work/small.reg" "$work/many.reg"
for i in $(seq 10000); do
  printf '\r\n[HKEY_LOCAL_MACHINE\\Software\\Other\\%s]\r\n"v"="x"\r\n' "$i"
done >>"$work/many.reg"

run_case() {  # run_case LABEL AGENT
  local label=$1 agent=$2
  # Started on a small file (an old build takes long to start on the large one), then given the
  # large one to reload.
  cp "$work/small.reg" "$work/brindvel.reg"
  (BRINDVEL_REGISTRY="$work/brindvel.reg" exec "$agent") 2>"$work/agent.log" &
  local pid=$!
  started "$pid"
  wait_listening "$port" || { echo "$label: agent did not listen" >&2; return 1; }
  cp "$work/many.reg" "$work/brindvel.reg"
  python3 - "$pid" "$label" "$port" <<'PY'
import os, signal, socket, sys, time
pid, label, port = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
s = socket.create_connection(("127.0.0.1", port), timeout=5)

def round_trips(seconds, reload):
    times, last_hup, end = [], 0.0, time.monotonic() + seconds
    while time.monotonic() < end:
        if reload and time.monotonic() - last_hup >= 0.1:
            os.kill(pid, signal.SIGHUP)
            last_hup = time.monotonic()
        asked = time.monotonic()
        s.sendall(b"Plim&1")
        s.settimeout(10)
        try:
            if not s.recv(256):
                raise SystemExit(f"{label}: the connection closed")
        except TimeoutError:
            # Stalled past the bound: counted as the bound, and the case ends.
            times.append(10000.0)
            break
        times.append((time.monotonic() - asked) * 1000)
        time.sleep(0.002)
    times.sort()
    return times[-1], times[int(len(times) * 0.99)], len(times)

rest = round_trips(2, False)
busy = round_trips(5, True)
print(f"{label}: at rest slowest {rest[0]:.2f} ms p99 {rest[1]:.2f} ms ({rest[2]} requests); "
      f"reloading slowest {busy[0]:.2f} ms p99 {busy[1]:.2f} ms ({busy[2]} requests); "
      f"slowest ratio {busy[0] / max(rest[0], 0.01):.1f}x")
PY
  echo "$label: reloads taken: $(grep -c 'settings reloaded' "$work/agent.log" || true)"
  stop_process "$pid"
}

run_case new "$1"
if [[ $# -ge 2 ]]; then run_case old "$2"; fi

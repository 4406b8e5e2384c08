#!/usr/bin/env bash
# The agent under a crowd of idle connections, as an attacker on this machine could hold them: the
# real binary, started with an open-file limit of 1024, with 1100 idle connections on the request
# port 1248 and 300 on the Munin port 4949. Meanwhile request 1, a counter request (request 8) and
# a Munin "fetch cpu" must each be answered within 2 s. Reports the agent's CPU while the crowd is
# held, its threads and descriptors when idle, during the hold and after release, and its RSS.
# Targets: CPU under 5 % of a core while held, every probe answered within 2 s, threads and
# descriptors back to their idle figures after release. Last, the stop request (SIGTERM) with 250
# idle connections and a counter request in flight must end the agent within the 5 s wait hint.
#
# Usage: bench/hostile_load.sh [agent binary]   (default build/default/src/brindvel)
# Loopback only; takes the shared port lock; bounded in count and time; stops only what it starts.
set -euo pipefail
cd "$(dirname "$0")/.."
agent=${1:-build/default/src/brindvel}
[[ -x $agent ]] || { echo "No agent binary at $agent" >&2; exit 2; }

# The fixed ports are shared with the other suites on this machine.
exec 9>/tmp/brindvel-ports.lock
flock 9

# shellcheck source=scripts/lib/local_processes.sh
source scripts/lib/local_processes.sh
work=$(mktemp -d)

write_settings "$work/brindvel.reg" port=1248 password=Plim
# ulimit -n sets the soft and the hard limit: the agent cannot raise it beyond 1024.
(ulimit -n 1024 && BRINDVEL_REGISTRY="$work/brindvel.reg" exec "$agent") 2>"$work/agent.log" &
agent_pid=$!
started "$agent_pid"

python3 - "$agent_pid" "$work/agent.log" <<'EOF'
import os, resource, signal, socket, sys, time

pid = int(sys.argv[1])
log_path = sys.argv[2]
REQUEST_PORT, MUNIN_PORT = 1248, 4949
HELD_REQUEST, HELD_MUNIN = 1100, 300
PROBE_LIMIT = 2.0
HOLD_SECONDS = 10.0

# This process holds 1400 sockets itself.
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 4096)), hard))

def ticks():
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime

def status(name):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(name + ":"):
                return line.split()[1]
    return "?"

def descriptors():
    return len(os.listdir(f"/proc/{pid}/fd"))

def figures():
    return f"threads {status('Threads')}, descriptors {descriptors()}, RSS {status('VmRSS')} kB"

def connect(port, timeout=PROBE_LIMIT):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(timeout)
    s.connect(("127.0.0.1", port))
    return s

def receive_until(s, done, deadline):
    data = b""
    while not done(data):
        s.settimeout(max(0.01, deadline - time.monotonic()))
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    return data

def probe(name, port, send, done, greeting=False):
    start = time.monotonic()
    deadline = start + PROBE_LIMIT
    try:
        with connect(port) as s:
            if greeting:
                receive_until(s, lambda d: d.endswith(b"\r\n"), deadline)
            s.sendall(send)
            reply = receive_until(s, done, deadline)
        elapsed = time.monotonic() - start
        ok = done(reply) and elapsed <= PROBE_LIMIT
        return name, ok, f"{elapsed:.3f} s" + ("" if ok else f" (reply {reply[:40]!r})")
    except OSError as e:
        return name, False, f"failed after {time.monotonic() - start:.3f} s ({e})"

def probes():
    return [
        probe("request 1", REQUEST_PORT, b"Plim&1", lambda d: d == b"1.0.0.0"),
        probe("request 8", REQUEST_PORT, b"Plim&8&\\Processor(_Total)\\% Processor Time",
              lambda d: len(d) > 0),
        probe("munin fetch cpu", MUNIN_PORT, b"fetch cpu\n", lambda d: d.endswith(b".\n"),
              greeting=True),
    ]

# The request port opens on the first tick, a second after the start.
for _ in range(100):
    try:
        connect(REQUEST_PORT, 0.2).close()
        break
    except OSError:
        time.sleep(0.1)
else:
    sys.exit("The agent did not open port 1248")
time.sleep(0.5)
idle = (status("Threads"), descriptors())
print(f"idle:   {figures()}")

held = []
failed_connects = 0
start = time.monotonic()
for port, count in ((REQUEST_PORT, HELD_REQUEST), (MUNIN_PORT, HELD_MUNIN)):
    for _ in range(count):
        try:
            held.append(connect(port, 1.0))
        except OSError:
            failed_connects += 1
        if time.monotonic() - start > 60:
            break
print(f"held:   {len(held)} connections opened ({failed_connects} connects failed) "
      f"in {time.monotonic() - start:.1f} s")

time.sleep(1.0)
before, t0 = ticks(), time.monotonic()
results = []
while time.monotonic() - t0 < HOLD_SECONDS:
    results += probes()
    time.sleep(1.0)
cpu = (ticks() - before) / os.sysconf("SC_CLK_TCK") / (time.monotonic() - t0) * 100
print(f"during: {figures()}, CPU {cpu:.1f} % of a core over {time.monotonic() - t0:.1f} s")
for name in sorted({r[0] for r in results}):
    mine = [r for r in results if r[0] == name]
    answered = sum(1 for r in mine if r[1])
    print(f"  {name}: {answered}/{len(mine)} answered within {PROBE_LIMIT:.0f} s; "
          + ", ".join(r[2] for r in mine))

for s in held:
    s.close()
time.sleep(2.0)
print(f"after:  {figures()}")
after = (status("Threads"), descriptors())
with open(log_path, "rb") as f:
    warnings = sum(1 for line in f if line.startswith(b"<4>"))
print(f"events: {warnings} warnings")

def ended():
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True

held = [connect(REQUEST_PORT, 1.0) for _ in range(250)]
counter = connect(REQUEST_PORT)
counter.sendall(b"Plim&8&\\Processor(_Total)\\% Processor Time")
time.sleep(0.2)
stopping = time.monotonic()
os.kill(pid, signal.SIGTERM)
while not ended() and time.monotonic() - stopping < 10:
    time.sleep(0.01)
stop = time.monotonic() - stopping
print(f"stop:   {stop:.2f} s with {len(held)} idle connections and a counter request in flight")
for s in held + [counter]:
    s.close()

ok = (cpu < 5.0 and all(r[1] for r in results) and after == idle and stop < 5.0)
print("targets: " + ("met" if ok else "NOT met") +
      f" (CPU < 5 %, every probe within {PROBE_LIMIT:.0f} s, threads and descriptors back to "
      f"{idle[0]} and {idle[1]}, stop within 5 s)")
sys.exit(0 if ok else 1)
EOF

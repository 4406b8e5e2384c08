#!/usr/bin/env bash
# The agent against plug-in folders that hold traps, old build and new side by side: a FIFO under a
# graph name asked for by 100 clients, a link to /dev/zero under a plug-in name, a 5 MB graph
# configuration asked for by 60 clients that read nothing, and plug-ins of 1,000 and 3,000
# counters fetched once. For each: the agent's peak memory (VmHWM), its threads, the time to the
# answer, and the time the stop request (SIGTERM) takes. Every agent runs under an address-space
# limit (prlimit --as) and is killed 10 s after SIGTERM, so an unbounded old build cannot take
# the machine.
#
# Usage: bench/hostile_files.sh NEW_AGENT [OLD_AGENT]
# Loopback only; takes the shared port lock; bounded in count and time; stops only what it starts.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $# -ge 1 ]] || { echo "Usage: $0 NEW_AGENT [OLD_AGENT]" >&2; exit 2; }

exec 9>/tmp/brindvel-ports.lock
flock 9

# shellcheck source=scripts/lib/local_processes.sh
source scripts/lib/local_processes.sh
work=$(mktemp -d)
base="$work/munin"
mkdir -p "$base/etc" "$base/plugins"
mkfifo "$base/etc/fifo.cfg"
ln -s /dev/zero "$base/plugins/zero.ini"
head -c 5000000 /dev/zero | tr '\0' 'x' | fold -w 100 >"$base/etc/big.cfg"
for n in 1000 3000; do
  { echo "[PerfData]"; for i in $(seq "$n"); do echo "ws$i=\\Process(_Total)\\Working Set"; done; } \
    >"$base/plugins/c$n.ini"
done
write_settings "$work/brindvel.reg" port=1248 password=Plim "Path=$base"

run_case() {  # run_case LABEL AGENT CASE
  local label=$1 agent=$2 case=$3
  (BRINDVEL_REGISTRY="$work/brindvel.reg" exec prlimit --as=2000000000 -- "$agent") \
    2>"$work/agent.log" &
  local pid=$!
  started "$pid"
  wait_listening 4949 || { echo "$label $case: agent did not listen" >&2; return 1; }
  python3 - "$pid" "$label" "$case" <<'PY'
import os, signal, socket, sys, time
pid, label, case = int(sys.argv[1]), sys.argv[2], sys.argv[3]

def status(name):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(name + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1

def connect():
    s = socket.create_connection(("127.0.0.1", 4949), timeout=5)
    s.recv(256)  # greeting
    return s

def ask(command, limit):
    """The reply's end as seen within the limit: its time, or None."""
    s = connect()
    s.settimeout(limit)
    start = time.monotonic()
    s.sendall(command.encode() + b"\n")
    got = b""
    try:
        while not got.endswith(b".\n"):
            chunk = s.recv(65536)
            if not chunk:
                break
            got += chunk
    except OSError:
        pass
    took = time.monotonic() - start
    s.close()
    return (took if got.endswith(b".\n") else None), got

held, answered, took = [], None, None
if case == "fifo":
    for _ in range(100):
        s = connect()
        s.sendall(b"config fifo\n")
        held.append(s)
    time.sleep(3)
    answered = 0
    for s in held:
        s.setblocking(False)
        try:
            answered += 1 if s.recv(4096).endswith(b".\n") else 0
        except OSError:
            pass
    answered = f"{answered}/100 answered"
elif case == "zero":
    took, _ = ask("fetch zero", 10)
elif case == "big":
    for _ in range(60):
        s = connect()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.sendall(b"config big\n")
        held.append(s)
    time.sleep(5)
else:
    took, reply = ask("fetch " + case, 60)
    answered = f"{reply.count(b'.value')} values"
alive = os.path.exists(f"/proc/{pid}")
peak_mb, threads = status("VmHWM") / 1024, status("Threads")
start = time.monotonic()
if alive:
    os.kill(pid, signal.SIGTERM)
for _ in range(100):
    try:
        os.waitpid(pid, os.WNOHANG)
    except ChildProcessError:
        pass
    if not os.path.exists(f"/proc/{pid}") or open(f"/proc/{pid}/stat").read().split(")")[1].split()[0] == "Z":
        break
    time.sleep(0.1)
stop = time.monotonic() - start
stopped = "stopped in %.1f s" % stop if stop < 10 else "still running after 10 s (killed)"
parts = [f"{label:4} {case:6}", f"peak {peak_mb:7.1f} MB", f"threads {threads:4}",
         "answer " + ("%.2f s" % took if took is not None else "-"),
         answered or "", stopped if alive else "agent died"]
print("  ".join(p for p in parts if p))
for s in held:
    s.close()
PY
  stop_process "$pid"
}

for case in fifo zero big c1000 c3000; do
  run_case new "$1" "$case"
  [[ $# -ge 2 ]] && run_case old "$2" "$case"
done

# Shell helpers for scripts that run servers on loopback, sourced by them: every process is
# started with `started PID`, ended by its PID when the script exits, and its work directory
# removed. Set `work` before the first exit.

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

# free_ports N: N different loopback ports that nothing listens on now, on one line.
free_ports() {
  python3 -c '
import socket, sys
held = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in held: s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in held))' "$1"
}

#!/usr/bin/env python3
"""Debian's check_nt and check_brindvel against the same agent, case by case.

  tests/interop/check_nt_differential.py [build directory]      (default build/default)

Runs in a network namespace of its own (re-executing itself under `unshare -n` when it is not in
one yet), so the agent takes its fixed ports on a loopback nobody else sees. The real agent serves
every variable; stand-ins on other ports accept and never answer, reset the connection, or know no
request. Every case runs both plug-ins with the same arguments and prints one row of the table:

  same      check_nt reads the reply right: status line, performance data and exit code are
            identical, byte for byte;
  same+perf check_nt prints no performance data: the status line and exit code are identical and
            check_brindvel adds its performance data;
  sound     check_nt misreads the reply or the failure: check_brindvel's answer is the one given.

A value that the agent refreshes between the two runs (CPU load, memory, up time) is asked again,
up to five times, before a difference counts.
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK_NT = "/usr/lib/nagios/plugins/check_nt"
PASSWORD = "Plim"
AGENT_PORT = 1248
SILENT_PORT, RESET_PORT, OLD_AGENT_PORT, CLOSED_PORT, SLOW_LIST_PORT, FLOOD_PORT = range(2001, 2007)
LONG_LIST = ",".join(f"instance{i}" for i in range(300)).encode()


def in_own_namespace():
    if os.environ.get("BRINDVEL_OWN_NETNS") == "1":
        return
    if subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode != 0:
        print("SKIP: cannot make a network namespace (needs root or user namespaces)")
        sys.exit(77)
    env = dict(os.environ, BRINDVEL_OWN_NETNS="1")
    script = "ip link set lo up && exec python3 \"$0\" \"$@\""
    sys.exit(subprocess.run(["unshare", "-n", "bash", "-c", script, __file__] + sys.argv[1:],
                            env=env).returncode)


def serve(port, answer):
    """A stand-in on the port: answer(connection) handles each connection."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)

    def loop():
        held = []
        while True:
            connection, _ = listener.accept()
            held.append(connection)
            threading.Thread(target=answer, args=(connection,), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()


def silent(connection):
    connection.recv(4096)


def reset(connection):
    connection.recv(4096)
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    connection.close()


def old_agent(connection):
    while connection.recv(4096):
        connection.sendall(b"ERROR: Unknown request number")


def slow_list(connection):
    """An agent on a slow network: a long reply comes in two parts, 200 ms apart."""
    while True:
        request = connection.recv(4096)
        if not request:
            return
        if request.endswith(b"&0"):
            connection.sendall(b"ERROR: Unknown request number")
            continue
        connection.sendall(LONG_LIST[:1000])
        time.sleep(0.2)
        connection.sendall(LONG_LIST[1000:])


def flood(connection):
    """A peer that never stops sending."""
    connection.recv(4096)
    chunk = b"9" * 65536
    try:
        while True:
            connection.sendall(chunk)
    except OSError:
        pass


def run(program, args, timeout=30):
    started = time.monotonic()
    done = subprocess.run([program, "-H", "127.0.0.1"] + args, capture_output=True, timeout=timeout)
    return done.returncode, done.stdout.decode("latin-1"), time.monotonic() - started


def split(output):
    line = output.rstrip("\n")
    if " | " in line:
        text, perf = line.split(" | ", 1)
        return text, perf
    return line, ""


def main():
    in_own_namespace()
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/default"))
    agent = os.path.join(build, "src/brindvel")
    checker = os.path.join(build, "src/check_brindvel")
    for program in (agent, checker, CHECK_NT):
        if not os.access(program, os.X_OK):
            print(f"FAIL: no {program}")
            return 1

    work = tempfile.mkdtemp(prefix="brindvel-differential.")
    registry = os.path.join(work, "registry.reg")
    with open(registry, "w", newline="") as settings:
        settings.write("Windows Registry Editor Version 5.00\r\n\r\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Params]\r\n"
                       f"\"port\"=dword:{AGENT_PORT:08x}\r\n\"password\"=\"{PASSWORD}\"\r\n")
    old_file = os.path.join(work, "written-90-minutes-ago")
    future_file = os.path.join(work, "written-in-the-future")
    for path, offset in ((old_file, -90 * 60 - 30), (future_file, 3 * 3600)):
        open(path, "w").close()
        os.utime(path, (time.time() + offset, time.time() + offset))

    log = open(os.path.join(work, "agent.log"), "w")
    process = subprocess.Popen([agent], env=dict(os.environ, BRINDVEL_REGISTRY=registry),
                               stdout=log, stderr=log)
    try:
        serve(SILENT_PORT, silent)
        serve(RESET_PORT, reset)
        serve(OLD_AGENT_PORT, old_agent)
        serve(SLOW_LIST_PORT, slow_list)
        serve(FLOOD_PORT, flood)
        # The request port opens with the first tick; the CPU load needs the second.
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            code, out, _ = run(checker, ["-s", PASSWORD, "-v", "CPULOAD", "-l", "1,99,100"])
            if code == 0 and "CPU Load" in out:
                break
            time.sleep(0.5)
        else:
            print("FAIL: the agent does not answer")
            return 1
        return compare(checker, work, old_file, future_file)
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
        subprocess.run(["rm", "-rf", work])


def compare(checker, work, old_file, future_file):
    s = ["-s", PASSWORD]
    limit = "\\Memory\\Commit Limit"
    # (case, arguments, kind, for "sound": the exit code and a pattern of check_brindvel's line)
    cases = [
        ("CLIENTVERSION", s + ["-v", "CLIENTVERSION"], "same"),
        ("CLIENTVERSION other than -l", s + ["-v", "CLIENTVERSION", "-l", "0.9"], "same"),
        ("CPULOAD two ranges", s + ["-v", "CPULOAD", "-l", "1,90,95,60,1,1"], "same"),
        ("CPULOAD no -l", s + ["-v", "CPULOAD"], "same"),
        ("CPULOAD incomplete -l", s + ["-v", "CPULOAD", "-l", "5"], "sound",
         3, r"^UNKNOWN: not enough values for -l parameters"),
        ("UPTIME", s + ["-v", "UPTIME"], "same"),
        ("UPTIME hours, -c hit", s + ["-v", "UPTIME", "-l", "hours", "-w", "999998", "-c", "999999"],
         "same"),
        ("UPTIME wrong unit", s + ["-v", "UPTIME", "-l", "weeks"], "same"),
        ("USEDDISKSPACE not hit", s + ["-v", "USEDDISKSPACE", "-l", "C", "-w", "99", "-c", "100"],
         "same"),
        ("USEDDISKSPACE -c hit", s + ["-v", "USEDDISKSPACE", "-l", "C", "-w", "1", "-c", "2"], "same"),
        ("USEDDISKSPACE no drive", s + ["-v", "USEDDISKSPACE", "-l", "Q"], "sound",
         3, r"^UNKNOWN: -1&-1 \(the agent cannot read drive Q"),
        ("USEDDISKSPACE two letters", s + ["-v", "USEDDISKSPACE", "-l", "CD"], "same"),
        ("MEMUSE not hit", s + ["-v", "MEMUSE", "-w", "99", "-c", "100"], "same"),
        ("MEMUSE -w hit", s + ["-v", "MEMUSE", "-w", "1", "-c", "100"], "same"),
        ("SERVICESTATE", s + ["-v", "SERVICESTATE", "-l", "nosuch,brindvel-none"], "same+perf"),
        ("SERVICESTATE SHOWALL", s + ["-v", "SERVICESTATE", "-d", "SHOWALL", "-l", "nosuch"],
         "same+perf"),
        ("SERVICESTATE no -l", s + ["-v", "SERVICESTATE"], "same"),
        ("PROCSTATE running", s + ["-v", "PROCSTATE", "-l", "brindvel"], "same+perf"),
        ("PROCSTATE SHOWALL", s + ["-v", "PROCSTATE", "-d", "SHOWALL", "-l", "brindvel,nosuch.exe"],
         "same+perf"),
        ("COUNTER", s + ["-v", "COUNTER", "-l", limit], "same+perf"),
        ("COUNTER described, -c hit", s + ["-v", "COUNTER", "-l", limit + ",Limit,B",
                                           "-w", "1", "-c", "2"], "same"),
        ("COUNTER min and max", s + ["-v", "COUNTER", "-l", limit + ",Limit,B,0,99999999999999",
                                     "-w", "1", "-c", "99999999999999"], "same"),
        ("COUNTER inverse, not hit", s + ["-v", "COUNTER", "-l", limit, "-w", "2", "-c", "1"],
         "same+perf"),
        ("COUNTER percent format", s + ["-v", "COUNTER",
                                        "-l", "\\Paging File(_Total)\\% Usage,Paging %.2f %%"],
         "same"),
        ("COUNTER unknown counter", s + ["-v", "COUNTER", "-l", "\\Memory\\Nosuch"], "sound",
         3, r"^UNKNOWN: \\Memory\\Nosuch - ERROR: 0xC0000BB9$"),
        ("COUNTER unknown object", s + ["-v", "COUNTER", "-l", "\\Nosuch\\Value"], "sound",
         3, r"^UNKNOWN: \\Nosuch\\Value - ERROR: 0xC0000BB8$"),
        ("COUNTER no -l", s + ["-v", "COUNTER"], "sound", 3, r"^No counter specified$"),
        ("FILEAGE -w hit", s + ["-v", "FILEAGE", "-l", old_file, "-w", "60", "-c", "120"], "sound",
         1, r"^\d+ - last written \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d \(the agent's local time\), "
            r"90 minutes ago \| age=5400s;3600;7200$"),
        ("FILEAGE in the future", s + ["-v", "FILEAGE", "-l", future_file, "-w", "60", "-c", "120"],
         "sound", 0, r"^\d+ - last written .*, 1[78]\d minutes in the future \| age=-"),
        ("FILEAGE no such file", s + ["-v", "FILEAGE", "-l", work + "/nosuch"], "sound",
         3, r"^UNKNOWN: ERROR: file not found$"),
        ("INSTANCES", s + ["-v", "INSTANCES", "-l", "Processor"], "same+perf"),
        ("INSTANCES unknown object", s + ["-v", "INSTANCES", "-l", "Nosuch", "-t", "4"], "sound",
         3, r"^UNKNOWN: the agent lists no instances of Nosuch"),
        ("INSTANCES reply in two parts", s + ["-p", str(SLOW_LIST_PORT), "-v", "INSTANCES",
                                              "-l", "Process"], "sound",
         0, r"^instance0,.*,instance299 \| instances=300;;;0$"),
        ("a reply without end", s + ["-p", str(FLOOD_PORT), "-v", "UPTIME"], "sound",
         3, r"^UNKNOWN: the reply from 127\.0\.0\.1 port 2006 is longer than 1048576 bytes$"),
        ("wrong password", ["-s", "plim", "-v", "UPTIME"], "sound",
         3, r"^UNKNOWN: ERROR:Wrong password \(the agent does not take the password"),
        ("unknown request", s + ["-p", str(OLD_AGENT_PORT), "-v", "INSTANCES", "-l", "Processor"],
         "sound", 3, r"^UNKNOWN: ERROR: Unknown request number \(the agent does not answer "
                     r"request 10\)$"),
        ("refused", s + ["-p", str(CLOSED_PORT), "-v", "UPTIME"], "sound",
         2, r"^CRITICAL: connection refused by 127\.0\.0\.1 port 2004"),
        ("reset", s + ["-p", str(RESET_PORT), "-v", "UPTIME"], "sound",
         2, r"^CRITICAL: connection reset by 127\.0\.0\.1 port 2002"),
        ("time-out", s + ["-p", str(SILENT_PORT), "-v", "UPTIME", "-t", "3"], "sound",
         2, r"^CRITICAL: no reply from 127\.0\.0\.1 port 2001 within 3 seconds$"),
        ("time-out, -u", s + ["-p", str(SILENT_PORT), "-v", "UPTIME", "-t", "3", "-u"], "sound",
         3, r"^UNKNOWN: no reply from 127\.0\.0\.1 port 2001 within 3 seconds$"),
    ]

    rows, failures = [], 0
    for case in cases:
        name, args, kind = case[:3]
        for attempt in range(5):
            nt = run(CHECK_NT, args)
            ours = run(checker, args)
            verdict = judge(kind, case, nt, ours)
            if verdict == "ok" or kind == "sound":
                break
            time.sleep(0.3)
        if verdict != "ok":
            failures += 1
        rows.append((name, kind, nt, ours, verdict))

    def cell(result):
        code, out, seconds = result
        return f"{code} {seconds:4.1f}s {out.strip()!r}"[:70]

    print(f"{'case':30} {'kind':9} {'check_nt':72} {'check_brindvel':72} verdict")
    for name, kind, nt, ours, verdict in rows:
        print(f"{name:30} {kind:9} {cell(nt):72} {cell(ours):72} {verdict}")
    print(f"{len(rows)} cases, {failures} failed")
    return 1 if failures or not rows else 0


def judge(kind, case, nt, ours):
    nt_code, nt_out, _ = nt
    code, out, seconds = ours
    if out.count("\n") != 1:
        return "FAIL: check_brindvel prints more or less than one line"
    if kind == "same":
        return "ok" if (nt_code, nt_out) == (code, out) else "FAIL: differs"
    if kind == "same+perf":
        nt_text, nt_perf = split(nt_out)
        text, perf = split(out)
        if nt_perf:
            return "FAIL: check_nt has performance data here"
        if (nt_code, nt_text) != (code, text):
            return "FAIL: status line or exit code differs"
        return "ok" if perf else "FAIL: no performance data"
    want_code, pattern = case[3], case[4]
    if code != want_code or not re.search(pattern, out.rstrip("\n")):
        return f"FAIL: want exit {want_code} and /{pattern}/"
    if "-t" in case[1]:
        limit = int(case[1][case[1].index("-t") + 1])
        if "no reply" in out and not limit - 0.1 <= seconds <= limit + 1:
            return f"FAIL: answered after {seconds:.1f}s, not after {limit}s"
    return "ok"


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""check_brindvel --tls against an agent with RequestTls verify, beside plain check_brindvel
against an agent in plaintext: the same answers, and the refusals each say which.

  tests/interop/check_brindvel_tls.py [build directory]      (default build/default)

Runs in a network namespace of its own (re-executing itself under `unshare -n` when it is not in
one yet). Two real agents serve on their own loopback addresses (ListenAddress): one in plaintext
on 127.0.0.2, one with RequestTls verify on 127.0.0.1, whose address the test certificates (tests/support/make_test_certificates.sh). Every case prints one row.
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PASSWORD = "Plim"
PLAIN, TLS, SILENT = "127.0.0.2", "127.0.0.1", "127.0.0.3"


def in_own_namespace(script=__file__):
    if os.environ.get("BRINDVEL_OWN_NETNS") == "1":
        return
    if subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode != 0:
        print("SKIP: cannot make a network namespace (needs root or user namespaces)")
        sys.exit(77)
    env = dict(os.environ, BRINDVEL_OWN_NETNS="1")
    command = "ip link set lo up && exec python3 \"$0\" \"$@\""
    sys.exit(subprocess.run(["unshare", "-n", "bash", "-c", command, script] + sys.argv[1:],
                            env=env).returncode)


def start_agent(agent, work, name, values):
    registry = os.path.join(work, name + ".reg")
    lines = "".join(f"\"{key}\"={value}\r\n" for key, value in values.items())
    with open(registry, "w", newline="") as settings:
        settings.write("Windows Registry Editor Version 5.00\r\n\r\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Brindvel\\Params]\r\n" + lines)
    log = open(os.path.join(work, name + ".log"), "w")
    return subprocess.Popen([agent], env=dict(os.environ, BRINDVEL_REGISTRY=registry),
                            stdout=log, stderr=log)


def run(checker, args, host=PLAIN):
    done = subprocess.run([checker, "-H", host, "-s", PASSWORD] + args,
                          capture_output=True, timeout=30)
    return done.returncode, done.stdout.decode("latin-1").rstrip("\n")


def masked(output):
    """Values the agent refreshes between two runs (load, memory, up time) as #."""
    return re.sub(r"\d+(\.\d+)?", "#", output)


def main():
    in_own_namespace()
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/default"))
    agent = os.path.join(build, "src/brindvel")
    checker = os.path.join(build, "src/check_brindvel")
    certificates = os.path.join(build, "test-certificates")
    subprocess.run(["bash", os.path.join(ROOT, "tests/support/make_test_certificates.sh"),
                    certificates], check=True)
    cert = lambda name: os.path.join(certificates, name)  # noqa: E731
    work = tempfile.mkdtemp(prefix="brindvel-tls-checker.")
    common = {"port": "dword:000004e0", "password": f"\"{PASSWORD}\"", "Path": "\"\""}
    tls_values = {"TlsCertificate": f"\"{cert('node.pem')}\"",
                  "TlsPrivateKey": f"\"{cert('node.key')}\"",
                  "TlsCaCertificate": f"\"{cert('ca.pem')}\"", "RequestTls": "\"verify\""}
    agents = [
        start_agent(agent, work, "plain", dict(common, ListenAddress=f"\"{PLAIN}\"")),
        start_agent(agent, work, "tls", dict(common, ListenAddress=f"\"{TLS}\"", **tls_values)),
    ]
    # A peer that takes the connection and never answers: the handshake waits for -t.
    silent = socket.socket()
    silent.bind((SILENT, 1248))
    silent.listen(4)
    tls = ["--tls", "--ca", cert("ca.pem")]
    client = ["--cert", cert("client.pem"), "--key", cert("client.key")]
    try:
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if (run(checker, ["-v", "CPULOAD", "-l", "1,99,100"])[0] == 0 and
                    run(checker, tls + client + ["-v", "CPULOAD", "-l", "1,99,100"], TLS)[0] == 0):
                break
            time.sleep(0.5)
        else:
            print("FAIL: the agents do not answer")
            return 1
        same = [
            ["-v", "CLIENTVERSION"],
            ["-v", "CPULOAD", "-l", "1,90,95"],
            ["-v", "UPTIME", "-l", "hours"],
            ["-v", "USEDDISKSPACE", "-l", "C", "-w", "99", "-c", "100"],
            ["-v", "MEMUSE", "-w", "99", "-c", "100"],
            ["-v", "SERVICESTATE", "-l", "nosuch"],
            ["-v", "PROCSTATE", "-d", "SHOWALL", "-l", "brindvel"],
            ["-v", "COUNTER", "-l", "\\Memory\\Commit Limit"],
            ["-v", "COUNTER", "-l", "\\Memory\\Nosuch"],
            ["-v", "FILEAGE", "-l", work + "/plain.reg", "-w", "60", "-c", "120"],
            ["-v", "FILEAGE", "-l", work + "/nosuch"],
            ["-v", "INSTANCES", "-l", "Processor"],
            ["-v", "INSTANCES", "-l", "Nosuch", "-t", "4"],
        ]
        # (case, agent, arguments, exit code, pattern of the line)
        refused = [
            ("plaintext checker", TLS, ["-v", "UPTIME"], 2,
             r"^CRITICAL: connection closed by .* without a reply .*RequestTls ask for --tls"),
            ("TLS checker, plaintext agent", PLAIN, ["--tls", "--ca", cert("ca.pem"), "-v", "UPTIME"], 2,
             r"^CRITICAL: TLS handshake with .* failed: .*is the agent's RequestTls on\?"),
            ("no client certificate", TLS, tls + ["-v", "UPTIME"], 2,
             r"^CRITICAL: TLS connection with .* failed before its reply: .*certificate required"),
            ("certificate of another CA", TLS, tls + ["--cert", cert("stranger.pem"), "--key",
                                                 cert("stranger.key"), "-v", "UPTIME"], 2,
             r"^CRITICAL: TLS connection with .* failed before its reply: .*unknown ca"),
            ("agent of another CA", TLS, ["--tls", "--ca", cert("other-ca.pem")]
             + client + ["-v", "UPTIME"], 2,
             r"^CRITICAL: TLS handshake with .* failed: .*does --ca hold the CA"),
            ("--insecure", TLS, ["--tls", "--insecure"] + client
             + ["-v", "CLIENTVERSION"], 0, r"^1\.0\.0\.0$"),
            ("a handshake that never ends", SILENT, tls + ["-v", "UPTIME", "-t", "2"], 2,
             r"^CRITICAL: no TLS handshake with 127\.0\.0\.3 port 1248 within 2 seconds$"),
            ("a --ca that is no file", TLS, ["--tls", "--ca", work + "/nosuch", "-v", "UPTIME"], 3,
             r"^UNKNOWN: --ca .*/nosuch cannot be used"),
        ]
        rows, failures = [], 0
        for args in same:
            for attempt in range(5):
                plain, over_tls = run(checker, args), run(checker, tls + client + args, TLS)
                exact = plain == over_tls
                ok = exact or (plain[0] == over_tls[0] and masked(plain[1]) == masked(over_tls[1]))
                if exact:
                    break
                time.sleep(0.3)
            failures += not ok
            rows.append((" ".join(args[1:3])[:34], f"{plain[0]} {plain[1]!r}"[:60],
                         f"{over_tls[0]} {over_tls[1]!r}"[:60], "same" if ok else "FAIL: differs"))
        for name, host, args, code, pattern in refused:
            started = time.monotonic()
            got = run(checker, args, host)
            # Within -t, never longer.
            ok = (got[0] == code and re.search(pattern, got[1]) and
                  ("-t" not in args or time.monotonic() - started < 3.0))
            failures += not ok
            rows.append((name, "", f"{got[0]} {got[1]!r}"[:60],
                         "ok" if ok else f"FAIL: want exit {code} and /{pattern}/"))
        print(f"{'case':34} {'plaintext':60} {'--tls':60} verdict")
        for row in rows:
            print(f"{row[0]:34} {row[1]:60} {row[2]:60} {row[3]}")
        print(f"{len(rows)} cases, {failures} failed")
        return 1 if failures or not rows else 0
    finally:
        for process in agents:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    sys.exit(main())

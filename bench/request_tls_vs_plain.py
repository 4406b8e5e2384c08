#!/usr/bin/env python3
"""The request port over TLS against plaintext: requests per second and the agent's CPU time per
request, two real agents side by side (one with RequestTls on, one in plaintext), in alternating
rounds, one connection per request as checkers make them and, with --keep-alive, one connection
for all of a client's requests (the handshake's cost apart from the records').

  bench/request_tls_vs_plain.py [--build DIR] [--rounds N] [--round-seconds S] [--clients N]
                                [--keep-alive]

Runs in a network namespace of its own, as tests/interop/check_brindvel_tls.py does.
"""
import argparse
import os
import socket
import ssl
import statistics
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests/interop"))
from check_brindvel_tls import PLAIN, TLS, in_own_namespace, start_agent  # noqa: E402

REQUEST = b"Plim&1"


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def round_of(host, context, seconds, clients, keep_alive):
    """Requests answered in the round by all clients together."""
    counts = [0] * clients
    end = time.monotonic() + seconds

    def connect():
        raw = socket.create_connection((host, 1248))
        raw.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return context.wrap_socket(raw, server_hostname=host) if context else raw

    def client(index):
        connection = connect() if keep_alive else None
        while time.monotonic() < end:
            if not keep_alive:
                connection = connect()
            connection.sendall(REQUEST)
            if not connection.recv(512):
                raise SystemExit("the agent closed the connection")
            counts[index] += 1
            if not keep_alive:
                connection.close()
        if connection:
            connection.close()

    threads = [threading.Thread(target=client, args=(i,)) for i in range(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return sum(counts)


def main():
    in_own_namespace(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build/default"))
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--round-seconds", type=float, default=2.0)
    parser.add_argument("--clients", type=int, default=4)
    parser.add_argument("--keep-alive", action="store_true")
    options = parser.parse_args()
    agent = os.path.join(options.build, "src/brindvel")
    certificates = os.path.join(options.build, "test-certificates")
    os.system(f"bash '{ROOT}/tests/support/make_test_certificates.sh' '{certificates}'")
    cert = lambda name: os.path.join(certificates, name)  # noqa: E731
    work = os.path.join("/tmp", f"brindvel-tls-bench.{os.getpid()}")
    os.makedirs(work)
    common = {"port": "dword:000004e0", "password": "\"Plim\"", "Path": "\"\"",
              "MaxConnections": "dword:00000400"}
    agents = {
        PLAIN: start_agent(agent, work, "plain", dict(common, ListenAddress=f"\"{PLAIN}\"")),
        TLS: start_agent(agent, work, "tls", dict(
            common, ListenAddress=f"\"{TLS}\"", RequestTls="\"on\"",
            TlsCertificate=f"\"{cert('node.pem')}\"", TlsPrivateKey=f"\"{cert('node.key')}\"")),
    }
    context = ssl.create_default_context(cafile=cert("ca.pem"))
    try:
        time.sleep(2.5)  # the request port opens with the first tick
        rates = {PLAIN: [], TLS: []}
        cpu = {PLAIN: [], TLS: []}
        for _ in range(options.rounds):
            for host in (PLAIN, TLS):
                before = cpu_seconds(agents[host].pid)
                started = time.monotonic()
                answered = round_of(host, context if host == TLS else None, options.round_seconds,
                                    options.clients, options.keep_alive)
                elapsed = time.monotonic() - started
                rates[host].append(answered / elapsed)
                cpu[host].append((cpu_seconds(agents[host].pid) - before) / max(answered, 1))
        ratio = [t / p for t, p in zip(rates[TLS], rates[PLAIN])]
        cpu_ratio = [t / p for t, p in zip(cpu[TLS], cpu[PLAIN]) if p > 0]
        shape = "one connection per client" if options.keep_alive else "one connection per request"
        print(f"{shape}, {options.clients} clients, {options.rounds} rounds of "
              f"{options.round_seconds}s each")
        for host, name in ((PLAIN, "plaintext"), (TLS, "TLS")):
            print(f"{name:10} {statistics.median(rates[host]):9.0f} requests/s   "
                  f"{statistics.median(cpu[host]) * 1e6:7.1f} us agent CPU per request")
        print(f"TLS / plaintext: {statistics.median(ratio):.2f} of the rate, "
              f"{statistics.median(cpu_ratio):.2f} times the CPU per request")
    finally:
        for process in agents.values():
            process.terminate()
            process.wait(10)
        os.system(f"rm -rf '{work}'")


if __name__ == "__main__":
    sys.exit(main())

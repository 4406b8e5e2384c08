"""Clients for loop_load.sh: idle Munin connections, and pipelined scrapes beside a fresh one."""
import socket
import sys
import time


def counts(pid):
    """The agent's threads and open descriptors."""
    import os
    return len(os.listdir(f"/proc/{pid}/task")), len(os.listdir(f"/proc/{pid}/fd"))


def idle(pid, port, connections):
    before = counts(pid)
    held = []
    for _ in range(connections):
        s = socket.create_connection(("127.0.0.1", port))
        s.recv(100)  # the greeting: the agent has accepted it
        held.append(s)
    time.sleep(0.5)
    after = counts(pid)
    print(f"{connections} idle Munin connections: threads {before[0]} -> {after[0]} "
          f"(target: unchanged), descriptors {before[1]} -> {after[1]} "
          f"(+{after[1] - before[1]}, target: about +{connections})")


def read_pages(s, pages, buffer=b""):
    """Reads that many whole HTTP answers (Content-Length framed) from the socket."""
    for _ in range(pages):
        while b"\r\n\r\n" not in buffer:
            buffer += s.recv(65536) or sys.exit("connection closed")
        head, _, buffer = buffer.partition(b"\r\n\r\n")
        length = int(head.lower().split(b"content-length: ")[1].split(b"\r\n")[0])
        while len(buffer) < length:
            buffer += s.recv(65536) or sys.exit("connection closed")
        buffer = buffer[length:]


def pipelined(port, connections, depth):
    request = b"GET /metrics HTTP/1.1\r\nHost: bench\r\n\r\n"
    start = time.monotonic()
    flood = [socket.create_connection(("127.0.0.1", port)) for _ in range(connections)]
    for s in flood:
        s.sendall(request * depth)
    fresh = socket.create_connection(("127.0.0.1", port))
    fresh.sendall(request)
    read_pages(fresh, 1)
    fresh_took = time.monotonic() - start
    for s in flood:
        read_pages(s, depth)
    all_took = time.monotonic() - start
    print(f"{connections} x {depth} pipelined GET /metrics: a fresh scrape answered in "
          f"{fresh_took:.3f} s (target 0.5 s), all in {all_took:.3f} s (target 3 s)")


if __name__ == "__main__":
    if sys.argv[1] == "idle":
        idle(int(sys.argv[2]), int(sys.argv[3]), 1000)
    else:
        pipelined(int(sys.argv[2]), 20, 50)

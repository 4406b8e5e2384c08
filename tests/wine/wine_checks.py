"""What every Wine check shares: the names of the agent under test, the check tally, its events,
and clients for both protocols."""

import socket
import time

from wine_events import EventReader
from wine_session import ROOT

BUILD = ROOT / "build"
WORK = BUILD / "wine-test"
PREFIX = BUILD / "wineprefix"
EXECUTABLE = BUILD / "windows" / "src" / "brindvel.exe"

SERVICE = "Brindvel"
PASSWORD = "Plim"
VERSION = "1.0.0.0"
MUNIN_PORT = 4949
PRODUCT_KEY = r"HKLM\Software\Brindvel"
SETTINGS_KEY = PRODUCT_KEY + r"\Params"
SOURCE_KEY = r"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Brindvel"
SERVICE_KEY = r"HKLM\SYSTEM\CurrentControlSet\Services\Brindvel"


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, condition, detail=""):
        if condition:
            self.passed += 1
            print(f"PASS {name}", flush=True)
        else:
            self.failed += 1
            print(f"FAIL {name}" + (f": {detail}" if detail else ""), flush=True)
        return condition

    @staticmethod
    def note(text):
        print(f"NOTE {text}", flush=True)


class Events:
    """Collects the events of one log and waits for the ones a step expects. Each step begins
    by marking where it starts, so an older event with the same text never answers for it."""

    def __init__(self, path):
        self.reader = EventReader(path)
        self.seen = []
        self.start = 0

    def begin_step(self):
        self.seen += self.reader.read()
        self.start = len(self.seen)

    def since_step(self):
        self.seen += self.reader.read()
        return self.seen[self.start:]

    def wait_for(self, text, timeout=20, event_type=None):
        deadline = time.monotonic() + timeout
        while True:
            for event in self.since_step():
                if event.text.startswith(text) and event_type in (None, event.type):
                    return event
            if time.monotonic() >= deadline:
                return None
            time.sleep(0.1)


def expect_event(checks, events, name, text, event_type, event_id, source=SERVICE):
    event = events.wait_for(text)
    checks.check(name, event is not None and (event.source, event.type, event.id) ==
                 (source, event_type, event_id), f"got {event}" if event else "no such event")
    return event


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def wait_port_free(port=MUNIN_PORT, timeout=120):
    """Waits while another program on a shared machine holds a fixed port."""
    deadline = time.monotonic() + timeout
    while port_open(port):
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.5)
    return True


def take_port(port, timeout=120, address="0.0.0.0"):
    """A listening socket that holds the port (on every IPv4 address, or on one), once no other
    program holds it."""
    deadline = time.monotonic() + timeout
    while True:
        holder = socket.socket()
        try:
            holder.bind((address, port))
            holder.listen()
            return holder
        except OSError:
            holder.close()
            if time.monotonic() >= deadline:
                raise
            time.sleep(0.5)


def wait_for_port(port, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if port_open(port):
            return True
        time.sleep(0.1)
    return False


def request(port, text, timeout=10.0):
    """One numbered request on a connection of its own; the reply has no terminator, so it is
    whatever arrives until the line goes quiet."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as connection:
        connection.sendall(text.encode("latin-1"))
        reply = b""
        connection.settimeout(timeout)
        while True:
            try:
                chunk = connection.recv(65536)
            except socket.timeout:
                break
            if not chunk:
                break
            reply += chunk
            connection.settimeout(0.3)
        return reply.decode("latin-1")


class MuninClient:
    def __init__(self, port):
        self.connection = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.buffer = b""

    def read_line(self):
        while b"\n" not in self.buffer:
            chunk = self.connection.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk
        line, _, self.buffer = self.buffer.partition(b"\n")
        return line.decode("latin-1") + "\n"

    def command(self, text, until_dot):
        self.connection.sendall(text.encode("latin-1") + b"\n")
        if not until_dot:
            return self.read_line()
        lines = []
        while not lines or lines[-1] != ".\n":
            lines.append(self.read_line())
        return "".join(lines)

    def close(self):
        self.connection.close()


def registry_value(session, key, value, encoding="utf-8"):
    """(type, data) of a value as `reg query` shows it (in encoding), or None."""
    for line in session.reg_query(key, value, encoding).stdout.splitlines():
        parts = line.split(None, 2)
        if len(parts) >= 2 and parts[0].lower() == value.lower():
            return parts[1], parts[2] if len(parts) == 3 else ""
    return None


# The settings that /INSTALL writes on a new system: (type, data) by value name.
INSTALL_SETTINGS = {"port": ("REG_DWORD", "0x4e0"), "password": ("REG_SZ", PASSWORD),
                    "AllowedHosts": ("REG_SZ", "127.0.0.1 ::1")}


def check_registration(checks, session, run, exe, image_path, settings=None):
    """What an install leaves behind: exactly these settings, the event source and the service."""
    settings = settings or INSTALL_SETTINGS
    values = session.reg_query(SETTINGS_KEY).stdout
    for name, typed in settings.items():
        written = registry_value(session, SETTINGS_KEY, name)
        checks.check(f"{run} writes {name} as {typed[1]!r} ({typed[0]})", written == typed,
                     f"got {written}")
    checks.check(f"{run} writes exactly {len(settings)} settings",
                 sum(1 for line in values.splitlines() if "REG_" in line) == len(settings), values)
    checks.check(f"{run}: the event source names the executable as its message file",
                 registry_value(session, SOURCE_KEY, "EventMessageFile") == ("REG_SZ", exe))
    checks.check(f"{run}: the event source supports types 7",
                 registry_value(session, SOURCE_KEY, "TypesSupported") == ("REG_DWORD", "0x7"))
    expected = {"Start": ("REG_DWORD", "0x2"), "Type": ("REG_DWORD", "0x10"),
                "ObjectName": ("REG_SZ", "LocalSystem"), "ImagePath": ("REG_SZ", image_path),
                "DisplayName": ("REG_SZ", SERVICE)}
    for value, typed in expected.items():
        registered = registry_value(session, SERVICE_KEY, value)
        checks.check(f"{run}: service registration {value}", registered == typed,
                     f"got {registered}")
    description = registry_value(session, SERVICE_KEY, "Description")
    checks.check(f"{run}: the service has a description",
                 description is not None and description[1].startswith("Answers check_nt"),
                 f"got {description}")


def closed_without_a_byte(port, timeout=5.0, source="127.0.0.1"):
    """Connects (from source, a loopback address) and answers whether the agent closes the
    connection without sending anything."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout,
                                  source_address=(source, 0)) as connection:
        try:
            return connection.recv(1) == b""
        except ConnectionResetError:
            return True
        except socket.timeout:
            return False

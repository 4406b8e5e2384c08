#!/usr/bin/env python3
"""End-to-end test of the Windows build under Wine.

Builds the `windows` preset, then drives brindvel.exe through its life in a fresh Wine session:
a console run, /INSTALL, start by the Service Control Manager, requests on both protocols, stop,
a start that fails, and /UNINSTALL. Events are read from Wine's debug channels (Wine keeps no
event log). Prints one line per check and "N passed, M failed"; exits non-zero on any failure.
"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from wine_events import (ERROR, ID_ERROR, ID_INFORMATION, ID_WARNING, INFORMATION,  # noqa: E402
                         WARNING, EventReader)
from wine_session import ROOT, WineSession, install_missing_packages  # noqa: E402

BUILD = ROOT / "build"
WORK = BUILD / "wine-test"
PREFIX = BUILD / "wineprefix"
EXECUTABLE = BUILD / "windows" / "src" / "brindvel.exe"
CONTROL_TOOL = BUILD / "windows" / "service_control.exe"

SERVICE = "Brindvel"
PASSWORD = "Plim"
VERSION = "1.0.0.0"
MUNIN_PORT = 4949
PRODUCT_KEY = r"HKLM\Software\Brindvel"
SETTINGS_KEY = PRODUCT_KEY + r"\Params"
SOURCE_KEY = r"HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Brindvel"
SERVICE_KEY = r"HKLM\SYSTEM\CurrentControlSet\Services\Brindvel"
IDLE_SERVICE = "BrindvelIdle"


def statvfs_bytes(path):
    """Free bytes available to the caller and total bytes, as the drive calls report them."""
    info = os.statvfs(path)
    return info.f_bavail * info.f_frsize, info.f_blocks * info.f_frsize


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


def munin_port_free(timeout=120):
    """Waits while another program on a shared machine holds the fixed Munin port."""
    deadline = time.monotonic() + timeout
    while port_open(MUNIN_PORT):
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.5)
    return True


def take_port(port, timeout=120):
    """A listening socket that holds the port, once no other program holds it."""
    deadline = time.monotonic() + timeout
    while True:
        holder = socket.socket()
        try:
            holder.bind(("0.0.0.0", port))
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


def build():
    subprocess.run(["cmake", "--preset", "windows"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "windows", "-j2"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["x86_64-w64-mingw32-g++-posix", "-O2", "-static", "-o", str(CONTROL_TOOL),
                    str(Path(__file__).resolve().parent / "service_control.cpp")], check=True)


def remove_leftovers(session):
    """A prefix kept from an earlier run may still hold the service (which would start by itself
    with the session) and its keys."""
    if session.service_state(SERVICE) is not None:
        session.run("sc", "stop", SERVICE)
        session.wait_for_state(SERVICE, "STOPPED")
        session.run("sc", "delete", SERVICE)
    session.run("reg", "delete", PRODUCT_KEY, "/f")
    session.run("reg", "delete", SOURCE_KEY, "/f")


def registry_value(session, key, value):
    """(type, data) of a value as `reg query` shows it, or None."""
    for line in session.reg_query(key, value).stdout.splitlines():
        parts = line.split(None, 2)
        if len(parts) >= 2 and parts[0].lower() == value.lower():
            return parts[1], parts[2] if len(parts) == 3 else ""
    return None


def test_console_run(checks, session, exe):
    """A run without switches that the Service Control Manager did not start ends at once."""
    log = WORK / "console-run.log"
    code, seconds = session.run_with_events(log, exe)
    checks.check("console run ends with a failure exit code", code != 0, f"exit code {code}")
    checks.check("console run ends at once", seconds < 5, f"{seconds:.1f} s")
    events = EventReader(log).read()
    checks.check("console run writes one error event under the executable's file name",
                 len(events) == 1 and events[0].source == "brindvel.exe" and
                 events[0].type == ERROR and events[0].text != "", f"got {events}")


def test_install(checks, session, exe):
    log = WORK / "install.log"
    code, _ = session.run_with_events(log, exe, "/INSTALL", "/SILENT")
    checks.check("/INSTALL /SILENT succeeds", code == 0, f"exit code {code}")
    events = EventReader(log).read()
    checks.check("install writes 'Brindvel installed' as information",
                 [(e.source, e.type, e.id, e.text) for e in events] ==
                 [(SERVICE, INFORMATION, ID_INFORMATION, "Brindvel installed")], f"got {events}")
    values = session.reg_query(SETTINGS_KEY).stdout
    checks.check("install writes port 1248 as REG_DWORD",
                 registry_value(session, SETTINGS_KEY, "port") == ("REG_DWORD", "0x4e0"))
    checks.check("install writes the shipped password as REG_SZ",
                 registry_value(session, SETTINGS_KEY, "password") == ("REG_SZ", PASSWORD))
    checks.check("install writes exactly two settings",
                 sum(1 for line in values.splitlines() if "REG_" in line) == 2, values)
    checks.check("event source names the executable as its message file",
                 registry_value(session, SOURCE_KEY, "EventMessageFile") == ("REG_SZ", exe))
    checks.check("event source supports types 7",
                 registry_value(session, SOURCE_KEY, "TypesSupported") == ("REG_DWORD", "0x7"))
    expected = {"Start": ("REG_DWORD", "0x2"), "Type": ("REG_DWORD", "0x10"),
                "ObjectName": ("REG_SZ", "LocalSystem"), "ImagePath": ("REG_SZ", exe),
                "DisplayName": ("REG_SZ", SERVICE)}
    for value, typed in expected.items():
        checks.check(f"service registration {value}", registry_value(session, SERVICE_KEY, value)
                     == typed, f"got {registry_value(session, SERVICE_KEY, value)}")
    checks.check("installed service is stopped", session.service_state(SERVICE) == "STOPPED")


def test_install_again(checks, session, exe):
    """Registering a service that exists fails; the error is shown in a message box, which
    returns at once without a display."""
    code, seconds = session.run_with_events(WORK / "install-again.log", exe, "-install", "-silent")
    checks.check("a second install fails and ends at once", code != 0 and seconds < 10,
                 f"exit code {code} after {seconds:.1f} s")
    checks.check("a failed registration runs no install hook",
                 EventReader(WORK / "install-again.log").read() == [])


def test_start(checks, session, events, port):
    session.run("reg", "add", SETTINGS_KEY, "/v", "port", "/t", "REG_DWORD", "/d", str(port), "/f")
    session.run("reg", "add", SETTINGS_KEY, "/v", "Path", "/t", "REG_SZ", "/d", "C:\\brindvel", "/f")
    plugins = PREFIX / "drive_c" / "brindvel" / "plugins"
    plugins.mkdir(parents=True, exist_ok=True)
    (plugins / "demo.ini").write_text("[PerfData]\n")
    if not checks.check("Munin port 4949 is free before the start", munin_port_free()):
        return False
    events.begin_step()
    session.run("sc", "start", SERVICE)
    expect_event(checks, events, "start writes the counters.defs event as information",
                 "Brindvel Warning: The counters definitions file C:\\brindvel\\counters.defs "
                 "doesn't exist. You can safely disregard this message on English version OS! "
                 "OS Language code : 0x0409", INFORMATION, ID_INFORMATION)
    expect_event(checks, events, "start writes the start message as information",
                 f"Brindvel {VERSION} has started. Language code : 0x0409. DebugLevel: 0",
                 INFORMATION, ID_INFORMATION)
    checks.check("service reports RUNNING", session.wait_for_state(SERVICE, "RUNNING"))
    checks.check("Munin port accepts", wait_for_port(MUNIN_PORT))
    return checks.check("request port accepts after the first tick", wait_for_port(port))


def test_requests(checks, session, port):
    reply = request(port, f"{PASSWORD}&1")
    checks.check("request 1 answers the file version", reply == VERSION, repr(reply))
    reply = request(port, "plim&1")
    checks.check("a password in other case is refused", reply == "ERROR:Wrong password", repr(reply))
    reply = request(port, f"{PASSWORD}&11")
    checks.check("request 11 is unknown", reply == "ERROR: Unknown request number", repr(reply))
    with open("/proc/uptime") as uptime:
        host_uptime = float(uptime.read().split()[0])
    # Wine's \System\System Up Time is the host's; the sampler refreshes it every 5 s.
    reply = request(port, f"{PASSWORD}&3")
    checks.check("request 3 answers the system up time in seconds",
                 reply.isdigit() and abs(int(reply) - host_uptime) < 15,
                 f"{reply!r} against the host's {host_uptime:.0f}")
    checks.note("Wine has no \\Memory counters, so request 7 keeps its start values")
    reply = request(port, f"{PASSWORD}&7")
    checks.check("request 7 answers 0&0 without memory counters", reply == "0&0", repr(reply))
    test_drive_space(checks, port)
    test_service_checks(checks, session, port)
    test_process_checks(checks, port)
    test_file_age(checks, port)
    test_counter_value(checks, port)


def test_drive_space(checks, port):
    free, total = statvfs_bytes(PREFIX / "drive_c")
    reply = request(port, f"{PASSWORD}&4&c")
    fields = reply.split("&")
    checks.check("request 4 answers the free and total bytes of drive C:",
                 len(fields) == 2 and int(fields[1]) == total and
                 abs(int(fields[0]) - free) < total // 100, f"{reply!r}, host {free}&{total}")
    for argument in ("", "B", "Q"):
        reply = request(port, f"{PASSWORD}&4&{argument}")
        checks.check(f"request 4 for drive {argument!r} answers -1&-1", reply == "-1&-1", repr(reply))


def test_service_checks(checks, session, port):
    # A service that exists and stays stopped.
    session.run("sc", "create", IDLE_SERVICE, "binPath=", "C:\\brindvel\\idle.exe", "start=", "demand")
    cases = {
        f"SHOWALL&{SERVICE}": f"0& {SERVICE}: Started ",
        f"x&{SERVICE}": "0&All services are running",
        f"showall&{SERVICE}&{IDLE_SERVICE}": f"2& {SERVICE}: Started - {IDLE_SERVICE}: Stopped ",
        f"&NoSuchService&{SERVICE}": "1& NoSuchService: Unknown ",
    }
    for arguments, expected in cases.items():
        reply = request(port, f"{PASSWORD}&5&{arguments}")
        checks.check(f"request 5 with {arguments!r}", reply == expected, repr(reply))
    reply = request(port, f"{PASSWORD}&5&&ALL")
    names = reply[2:].split(",")
    checks.check("request 5 ALL lists every service with a comma after each",
                 reply.startswith("1&") and reply.endswith(",") and SERVICE in names and
                 IDLE_SERVICE in names and "PlugPlay" in names, repr(reply))
    session.run("sc", "delete", IDLE_SERVICE)


def test_process_checks(checks, port):
    # Wine lists only its own processes: services.exe and the agent are among them.
    reply = request(port, f"{PASSWORD}&6&SHOWALL&services.exe&BRINDVEL.EXE&nosuch.exe")
    checks.check("request 6 finds Wine's processes by file name",
                 reply == "2& services.exe: Running - BRINDVEL.EXE: Running - nosuch.exe: not running ",
                 repr(reply))
    reply = request(port, f"{PASSWORD}&6&&services.exe")
    checks.check("request 6 with every process running", reply == "0&All processes are running",
                 repr(reply))


def test_file_age(checks, port):
    aged = PREFIX / "drive_c" / "brindvel" / "aged.txt"
    aged.write_text("aged\n")
    written = int(time.time()) - 3600
    os.utime(aged, (written, written))
    reply = request(port, f"{PASSWORD}&9&C:\\brindvel\\aged.txt")
    fields = reply.split("&")
    # The epoch is the local wall-clock time of the write, counted as if it were UTC.
    local_written = written + time.localtime(written).tm_gmtoff
    checks.check("request 9 answers the age in minutes and the local write time",
                 len(fields) == 2 and fields[0] in ("59", "60", "61") and
                 abs(int(fields[1]) - local_written) <= 1, f"{reply!r}, written {local_written}")
    reply = request(port, f"{PASSWORD}&9&C:\\brindvel\\a*.txt")
    checks.check("request 9 takes wildcards", reply.split("&")[0] in ("59", "60", "61"), repr(reply))
    reply = request(port, f"{PASSWORD}&9&C:\\brindvel\\nosuch.txt")
    checks.check("request 9 for a missing file", reply == "ERROR: file not found", repr(reply))


def test_counter_value(checks, port):
    checks.note("Wine's PDH_FMT_DOUBLE gives junk, so request 8 is checked for its form only")
    reply = request(port, f"{PASSWORD}&8&\\System\\System Up Time")
    checks.check("request 8 answers a number with 5 decimals and the locale's separator",
                 re.fullmatch(r"-?[0-9]+\.[0-9]{5}", reply) is not None, repr(reply))
    checks.note("Wine does not implement PdhEnumObjectItemsA, so request 10 finds no instances")
    reply = request(port, f"{PASSWORD}&10&Processor", timeout=2)
    checks.check("request 10 without instances sends nothing", reply == "", repr(reply))
    checks.note("Wine matches counter paths case-sensitively, so \\Processor(_total) fails there "
                "and the CPU history stays empty")
    reply = request(port, f"{PASSWORD}&2&1")
    checks.check("request 2 answers 0 without CPU samples", reply == "0", repr(reply))


def test_munin(checks):
    client = MuninClient(MUNIN_PORT)
    try:
        greeting = client.read_line()
        expected_name = socket.gethostname().split(".")[0].upper()[:15]
        checks.check("Munin greeting names the computer",
                     greeting == f"# munin node at {expected_name}\r\n", repr(greeting))
        reply = client.command("list", until_dot=False)
        checks.check("Munin list names the plug-in files", reply == "demo\n", repr(reply))
        # Wine's drives: C: is the prefix's drive_c, Z: is the host's root.
        expected = ""
        for letter, path in (("c", PREFIX / "drive_c"), ("z", Path("/"))):
            free, total = statvfs_bytes(path)
            expected += f"disk_{letter}.value {(total - free) * 100 // total}.00\n"
        reply = client.command("fetch df", until_dot=True)
        checks.check("Munin fetch df answers the used percent of drives C: and Z:",
                     reply == expected + ".\n", f"{reply!r}, expected {expected!r}")
        reply = client.command("config df", until_dot=True)
        checks.check("Munin config df shows drive C:'s label in lower case",
                     "disk_c.label c: [system]\r\n" in reply, repr(reply))
    finally:
        client.close()


def test_pause_and_continue(checks, session, tool, port):
    """Pausing changes only the reported state: both servers keep answering."""
    code = session.run(tool, SERVICE, "2").returncode
    checks.check("the service takes a pause", code == 0 and session.wait_for_state(SERVICE, "PAUSED"),
                 f"exit code {code}, state {session.service_state(SERVICE)}")
    checks.check("a paused service still answers requests", request(port, f"{PASSWORD}&1") == VERSION)
    client = MuninClient(MUNIN_PORT)
    checks.check("a paused service still greets Munin", client.read_line().startswith("# munin node"))
    client.close()
    code = session.run(tool, SERVICE, "3").returncode
    checks.check("the service continues",
                 code == 0 and session.wait_for_state(SERVICE, "RUNNING"), f"exit code {code}")


def test_stop(checks, session, events, port):
    events.begin_step()
    session.run("sc", "stop", SERVICE)
    expect_event(checks, events, "stop writes 'Brindvel has stopped' as information",
                 "Brindvel has stopped", INFORMATION, ID_INFORMATION)
    checks.check("service reports STOPPED", session.wait_for_state(SERVICE, "STOPPED"))
    checks.check("Munin port is closed after the stop", not port_open(MUNIN_PORT))
    checks.check("request port is closed once the program has ended", not port_open(port))


def closed_without_a_byte(port, timeout=5.0):
    """Connects and answers whether the agent closes the connection without sending anything."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as connection:
        try:
            return connection.recv(1) == b""
        except ConnectionResetError:
            return True
        except socket.timeout:
            return False


def start_with_limits(checks, session, events, port, allowed_hosts):
    session.run("reg", "add", SETTINGS_KEY, "/v", "AllowedHosts", "/t", "REG_SZ", "/d",
                allowed_hosts, "/f")
    session.run("reg", "add", SETTINGS_KEY, "/v", "IdleTimeout", "/t", "REG_DWORD", "/d", "1", "/f")
    munin_port_free()
    events.begin_step()
    session.run("sc", "start", SERVICE)
    return checks.check(f"the service starts with AllowedHosts {allowed_hosts!r} and IdleTimeout 1",
                        session.wait_for_state(SERVICE, "RUNNING") and wait_for_port(port))


def stop_quietly(session):
    session.run("sc", "stop", SERVICE)
    session.wait_for_state(SERVICE, "STOPPED")


def test_connection_limits(checks, session, events, port):
    """The allow list and the idle time-out of the core's servers, on the Windows build."""
    if start_with_limits(checks, session, events, port, "10.0.0.0/8, fd00::/8"):
        for name, served in (("request", port), ("Munin", MUNIN_PORT)):
            checks.check(f"a peer outside AllowedHosts is closed without a byte on the {name} port",
                         closed_without_a_byte(served))
            expect_event(checks, events, f"the refused peer on the {name} port is named in a warning",
                         f"Brindvel Warning: refused a connection to port {served} from 127.0.0.1, "
                         "which AllowedHosts does not list", WARNING, ID_WARNING)
    stop_quietly(session)
    if start_with_limits(checks, session, events, port, "127.0.0.1"):
        client = MuninClient(MUNIN_PORT)
        try:
            checks.check("a listed peer is greeted", client.read_line().startswith("# munin node"))
            opened = time.monotonic()
            try:
                client.read_line()
                closed = False
            except (ConnectionError, socket.timeout):
                closed = True
            idle = time.monotonic() - opened
            checks.check("an idle Munin connection is closed after IdleTimeout",
                         closed and 0.9 <= idle < 5, f"closed {closed} after {idle:.1f} s")
        finally:
            client.close()
        with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
            connection.sendall(f"{PASSWORD}&1".encode())
            reply = connection.recv(64)
            opened = time.monotonic()
            try:
                closed = connection.recv(1) == b""
            except (ConnectionResetError, socket.timeout):
                closed = False
            idle = time.monotonic() - opened
            checks.check("an idle request connection is answered, then closed after IdleTimeout",
                         reply == VERSION.encode() and closed and 0.9 <= idle < 5,
                         f"reply {reply!r}, closed {closed} after {idle:.1f} s")
    stop_quietly(session)
    session.run("reg", "delete", SETTINGS_KEY, "/v", "AllowedHosts", "/f")
    session.run("reg", "delete", SETTINGS_KEY, "/v", "IdleTimeout", "/f")


def exit_codes(session):
    """WIN32_EXIT_CODE and SERVICE_EXIT_CODE as sc query shows them."""
    codes = {}
    for line in session.run("sc", "query", SERVICE).stdout.splitlines():
        parts = line.split()
        if parts and parts[0] in ("WIN32_EXIT_CODE", "SERVICE_EXIT_CODE"):
            codes[parts[0]] = int(parts[2])
    return codes


def test_ports_in_use(checks, session, events, port):
    """A port that another program holds: the Munin port makes the start fail in the service
    framework; the request port ends the service at its first tick."""
    with take_port(MUNIN_PORT):
        events.begin_step()
        session.run("sc", "start", SERVICE)
        expect_event(checks, events, "a taken Munin port fails the start in the framework",
                     "Brindvel: the service failed on start: ", ERROR, ID_ERROR)
        checks.check("the service stops after the framework's start failure",
                     session.wait_for_state(SERVICE, "STOPPED"))
        checks.check("the start handler writes nothing before the Munin port opens",
                     len(events.since_step()) == 1, f"got {events.since_step()}")
    munin_port_free()
    with take_port(port):
        events.begin_step()
        session.run("sc", "start", SERVICE)
        # The text is the socket's own: Wine has no texts for Winsock errors.
        event = events.wait_for("", event_type=ERROR)
        checks.check("a taken request port is reported as an error at the first tick",
                     event is not None and event.id == ID_ERROR and "bind" in event.text,
                     f"got {event}")
        checks.check("the service ends when it cannot serve requests",
                     session.wait_for_state(SERVICE, "STOPPED"))
        codes = exit_codes(session)
        checks.check("the ended service reports a service-specific failure",
                     codes == {"WIN32_EXIT_CODE": 1066, "SERVICE_EXIT_CODE": 1}, repr(codes))
        checks.check("the Munin port closes when the service ends", not port_open(MUNIN_PORT))


def test_failed_start(checks, session, events):
    """A "port" stored as text makes the start fail."""
    session.run("reg", "add", SETTINGS_KEY, "/v", "port", "/t", "REG_SZ", "/d", "1248", "/f")
    munin_port_free()
    events.begin_step()
    session.run("sc", "start", SERVICE)
    expect_event(checks, events, "a text port makes the start fail with the start-failure event",
                 f"Brindvel Error: Service {VERSION} start failed", ERROR, ID_ERROR)
    checks.check("the failed service reports STOPPED", session.wait_for_state(SERVICE, "STOPPED"))
    checks.check("a failed start writes no start message", not any(
        event.text.startswith(f"Brindvel {VERSION} has started") for event in events.since_step()))
    checks.check("Munin port is closed after the failed start", not port_open(MUNIN_PORT))


def test_uninstall(checks, session, exe):
    log = WORK / "uninstall.log"
    code, _ = session.run_with_events(log, exe, "/UNINSTALL", "/SILENT")
    checks.check("/UNINSTALL /SILENT succeeds", code == 0, f"exit code {code}")
    events = EventReader(log).read()
    checks.check("uninstall writes 'Brindvel has been uninstalled' as information",
                 [(e.source, e.type, e.id, e.text) for e in events] ==
                 [(SERVICE, INFORMATION, ID_INFORMATION, "Brindvel has been uninstalled")],
                 f"got {events}")
    checks.check("uninstall removes \\Software\\Brindvel", session.reg_query(PRODUCT_KEY).returncode != 0)
    checks.check("uninstall deletes the service", session.service_state(SERVICE) is None)
    checks.check("uninstall keeps the event source entry",
                 session.reg_query(SOURCE_KEY).returncode == 0)


def main():
    started = time.monotonic()
    built = started
    checks = Checks()
    checks.note("Wine keeps no event log: events are read from its debug channels")
    # A CI timeout ends the run through the same cleanup as a failure.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    session = WineSession(PREFIX, WORK)
    try:
        install_missing_packages()
        build()
        built = time.monotonic()
        shutil.rmtree(WORK, ignore_errors=True)
        WORK.mkdir(parents=True)
        session.create_prefix()
        # Wine reads a drive's label from this file when its server starts.
        (PREFIX / "drive_c" / ".windows-label").write_text("SYSTEM\n")
        session.start()
        events = Events(session.services_log)
        remove_leftovers(session)
        exe = session.install_file(EXECUTABLE, "brindvel")
        control_tool = session.install_file(CONTROL_TOOL, "tools")
        port = free_port()
        test_console_run(checks, session, exe)
        test_install(checks, session, exe)
        test_install_again(checks, session, exe)
        if test_start(checks, session, events, port):
            test_requests(checks, session, port)
            test_pause_and_continue(checks, session, control_tool, port)
            test_munin(checks)
        test_stop(checks, session, events, port)
        test_connection_limits(checks, session, events, port)
        test_ports_in_use(checks, session, events, port)
        test_failed_start(checks, session, events)
        test_uninstall(checks, session, exe)
    except (Exception, SystemExit) as failure:  # noqa: BLE001 - any failure of the driver fails
        checks.check("the test driver runs to its end", False, repr(failure))
    finally:
        session.stop()
    finished = time.monotonic()
    print(f"Wine test took {finished - started:.1f} s ({built - started:.1f} s installing and "
          f"building, {finished - built:.1f} s under Wine)")
    print(f"{checks.passed} passed, {checks.failed} failed")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())

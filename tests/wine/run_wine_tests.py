#!/usr/bin/env python3
"""End-to-end test of the Windows build under Wine.

Builds the `windows` preset with its MSI package, then drives brindvel.exe through its life in a
fresh Wine session: a console run, /INSTALL, start by the Service Control Manager, requests on
both protocols, stop, a start that fails and /UNINSTALL; then the package's install, upgrade and
removal with msiexec. Events are read from Wine's debug channels (Wine keeps no event log).
Prints one line per check and "N passed, M failed"; exits non-zero on any failure.
"""

import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from dead_mount import DeadMount  # noqa: E402
from package_tests import discard_prefix_with_package, test_package  # noqa: E402
from wine_checks import (BUILD, EXECUTABLE, MUNIN_PORT, PASSWORD, PREFIX, PRODUCT_KEY,  # noqa: E402
                         SERVICE, SETTINGS_KEY, SOURCE_KEY, VERSION, WORK, Checks, Events,
                         MuninClient, check_registration, closed_without_a_byte, expect_event,
                         free_port, port_open, request, take_port, wait_for_port, wait_port_free)
from wine_events import (ERROR, ID_ERROR, ID_INFORMATION, ID_WARNING, INFORMATION,  # noqa: E402
                         WARNING, EventReader)
from wine_session import ROOT, WineSession, install_missing_packages  # noqa: E402

CONTROL_TOOL = BUILD / "windows" / "service_control.exe"
CHECKER = EXECUTABLE.parent / "check_brindvel.exe"
RECOVERY_TOOL = BUILD / "windows" / "recovery_actions.exe"
INSTALL_TOOL = BUILD / "windows" / "msi_install.exe"
# The agent's Win32 process list in a tool of its own, run under a Japanese locale (code page 932).
DBCS_TOOL = BUILD / "windows" / "dbcs_process_names.exe"
# Creates and deletes services by the thousand, with long display names.
MANY_SERVICES_TOOL = BUILD / "windows" / "many_services.exe"
# Enough services with their names to fill several 256 KB enumeration calls.
MANY_SERVICES = 2500
DBCS_SOURCES = ["tests/wine/dbcs_process_names.cpp", "src/platform/win32/Win32ProcessList.cpp",
                "src/platform/win32/Win32ProcessSnapshot.cpp", "src/lib/FileNamePart.cpp"]
# Restart (1) after 60 s on the first and second failure, nothing (0) after that, the count reset
# after a day.
RECOVERY_ACTIONS = "reset=86400 actions=1/60000,1/60000,0/0"
# Wine answers ERROR_INVALID_LEVEL (124) when asked for them.
WINE_KEEPS_NO_RECOVERY_ACTIONS = "QueryServiceConfig2A failed: 124"
WINE_RECOVERY_FIXME = "SERVICE_CONFIG_FAILURE_ACTIONS not implemented: period 86400 "
IDLE_SERVICE = "BrindvelIdle"
# What the sampler reads and what Wine's pdh.dll can add: it matches paths case-sensitively, so
# the built-in CPU path fails, and it has no \Memory counters. Its adds fail with "no counter".
CPU_PATH = "\\Processor(_total)\\% Processor Time"
CPU_FAILED = (f"Brindvel CollectData: Call to retrieve counter value for CPU {CPU_PATH} failed, "
              "returning status code 3221228474.")
UNKNOWN_TO_WINE = "\\Memory\\Committed Bytes"


def statvfs_bytes(path):
    """Free bytes available to the caller and total bytes, as the drive calls report them."""
    info = os.statvfs(path)
    return info.f_bavail * info.f_frsize, info.f_blocks * info.f_frsize


def build():
    # OpenSSL for MinGW-w64 from Debian's source: built once per source version, then reused.
    started = time.monotonic()
    subprocess.run(["bash", str(ROOT / "scripts" / "build-windows-openssl.sh")], check=True)
    print(f"note: OpenSSL for the Windows build ready in {time.monotonic() - started:.0f} s")
    subprocess.run(["cmake", "--preset", "windows"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "windows", "-j2"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    for tool, libraries in ((CONTROL_TOOL, []), (RECOVERY_TOOL, []), (INSTALL_TOOL, ["-lmsi"]),
                            (MANY_SERVICES_TOOL, [])):
        subprocess.run(["x86_64-w64-mingw32-g++-posix", "-O2", "-static", "-o", str(tool),
                        str(Path(__file__).resolve().parent / (tool.stem + ".cpp")), *libraries],
                       check=True)
    subprocess.run(["x86_64-w64-mingw32-g++-posix", "-std=c++20", "-O2", "-static",
                    "-D_WIN32_WINNT=0x0601", "-DWIN32_LEAN_AND_MEAN", "-DNOMINMAX",
                    f"-I{ROOT / 'src'}", "-o", str(DBCS_TOOL),
                    *[str(ROOT / source) for source in DBCS_SOURCES]], check=True)


def test_imports(checks):
    """Windows before Vista has no PdhAddEnglishCounterA: the program looks it up at run time, so
    that it still starts there, and must not import it."""
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", str(EXECUTABLE)], check=True,
                          capture_output=True, text=True).stdout
    checks.check("brindvel.exe imports PdhAddCounterA but not PdhAddEnglishCounterA",
                 "PdhAddCounterA" in dump and "PdhAddEnglishCounterA" not in dump)
    # OpenSSL is linked in: its code is in the executable, and no DLL of it is needed.
    symbols = subprocess.run(["x86_64-w64-mingw32-nm", str(EXECUTABLE)], check=True,
                             capture_output=True, text=True).stdout
    dlls = re.findall(r"DLL Name: (\S+)", dump)
    checks.check("brindvel.exe carries OpenSSL and imports no OpenSSL DLL",
                 re.search(r" T SSL_CTX_new$", symbols, re.M) is not None and
                 not any(re.match(r"lib(ssl|crypto)", dll, re.I) for dll in dlls), f"{dlls}")


def remove_leftovers(session):
    """A prefix kept from an earlier run may still hold the service (which would start by itself
    with the session) and its keys."""
    if session.service_state(SERVICE) is not None:
        session.run("sc", "stop", SERVICE)
        session.wait_for_state(SERVICE, "STOPPED")
        session.run("sc", "delete", SERVICE)
    session.run("reg", "delete", PRODUCT_KEY, "/f")
    session.run("reg", "delete", SOURCE_KEY, "/f")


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


def run_silently(checks, session, exe, switch, message):
    """Runs the executable with switch and /SILENT: it succeeds and logs message, as information,
    as its only event."""
    log = WORK / f"{switch.strip('/').lower()}.log"
    code, _ = session.run_with_events(log, exe, switch, "/SILENT")
    checks.check(f"{switch} /SILENT succeeds", code == 0, f"exit code {code}")
    events = EventReader(log).read()
    checks.check(f"{switch} writes '{message}' as information",
                 [(e.source, e.type, e.id, e.text) for e in events] ==
                 [(SERVICE, INFORMATION, ID_INFORMATION, message)], f"got {events}")


def test_install(checks, session, exe, recovery_tool):
    run_silently(checks, session, exe, "/INSTALL", "Brindvel installed")
    check_registration(checks, session, "install", exe, image_path=exe)
    checks.check("installed service is stopped", session.service_state(SERVICE) == "STOPPED")
    recovery = session.run(recovery_tool, SERVICE)
    if WINE_KEEPS_NO_RECOVERY_ACTIONS in recovery.stderr:
        # Wine's service manager takes the actions without keeping them; it names their reset
        # period on its fixme channel.
        checks.note("Wine keeps no recovery actions: only their reset period is checked")
        checks.check("install hands the recovery actions to the service manager",
                     WINE_RECOVERY_FIXME in session.services_log.read_text(errors="replace"))
    else:
        checks.check("install sets the recovery actions",
                     recovery.returncode == 0 and recovery.stdout.strip() == RECOVERY_ACTIONS,
                     f"exit code {recovery.returncode}: {recovery.stdout.strip()} "
                     f"{recovery.stderr[-300:]}")


def test_install_again(checks, session, exe):
    """Registering a service that exists fails: the error goes to the event log and the exit
    code, and the install hook does not run."""
    code, seconds = session.run_with_events(WORK / "install-again.log", exe, "-install", "-silent")
    checks.check("a second install fails and ends at once", code != 0 and seconds < 10,
                 f"exit code {code} after {seconds:.1f} s")
    events = [(e.type, e.text) for e in EventReader(WORK / "install-again.log").read()]
    checks.check("a failed registration is one error event, and runs no install hook",
                 len(events) == 1 and events[0][0] == ERROR and
                 events[0][1].startswith("Brindvel: Service installation failed: "), f"got {events}")


def shared_test_certificates():
    """The test certificates (made once), and their folder as the Windows build names it."""
    certificates = BUILD / "test-certificates"
    subprocess.run(["bash", str(ROOT / "tests" / "support" / "make_test_certificates.sh"),
                    str(certificates)], check=True)
    return certificates, "Z:" + str(certificates).replace("/", "\\")


def test_start(checks, session, events, port):
    session.run("reg", "add", SETTINGS_KEY, "/v", "port", "/t", "REG_DWORD", "/d", str(port), "/f")
    session.run("reg", "add", SETTINGS_KEY, "/v", "Path", "/t", "REG_SZ", "/d", "C:\\brindvel", "/f")
    plugins = PREFIX / "drive_c" / "brindvel" / "plugins"
    plugins.mkdir(parents=True, exist_ok=True)
    (plugins / "demo.ini").write_text(
        f"[PerfData]\nup=\\System\\System Up Time\ngone={UNKNOWN_TO_WINE}\n")
    # The commit limit read from a counter that Wine has, so that request 7 tells a valid read
    # from one that failed.
    (PREFIX / "drive_c" / "brindvel" / "counters.defs").write_text(
        "[0x0409]\nW2K_MemoryCommitLimit=\\System\\System Up Time\n")
    # TLS settings that the start checks with OpenSSL: the certificate and key are read at start.
    # STARTTLS is offered, not required, so that the plaintext Munin checks go on as before.
    _, windows = shared_test_certificates()
    for value, data in (("MuninTls", "auto"), ("TlsCertificate", windows + "\\node.pem"),
                        ("TlsPrivateKey", windows + "\\node.key")):
        session.run("reg", "add", SETTINGS_KEY, "/v", value, "/t", "REG_SZ", "/d", data, "/f")
    if not checks.check("Munin port 4949 is free before the start", wait_port_free()):
        return False
    events.begin_step()
    session.run("sc", "start", SERVICE)
    expect_event(checks, events, "start reads counters.defs for the system's language",
                 "Brindvel is reading C:\\brindvel\\counters.defs for counters definitions. "
                 "Language code : 0x0409", INFORMATION, ID_INFORMATION)
    expect_event(checks, events, "start writes the start message as information",
                 f"Brindvel {VERSION} has started. Language code : 0x0409. DebugLevel: 0",
                 INFORMATION, ID_INFORMATION)
    checks.check("service reports RUNNING", session.wait_for_state(SERVICE, "RUNNING"))
    checks.check("Munin port accepts", wait_for_port(MUNIN_PORT))
    serving = checks.check("request port accepts after the first tick", wait_for_port(port))
    expect_event(checks, events, "a CPU counter Wine cannot add is reported as an error",
                 CPU_FAILED, ERROR, ID_ERROR)
    return serving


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
    # The commit limit comes from \System\System Up Time (counters.defs); Wine cannot add
    # \Memory\Committed Bytes, so its value is never read and stays 0.
    reply = request(port, f"{PASSWORD}&7")
    fields = reply.split("&")
    checks.check("request 7 takes the valid read and keeps 0 for the counter Wine cannot add",
                 len(fields) == 2 and fields[0].isdigit() and
                 abs(int(fields[0]) - host_uptime) < 15 and fields[1] == "0", repr(reply))
    test_drive_space(checks, port)
    test_service_checks(checks, session, port)
    test_process_checks(checks, port)
    test_file_age(checks, port)
    test_counter_value(checks, port)
    test_checker(checks, session, port)


def test_checker(checks, session, port):
    """check_brindvel.exe against the agent under Wine: a value, and error replies as UNKNOWN (the
    counter library's status is Wine's own, so only the start of that line is compared)."""
    checker = session.install_file(CHECKER, "tools")
    cases = [
        (["-v", "CLIENTVERSION"], 0, VERSION),
        (["-v", "COUNTER", "-l", "\\Nosuch\\Value"], 3,
         "UNKNOWN: \\Nosuch\\Value - ERROR: 0x"),
        (["-s", "wrong", "-v", "UPTIME"], 3,
         "UNKNOWN: ERROR:Wrong password (the agent does not take the password given with -s)"),
    ]
    for arguments, code, line in cases:
        done = session.run(checker, "-H", "127.0.0.1", "-p", str(port), "-s", PASSWORD, *arguments)
        got = done.stdout.rstrip("\r\n")
        checks.check(f"check_brindvel.exe {' '.join(arguments)} prints {line!r}",
                     done.returncode == code and got.startswith(line) and "\n" not in got,
                     f"{done.returncode} {got!r}")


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
    test_many_services(checks, session, port)


def test_many_services(checks, session, port):
    tool = session.install_file(MANY_SERVICES_TOOL, "tools")
    created = session.run(tool, "create", str(MANY_SERVICES), timeout=300)
    checks.check(f"{MANY_SERVICES} services are created", created.returncode == 0,
                 f"exit code {created.returncode}")
    reply = request(port, f"{PASSWORD}&5&&ALL", timeout=20)
    names = set(reply[2:].split(","))
    missing = [i for i in range(MANY_SERVICES) if f"BrindvelMany{i}" not in names]
    checks.check(f"request 5 ALL lists every one of {len(names)} services, past one enumeration call",
                 reply.startswith("1&") and not missing and SERVICE in names,
                 f"{len(missing)} missing, first {missing[:3]}")
    last = f"BrindvelMany{MANY_SERVICES - 1}"
    reply = request(port, f"{PASSWORD}&5&x&brindvelmany0&{last.upper()}&{SERVICE}&BrindvelMany0")
    checks.check("request 5 finds services in any case from its one enumeration",
                 reply == f"2& brindvelmany0: Stopped - {last.upper()}: Stopped - "
                          "BrindvelMany0: Stopped ", repr(reply))
    session.run(tool, "delete", str(MANY_SERVICES), timeout=300)


def test_process_checks(checks, port):
    # Wine lists only its own processes: services.exe and the agent are among them.
    reply = request(port, f"{PASSWORD}&6&SHOWALL&services.exe&BRINDVEL.EXE&nosuch.exe")
    checks.check("request 6 finds Wine's processes by file name",
                 reply == "2& services.exe: Running - BRINDVEL.EXE: Running - nosuch.exe: not running ",
                 repr(reply))
    reply = request(port, f"{PASSWORD}&6&&services.exe")
    checks.check("request 6 with every process running", reply == "0&All processes are running",
                 repr(reply))


def test_double_byte_process_names(checks, session):
    """On code page 932 the character U+8868 is the bytes 95 5C: the second is the value of "\\",
    and a process running from such a file must still be listed by its whole name."""
    if shutil.which("localedef") is None or not Path("/usr/share/i18n/locales/ja_JP").exists():
        checks.note("no Japanese locale source (package locales): double-byte names not checked")
        return
    locales = WORK / "locale"
    locales.mkdir(exist_ok=True)
    subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8", str(locales / "ja_JP.UTF-8")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    tool = session.install_file(DBCS_TOOL, "tools")
    completed = subprocess.run(["wine", tool], env=dict(session.env, LANG="ja_JP.UTF-8",
                                                       LOCPATH=str(locales)),
                               stdin=subprocess.DEVNULL, capture_output=True, text=True,
                               errors="replace", timeout=60)
    output = completed.stdout.strip()
    checks.check("a Japanese locale gives code page 932", output.startswith("code page 932"),
                 repr(output))
    checks.check("request 6's process list keeps a name whose trail byte is 0x5C whole",
                 completed.returncode == 0 and "found:" in output, repr(output))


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
    for path in (UNKNOWN_TO_WINE, CPU_PATH):
        reply = request(port, f"{PASSWORD}&8&{path}")
        checks.check(f"request 8 for {path}, which Wine cannot add, answers the error",
                     reply == f"{path} - ERROR: 0xC0000BB9", repr(reply))
    checks.note("Wine does not implement PdhEnumObjectItemsA, so request 10 finds no instances")
    reply = request(port, f"{PASSWORD}&10&Processor", timeout=2)
    checks.check("request 10 without instances sends nothing", reply == "", repr(reply))
    # The CPU counter could not be added (its error event was checked at the start), so there
    # is no sample: the Munin cpu graph tells that from samples of 0.
    reply = request(port, f"{PASSWORD}&2&1")
    checks.check("request 2 answers 0 without CPU samples", reply == "0", repr(reply))


def test_munin(checks, events):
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
        reply = client.command("fetch cpu", until_dot=True)
        checks.check("Munin fetch cpu answers -1.00 without CPU samples",
                     reply == "system.value -1.00\n.\n", repr(reply))
        events.begin_step()
        reply = client.command("fetch demo", until_dot=True)
        checks.check("a plug-in counter Wine cannot add reads 0 after one that Wine has",
                     re.fullmatch(r"up\.value -?[0-9.]+\ngone\.value 0\n\.\n", reply) is not None,
                     repr(reply))
        expect_event(checks, events, "a plug-in counter Wine cannot add writes its error event",
                     f"Counter invalid: {UNKNOWN_TO_WINE}", ERROR, ID_ERROR)
    finally:
        client.close()


def utf16(text, byte_order):
    """The text as a Windows tool saves it in UTF-16, with its byte-order mark."""
    mark = b"\xff\xfe" if byte_order == "le" else b"\xfe\xff"
    return mark + text.encode("utf-16-" + byte_order)


def test_plugin_files(checks, events):
    """Files saved by Windows tools read as the plain file; the reader's rules hold after open:
    only a disk file that is no directory and whose final path lies inside its folder is read."""
    base = PREFIX / "drive_c" / "brindvel"
    plugin = f"[PerfData]\r\nup=\\System\\System Up Time\r\ngone={UNKNOWN_TO_WINE}\r\n"
    config = "graph_title Demo\r\nup.label up\r\n"
    savings = {"bom": lambda text: b"\xef\xbb\xbf" + text.encode("ascii"),
               "le": lambda text: utf16(text, "le"), "be": lambda text: utf16(text, "be")}
    (base / "etc").mkdir(exist_ok=True)
    made = [base / "etc" / "demo.cfg"]
    made[0].write_text(config)
    for name, save in savings.items():
        for path, text in ((base / "plugins" / f"demo-{name}.ini", plugin),
                           (base / "etc" / f"demo-{name}.cfg", config)):
            path.write_bytes(save(text))
            made.append(path)
    # A directory, a link out of the folder and a link inside it, all under plug-in names.
    made += [base / "plugins" / "dir.ini", base / "etc" / "leak.cfg", base / "etc" / "inside.cfg"]
    made[-3].mkdir()
    made[-2].symlink_to("/etc/hostname")
    made[-1].symlink_to(base / "etc" / "demo.cfg")
    client = MuninClient(MUNIN_PORT)
    try:
        client.read_line()
        shape = r"up\.value -?[0-9.]+\ngone\.value 0\n\.\n"
        plain_config = client.command("config demo", until_dot=True)
        for name in savings:
            reply = client.command(f"fetch demo-{name}", until_dot=True)
            checks.check(f"a plug-in saved as {name} fetches the fields of the plain file",
                         re.fullmatch(shape, reply) is not None, repr(reply))
            reply = client.command(f"config demo-{name}", until_dot=True)
            checks.check(f"a graph configuration saved as {name} answers as the plain file",
                         reply == plain_config == "graph_title Demo\r\nup.label up\n.\n",
                         repr(reply))
        reply = client.command("list", until_dot=False)
        checks.check("list names the Unicode plug-ins and leaves out a directory",
                     sorted(reply.split()) == ["demo", "demo-be", "demo-bom", "demo-le"],
                     repr(reply))
        checks.check("a directory under a plug-in name fetches nothing",
                     client.command("fetch dir", until_dot=True) == ".\n")
        reply = client.command("config leak", until_dot=True)
        checks.check("a link out of the folder answers as a missing file",
                     reply == "# Unable to locate config file (C:\\brindvel\\etc\\leak.cfg)\n.\n",
                     repr(reply))
        reply = client.command("config inside", until_dot=True)
        checks.check("a link to a file of the same folder is read", reply == plain_config,
                     repr(reply))
        # Omega is no character of the ANSI code page 1252: it reads as "?", and a warning says so.
        made.append(base / "etc" / "omega.cfg")
        made[-1].write_bytes(utf16("graph_title \u03a9\r\n", "le"))
        events.begin_step()
        reply = client.command("config omega", until_dot=True)
        checks.check("a character the code page lacks reads as its default character",
                     reply == "graph_title ?\n.\n", repr(reply))
        expect_event(checks, events, "a character the code page lacks is warned of",
                     "Plug-in file C:\\brindvel\\etc\\omega.cfg holds characters that the "
                     "agent's code page lacks; each is read as the code page's default character",
                     WARNING, ID_WARNING)
    finally:
        client.close()
        for path in reversed(made):
            if path.is_dir() and not path.is_symlink():
                path.rmdir()
            else:
                path.unlink()


def test_munin_starttls(checks):
    """STARTTLS as Munin's master speaks it, with the certificate the settings name: each line of a
    reply, the final "." included, comes in a TLS record of its own (one read each)."""
    context = ssl.create_default_context(cafile=str(shared_test_certificates()[0] / "ca.pem"))
    client = MuninClient(MUNIN_PORT)
    try:
        client.read_line()
        reply = client.command("STARTTLS", until_dot=False)
        if not checks.check("Munin STARTTLS is answered TLS OK", reply == "TLS OK\n", repr(reply)):
            return
        with context.wrap_socket(client.connection, server_hostname="127.0.0.1") as tls:
            tls.sendall(b"fetch df\n")
            records = []
            while not records or records[-1] not in (b".\n", b""):
                records.append(tls.recv(65536))
            checks.check("inside TLS, fetch df answers one line per TLS record, the final '.' too",
                         len(records) == 3 and all(r.count(b"\n") == 1 and r.endswith(b"\n")
                                                   for r in records), repr(records))
    except (OSError, ssl.SSLError) as failure:
        checks.check("the TLS session with the Munin port works", False, repr(failure))
    finally:
        client.close()


def set_metrics_port(session, metrics_port):
    session.run("reg", "add", SETTINGS_KEY, "/v", "MetricsPort", "/t", "REG_DWORD", "/d",
                str(metrics_port), "/f")


def test_metrics(checks, metrics_port):
    """The Windows build serves /metrics on the MetricsPort setting."""
    import http.client
    connection = http.client.HTTPConnection("127.0.0.1", metrics_port, timeout=10)
    try:
        connection.request("GET", "/metrics")
        reply = connection.getresponse()
        page = reply.read().decode("utf-8", "replace")
        checks.check("GET /metrics answers 200 in the text format 0.0.4",
                     reply.status == 200 and reply.getheader("Content-Type") ==
                     "text/plain; version=0.0.4; charset=utf-8", f"{reply.status} {reply.getheaders()}")
        for line in (f'brindvel_build_info{{version="{VERSION}"}} 1\n',
                     'brindvel_drive_free_bytes{drive="C:"} ', 'brindvel_cpu_load_ratio{minutes="5"} ',
                     "# TYPE brindvel_munin_field_value gauge\n"):
            checks.check(f"the metrics page holds {line.strip()}", line in page, page[:2000])
        process = {name: float(value) for name, value in
                   re.findall(r"^(process_\w+) (\S+)$", page, re.MULTILINE)}
        if process.get("process_open_fds") == 0:
            checks.note("Wine's GetProcessHandleCount counts no handles")
        checks.check("the agent's process: CPU time, memory, start time, handles and threads",
                     process.get("process_resident_memory_bytes", 0) > 0 and
                     process.get("process_virtual_memory_bytes", 0) > 0 and
                     "process_open_fds" in process and
                     process.get("process_threads", 0) > 0 and
                     abs(process.get("process_start_time_seconds", 0) - time.time()) < 3600 and
                     "process_cpu_seconds_total" in process, str(process))
        checks.check("Windows sets no handle limit: no process_max_fds",
                     "process_max_fds" not in process)
        # The same connection, kept alive, answers again.
        connection.request("GET", "/nope")
        reply = connection.getresponse()
        reply.read()
        checks.check("another path on the kept connection answers 404", reply.status == 404,
                     str(reply.status))
    finally:
        connection.close()


def test_metrics_https(checks, session, events, metrics_port):
    """With MetricsTls verify the Windows build serves /metrics over HTTPS with the certificate
    and key its settings name (test_start set them), to a client whose certificate the CA signed,
    and refuses one without."""
    import http.client
    import ssl
    certificates, windows = shared_test_certificates()
    values = {"MetricsTls": "verify", "TlsCaCertificate": windows + "\\ca.pem"}
    for name, value in values.items():
        session.run("reg", "add", SETTINGS_KEY, "/v", name, "/t", "REG_SZ", "/d", value, "/f")

    def scrape(certificate):
        context = ssl.create_default_context(cafile=str(certificates / "ca.pem"))
        if certificate:
            context.load_cert_chain(certificates / f"{certificate}.pem",
                                    certificates / f"{certificate}.key")
        connection = http.client.HTTPSConnection("127.0.0.1", metrics_port, timeout=10,
                                                 context=context)
        try:
            connection.request("GET", "/metrics")
            reply = connection.getresponse()
            return reply.status, reply.read().decode("utf-8", "replace")
        except OSError as failure:
            return None, repr(failure)
        finally:
            connection.close()

    wait_port_free()
    events.begin_step()
    session.run("sc", "start", SERVICE)
    # The Munin port opens just before the metrics port; a bare connection to the HTTPS port
    # would be a failed handshake of its own.
    if checks.check("the service starts with MetricsTls verify",
                    session.wait_for_state(SERVICE, "RUNNING") and wait_for_port(MUNIN_PORT)):
        status, page = scrape("client")
        checks.check("GET /metrics over HTTPS with a client certificate of the CA answers the page",
                     status == 200 and f'brindvel_build_info{{version="{VERSION}"}} 1\n' in page,
                     f"{status} {page[:300]}")
        status, detail = scrape(None)
        checks.check("a scrape over HTTPS without a client certificate is refused",
                     status is None, f"{status} {detail[:300]}")
        expect_event(checks, events, "the refused handshake is named in a warning",
                     f"Brindvel Warning: TLS handshake with 127.0.0.1 on port {metrics_port} "
                     "failed: ", WARNING, ID_WARNING)
    stop_quietly(session)
    for name in values:
        session.run("reg", "delete", SETTINGS_KEY, "/v", name, "/f")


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


def test_reload(checks, session, events, tool, port):
    """PARAMCHANGE has the service read its settings again; the request port stays open. Sent by
    the control tool, as pause and continue are."""
    session.run("reg", "add", SETTINGS_KEY, "/v", "password", "/t", "REG_SZ", "/d", "Reloaded", "/f")
    events.begin_step()
    code = session.run(tool, SERVICE, "6").returncode
    expect_event(checks, events, "PARAMCHANGE reloads the settings",
                 "Brindvel settings reloaded.", INFORMATION, ID_INFORMATION)
    checks.check("the control is accepted", code == 0, f"exit code {code}")
    checks.check("the reloaded password is the one asked for",
                 request(port, "Reloaded&1") == VERSION)
    session.run("reg", "add", SETTINGS_KEY, "/v", "password", "/t", "REG_SZ", "/d", PASSWORD, "/f")
    events.begin_step()
    session.run(tool, SERVICE, "6")
    events.wait_for("Brindvel settings reloaded.")
    checks.check("a second reload restores the password", request(port, f"{PASSWORD}&1") == VERSION)


def test_stop(checks, session, events, port):
    events.begin_step()
    session.run("sc", "stop", SERVICE)
    expect_event(checks, events, "stop writes 'Brindvel has stopped' as information",
                 "Brindvel has stopped", INFORMATION, ID_INFORMATION)
    checks.check("service reports STOPPED", session.wait_for_state(SERVICE, "STOPPED"))
    checks.check("Munin port is closed after the stop", not port_open(MUNIN_PORT))
    checks.check("request port is closed once the program has ended", not port_open(port))


def agent_threads():
    """The number of threads of the one running brindvel.exe, or None."""
    pids = subprocess.run(["pgrep", "-f", r"brindvel\.exe"], capture_output=True,
                          text=True).stdout.split()
    if len(pids) != 1:
        return None
    try:
        with open(f"/proc/{pids[0]}/status") as status:
            return next(int(line.split()[1]) for line in status if line.startswith("Threads:"))
    except OSError:
        return None


def stalled_client_holds_nothing(port):
    """Asks for answers far larger than the socket buffers and reads none of them: the main loop
    keeps the unread answers and waits on the client, so the agent gains no thread and another
    client is answered at once meanwhile."""
    config = PREFIX / "drive_c" / "brindvel" / "etc" / "wide.cfg"
    config.parent.mkdir(parents=True, exist_ok=True)
    # About 1 MB an answer.
    config.write_text(("graph_info " + "x" * 100 + "\n") * 10000)
    before = agent_threads()
    try:
        with socket.socket() as stalled:
            # A small receive window, so the answers stall at once.
            stalled.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            stalled.connect(("127.0.0.1", port))
            stalled.sendall(b"config wide\n" * 16)
            time.sleep(1.0)
            during = agent_threads()
            with socket.create_connection(("127.0.0.1", port), timeout=5) as other:
                reader = other.makefile("rb")
                greeting = reader.readline()
                other.sendall(b"list\n")
                listed = reader.readline()
            ok = during == before and greeting.startswith(b"# munin node") and listed.endswith(b"\n")
            return ok, f"threads {before} before, {during} while stalled; list answered {listed!r}"
    finally:
        config.unlink()


def start_with_limits(checks, session, events, port, allowed_hosts):
    session.run("reg", "add", SETTINGS_KEY, "/v", "AllowedHosts", "/t", "REG_SZ", "/d",
                allowed_hosts, "/f")
    session.run("reg", "add", SETTINGS_KEY, "/v", "IdleTimeout", "/t", "REG_DWORD", "/d", "1", "/f")
    wait_port_free()
    events.begin_step()
    session.run("sc", "start", SERVICE)
    return checks.check(f"the service starts with AllowedHosts {allowed_hosts!r} and IdleTimeout 1",
                        session.wait_for_state(SERVICE, "RUNNING") and wait_for_port(port))


def stop_quietly(session):
    session.run("sc", "stop", SERVICE)
    session.wait_for_state(SERVICE, "STOPPED")


def test_connection_limits(checks, session, events, port, metrics_port):
    """The allow list and the idle time-out of the core's servers, on the Windows build."""
    if start_with_limits(checks, session, events, port, "10.0.0.0/8, fd00::/8"):
        for name, served in (("request", port), ("Munin", MUNIN_PORT), ("metrics", metrics_port)):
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
        checks.check("a Munin client that takes no answers holds no thread and stalls no other",
                     *stalled_client_holds_nothing(MUNIN_PORT))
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
    framework, whether the other program holds every address or one (the agent's wildcard bind
    never shares the port); the request port ends the service at its first tick."""
    for holder in ("0.0.0.0", "127.0.0.1"):
        with take_port(MUNIN_PORT, address=holder):
            events.begin_step()
            session.run("sc", "start", SERVICE)
            expect_event(checks, events,
                         f"a Munin port taken on {holder} fails the start in the framework",
                         "Brindvel: the service failed on start: ", ERROR, ID_ERROR)
            checks.check("the service stops after the framework's start failure",
                         session.wait_for_state(SERVICE, "STOPPED"))
            # The settings are read before any port opens: only the counter names' event and the
            # settings' own warnings (the shipped password, no allow list) come first.
            before = [e for e in events.since_step()
                      if not e.text.startswith(("Brindvel Warning: password:",
                                                "Brindvel Warning: AllowedHosts:"))]
            checks.check("the start handler writes only the counter names' event before it",
                         len(before) == 2 and "counters.defs" in before[0].text,
                         f"got {events.since_step()}")
        wait_port_free()
    with take_port(port):
        events.begin_step()
        session.run("sc", "start", SERVICE)
        # The text is the socket's own: Wine has no texts for Winsock errors.
        event = events.wait_for("", event_type=ERROR)
        checks.check("a taken request port is reported, with its number, at the first tick",
                     event is not None and event.id == ID_ERROR and
                     f"cannot listen on port {port} of address " in event.text, f"got {event}")
        checks.check("the service ends when it cannot serve requests",
                     session.wait_for_state(SERVICE, "STOPPED"))
        codes = exit_codes(session)
        checks.check("the ended service reports a service-specific failure",
                     codes == {"WIN32_EXIT_CODE": 1066, "SERVICE_EXIT_CODE": 1}, repr(codes))
        checks.check("the Munin port closes when the service ends", not port_open(MUNIN_PORT))


def test_stop_with_a_held_worker(checks, session, events, port, dead):
    """A worker and a probe held by a volume that never answers: the Munin base directory and a
    request 9 path on it. The stop does not wait for them."""
    if not dead.mount():
        checks.note(f"no dead volume, the held stop is not shown: {dead.problem}")
        return
    dead_path = "Z:" + str(dead.directory).replace("/", "\\")
    session.run("reg", "add", SETTINGS_KEY, "/v", "Path", "/t", "REG_SZ", "/d", dead_path, "/f")
    wait_port_free()
    events.begin_step()
    session.run("sc", "start", SERVICE)
    if not checks.check("the service starts with its base directory on a dead volume",
                        session.wait_for_state(SERVICE, "RUNNING") and wait_for_port(port)):
        return
    held = MuninClient(MUNIN_PORT)
    try:
        held.read_line()
        held.connection.sendall(b"list\n")
        asked = time.monotonic()
        reply = request(port, f"{PASSWORD}&9&{dead_path}\\agent.log")
        took = time.monotonic() - asked
        checks.check("request 9 on the dead volume fails within 3 s",
                     reply == "ERROR: file not found" and took < 3, f"{reply!r} after {took:.1f} s")
        stopping = time.monotonic()
        session.run("sc", "stop", SERVICE)
        stopped = session.wait_for_state(SERVICE, "STOPPED", timeout=30)
        took = time.monotonic() - stopping
        checks.note(f"the stop with a held worker took {took:.1f} s")
        checks.check("a stop with a worker held by the system ends within 20 s",
                     stopped and took < 20, f"stopped {stopped} after {took:.1f} s")
        expect_event(checks, events, "the stop names what it did not wait for",
                     "Brindvel Warning: the stop did not wait for what does not answer: 1 worker "
                     "in a call to the system, the file search on Z:", WARNING, ID_WARNING)
    finally:
        held.close()
        dead.close()
        session.run("reg", "add", SETTINGS_KEY, "/v", "Path", "/t", "REG_SZ", "/d",
                    "C:\\brindvel", "/f")


def test_failed_start(checks, session, events):
    """A "port" stored as text makes the start fail."""
    session.run("reg", "add", SETTINGS_KEY, "/v", "port", "/t", "REG_SZ", "/d", "1248", "/f")
    wait_port_free()
    events.begin_step()
    session.run("sc", "start", SERVICE)
    expect_event(checks, events, "a text port makes the start fail with the start-failure event",
                 f"Brindvel Error: Service {VERSION} start failed", ERROR, ID_ERROR)
    checks.check("the failed service reports STOPPED", session.wait_for_state(SERVICE, "STOPPED"))
    checks.check("a failed start writes no start message", not any(
        event.text.startswith(f"Brindvel {VERSION} has started") for event in events.since_step()))
    checks.check("Munin port is closed after the failed start", not port_open(MUNIN_PORT))


def test_silent_uninstall_without_service(checks, session, exe):
    """A silent run that fails (here: nothing to uninstall) ends at once with a failure code and
    never calls a message box, which in session 0 nobody could close."""
    trace = WORK / "uninstall-relay.log"
    started = time.monotonic()
    with open(trace, "wb") as stderr:
        code = subprocess.run(["wine", exe, "/UNINSTALL", "/SILENT"],
                              env=dict(session.env, WINEDEBUG="-all,+relay"),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=stderr,
                              timeout=60).returncode
    seconds = time.monotonic() - started
    relay = trace.read_text(errors="replace")
    checks.check("/UNINSTALL /SILENT without a service ends at once with a failure code",
                 code != 0 and seconds < 10, f"exit code {code} after {seconds:.1f} s")
    checks.check("/UNINSTALL /SILENT without a service calls no MessageBox",
                 "advapi32.OpenServiceA" in relay and "user32.MessageBox" not in relay,
                 f"{len(relay)} bytes of relay trace")


def test_uninstall(checks, session, exe):
    run_silently(checks, session, exe, "/UNINSTALL", "Brindvel has been uninstalled")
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
    dead = None
    try:
        install_missing_packages()
        build()
        built = time.monotonic()
        test_imports(checks)
        shutil.rmtree(WORK, ignore_errors=True)
        WORK.mkdir(parents=True)
        # Before any Wine server starts, so that Wine and the service see the mount.
        dead = DeadMount(WORK / "dead")
        discard_prefix_with_package()
        session.create_prefix()
        # Wine reads a drive's label from this file when its server starts.
        (PREFIX / "drive_c" / ".windows-label").write_text("SYSTEM\n")
        session.start()
        events = Events(session.services_log)
        remove_leftovers(session)
        exe = session.install_file(EXECUTABLE, "brindvel")
        control_tool = session.install_file(CONTROL_TOOL, "tools")
        recovery_tool = session.install_file(RECOVERY_TOOL, "tools")
        port = free_port()
        test_console_run(checks, session, exe)
        test_double_byte_process_names(checks, session)
        test_install(checks, session, exe, recovery_tool)
        test_install_again(checks, session, exe)
        metrics_port = free_port()
        set_metrics_port(session, metrics_port)
        if test_start(checks, session, events, port):
            test_requests(checks, session, port)
            test_pause_and_continue(checks, session, control_tool, port)
            test_reload(checks, session, events, control_tool, port)
            test_munin(checks, events)
            test_munin_starttls(checks)
            test_metrics(checks, metrics_port)
            test_plugin_files(checks, events)
        test_stop(checks, session, events, port)
        test_metrics_https(checks, session, events, metrics_port)
        test_connection_limits(checks, session, events, port, metrics_port)
        test_ports_in_use(checks, session, events, port)
        test_stop_with_a_held_worker(checks, session, events, port, dead)
        test_failed_start(checks, session, events)
        test_uninstall(checks, session, exe)
        test_silent_uninstall_without_service(checks, session, exe)
        test_package(checks, session, events)
    except (Exception, SystemExit) as failure:  # noqa: BLE001 - any failure of the driver fails
        checks.check("the test driver runs to its end", False, repr(failure))
    finally:
        session.stop()
        if dead:
            dead.close()
    finished = time.monotonic()
    print(f"Wine test took {finished - started:.1f} s ({built - started:.1f} s installing and "
          f"building, {finished - built:.1f} s under Wine)")
    print(f"{checks.passed} passed, {checks.failed} failed")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())

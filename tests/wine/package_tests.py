"""The MSI package: its tables as msiinfo reads them, then under Wine's msiexec installs that fail
and leave nothing, an install on a system without Brindvel (local host only, the example
plug-ins), an upgrade that keeps the settings, the removal, and an install whose properties hold
the characters a command line mangles."""

import shutil
import socket
import subprocess
import uuid

from wine_checks import (BUILD, MUNIN_PORT, PASSWORD, PREFIX, PRODUCT_KEY, SERVICE,
                         SETTINGS_KEY, SOURCE_KEY, VERSION, WORK, MuninClient, check_registration,
                         closed_without_a_byte, expect_event, port_open, registry_value, request,
                         take_port, wait_for_port, wait_port_free)
from wine_events import ID_INFORMATION, INFORMATION, EventReader

PACKAGE = BUILD / "windows" / "packaging" / "windows" / f"brindvel-{VERSION}-x64.msi"
INSTALL_TOOL = BUILD / "windows" / "msi_install.exe"
UPGRADE_VERSION = "1.0.1.0"
REQUEST_PORT = 1248
PROGRAM_DIR = PREFIX / "drive_c" / "Program Files" / "Brindvel"
PACKAGED_EXE = r"C:\Program Files\Brindvel\brindvel.exe"
KEPT_PASSWORD = "Kept"
# A backslash (also last, where it would escape a closing quote), a quote, a percent sign, a blank
# and a character of the ANSI code page beyond ASCII.
HOSTILE_PASSWORD = 'a\\b"c%1 d\u00e9\\'
# What a new install writes (REG_EXPAND_SZ keeps a text that begins with "#" a text).
PACKAGE_SETTINGS = {"port": ("REG_DWORD", "0x4e0"), "password": ("REG_EXPAND_SZ", PASSWORD),
                    "AllowedHosts": ("REG_EXPAND_SZ", "127.0.0.1 ::1"),
                    "Path": ("REG_EXPAND_SZ", r"C:\Program Files\Brindvel\munin"),
                    "LogLevel": ("REG_EXPAND_SZ", "notice")}
PUBLIC_PROPERTIES = ("PASSWORD ALLOWEDHOSTS PORT METRICSPORT LISTENADDRESS MUNINTLS METRICSTLS "
                     "TLSCERTIFICATE TLSPRIVATEKEY TLSCACERTIFICATE PATH LOGLEVEL IDLETIMEOUT "
                     "MAXCONNECTIONS MUNINPORT REQUESTTLS SERVICEACCOUNT FIREWALL").split()
# Wine's firewall calls are stubs that name what they are given on this channel.
FIREWALL_CHANNEL = ",fixme+hnetcfg"
PACKAGED_EXE_ESCAPED = PACKAGED_EXE.replace("\\", "\\\\")
# Windows' "restart needed" success and "this product is not installed", as the 8-bit exit status
# of a Wine process shows them.
REBOOT_REQUIRED = 3010 % 256
UNKNOWN_PRODUCT = 1605 % 256


def discard_prefix_with_package():
    """A package that an interrupted run left installed is known to the prefix's installer
    records as well; only a new prefix forgets it."""
    if PROGRAM_DIR.exists():
        shutil.rmtree(PREFIX)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def table(package, name):
    """The rows of a table as dictionaries by column name."""
    lines = subprocess.run(["msiinfo", "export", str(package), name], check=True,
                           capture_output=True, text=True).stdout.splitlines()
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:]]


def property_value(package, name):
    return next((row["Value"] for row in table(package, "Property") if row["Property"] == name),
                None)


def test_package_tables(checks):
    """What a managed install and an administrator rely on, read from the package itself."""
    secure = (property_value(PACKAGE, "SecureCustomProperties") or "").split(";")
    missing = [name for name in PUBLIC_PROPERTIES if name not in secure]
    checks.check("SecureCustomProperties names every public property", not missing,
                 f"missing {missing}")
    checks.check("the password stays out of the installer's log",
                 property_value(PACKAGE, "MsiHiddenProperties") == "PASSWORD")
    # Custom action types 2, 18, 34 and 50 run a program; none may, nor name one of these.
    runners = [row for row in table(PACKAGE, "CustomAction")
               if int(row["Type"]) & 0x3F in (2, 18, 34, 50) or
               any(tool in (row["Source"] + row["Target"]).lower()
                   for tool in ("brindvel.exe", "reg.exe", "sc.exe"))]
    checks.check("no custom action runs a program (brindvel.exe, reg.exe, sc.exe)", not runners,
                 f"{runners}")
    exe = [row for row in table(PACKAGE, "File") if row["FileName"] == "brindvel.exe"]
    checks.check("the File row of brindvel.exe carries its version",
                 len(exe) == 1 and exe[0]["Version"] == VERSION, f"{exe}")
    service = table(PACKAGE, "ServiceInstall")
    checks.check("ServiceInstall registers Brindvel to start automatically, with a description",
                 len(service) == 1 and service[0]["Name"] == SERVICE and
                 service[0]["StartType"] == "2" and service[0]["Description"] != "", f"{service}")
    flag = table(PACKAGE, "MsiServiceConfig")
    checks.check("the recovery actions also follow failures the service reports (flag set)",
                 [(row["Name"], row["ConfigType"], row["Argument"]) for row in flag] ==
                 [(SERVICE, "4", "1")], f"{flag}")
    actions = table(PACKAGE, "MsiServiceConfigFailureActions")
    checks.check("the recovery actions restart the service twice, a minute apart",
                 [(row["Actions"], row["DelayActions"], row["ResetPeriod"]) for row in actions] ==
                 [("1[~]1[~]0", "60000[~]60000[~]0", "86400")], f"{actions}")
    sequence = {row["Action"]: int(row["Sequence"]) for row in table(PACKAGE,
                                                                     "InstallExecuteSequence")}
    # The firewall rule: DLL actions (1) of the package's Binary table, run as the system (2048)
    # from the script (1024), the undo in the rollback script (256).
    actions = {row["Action"]: (int(row["Type"]), row["Source"], row["Target"])
               for row in table(PACKAGE, "CustomAction")}
    checks.check("the firewall rule is added, undone on rollback and removed by DLL actions",
                 actions.get("AddFirewallRule") == (3073, "SetupDll", "AddFirewallRule") and
                 actions.get("UndoFirewallRule", (0,))[0] & 0x0D01 == 0x0D01 and
                 actions.get("RemoveFirewallRule", (0,))[0] & 0x0C01 == 0x0C01 and
                 {"AddFirewallRule", "UndoFirewallRule", "RemoveFirewallRule"} <= set(sequence),
                 f"{actions}")
    checks.check("the virtual account joins Performance Monitor Users between registering and "
                 "starting the service, and leaves it before the service is deleted",
                 actions.get("JoinPerformanceMonitorUsers") ==
                 (3073, "SetupDll", "JoinPerformanceMonitorUsers") and
                 sequence.get("InstallServices", 0) < sequence.get("JoinPerformanceMonitorUsers", 0)
                 < sequence.get("StartServices", 0) and
                 sequence.get("StopServices", 0) < sequence.get("LeavePerformanceMonitorUsers", 0)
                 < sequence.get("DeleteServices", 0), f"{actions}")
    checks.check("the recovery actions are applied between registering and starting the service",
                 sequence.get("InstallServices", 0) < sequence.get("MsiConfigureServices", 0) <
                 sequence.get("StartServices", 0), f"{sequence}")


def build_upgrade_package():
    """The same package with a higher version and new codes, as the next release would be."""
    upgrade = WORK / f"brindvel-{UPGRADE_VERSION}-x64.msi"
    shutil.copy(PACKAGE, upgrade)
    code = "{" + str(uuid.uuid4()).upper() + "}"
    version = f"UPDATE Property SET Value = '{UPGRADE_VERSION}' WHERE Property = 'ProductVersion'"
    for query in (version,
                  f"UPDATE Property SET Value = '{code}' WHERE Property = 'ProductCode'",
                  f"UPDATE File SET Version = '{UPGRADE_VERSION}' WHERE File = 'BrindvelExe'"):
        subprocess.run(["msibuild", str(upgrade), "-q", query], check=True)
    subprocess.run(["msibuild", str(upgrade), "-s", "Brindvel", "Brindvel", "x64;1033",
                    "{" + str(uuid.uuid4()).upper() + "}"], check=True)
    return upgrade


def msiexec(checks, session, name, *arguments):
    """A quiet msiexec run; answers its exit code, the events written by what it ran and the
    seconds it took."""
    log = WORK / f"{name}.log"
    code, seconds = session.run_with_events(log, "msiexec", *arguments, "/qn", timeout=180,
                                            channels=FIREWALL_CHANNEL)
    checks.note(f"msiexec {arguments[0]} ({name}) took {seconds:.1f} s")
    return code, [(event.source, event.type, event.id, event.text)
                  for event in EventReader(log).read()], seconds


def firewall_calls(name):
    """The firewall calls of the msiexec run logged as name, as Wine's stubs name them."""
    return (WORK / f"{name}.log").read_text(errors="replace")


def test_package_failures(checks, session):
    """An install whose service cannot start fails at once and rolls back to nothing: no
    service, no settings, no event source, no program."""
    cases = (("a LogLevel the agent rejects", ("LOGLEVEL=loud",), None),
             ("a taken Munin port", (), MUNIN_PORT))
    for what, properties, taken in cases:
        holder = take_port(taken) if taken else None
        try:
            code, _, seconds = msiexec(checks, session, "package-failure", "/i",
                                       windows_path(PACKAGE), *properties)
        finally:
            if holder:
                holder.close()
        checks.check(f"an install with {what} fails without waiting",
                     code != 0 and seconds < 60, f"exit code {code} after {seconds:.1f} s")
        checks.check(f"an install with {what} leaves no service",
                     session.service_state(SERVICE) is None)
        checks.check(f"an install with {what} leaves no settings key",
                     session.reg_query(PRODUCT_KEY).returncode != 0,
                     session.reg_query(PRODUCT_KEY).stdout)
        checks.check(f"an install with {what} leaves no event source",
                     session.reg_query(SOURCE_KEY).returncode != 0)
        checks.check(f"an install with {what} leaves no program", not PROGRAM_DIR.exists())


def test_package_install(checks, session, events):
    """A new install without properties: the service runs as LocalSystem, admits only the local
    host with the shipped password, and serves the example plug-ins."""
    events.begin_step()
    code, written, _ = msiexec(checks, session, "package-install", "/i", windows_path(PACKAGE))
    checks.check("msiexec /i installs the package", code == 0, f"exit code {code}")
    checks.check("the package runs no program of its own (no install run's event)",
                 written == [], f"got {written}")
    calls = firewall_calls("package-install")
    checks.check("a new install adds an inbound firewall rule for the ports in use",
                 'netfw_rule_put_LocalPorts' in calls and 'L"1248,4949"' in calls and
                 f'L"{PACKAGED_EXE_ESCAPED}"' in calls and "netfw_rules_Add" in calls and
                 "netfw_rule_put_Direction" in calls, calls[-600:])
    checks.check("the package puts brindvel.exe under Program Files",
                 (PROGRAM_DIR / "brindvel.exe").is_file())
    checks.check("the package starts the service", session.wait_for_state(SERVICE, "RUNNING"))
    # Wine's installer writes the program path without the quotes Windows puts around it.
    check_registration(checks, session, "package install", PACKAGED_EXE, PACKAGED_EXE,
                       PACKAGE_SETTINGS)
    expect_event(checks, events, "the packaged service looks for counters.defs beside itself",
                 "Brindvel Warning: The counters definitions file C:\\Program Files\\Brindvel\\"
                 "counters.defs doesn't exist.", INFORMATION, ID_INFORMATION)
    if not checks.check("the packaged service opens the request port",
                        wait_for_port(REQUEST_PORT)):
        return False
    reply = request(REQUEST_PORT, f"{PASSWORD}&1")
    checks.check("the packaged service answers request 1 from the local host", reply == VERSION,
                 repr(reply))
    checks.check("a new install refuses a peer that is not the local host (127.0.0.5)",
                 closed_without_a_byte(REQUEST_PORT, source="127.0.0.5"))
    munin = MuninClient(MUNIN_PORT)
    munin.read_line()
    listed = munin.command("list", until_dot=False).split()
    munin.close()
    checks.check("a new install serves the example plug-ins", listed == ["cpu", "df", "memory"],
                 f"{listed}")
    with socket.socket() as beside:
        try:
            beside.bind(("127.0.0.1", MUNIN_PORT))
            shared = True
        except OSError:
            shared = False
    checks.check("no other program can bind one address of the agent's wildcard Munin port",
                 not shared)
    return True


def test_package_upgrade(checks, session):
    """A higher version installed over the running one keeps every setting, also where a
    property is given, and the upgraded service reads them."""
    session.run("reg", "add", SETTINGS_KEY, "/v", "password", "/t", "REG_SZ", "/d", KEPT_PASSWORD,
                "/f")
    upgrade = build_upgrade_package()
    code, written, _ = msiexec(checks, session, "package-upgrade", "/i", windows_path(upgrade),
                               "ALLOWEDHOSTS=10.0.0.1", "PORT=1249")
    checks.check("msiexec /i installs the higher version over the running one",
                 code in (0, REBOOT_REQUIRED) and written == [],
                 f"exit code {code}, got {written}")
    kept = {**PACKAGE_SETTINGS, "password": ("REG_SZ", KEPT_PASSWORD)}
    now = {name: registry_value(session, SETTINGS_KEY, name) for name in kept}
    checks.check("the upgrade keeps every setting, also those given as properties", now == kept,
                 session.reg_query(SETTINGS_KEY).stdout)
    checks.check("the upgraded service runs", session.wait_for_state(SERVICE, "RUNNING"))
    reply = request(REQUEST_PORT, f"{KEPT_PASSWORD}&1") if wait_for_port(REQUEST_PORT) else None
    checks.check("the upgraded service answers with the kept password", reply == VERSION,
                 repr(reply))
    return upgrade


def test_package_removal(checks, session, packages, what="msiexec /x"):
    """Removes the products of the packages, newest first, by product code as SCCM and Programs
    and Features do, and checks that nothing is left."""
    for package in packages:
        code, written, _ = msiexec(checks, session, "package-removal", "/x",
                                   property_value(package, "ProductCode"))
        checks.check(f"{what} removes {package.name}",
                     code in (0, UNKNOWN_PRODUCT) and written == [],
                     f"exit code {code}, got {written}")
    checks.check(f"{what} looks the firewall rule up to remove it",
                 "netfw_rules_Item" in firewall_calls("package-removal"))
    checks.check(f"{what} leaves no service", session.service_state(SERVICE) is None)
    checks.check(f"{what} leaves no \\Software\\Brindvel",
                 session.reg_query(PRODUCT_KEY).returncode != 0)
    checks.check(f"{what} leaves no event source", session.reg_query(SOURCE_KEY).returncode != 0)
    # A program still ending as its files go is moved aside (msi*.tmp) for deletion at the next
    # restart, as Windows does it.
    left = [path.name for path in PROGRAM_DIR.iterdir()] if PROGRAM_DIR.exists() else []
    checks.check(f"{what} leaves nothing under Program Files (but a file to delete at restart)",
                 all(name.startswith("msi") and name.endswith(".tmp") for name in left), f"{left}")
    checks.check(f"both ports are closed after {what}",
                 not port_open(REQUEST_PORT) and not port_open(MUNIN_PORT))


def test_package_hostile_properties(checks, session):
    """Properties are written byte for byte, whatever they hold: the password with a backslash,
    a quote, a percent sign, a blank and a non-ASCII character, the hosts with a blank. Given as
    Windows Installer's own command line has them (a quote doubled inside quotes)."""
    tool = session.install_file(INSTALL_TOOL, "tools")
    quoted = HOSTILE_PASSWORD.replace('"', '""')
    log = PREFIX / "drive_c" / "tools" / "hostile.log"
    code, _ = session.run_with_events(WORK / "package-hostile.log", tool, windows_path(PACKAGE),
                                      r"C:\tools\hostile.log",
                                      f'PASSWORD="{quoted}" ALLOWEDHOSTS="127.0.0.1 ::1" FIREWALL=0',
                                      timeout=180, channels=FIREWALL_CHANNEL)
    checks.check("an install with a hostile password succeeds", code == 0, f"exit code {code}")
    checks.check("FIREWALL=0 leaves the firewall rule out",
                 "netfw_rules_Add" not in firewall_calls("package-hostile"))
    # reg writes the OEM code page (437 on an English system).
    stored = registry_value(session, SETTINGS_KEY, "password", encoding="cp437")
    checks.check("the password is stored byte for byte",
                 stored == ("REG_EXPAND_SZ", HOSTILE_PASSWORD), f"got {stored!r}")
    checks.check("the hosts are stored byte for byte",
                 registry_value(session, SETTINGS_KEY, "AllowedHosts") ==
                 ("REG_EXPAND_SZ", "127.0.0.1 ::1"))
    reply = None
    if session.wait_for_state(SERVICE, "RUNNING") and wait_for_port(REQUEST_PORT):
        reply = request(REQUEST_PORT, HOSTILE_PASSWORD.encode("cp1252").decode("latin-1") + "&1")
    checks.check("the service answers with that password", reply == VERSION, repr(reply))
    if log.exists() and HOSTILE_PASSWORD.encode("cp1252") in log.read_bytes():
        checks.note("Wine's msi writes the hidden PASSWORD to its log; Windows leaves it out")


def test_package(checks, session, events):
    if not checks.check("the test command built the MSI package", PACKAGE.is_file(), str(PACKAGE)):
        return
    test_package_tables(checks)
    # The uninstall run keeps the event source; a system that never had Brindvel has none.
    session.run("reg", "delete", SOURCE_KEY, "/f")
    session.run("reg", "delete", PRODUCT_KEY, "/f")
    if not checks.check("ports 1248 and 4949 are free before the package install",
                        wait_port_free(REQUEST_PORT) and wait_port_free(MUNIN_PORT)):
        return
    test_package_failures(checks, session)
    installed = [PACKAGE]
    if test_package_install(checks, session, events):
        installed.insert(0, test_package_upgrade(checks, session))
        checks.note("Wine's RemoveExistingProducts, scheduled after the install, leaves the old "
                    "version registered (Windows removes it): the removal takes both")
    test_package_removal(checks, session, installed)
    test_package_hostile_properties(checks, session)
    test_package_removal(checks, session, [PACKAGE], "the second removal")

"""The MSI package under Wine's msiexec: an install on a system without Brindvel, an upgrade to
a higher version with the settings kept but for those given as properties, and the removal, after
an install whose service could not start."""

import shutil
import subprocess

from wine_checks import (BUILD, EXECUTABLE, MUNIN_PORT, PASSWORD, PREFIX, PRODUCT_KEY, SERVICE,
                         SETTINGS_KEY, SOURCE_KEY, VERSION, WORK, check_registration,
                         expect_event, port_open, registry_value, request, take_port,
                         wait_for_port, wait_port_free)
from wine_events import ID_INFORMATION, INFORMATION, EventReader
from wine_session import ROOT

PACKAGE_SOURCE = ROOT / "packaging" / "windows" / "Brindvel.wxs"
PACKAGE = BUILD / "windows" / "packaging" / "windows" / f"brindvel-{VERSION}-x64.msi"
UPGRADE_VERSION = "1.0.1.0"
REQUEST_PORT = 1248
PROGRAM_DIR = PREFIX / "drive_c" / "Program Files" / "Brindvel"
PACKAGED_EXE = r"C:\Program Files\Brindvel\brindvel.exe"
KEPT_PASSWORD = "Kept"
# Settings given to msiexec as properties (without blanks, which Wine's command line would quote).
INSTALL_HOSTS = "127.0.0.1,::1"
UPGRADE_HOSTS = "127.0.0.0/8,::1"
CERTIFICATE = r"C:\brindvel\node.pem"


def discard_prefix_with_package():
    """A package that an interrupted run left installed is known to the prefix's installer
    records as well; only a new prefix forgets it."""
    if PROGRAM_DIR.exists():
        shutil.rmtree(PREFIX)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def build_upgrade_package():
    """The same package with a higher version, as the next release would be."""
    upgrade = WORK / f"brindvel-{UPGRADE_VERSION}-x64.msi"
    subprocess.run(["wixl", "-a", "x64", "-D", f"Version={UPGRADE_VERSION}", "-D",
                    f"BrindvelExe={EXECUTABLE.name}", "-o", str(upgrade), str(PACKAGE_SOURCE)],
                   cwd=EXECUTABLE.parent, check=True)
    return upgrade


def msiexec(checks, session, name, *arguments):
    """A quiet msiexec run; answers its exit code and the events its custom actions wrote."""
    log = WORK / f"{name}.log"
    code, seconds = session.run_with_events(log, "msiexec", *arguments, "/qn", timeout=180)
    checks.note(f"msiexec {arguments[0]} took {seconds:.1f} s")
    return code, [(event.source, event.type, event.id, event.text)
                  for event in EventReader(log).read()]


def test_package_install(checks, session, events):
    events.begin_step()
    code, written = msiexec(checks, session, "package-install", "/i", windows_path(PACKAGE))
    checks.check("msiexec /i installs the package over what a failed install left", code == 0,
                 f"exit code {code}")
    checks.check("the package installs the service through its install run",
                 written == [(SERVICE, INFORMATION, ID_INFORMATION, "Brindvel installed")],
                 f"got {written}")
    checks.check("the package puts brindvel.exe under Program Files",
                 (PROGRAM_DIR / "brindvel.exe").is_file())
    # Read once the service runs: Wine's service manager writes the registration while it starts.
    checks.check("the package starts the service", session.wait_for_state(SERVICE, "RUNNING"))
    check_registration(checks, session, "package install", PACKAGED_EXE, f'"{PACKAGED_EXE}"')
    expect_event(checks, events, "the packaged service looks for counters.defs beside itself",
                 "Brindvel Warning: The counters definitions file C:\\Program Files\\Brindvel\\"
                 "counters.defs doesn't exist.", INFORMATION, ID_INFORMATION)
    reply = request(REQUEST_PORT, f"{PASSWORD}&1") if wait_for_port(REQUEST_PORT) else None
    return checks.check("the packaged service answers request 1", reply == VERSION, repr(reply))


def product_code(package):
    for line in subprocess.run(["msiinfo", "export", str(package), "Property"], check=True,
                               capture_output=True, text=True).stdout.splitlines():
        name, _, value = line.partition("\t")
        if name == "ProductCode":
            return value
    raise ValueError(f"{package} has no ProductCode")


def test_package_upgrade(checks, session):
    """Settings changed after the install outlive an upgrade, and the upgraded service reads them.
    Windows removes the old version with UPGRADINGPRODUCTCODE set; Wine's RemoveExistingProducts
    leaves it unset, so the test takes the two steps itself."""
    session.run("reg", "add", SETTINGS_KEY, "/v", "password", "/t", "REG_SZ", "/d", KEPT_PASSWORD,
                "/f")
    session.run("reg", "add", SETTINGS_KEY, "/v", "AllowedHosts", "/t", "REG_SZ", "/d",
                INSTALL_HOSTS, "/f")
    upgrade = build_upgrade_package()
    checks.note("Wine's upgrade removes the old version without UPGRADINGPRODUCTCODE: the old "
                "version is removed as Windows does it, then the new one installed")
    code, written = msiexec(checks, session, "package-upgrade-removal", "/x",
                            windows_path(PACKAGE), f"UPGRADINGPRODUCTCODE={product_code(upgrade)}")
    checks.check("an upgrade's removal of the old version runs no uninstall run",
                 code == 0 and written == [], f"exit code {code}, got {written}")
    checks.check("an upgrade's removal deletes the service", session.service_state(SERVICE) is None)
    code, written = msiexec(checks, session, "package-upgrade", "/i", windows_path(upgrade),
                            f"ALLOWEDHOSTS={UPGRADE_HOSTS}", f"TLSCERTIFICATE={CERTIFICATE}")
    checks.check("msiexec /i installs the higher version",
                 code == 0 and [text for *_, text in written] == ["Brindvel installed"],
                 f"exit code {code}, got {written}")
    checks.check("the upgrade keeps the settings but those given as properties",
                 registry_value(session, SETTINGS_KEY, "password") == ("REG_SZ", KEPT_PASSWORD) and
                 registry_value(session, SETTINGS_KEY, "TlsCertificate") ==
                 ("REG_SZ", CERTIFICATE) and
                 registry_value(session, SETTINGS_KEY, "AllowedHosts") == ("REG_SZ", UPGRADE_HOSTS),
                 session.reg_query(SETTINGS_KEY).stdout)
    checks.check("the upgraded service runs", session.wait_for_state(SERVICE, "RUNNING"))
    reply = request(REQUEST_PORT, f"{KEPT_PASSWORD}&1") if wait_for_port(REQUEST_PORT) else None
    checks.check("the upgraded service answers with the kept password", reply == VERSION,
                 repr(reply))
    return upgrade


def test_package_removal(checks, session, package):
    code, written = msiexec(checks, session, "package-removal", "/x", windows_path(package))
    checks.check("msiexec /x removes the package", code == 0, f"exit code {code}")
    checks.check("the removal runs the service's uninstall",
                 written == [(SERVICE, INFORMATION, ID_INFORMATION, "Brindvel has been uninstalled")],
                 f"got {written}")
    checks.check("the removal leaves no service", session.service_state(SERVICE) is None)
    checks.check("the removal leaves no \\Software\\Brindvel",
                 session.reg_query(PRODUCT_KEY).returncode != 0)
    checks.check("the removal leaves no event source", session.reg_query(SOURCE_KEY).returncode != 0)
    checks.check("the removal leaves nothing under Program Files", not PROGRAM_DIR.exists())
    checks.check("both ports are closed after the removal",
                 not port_open(REQUEST_PORT) and not port_open(MUNIN_PORT))


def test_package_failed_start(checks, session):
    """A service that cannot start fails the install, and the rollback removes the program. The
    registration stays; the next install replaces it."""
    with take_port(MUNIN_PORT):
        code, _ = msiexec(checks, session, "package-failed-start", "/i", windows_path(PACKAGE))
    checks.check("an install whose service cannot start fails", code != 0, f"exit code {code}")
    checks.check("its rollback removes the program", not PROGRAM_DIR.exists())
    # The install checks below start from a system without settings.
    session.run("reg", "delete", PRODUCT_KEY, "/f")


def test_package(checks, session, events):
    if not checks.check("the test command built the MSI package", PACKAGE.is_file(), str(PACKAGE)):
        return
    # The uninstall run keeps the event source; a system that never had Brindvel has none.
    session.run("reg", "delete", SOURCE_KEY, "/f")
    if not checks.check("ports 1248 and 4949 are free before the package install",
                        wait_port_free(REQUEST_PORT) and wait_port_free(MUNIN_PORT)):
        return
    test_package_failed_start(checks, session)
    installed = PACKAGE
    if test_package_install(checks, session, events):
        installed = test_package_upgrade(checks, session)
    test_package_removal(checks, session, installed)

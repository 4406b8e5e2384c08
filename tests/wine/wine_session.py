"""A headless Wine session for the end-to-end test: packages, prefix, persistent server, commands."""

import os
import shutil
import subprocess
import time
from pathlib import Path

from wine_events import EVENT_CHANNELS

ROOT = Path(__file__).resolve().parents[2]


def install_missing_packages():
    subprocess.run(["bash", str(ROOT / "scripts" / "install-dependencies.sh"), "build", "windows"],
                   check=True)


class WineSession:
    """Every wine command runs in the one prefix; the first process of the session starts
    services.exe, whose stderr (the service's events) goes to services_log."""

    def __init__(self, prefix: Path, work: Path):
        self.prefix = prefix
        self.work = work
        self.services_log = work / "services.log"
        self.env = {key: value for key, value in os.environ.items()
                    if key not in ("DISPLAY", "WAYLAND_DISPLAY") and not key.startswith("LC_")}
        # No display: message boxes return at once instead of waiting for a click.
        # An English system: language 0409 and "." as decimal separator.
        self.env.update(LANG="C.UTF-8", WINEPREFIX=str(prefix), WINEARCH="win64", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        self.server_started = False

    def create_prefix(self):
        if (self.prefix / "system.reg").exists():
            return
        subprocess.run(["wineboot", "-i"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        subprocess.run(["wineserver", "-w"], env=self.env, check=True)

    def start(self):
        # A persistent server: otherwise services.exe, and our service with it, ends as soon as
        # the last ordinary Wine process has exited.
        subprocess.run(["wineserver", "-p"], env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        self.server_started = True
        with open(self.services_log, "ab") as log:
            subprocess.run(["wine", "cmd", "/c", "exit"], env=dict(self.env, WINEDEBUG=EVENT_CHANNELS),
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log,
                           check=True)

    def stop(self):
        if self.server_started:
            subprocess.run(["wineserver", "-k"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.server_started = False

    def install_file(self, source: Path, windows_dir: str):
        """Copies a file into C:\\<windows_dir>\\ and answers its Windows path."""
        target = self.prefix / "drive_c" / windows_dir
        target.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source, target / source.name)
        return f"C:\\{windows_dir}\\{source.name}"

    def run(self, *arguments, timeout=60, encoding="utf-8"):
        """A wine command with its output (read in encoding); events off."""
        return subprocess.run(["wine", *arguments], env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, encoding=encoding, errors="replace",
                              timeout=timeout)

    def run_with_events(self, log: Path, *arguments, timeout=60, channels=""):
        """A wine command whose events (and the debug channels named) go to log; answers the exit
        code and the seconds taken."""
        started = time.monotonic()
        with open(log, "wb") as stderr:
            completed = subprocess.run(["wine", *arguments],
                                       env=dict(self.env, WINEDEBUG=EVENT_CHANNELS + channels),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=stderr, timeout=timeout)
        return completed.returncode, time.monotonic() - started

    def reg_query(self, key, value=None, encoding="utf-8"):
        arguments = ["reg", "query", key] + (["/v", value] if value else [])
        return self.run(*arguments, encoding=encoding)

    def service_state(self, name):
        """The state word that sc query shows (RUNNING, STOPPED, ...), or None."""
        for line in self.run("sc", "query", name).stdout.splitlines():
            if "STATE" in line:
                return line.split()[-1]
        return None

    def wait_for_state(self, name, state, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.service_state(name) == state:
                return True
            time.sleep(0.2)
        return False

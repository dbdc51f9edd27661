"""Windows programs of the suite under Wine, in a prefix of the suite's own, on a test X display."""

import json
import os
import shutil
import subprocess
from pathlib import Path, PureWindowsPath


def wine_prefix():
    """Kept per user and Wine version, like the prefix of the display-less Windows tests; its own,
    so the single-instance guard of another suite's program never meets this one's."""
    if os.environ.get("MORVEX_WINE_PREFIX"):
        # One named for a whole session of test runs, kept apart from every other.
        return Path(os.environ["MORVEX_WINE_PREFIX"])
    version = subprocess.run(["wine", "--version"], capture_output=True, text=True,
                             env={**os.environ, "WINEDEBUG": "-all"}).stdout.strip()
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    safe = "".join(c if c.isalnum() or c in "._-" else "_" for c in version)
    return Path(cache) / "morvex" / f"wine-prefix-e2e-{safe}"


def windows_path(path):
    """Wine's drive Z: is the Unix root."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def unix_path(path):
    """The Unix path of a Windows path on drive C: (the prefix's) or Z: (the root)."""
    windows = PureWindowsPath(path)
    drive = windows.drive.upper()
    rest = windows.parts[1:]
    if drive == "C:":
        return wine_prefix() / "drive_c" / Path(*rest)
    if drive == "Z:":
        return Path("/", *rest)
    raise ValueError(f"no Unix path for {path}")


def forget_installed_releases():
    """Removes the installer's record of what it installed in the prefix (under each user's
    %LOCALAPPDATA%), so that every test starts with nothing installed."""
    for folder in (wine_prefix() / "drive_c" / "users").glob("*/AppData/Local/Morvex Installer"):
        shutil.rmtree(folder, ignore_errors=True)


def installed_release(division, target):
    """The installer's record of the division's installed release in the prefix, or None."""
    for path in (wine_prefix() / "drive_c" / "users").glob(
            f"*/AppData/Local/Morvex Installer/installed-{division}-{target}.json"):
        return json.loads(path.read_text())
    return None


def prepare_prefix(wine_run):
    """Makes the prefix when it is missing, which takes minutes, so the tests' waits stay short."""
    env = {**os.environ, "MORVEX_WINE_PREFIX": str(wine_prefix()), "WINEDEBUG": "-all"}
    env.pop("MORVEX_WINE_DISPLAY", None)
    status = subprocess.run([wine_run, "cmd", "/c", "exit", "0"], env=env,
                            stdin=subprocess.DEVNULL).returncode
    # The Wine session this run leaves warm has no display, and every program started into it
    # would fail to make a window; the suite's first program starts one on its own display.
    end_prefix_processes()
    return status


def end_prefix_processes():
    """Ends whatever still runs in the suite's prefix (a setup program a failed test left)."""
    subprocess.run(["wineserver", "-k"], env={**os.environ, "WINEPREFIX": str(wine_prefix())},
                   capture_output=True, timeout=60, check=False)


class WineProgram:
    """One start of a Windows program through scripts/wine-run; its stderr goes to a file."""

    def __init__(self, wine_run, exe, env, stderr_path, args=(), capture_output=False):
        self.stderr_path = stderr_path
        self._stderr = open(stderr_path, "w")
        self.process = subprocess.Popen(
            [wine_run, os.path.basename(exe), *args], cwd=os.path.dirname(exe),
            env={**env, "MORVEX_WINE_PREFIX": str(wine_prefix())},
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE if capture_output else subprocess.DEVNULL,
            stderr=self._stderr, text=True)

    def wait(self, timeout=120):
        try:
            self.process.wait(timeout=timeout)
        finally:
            self._stderr.close()
        return self.process.returncode

    def output(self, timeout=120):
        out, _ = self.process.communicate(timeout=timeout)
        self._stderr.close()
        return out

    def stderr(self):
        with open(self.stderr_path, errors="replace") as f:
            return f.read()

    def running(self):
        return self.process.poll() is None

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._stderr.close()

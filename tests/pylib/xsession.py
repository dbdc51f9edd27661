"""A private X display with a window manager, and the X tools the tests look through."""

import os
import shutil
import subprocess
import tempfile
import time


class XSession:
    """Xvfb on a display number it picks itself, with openbox managing its windows.

    Without a window manager, maximize, minimize, full screen and focus requests do nothing.
    """

    def __init__(self, width=1280, height=1024):
        self.width = width
        self.height = height
        self.display = None
        self._xvfb = None
        self._openbox = None
        self._openbox_home = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
             f"{self.width}x{self.height}x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as chosen:
            number = chosen.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"
        # A home of its own, so openbox reads no user configuration.
        self._openbox_home = tempfile.mkdtemp(prefix="morvex-openbox-")
        try:
            self._start_openbox()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start_openbox(self, attempts=3):
        """Starts openbox until it manages the display; it has been seen to end at start-up."""
        log_path = os.path.join(self._openbox_home, "openbox.log")
        for _ in range(attempts):
            with open(log_path, "w") as log:
                self._openbox = subprocess.Popen(
                    ["openbox"], env={**self.env(), "HOME": self._openbox_home},
                    stdout=log, stderr=subprocess.STDOUT)
            wait_until(lambda: self._openbox.poll() is not None or "window id" in self.run(
                "xprop", "-root", "_NET_SUPPORTING_WM_CHECK"), what="openbox to manage the display")
            if self._openbox.poll() is None:
                return
        with open(log_path, errors="replace") as log:
            raise RuntimeError(f"openbox ended with {self._openbox.returncode}: {log.read()}")

    def __exit__(self, *exc):
        for process in (self._openbox, self._xvfb):
            if process is not None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        if self._openbox_home:
            shutil.rmtree(self._openbox_home, ignore_errors=True)

    def env(self, **extra):
        """The environment for a program on this display. A proxy of the machine's is dropped:
        the program under test must not reach the real network."""
        env = {key: value for key, value in os.environ.items()
               if key not in ("DISPLAY", "WAYLAND_DISPLAY") and not key.lower().endswith("_proxy")}
        env["DISPLAY"] = self.display
        env.update(extra)
        return env

    def run(self, *command, check=False):
        result = subprocess.run(command, env=self.env(), capture_output=True, text=True,
                                timeout=30)
        if check and result.returncode != 0:
            raise RuntimeError(f"{command} failed: {result.stderr}")
        return result.stdout

    def find_windows(self, name):
        """Ids of the visible windows with this exact title."""
        out = self.run("xdotool", "search", "--onlyvisible", "--name", f"^{name}$")
        return [int(line) for line in out.split()]

    def geometry(self, window):
        """(x, y, width, height) of the window on the screen."""
        info = self.run("xwininfo", "-id", str(window))
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def active_window(self):
        out = self.run("xdotool", "getactivewindow").strip()
        return int(out) if out else None

    def prop(self, window, name):
        return self.run("xprop", "-id", str(window), name).strip()

    def screenshot(self, path):
        self.run("import", "-window", "root", path, check=True)


def wait_until(condition, timeout=20.0, what="the condition"):
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)

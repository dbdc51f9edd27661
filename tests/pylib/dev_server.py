"""Starts morvex-dev-server for a test and stops it again."""

import os
import re
import select
import signal
import subprocess
import time

READY = re.compile(r"^morvex-dev-server listening on https://127\.0\.0\.1:(\d+) ca=(.+)$")


class DevServer:
    """A running morvex-dev-server; use as a context manager."""

    def __init__(self, root, state_dir=None, env=None, as_user=None):
        """as_user: a user id (and group id) to serve as, when running as root."""
        command = [os.environ["MORVEX_DEV_SERVER"], "--root", str(root), "--port", "0"]
        if as_user is not None:
            command = ["setpriv", f"--reuid={as_user}", f"--regid={as_user}", "--clear-groups",
                       *command]
        if state_dir is not None:
            command += ["--state-dir", str(state_dir)]
        self.process = subprocess.Popen(
            command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=env if env is not None else os.environ.copy())
        line = self._read_ready_line(timeout=30)
        match = READY.match(line)
        if match is None:
            self.process.kill()
            raise AssertionError(f"no ready line, got {line!r}: {self.process.stderr.read()}")
        self.port = int(match.group(1))
        self.ca_file = match.group(2)
        self.stderr = ""

    def _read_ready_line(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.process.stdout], [], [], 0.1)
            if ready:
                return self.process.stdout.readline().rstrip("\n")
            if self.process.poll() is not None:
                return ""
        return ""

    def stop(self, timeout=15):
        """Sends SIGTERM and returns the exit status."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            _, self.stderr = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.communicate()
            raise AssertionError("morvex-dev-server did not stop on SIGTERM")
        return self.process.returncode

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.stop()

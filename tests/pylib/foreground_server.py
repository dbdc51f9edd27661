"""A real server program (squid, nginx) a test runs in the foreground on a free loopback port, with
its configuration and logs in a folder of its own."""

import shutil
import signal
import socket
import subprocess
import time


def free_loopback_port():
    with socket.create_server(("127.0.0.1", 0)) as listener:
        return listener.getsockname()[1]


class ForegroundServer:
    """Runs command on a free port, writing the configuration configure(port) returns first;
    another port is tried when the program does not come up listening (another may have taken the
    port in between). Subclasses set folder and logs (the paths log_text reads) before starting."""

    def _start(self, name, command, config, configure, tries=5):
        for attempt in range(tries):
            self.port = free_loopback_port()
            config.write_text(configure(self.port))
            self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                            text=True)
            if self._wait_until_listening(timeout=30):
                return
            self.stop()
        raise AssertionError(f"{name} did not start: {self.stderr}{self.log_text()}")

    def _wait_until_listening(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return False
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                time.sleep(0.1)
        return False

    def log_text(self):
        """What the server logged so far."""
        return "".join(path.read_text(errors="replace") for path in self.logs if path.exists())

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            _, stderr = self.process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            _, stderr = self.process.communicate()
        self.stderr = stderr or ""

    def remove(self):
        """Stops the server and removes its folder."""
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

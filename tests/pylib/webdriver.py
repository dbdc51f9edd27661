"""A small client of the W3C WebDriver protocol for WebKitWebDriver."""

import json
import socket
import subprocess
import urllib.error
import urllib.request

from xsession import wait_until


class WebDriverError(Exception):
    pass


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class WebDriver:
    """WebKitWebDriver on a free port; it starts the program under test for each session."""

    def __init__(self, env):
        self.port = free_port()
        self._process = subprocess.Popen(
            ["WebKitWebDriver", f"--port={self.port}"], env=env,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(self._listening, what="WebKitWebDriver to listen")

    def _listening(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                return True
        except OSError:
            return False

    def close(self):
        self._process.terminate()
        try:
            self._process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()

    def request(self, method, path, body=None, timeout=60):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(
            f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
            headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as error:
            raise WebDriverError(f"{method} {path}: {error.code} {error.read()[:500]!r}") from None

    def new_session(self, binary):
        # A program that does not allow automation leaves this request hanging: hence the limit.
        value = self.request("POST", "/session", {
            "capabilities": {"alwaysMatch": {
                "webkitgtk:browserOptions": {"binary": binary, "args": []}}}}, timeout=60)
        return Session(self, value["sessionId"])


class Session:
    def __init__(self, driver, session_id):
        self.driver = driver
        self.id = session_id

    def _call(self, method, path, body=None, timeout=60):
        return self.driver.request(method, f"/session/{self.id}{path}", body, timeout)

    def execute(self, script, *args):
        return self._call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args, timeout=30):
        """Runs script with a callback as its last argument, and returns what it is called with."""
        return self._call("POST", "/execute/async", {"script": script, "args": list(args)},
                          timeout=timeout + 10)

    def invoke(self, command, args=None):
        """The page's bridge call: ("ok", result) or ("err", failure value)."""
        return tuple(self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__MORVEX__.invoke(arguments[0], arguments[1] ?? undefined)"
            ".then(v => done(['ok', v]), e => done(['err', e]));", command, args))

    def navigate(self, url):
        self._call("POST", "/url", {"url": url})

    def url(self):
        return self._call("GET", "/url")

    def page_ready(self):
        return wait_until(lambda: self.execute("return document.readyState") == "complete",
                          what="the page to load")

    def delete(self):
        try:
            self._call("DELETE", "", timeout=20)
        except (WebDriverError, OSError):
            pass  # the program may already have ended with its window

"""The test's end of the stand-in web-view runtime's control channel.

The stand-in (webview_standin/) connects to MORVEX_TEST_WEBVIEW_PORT when the program creates its
web-view environment and then reports, one JSON object per line, what the program does with the web
view; the test sends it commands, one JSON object per line, each answered by a "done" report.
"""

import json
import socket
import threading
import time

# A program under Wine on a busy machine takes seconds to start; these only bound a hang.
CONNECT_TIMEOUT = 120
REPORT_TIMEOUT = 60


class Listener:
    """A loopback port that each start of the program connects to once."""

    def __init__(self):
        self._socket = socket.create_server(("127.0.0.1", 0))
        self.port = self._socket.getsockname()[1]

    def accept(self, timeout=CONNECT_TIMEOUT):
        self._socket.settimeout(timeout)
        try:
            connection, _ = self._socket.accept()
        except socket.timeout:
            raise AssertionError("the program did not load the stand-in runtime") from None
        return Channel(connection)

    def has_pending_connection(self, wait=0.0):
        """Whether a program connected (and has not been accepted), waiting up to `wait` s."""
        self._socket.settimeout(wait if wait > 0 else 0.0001)
        try:
            connection, _ = self._socket.accept()
        except (socket.timeout, BlockingIOError):
            return False
        connection.close()
        return True

    def close(self):
        self._socket.close()


class Channel:
    """One program's connection: every report it has sent, and commands to send."""

    def __init__(self, connection):
        self._connection = connection
        self._condition = threading.Condition()
        self.reports = []
        self.closed = False
        self._next_id = 1
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        with self._connection.makefile("r", encoding="utf-8") as lines:
            for line in lines:
                report = json.loads(line)
                with self._condition:
                    self.reports.append(report)
                    self._condition.notify_all()
        with self._condition:
            self.closed = True
            self._condition.notify_all()

    def wait_for(self, match, after=0, timeout=REPORT_TIMEOUT, what="a report"):
        """The index and the first report from index `after` on for which match(report) holds."""
        deadline = time.monotonic() + timeout
        with self._condition:
            while True:
                for index in range(after, len(self.reports)):
                    if match(self.reports[index]):
                        return index, self.reports[index]
                remaining = deadline - time.monotonic()
                if self.closed or remaining <= 0:
                    state = "the program hung up" if self.closed else "timed out"
                    raise AssertionError(f"{state} waiting for {what}; reports: "
                                         f"{summary(self.reports[after:])}")
                self._condition.wait(remaining)

    def wait_closed(self, timeout=REPORT_TIMEOUT):
        with self._condition:
            if not self._condition.wait_for(lambda: self.closed, timeout):
                raise AssertionError("the program kept its connection to the stand-in open")

    def of_type(self, kind, after=0):
        with self._condition:
            return [report for report in self.reports[after:] if report["type"] == kind]

    def mark(self):
        """The index the next report will have."""
        with self._condition:
            return len(self.reports)

    def command(self, name, **fields):
        """Sends a command and returns its result, once the stand-in has carried it out."""
        with self._condition:
            command_id = self._next_id
            self._next_id += 1
        start = self.mark()
        line = json.dumps({"id": command_id, "command": name, **fields}) + "\n"
        self._connection.sendall(line.encode("utf-8"))
        _, done = self.wait_for(lambda r: r["type"] == "done" and r["id"] == command_id,
                                after=start, what=f"the stand-in to carry out {name}")
        return done["result"]

    def close(self):
        self._connection.close()


def summary(reports):
    """Reports shortened for a failure message: the bridge script is long."""
    short = []
    for report in reports[-40:]:
        if report.get("type") == "script":
            report = {**report, "text": report["text"][:40] + "…"}
        short.append(report)
    return json.dumps(short)

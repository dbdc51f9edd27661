"""The README's nginx server block for a release tree, run for real: Debian's nginx on loopback in
the foreground, with its own prefix, configuration, pid file, temporary paths and logs in a folder
of the test, never the system's service.

The block is taken from the README as it stands; only what must differ on a test machine (listen
address, certificate, root) is replaced, so the test holds the documented configuration itself."""

import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
from pathlib import Path

NGINX = shutil.which("nginx") or "/usr/sbin/nginx"
# Each request's line, status, asked range and answered range: what a test checks was fetched.
LOG_FORMAT = '"$request" $status range="$http_range" content_range="$sent_http_content_range"'
# nginx's other temporary folders; Debian builds them in under /var/lib/nginx.
TEMP_PATHS = ("client_body", "proxy", "fastcgi", "uwsgi", "scgi")


def readme_nginx_block(readme):
    """The one ```nginx fenced block of the README."""
    blocks = re.findall(r"^```nginx\n(.*?)^```$", Path(readme).read_text(), re.M | re.S)
    if len(blocks) != 1:
        raise AssertionError(f"{readme}: expected one ```nginx block, found {len(blocks)}")
    return blocks[0]


def replace_directive(block, name, value):
    """The block with its one `name ...;` directive set to value."""
    pattern = re.compile(rf"^(\s*){re.escape(name)}\s[^;]*;", re.M)
    found = pattern.findall(block)
    if len(found) != 1:
        raise AssertionError(f"the README's nginx block has {len(found)} '{name}' directives, "
                             f"expected one to replace:\n{block}")
    return pattern.sub(lambda match: f"{match.group(1)}{name} {value};", block)


def _free_loopback_port():
    with socket.create_server(("127.0.0.1", 0)) as listener:
        return listener.getsockname()[1]


class NginxServer:
    """A running nginx serving root (whose `desktop` folder is a published release tree) over
    HTTPS on loopback with certificate and key, configured by the README's server block."""

    def __init__(self, readme, root, certificate, key):
        self.folder = Path(tempfile.mkdtemp(prefix="morvex-nginx-"))
        self.access_log = self.folder / "access.log"
        self.error_log = self.folder / "error.log"
        block = readme_nginx_block(readme)
        block = replace_directive(block, "ssl_certificate", certificate)
        block = replace_directive(block, "ssl_certificate_key", key)
        block = replace_directive(block, "root", root)
        # As root, the workers would drop to nobody, who cannot read a test's private folders.
        user = f"user {pwd.getpwuid(0).pw_name};" if os.geteuid() == 0 else ""
        temp_paths = "\n".join(f"    {kind}_temp_path {self.folder / kind};"
                               for kind in TEMP_PATHS)
        for attempt in range(5):
            self.port = _free_loopback_port()
            server = replace_directive(block, "listen", f"127.0.0.1:{self.port} ssl")
            (self.folder / "nginx.conf").write_text(f"""
daemon off;
{user}
worker_processes 1;
pid {self.folder / "nginx.pid"};
error_log {self.error_log} info;
events {{
    worker_connections 64;
}}
http {{
    default_type application/octet-stream;
    log_format requests '{LOG_FORMAT}';
    access_log {self.access_log} requests;
{temp_paths}
{server}
}}
""")
            self.process = subprocess.Popen(
                [NGINX, "-p", str(self.folder), "-c", str(self.folder / "nginx.conf"),
                 "-e", str(self.error_log)],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                text=True)
            if self._wait_until_listening(timeout=30):
                return
            self.stop()
        raise AssertionError(f"nginx did not start: {self.stderr}{self.log_text()}")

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

    def requests(self):
        """The access log's lines so far."""
        return self.access_log.read_text().splitlines() if self.access_log.exists() else []

    def log_text(self):
        return "".join(path.read_text(errors="replace") for path in
                       (self.access_log, self.error_log) if path.exists())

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
        """Stops nginx and removes its folder."""
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

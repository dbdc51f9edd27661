"""The README's nginx server block for a release tree, run for real: Debian's nginx on loopback in
the foreground, with its own prefix, configuration, pid file, temporary paths and logs in a folder
of the test, never the system's service.

The block is taken from the README as it stands; only what must differ on a test machine (listen
address, certificate, root) is replaced, so the test holds the documented configuration itself."""

import os
import pwd
import re
import shutil
import tempfile
from pathlib import Path

from foreground_server import ForegroundServer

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


class NginxServer(ForegroundServer):
    """A running nginx serving root (whose `desktop` folder is a published release tree) over
    HTTPS on loopback with certificate and key, configured by the README's server block."""

    def __init__(self, readme, root, certificate, key):
        # Read first: a block that does not fit fails before anything is made (the listen
        # directive is set for each port tried, below, and only checked here).
        block = readme_nginx_block(readme)
        block = replace_directive(block, "ssl_certificate", certificate)
        block = replace_directive(block, "ssl_certificate_key", key)
        block = replace_directive(block, "root", root)
        replace_directive(block, "listen", "")
        self.folder = Path(tempfile.mkdtemp(prefix="morvex-nginx-"))
        self.access_log = self.folder / "access.log"
        self.error_log = self.folder / "error.log"
        self.logs = (self.access_log, self.error_log)
        # As root, the workers would drop to nobody, who cannot read a test's private folders.
        user = f"user {pwd.getpwuid(0).pw_name};" if os.geteuid() == 0 else ""
        temp_paths = "\n".join(f"    {kind}_temp_path {self.folder / kind};"
                               for kind in TEMP_PATHS)
        config = self.folder / "nginx.conf"
        command = [NGINX, "-p", str(self.folder), "-c", str(config), "-e", str(self.error_log)]
        self._start("nginx", command, config, lambda port: f"""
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
{replace_directive(block, "listen", f"127.0.0.1:{port} ssl")}
}}
""")

    def requests(self):
        """The access log's lines so far."""
        return self.access_log.read_text().splitlines() if self.access_log.exists() else []

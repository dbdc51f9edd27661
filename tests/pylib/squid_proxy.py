"""A real authenticating proxy for tests: Debian's squid, on loopback only, with its own
configuration, logs and password file in a folder of the test, never the system's service. It asks
for Basic or Digest credentials (squid's basic_ncsa_auth or digest_file_auth helper) and hands
every tunnel on to a parent proxy, the development release server."""

import hashlib
import os
import pwd
import shutil
import subprocess
import tempfile
from pathlib import Path

from foreground_server import ForegroundServer

SQUID = shutil.which("squid") or "/usr/sbin/squid"
HELPERS = Path("/usr/lib/squid")
REALM = "Morvex test proxy"


class SquidProxy(ForegroundServer):
    """A running squid that lets user in with password by scheme ("basic" or "digest")."""

    def __init__(self, scheme, user, password, parent_port):
        # A folder of its own under the system's temporary folder: started as root, squid runs
        # as its own user, who must reach it.
        self.folder = Path(tempfile.mkdtemp(prefix="morvex-squid-"))
        self.folder.chmod(0o755)
        self.access_log = self.folder / "access.log"
        self.cache_log = self.folder / "cache.log"
        self.logs = (self.access_log, self.cache_log)
        passwords = self.folder / "passwords"
        if scheme == "basic":
            hashed = subprocess.run(["openssl", "passwd", "-apr1", "-stdin"], input=password,
                                    capture_output=True, text=True, check=True).stdout.strip()
            passwords.write_text(f"{user}:{hashed}\n")
            helper = f"{HELPERS / 'basic_ncsa_auth'} {passwords}"
        else:
            # The digest of user, realm and password: a plain password may hold a ":" itself.
            digest = hashlib.md5(f"{user}:{REALM}:{password}".encode()).hexdigest()
            passwords.write_text(f"{user}:{REALM}:{digest}\n")
            helper = f"{HELPERS / 'digest_file_auth'} -c {passwords}"
        if os.geteuid() == 0:
            account = pwd.getpwnam("proxy")
            for path in (self.folder, passwords):
                os.chown(path, account.pw_uid, account.pw_gid)
        config = self.folder / "squid.conf"
        self._start("squid", [SQUID, "-N", "-f", str(config)], config, lambda port: f"""
http_port 127.0.0.1:{port}
visible_hostname morvex-test-proxy
pid_filename {self.folder}/squid.pid
cache_log {self.cache_log}
access_log stdio:{self.access_log}
coredump_dir {self.folder}
netdb_filename none
pinger_enable off
cache deny all
cache_mem 8 MB
shutdown_lifetime 0 seconds
logfile_rotate 0
auth_param {scheme} program {helper}
auth_param {scheme} children 2 startup=1 idle=1
auth_param {scheme} realm {REALM}
acl authenticated proxy_auth REQUIRED
http_access allow authenticated
http_access deny all
cache_peer 127.0.0.1 parent {parent_port} 0 no-query no-digest no-netdb-exchange name=release
never_direct allow all
""")

    def url(self, user=None, password=None):
        credentials = f"{user}:{password}@" if user is not None else ""
        return f"http://{credentials}127.0.0.1:{self.port}"

"""The installer behind an authenticating corporate proxy: a real squid on loopback asking for
Basic or Digest credentials, which the user gives percent-encoded in HTTPS_PROXY, in front of the
development release server. Right credentials install; wrong ones are refused with the client's
text; the password never shows in anything the installer or its tools print or log."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path
from urllib.parse import quote

from demo_release import DIVISIONS, PublishedTree, ReleaseTools
from dev_server import DevServer
from installer_app import InstallerApp
from squid_proxy import SquidProxy
from webdriver import WebDriver
from xsession import XSession, wait_until

SOURCE_DIR = Path(os.environ["MORVEX_SOURCE_DIR"])
INSTALLER = os.path.realpath(os.environ["MORVEX_INSTALLER"])
RELEASE_TOOL = os.environ["MORVEX_RELEASE"]
TARGET = os.environ["MORVEX_PLATFORM_TARGET"]
ARTIFACTS = Path(os.environ["MORVEX_E2E_ARTIFACTS"])
DEV_KEYS = SOURCE_DIR / "keys" / "dev"
BUILT_IN_IS_DEV_KEY = (os.environ.get("MORVEX_RELEASE_PUBLIC_KEY", "")
                       == (DEV_KEYS / "release.pub.b64").read_text().strip())
BASE = "https://releases.morvex.example/desktop"

USER = "m.kowalski"
# Every character here has a meaning in an address unless percent-encoded.
PASSWORD = "S3cr:t/p@ss%w0rd#?"
WRONG_PASSWORD = "Wr0ng:p@ss%"


@unittest.skipUnless(BUILT_IN_IS_DEV_KEY, "the built-in release key is not the development key")
class AuthenticatingProxy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(prefix="morvex-proxy-e2e-"))
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        tools = ReleaseTools(SOURCE_DIR / "tools" / "demo-packages" / "make-demo-packages",
                             RELEASE_TOOL, DEV_KEYS / "release.key", TARGET)
        cls.packages = tools.make_packages(cls.scratch / "packages")
        published = tools.publish_all(cls.packages, cls.scratch / "published")
        cls.server = DevServer(published.root, state_dir=cls.scratch / "server-state")
        cls.addClassCleanup(cls.server.stop)
        cls.proxies = {}
        for scheme in ("basic", "digest"):
            proxy = SquidProxy(scheme, USER, PASSWORD, cls.server.port)
            cls.addClassCleanup(proxy.remove)
            cls.proxies[scheme] = proxy
        cls.x = XSession().__enter__()
        cls.addClassCleanup(cls.x.__exit__, None, None, None)
        cls.driver = WebDriver(cls.x.env())
        cls.addClassCleanup(cls.driver.close)

    def setUp(self):
        self.home = Path(tempfile.mkdtemp(prefix="run-", dir=self.scratch))
        self.data_home = self.home / "data"
        self.tmp = self.home / "tmp"
        for folder in (self.data_home, self.tmp, self.home / "run", self.home / "cache",
                       self.home / "state"):
            folder.mkdir(mode=0o700)
        self.printed = []  # everything the programs printed, logged or showed

    def environment(self, proxy, password):
        env = self.x.env(
            HTTPS_PROXY=proxy.url(quote(USER, safe=""), quote(password, safe="")),
            SSL_CERT_FILE=self.server.ca_file, XDG_DATA_HOME=str(self.data_home),
            XDG_CACHE_HOME=str(self.home / "cache"), XDG_STATE_HOME=str(self.home / "state"),
            TMPDIR=str(self.tmp), XDG_RUNTIME_DIR=str(self.home / "run"),
            MORVEX_DEMO_SETUP_SECONDS="0")
        for name in ("SSL_CERT_DIR", "ALL_PROXY", "all_proxy", "https_proxy", "NO_PROXY",
                     "no_proxy"):
            env.pop(name, None)
        return env

    def run_installer(self, env, name, use):
        """Starts the installer, hands its page to use, and keeps what the program logged."""
        log = ARTIFACTS / f"proxy-{name}.log"
        app = InstallerApp(self.driver, self.x, INSTALLER, env, log)
        try:
            view = use(app.page)
            self.printed.append(json.dumps(view))
            return view
        finally:
            app.stop()
            self.printed.append(log.read_text(errors="replace"))

    @staticmethod
    def new_log_lines(proxy, before):
        return proxy.access_log.read_text()[before:].splitlines()

    def check_release(self, env):
        """morvex-release check --download: the installer's own client and texts, printed."""
        result = subprocess.run([RELEASE_TOOL, "check", "--base", BASE, "--target", TARGET,
                                 "--download"], capture_output=True, text=True, env=env,
                                timeout=120)
        self.printed += [result.stdout, result.stderr]
        return result

    def assert_password_shown_nowhere(self, proxy):
        texts = [*self.printed, proxy.log_text()]
        for secret in (PASSWORD, quote(PASSWORD, safe=""), WRONG_PASSWORD,
                       quote(WRONG_PASSWORD, safe="")):
            for text in texts:
                self.assertNotIn(secret, text)

    def test_right_credentials_install_through_basic_and_digest(self):
        def install_robotics(page):
            view = page.wait_until_loaded()
            self.assertNotIn("Unavailable", [row["size"] for row in view["rows"]])
            page.tick("Robotics")
            page.press("Install selected apps")
            return page.wait_for(lambda v: v["title"] == "Your apps are ready",
                                 "the finished state", timeout=90)

        for scheme, proxy in self.proxies.items():
            with self.subTest(scheme=scheme):
                before = len(proxy.access_log.read_text())
                self.run_installer(self.environment(proxy, PASSWORD), f"{scheme}-right",
                                   install_robotics)
                record = self.data_home / "morvex-demo" / "robotics" / "install-record.txt"
                self.assertIn(f"version: {self.packages['robotics'][0]}",
                              record.read_text().splitlines())
                record.unlink()
                self.assertEqual(sorted(self.tmp.glob("morvex-setup-*")), [])

                # Every request tunnelled as the user: one tunnel per client, three to load the
                # manifests and one to install.
                # squid logs a tunnel when it closes.
                tunnels = wait_until(lambda: (lambda found: found if len(found) >= 4 else None)(
                    [line for line in self.new_log_lines(proxy, before)
                     if "TCP_TUNNEL/200 " in line]), timeout=30, what="the tunnels to be logged")
                self.assertTrue(all(f" CONNECT releases.morvex.example:443 {USER} " in line
                                    for line in tunnels), tunnels)
                self.assert_password_shown_nowhere(proxy)

    def test_wrong_credentials_are_refused_with_the_clients_text(self):
        for scheme, proxy in self.proxies.items():
            with self.subTest(scheme=scheme):
                before = len(proxy.access_log.read_text())
                env = self.environment(proxy, WRONG_PASSWORD)
                view = self.run_installer(env, f"{scheme}-wrong",
                                          lambda page: page.wait_until_loaded())
                self.assertEqual([row["size"] for row in view["rows"]], ["Unavailable"] * 3)

                result = self.check_release(env)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertEqual(result.stdout.splitlines(), [
                    f"{division}\terror sending request for url "
                    f"({BASE}/{division}/manifest-{TARGET}.json)" for division in DIVISIONS])

                # The proxy refused the user's credentials, and nothing got through.
                lines = self.new_log_lines(proxy, before)
                self.assertTrue(any("TCP_DENIED/407 " in line and f" {USER} " in line
                                    for line in lines), lines)
                self.assertFalse(any("TCP_TUNNEL" in line for line in lines), lines)
                self.assert_password_shown_nowhere(proxy)

if __name__ == "__main__":
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    unittest.main(verbosity=2)

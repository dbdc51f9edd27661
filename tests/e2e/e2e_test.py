"""The whole system on one machine: the demo release published with morvex-release and the
development key, served by morvex-dev-server, and the automation flavour of the installer under
Xvfb with openbox, reaching the server unchanged through HTTPS_PROXY and driven as a user would
through WebKitWebDriver.

Every test runs the program with its own data, temporary and runtime folders, and its own copy of
the published release, which it may change.
"""

import fcntl
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from decimal import ROUND_HALF_UP, Decimal
from pathlib import Path


from demo_release import DIVISIONS, PublishedTree, ReleaseTools
from dev_server import DevServer
from installer_app import TITLE, InstallerApp
from processes import processes_of, program_files
from tcp_relay import TcpRelay
from webdriver import WebDriver
from xsession import XSession, wait_until

SOURCE_DIR = Path(os.environ["MORVEX_SOURCE_DIR"])
INSTALLER = os.path.realpath(os.environ["MORVEX_INSTALLER"])
ARTIFACTS = Path(os.environ["MORVEX_E2E_ARTIFACTS"])
DEV_KEYS = SOURCE_DIR / "keys" / "dev"
BUILT_IN_IS_DEV_KEY = (os.environ.get("MORVEX_RELEASE_PUBLIC_KEY", "")
                       == (DEV_KEYS / "release.pub.b64").read_text().strip())

NAMES = {"fabrication": "Digital Fabrication", "construction": "Construction",
         "robotics": "Robotics"}
RELEASE_CHANGED = "This release changed. Refresh the package list before installing."
CHECKSUM = "Download did not match its signed checksum. Retry the installation."
OTHER_INSTALL = "Another installation is running. Try again when it has finished."
SETUP_SECONDS = 1


def megabytes(size):
    tenths = (Decimal(size) / Decimal(1_000_000)).quantize(Decimal("0.1"), ROUND_HALF_UP)
    return f"{tenths} MB"


@unittest.skipUnless(BUILT_IN_IS_DEV_KEY, "the built-in release key is not the development key")
class EndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(prefix="morvex-e2e-"))
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        cls.tools = ReleaseTools(SOURCE_DIR / "tools" / "demo-packages" / "make-demo-packages",
                                 os.environ["MORVEX_RELEASE"], DEV_KEYS / "release.key",
                                 os.environ["MORVEX_PLATFORM_TARGET"])
        cls.packages = cls.tools.make_packages(cls.scratch / "packages")
        cls.pristine = cls.tools.publish_all(cls.packages, cls.scratch / "pristine")
        cls.sizes = {division: path.stat().st_size for division, (_, path) in cls.packages.items()}

        cls.served = PublishedTree(cls.scratch / "served", cls.pristine.target)
        cls.served.replace_with(cls.pristine)
        cls.server = DevServer(cls.served.root, state_dir=cls.scratch / "server-state")
        cls.addClassCleanup(cls.server.stop)
        cls.x = XSession().__enter__()
        cls.addClassCleanup(cls.x.__exit__, None, None, None)
        cls.driver = WebDriver(cls.x.env())
        cls.addClassCleanup(cls.driver.close)

    def setUp(self):
        # Short paths: the runtime folder holds the single-instance socket.
        self.home = Path(tempfile.mkdtemp(prefix="e2e-", dir=self.scratch))
        self.data_home = self.home / "data"
        self.tmp = self.home / "tmp"
        self.runtime_dir = self.home / "run"
        for folder in (self.data_home, self.tmp, self.runtime_dir, self.home / "cache",
                       self.home / "state"):
            folder.mkdir(mode=0o700)
        self.served.replace_with(self.pristine)

    def program_env(self, setup_seconds, proxy_port=None):
        env = self.x.env(
            HTTPS_PROXY=f"http://127.0.0.1:{proxy_port or self.server.port}", SSL_CERT_FILE=self.server.ca_file,
            XDG_DATA_HOME=str(self.data_home), XDG_CACHE_HOME=str(self.home / "cache"),
            XDG_STATE_HOME=str(self.home / "state"),
            TMPDIR=str(self.tmp), XDG_RUNTIME_DIR=str(self.runtime_dir),
            MORVEX_DEMO_SETUP_SECONDS=str(setup_seconds))
        env.pop("SSL_CERT_DIR", None)
        return env

    def start_installer(self, setup_seconds=SETUP_SECONDS, proxy_port=None):
        self.env = self.program_env(setup_seconds, proxy_port)
        app = InstallerApp(self.driver, self.x, INSTALLER, self.env,
                           ARTIFACTS / f"{self._testMethodName}.log")
        self.addCleanup(app.stop)
        return app

    # What the program left behind.

    def install_record(self, division):
        """The demo setup program's record of its run, or None if it did not run."""
        path = self.data_home / "morvex-demo" / division / "install-record.txt"
        if not path.exists():
            return None
        record = {"argument": []}
        for line in path.read_text().splitlines():
            key, _, value = line.partition(": ")
            if key == "argument":
                record["argument"].append(value)
            else:
                record[key] = value
        return record

    def assert_installed(self, division, version):
        record = self.install_record(division)
        self.assertIsNotNone(record, f"{division} was not installed")
        self.assertEqual(record["version"], version)
        self.assertEqual(record["argument"], ["/S", "/CURRENTUSER"])
        # It ran from a download folder in the program's temporary folder.
        self.assertTrue(record["setup"].startswith(f"{self.tmp}/morvex-setup-"), record["setup"])

    def assert_no_download_folder_left(self):
        self.assertEqual(sorted(self.tmp.glob("morvex-setup-*")), [])

    def assert_finished(self, view, sizes):
        self.assertEqual(view["title"], "Your apps are ready")
        self.assertEqual(view["intro"], "Open a workspace from your applications and sign in "
                                        "with your Morvex account.")
        self.assertEqual([row["size"] for row in view["rows"]], sizes)
        self.assertEqual([(row["className"], row["checkbox"]) for row in view["rows"]],
                         [("choice", None)] * 3)
        self.assertEqual(view["notices"], [])
        self.assertIsNone(view["activity"])
        self.assertEqual(view["footer"], "Installation complete")
        self.assertEqual(view["button"], {"text": "Done", "disabled": False})

    def press_done_and_expect_the_end(self, app):
        app.page.press_closing("Done")
        self.assertEqual(app.wait_for_exit(), 0)
        self.assertEqual(self.x.find_windows(TITLE), [])

    def size_texts(self, **replaced):
        return [replaced.get(division, megabytes(self.sizes[division])) for division in DIVISIONS]

    def wait_until_finished(self, page):
        return page.wait_for(lambda v: v["title"] == "Your apps are ready", "the finished state",
                             timeout=90)

    def wait_for_notice(self, page, role):
        view = page.wait_for(lambda v: any(n["role"] == role for n in v["notices"]),
                             f"a notice with the role {role}", timeout=90)
        return [notice for notice in view["notices"] if notice["role"] == role], view

    # The tests.

    def test_two_ticked_apps_install_with_progress_and_done_ends_the_program(self):
        app = self.start_installer()
        page = app.page
        view = page.wait_until_loaded()
        self.assertEqual([row["name"] for row in view["rows"]], list(NAMES.values()))
        self.assertEqual([row["size"] for row in view["rows"]], self.size_texts())
        self.assertEqual([row["checkbox"] for row in view["rows"]],
                         [{"checked": False, "disabled": False}] * 3)
        self.assertEqual(view["notices"], [])
        self.assertEqual(view["footer"], "Select at least one app")
        self.assertEqual(view["button"], {"text": "Install selected apps", "disabled": True})

        view = page.tick("Digital Fabrication", "Robotics")
        ticked_bytes = self.sizes["fabrication"] + self.sizes["robotics"]
        self.assertEqual(view["button"], {"text": "Install selected apps", "disabled": False})
        self.assertEqual([row["className"] for row in view["rows"]],
                         ["choice selected", "choice", "choice selected"])
        self.assertEqual(view["footer"], f"{megabytes(ticked_bytes)} download")
        app.screenshot(ARTIFACTS / "ticked.png")

        page.start_recording()
        page.press("Install selected apps")
        view = self.wait_until_finished(page)
        app.screenshot(ARTIFACTS / "finished.png")
        self.assert_finished(view, self.size_texts(fabrication="Installed", robotics="Installed"))

        record = page.recording()
        installed = ["fabrication", "robotics"]
        self.assert_progress_events(record["events"], installed)
        states = [(s["activity"], s["max"], s["value"], s["footer"], s["button"],
                   s["buttonDisabled"]) for s in record["states"]]
        still_to_fetch = {"fabrication": ticked_bytes, "robotics": self.sizes["robotics"]}
        for division in installed:
            name, size = NAMES[division], self.sizes[division]
            footer = f"{megabytes(still_to_fetch[division])} download"
            # Before the first event, then through the download, then while its setup runs.
            self.assertIn((f"Downloading {name}", 1, None, footer, "Installing…", True), states)
            self.assertTrue(any(state[:2] == (f"Downloading {name}", size) and state[2] is not None
                                and state[3:] == (footer, "Installing…", True)
                                for state in states), states)
            self.assertIn((f"Installing {name}", size, None, footer, "Installing…", True), states)

        for division in installed:
            self.assert_installed(division, self.packages[division][0])
        self.assertIsNone(self.install_record("construction"))
        log = (self.data_home / "morvex-demo" / "install-log.txt").read_text().splitlines()
        self.assertEqual([line.split()[1] for line in log], installed)
        self.assert_no_download_folder_left()

        self.press_done_and_expect_the_end(app)

    def assert_progress_events(self, events, divisions):
        """Per division, in order: downloading from 0 up to its size, then one installing."""
        self.assertEqual(list(dict.fromkeys(event["division"] for event in events)), divisions)
        for division in divisions:
            size = self.sizes[division]
            own = [event for event in events if event["division"] == division]
            self.assertTrue(all(event["total"] == size for event in own), own)
            self.assertEqual([event["phase"] for event in own],
                             ["downloading"] * (len(own) - 1) + ["installing"])
            received = [event["received"] for event in own]
            self.assertEqual(received[0], 0)
            self.assertEqual(received, sorted(received))
            self.assertEqual(received[-2:], [size, size])

    def test_a_division_without_a_manifest_is_unavailable_until_it_is_published(self):
        self.served.manifest("construction").unlink()
        app = self.start_installer()
        page = app.page
        view = page.wait_until_loaded()
        self.assertEqual([row["size"] for row in view["rows"]],
                         self.size_texts(construction="Unavailable"))
        self.assertEqual([row["checkbox"]["disabled"] for row in view["rows"]],
                         [False, True, False])
        self.assertEqual(view["notices"], [{"role": "status", "button": "Retry",
                                            "text": "Some packages are currently unavailable."}])
        app.screenshot(ARTIFACTS / "unavailable.png")

        shutil.copy(self.pristine.manifest("construction"), self.served.manifest("construction"))
        page.press("Retry")
        view = page.wait_for(lambda v: v["rows"][1]["size"] == megabytes(
            self.sizes["construction"]), "Construction to load")
        self.assertEqual([row["size"] for row in view["rows"]], self.size_texts())
        self.assertEqual(view["notices"], [])
        self.assertFalse(view["rows"][1]["checkbox"]["disabled"])

    def test_a_release_replaced_after_loading_is_refused_until_the_list_is_refreshed(self):
        app = self.start_installer()
        page = app.page
        page.wait_until_loaded()
        page.tick("Digital Fabrication", "Robotics")

        # The maker publishes another Robotics release while the page shows the first.
        replacement = self.tools.make_packages(self.home / "next", version="3.1.0")["robotics"][1]
        self.tools.publish("robotics", "3.1.0", replacement, self.served.root)
        page.press("Install selected apps")
        notices, view = self.wait_for_notice(page, "alert")
        app.screenshot(ARTIFACTS / "release-changed.png")
        self.assertEqual(notices, [{"role": "alert", "button": "Refresh packages",
                                    "text": f"Robotics could not be installed. {RELEASE_CHANGED}"}])
        self.assertEqual([row["size"] for row in view["rows"]],
                         self.size_texts(fabrication="Installed"))
        self.assertEqual(view["rows"][2]["className"], "choice selected")
        self.assertEqual(view["rows"][2]["checkbox"], {"checked": True, "disabled": False})
        self.assertEqual(view["button"], {"text": "Install selected apps", "disabled": False})
        self.assert_installed("fabrication", self.packages["fabrication"][0])
        self.assertIsNone(self.install_record("robotics"))

        page.press("Refresh packages")
        view = page.wait_until_loaded()
        self.assertEqual(view["notices"], [])
        self.assertEqual([row["size"] for row in view["rows"]],
                         self.size_texts(fabrication="Installed",
                                         robotics=megabytes(replacement.stat().st_size)))
        page.press("Install selected apps")
        view = self.wait_until_finished(page)
        self.assertEqual(view["rows"][2]["size"], "Installed")
        self.assert_installed("robotics", "3.1.0")
        self.assert_no_download_folder_left()

    def test_a_tampered_package_fails_its_checksum_and_installs_once_restored(self):
        self.served.tamper("construction")
        app = self.start_installer()
        page = app.page
        page.wait_until_loaded()
        page.tick("Construction")
        page.start_recording()
        page.press("Install selected apps")
        notices, _ = self.wait_for_notice(page, "alert")
        self.assertEqual(notices, [{"role": "alert", "button": "Refresh packages",
                                    "text": f"Construction could not be installed. {CHECKSUM}"}])
        phases = {event["phase"] for event in page.recording()["events"]}
        self.assertEqual(phases, {"downloading"})
        self.assertIsNone(self.install_record("construction"))
        self.assert_no_download_folder_left()

        shutil.copy(self.pristine.package("construction"), self.served.package("construction"))
        page.press("Install selected apps")
        self.wait_until_finished(page)
        self.assert_installed("construction", self.packages["construction"][0])
        self.assert_no_download_folder_left()

    def test_an_install_while_another_process_installs_is_refused_until_that_one_ends(self):
        # Another process of the user installs: it holds the install lock, a flock on this file
        # in the home the password database gives the user.
        lock_dir = Path(pwd.getpwuid(os.getuid()).pw_dir) / ".local" / "state" / "morvex-installer"
        lock_dir.mkdir(mode=0o700, parents=True, exist_ok=True)
        other = os.open(lock_dir / "install.lock",
                        os.O_RDONLY | os.O_CREAT | os.O_CLOEXEC, 0o600)
        fcntl.flock(other, fcntl.LOCK_EX)
        app = self.start_installer()
        page = app.page
        page.wait_until_loaded()
        page.tick("Robotics")
        page.start_recording()
        page.press("Install selected apps")
        notices, view = self.wait_for_notice(page, "alert")
        self.assertEqual(notices, [{"role": "alert", "button": "Refresh packages",
                                    "text": f"Robotics could not be installed. {OTHER_INSTALL}"}])
        self.assertEqual(page.recording()["events"], [])
        self.assertEqual(view["button"], {"text": "Install selected apps", "disabled": False})
        self.assertIsNone(self.install_record("robotics"))
        self.assert_no_download_folder_left()

        os.close(other)
        page.press("Install selected apps")
        self.wait_until_finished(page)
        self.assert_installed("robotics", self.packages["robotics"][0])
        self.assert_no_download_folder_left()

    # The keyboard alone: key presses through the X server, never a click.

    def focused(self, app):
        """The accessible text of the element with the page's focus, None for the document."""
        return app.session.execute(
            "const e = document.activeElement;"
            "if (!e || e === document.body) return null;"
            "return e.getAttribute('aria-label') || e.textContent.trim();")

    def key(self, name):
        self.x.run("xdotool", "key", "--clearmodifiers", name, check=True)

    def tab_to(self, app, label, limit=12):
        """Presses Tab until the element that reads label has the focus; returns the ones passed."""
        passed = []
        for _ in range(limit):
            before = self.focused(app)
            self.key("Tab")
            now = wait_until(lambda: (lambda f: f if f != before else None)(self.focused(app)),
                             timeout=10, what=f"Tab to move the focus from {before}")
            if now == label:
                return passed
            passed.append(now)
        self.fail(f"{label} never took the focus; Tab went through {passed}")

    def test_the_whole_install_works_with_the_keyboard_alone(self):
        self.served.tamper("construction")
        app = self.start_installer()
        page = app.page
        page.wait_until_loaded()
        self.x.run("xdotool", "windowactivate", "--sync", str(app.window), check=True)

        # The caption controls come first, then the boxes in table order.
        self.assertEqual(self.tab_to(app, "Digital Fabrication"), ["Minimize", "Maximize", "Close"])
        self.key("space")
        self.tab_to(app, "Construction")
        self.key("space")
        view = page.wait_for(lambda v: [r["className"] for r in v["rows"]][:2]
                             == ["choice selected"] * 2, "two rows to be ticked")
        self.tab_to(app, "Install selected apps")
        self.key("Return")

        notices, _ = self.wait_for_notice(page, "alert")
        self.assertEqual(notices[0]["text"], f"Construction could not be installed. {CHECKSUM}")
        self.assert_installed("fabrication", self.packages["fabrication"][0])
        # The focus is back on the button that tries again.
        self.assertEqual(self.focused(app), "Install selected apps")
        shutil.copy(self.pristine.package("construction"), self.served.package("construction"))
        self.key("Return")

        view = self.wait_until_finished(page)
        self.assert_finished(view, self.size_texts(fabrication="Installed",
                                                   construction="Installed"))
        self.assert_installed("construction", self.packages["construction"][0])
        self.assertEqual(self.focused(app), "Done")
        self.key("Return")
        self.assertEqual(app.wait_for_exit(), 0)

    def test_while_installing_a_close_is_refused_and_a_second_start_hands_over(self):
        # Long enough for every attempt below to land while the setup program runs.
        app = self.start_installer(setup_seconds=6)
        page = app.page
        page.wait_until_loaded()
        page.tick("Construction")
        page.press("Install selected apps")
        page.wait_for(lambda v: (v["activity"] or {}).get("text") == "Installing Construction",
                      "the setup program to run")

        page.press_caption_close()
        self.x.run("xdotool", "windowactivate", "--sync", str(app.window), check=True)
        self.x.run("xdotool", "key", "alt+F4", check=True)
        second = subprocess.run([INSTALLER], env=self.env, capture_output=True, text=True,
                                timeout=30, check=False)
        self.assertEqual(second.returncode, 0, second.stderr)
        time.sleep(1)  # time for a close that was wrongly accepted to take effect
        self.assertIsNone(app.process.poll())
        self.assertEqual(processes_of(INSTALLER), [app.process.pid])
        self.assertEqual(self.x.find_windows(TITLE), [app.window])
        self.assertEqual(page.view()["activity"]["text"], "Installing Construction")
        self.assertIsNone(self.install_record("construction"))

        view = self.wait_until_finished(page)
        self.assert_finished(view, self.size_texts(construction="Installed"))
        self.assert_installed("construction", self.packages["construction"][0])
        self.assert_no_download_folder_left()
        self.press_done_and_expect_the_end(app)

    def setup_processes(self):
        """Ids of the processes started from a download folder of this test's program: the setup
        program runs through its file on descriptor 3, which its own children inherit too."""
        found = []
        for entry in os.listdir("/proc"):
            try:
                if (os.readlink(f"/proc/{entry}/fd/3").startswith(f"{self.tmp}/morvex-setup-")
                        and os.readlink(f"/proc/{entry}/exe") not in program_files(INSTALLER)):
                    found.append(int(entry))
            except (OSError, ValueError):
                continue
        return found

    def test_a_termination_signal_stops_the_download_lets_the_setup_finish_and_cleans_up(self):
        for signal_number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=signal_number.name, during="a stalled download"):
                self.setUp()
                tunnel = TcpRelay(self.server.port, stall_after=256 * 1024)
                self.addCleanup(tunnel.close)
                app = self.start_installer(proxy_port=tunnel.port)
                app.page.wait_until_loaded()
                app.page.tick("Robotics")
                app.page.press("Install selected apps")
                wait_until(lambda: any(path.stat().st_size > 0
                                       for path in self.tmp.glob("morvex-setup-*/*")),
                           timeout=60, what="part of the package to arrive")
                app.process.send_signal(signal_number)
                status = app.wait_for_exit()
                app.stop()  # one WebDriver session at a time
                self.assertEqual(status, -signal_number)
                self.assert_no_download_folder_left()
                self.assertIsNone(self.install_record("robotics"))
                self.assertEqual(processes_of(INSTALLER), [])

            with self.subTest(signal=signal_number.name, during="a running setup program"):
                self.setUp()
                app = self.start_installer(setup_seconds=4)
                app.page.wait_until_loaded()
                app.page.tick("Construction")
                app.page.press("Install selected apps")
                wait_until(self.setup_processes, timeout=60, what="the setup program to run")
                app.process.send_signal(signal_number)
                status = app.wait_for_exit()
                app.stop()
                self.assertEqual(status, -signal_number)
                # It ran to its end: the app is installed, and nothing of it still runs.
                self.assert_installed("construction", self.packages["construction"][0])
                self.assertEqual(self.setup_processes(), [])
                self.assert_no_download_folder_left()
                self.assertEqual(processes_of(INSTALLER), [])


if __name__ == "__main__":
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    unittest.main(verbosity=2)

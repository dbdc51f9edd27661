"""The command-line deployment modes end to end: the real program (no window, no display) against
the development release server, a layout folder and a company mirror over HTTPS (the development
server, and nginx with the README's configuration), with real setup programs, real signals and a
real authenticating proxy.

Every test runs the program with its own data, state and temporary folders."""

import base64
import contextlib
import http.client
import json
import os
import pty
import pwd
import re
import resource
import shutil
import signal
import ssl
import stat
import subprocess
import tempfile
import unittest
from datetime import datetime, timedelta, timezone
from pathlib import Path
from urllib.parse import quote

from demo_release import DIVISIONS, PublishedTree, ReleaseTools
from dev_server import DevServer
from squid_proxy import SquidProxy
from installer_app import TITLE, InstallerApp
from loopback_listener import LoopbackListener
from nginx_server import NginxServer
from tcp_relay import TcpRelay
from webdriver import WebDriver
from xsession import XSession, wait_until

SOURCE_DIR = Path(os.environ["MORVEX_SOURCE_DIR"])
INSTALLER = os.path.realpath(os.environ["MORVEX_INSTALLER_CLI"])
WINDOW_INSTALLER = os.path.realpath(os.environ["MORVEX_INSTALLER"])
ARTIFACTS = Path(os.environ["MORVEX_E2E_ARTIFACTS"])
TARGET = os.environ["MORVEX_PLATFORM_TARGET"]
DEV_KEYS = SOURCE_DIR / "keys" / "dev"
BUILT_IN_IS_DEV_KEY = (os.environ.get("MORVEX_RELEASE_PUBLIC_KEY", "")
                       == (DEV_KEYS / "release.pub.b64").read_text().strip())

CHECKSUM = "Download did not match its signed checksum. Retry the installation."
ANOTHER_INSTALL = "Another installation is running. Try again when it has finished."
NOT_PUBLISHED = "A package for this platform has not been published yet."
EXPIRED = "This release has expired."
NEWER_INSTALLED = "A newer version is already installed."
MISMATCH = "Release does not match the selected app and platform."


def readme_exit_table():
    """The README's exit-code table: (meaning, Linux code) per row."""
    lines = (SOURCE_DIR / "README.md").read_text().splitlines()
    rows = []
    for line in lines[lines.index("| meaning | Windows | Linux |") + 2:]:
        if not line.startswith("| "):
            break
        meaning, _, linux = (cell.strip() for cell in line.strip("|").split("|"))
        rows.append((meaning, int(linux.split()[0])))
    return rows


README_EXITS = readme_exit_table()


def documented_exit(meaning):
    """The code the README gives the row that begins with meaning."""
    codes = [code for row, code in README_EXITS if row.startswith(meaning)]
    assert len(codes) == 1, (meaning, README_EXITS)
    return codes[0]


# The codes as the README documents them: every test holds the program to its table.
EXIT = {"done": documented_exit("all done"), "catalog": documented_exit("catalog or signature"),
        "download": documented_exit("download or verification"),
        "setup": documented_exit("setup program failure"),
        "interrupted": documented_exit("interrupted"), "usage": documented_exit("bad command line"),
        "another": documented_exit("another installation is running"),
        "downgrade": documented_exit("a newer version is already installed"),
        "cannot_start": documented_exit("cannot start")}
SIGNAL_IN_SPAWN = os.environ["MORVEX_SIGNAL_IN_SPAWN"]
SLOW_READS = os.environ["MORVEX_SLOW_READS"]
# From a termination signal to the end of a run that runs no setup program.
STOP_BOUND_SECONDS = 5
NAMED_PIPE = "a named pipe, not a regular file"
NOBODY = 65534
USER = "a.admin"
PASSWORD = "Dep1oy:p@ss/w%rd#?"


class ConnectionCounter:
    """A listening socket that counts the connections it is offered and closes them."""

    def __init__(self):
        self.count = 0
        self._listener = LoopbackListener(self._count)
        self.port = self._listener.port

    def _count(self, connection):
        self.count += 1
        connection.close()

    def close(self):
        self._listener.close()


def with_umask(mask):
    """A preexec_fn: the child starts with this umask."""
    return lambda: os.umask(mask)


def with_file_size_limit(limit):
    """A preexec_fn: the child's writes past `limit` bytes fail with EFBIG, as on a full disk."""
    def lower():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return lower


def mode_of(path):
    return stat.S_IMODE(path.lstat().st_mode)


@unittest.skipUnless(BUILT_IN_IS_DEV_KEY, "the built-in release key is not the development key")
class DeployCase(unittest.TestCase):
    """The release, its server and a fresh home for each test, and what a run left behind."""

    @classmethod
    def setUpClass(cls):
        cls.scratch = Path(tempfile.mkdtemp(prefix="morvex-deploy-e2e-"))
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        cls.tools = ReleaseTools(SOURCE_DIR / "tools" / "demo-packages" / "make-demo-packages",
                                 os.environ["MORVEX_RELEASE"], DEV_KEYS / "release.key", TARGET)
        cls.packages = cls.tools.make_packages(cls.scratch / "packages")
        cls.pristine = cls.tools.publish_all(cls.packages, cls.scratch / "pristine")
        cls.server_state = cls.scratch / "server-state"
        cls.served = PublishedTree(cls.scratch / "served", TARGET)
        cls.served.replace_with(cls.pristine)
        cls.server = DevServer(cls.served.root, state_dir=cls.server_state)
        cls.addClassCleanup(cls.server.stop)

    def setUp(self):
        self.home = Path(tempfile.mkdtemp(prefix="run-", dir=self.scratch))
        self.data_home = self.home / "data"
        self.state_home = self.home / "state"
        self.tmp = self.home / "tmp"
        for folder in (self.data_home, self.state_home, self.tmp):
            folder.mkdir(mode=0o700)
        self.served.replace_with(self.pristine)

    # Running the program.

    def env(self, setup_seconds=0, proxy=None, **extra):
        env = dict(os.environ, HTTPS_PROXY=proxy or f"http://127.0.0.1:{self.server.port}",
                   SSL_CERT_FILE=self.server.ca_file, XDG_DATA_HOME=str(self.data_home),
                   XDG_STATE_HOME=str(self.state_home), TMPDIR=str(self.tmp),
                   MORVEX_DEMO_SETUP_SECONDS=str(setup_seconds))
        for name in ("SSL_CERT_DIR", "ALL_PROXY", "all_proxy", "https_proxy", "NO_PROXY",
                     "no_proxy", "DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env.update(extra)
        return env

    def run_cli(self, *args, env=None, timeout=120, **popen):
        return subprocess.run([INSTALLER, *args], capture_output=True, text=True,
                              env=env or self.env(), timeout=timeout, stdin=subprocess.DEVNULL,
                              **popen)

    def start_cli(self, *args, env=None, **popen):
        process = subprocess.Popen([INSTALLER, *args], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, env=env or self.env(),
                                   stdin=subprocess.DEVNULL, **popen)
        def end():
            if process.poll() is None:
                process.kill()
            process.communicate()
        self.addCleanup(end)
        return process

    def run_on_terminal(self, *args, env=None):
        """Runs the program on a terminal; returns what it and its setup programs wrote there."""
        controller, terminal = pty.openpty()
        process = subprocess.Popen([INSTALLER, *args], stdin=subprocess.DEVNULL,
                                   stdout=terminal, stderr=terminal, env=env or self.env())
        os.close(terminal)
        shown = b""
        while True:
            try:
                chunk = os.read(controller, 65536)
            except OSError:  # the terminal's last writer is gone
                break
            if not chunk:
                break
            shown += chunk
        os.close(controller)
        return process.wait(timeout=60), shown.decode(errors="replace")

    # What the run left behind.

    def logs(self):
        return sorted((self.state_home / "morvex-installer").glob("*.log"))

    def only_log(self):
        logs = self.logs()
        self.assertEqual(len(logs), 1, logs)
        return logs[0].read_text()

    def record(self, division):
        path = self.data_home / "morvex-demo" / division / "install-record.txt"
        if not path.exists():
            return None
        fields = {"argument": []}
        for line in path.read_text().splitlines():
            key, _, value = line.partition(": ")
            if key == "argument":
                fields["argument"].append(value)
            else:
                fields[key] = value
        return fields

    def setup_order(self):
        path = self.data_home / "morvex-demo" / "install-log.txt"
        if not path.exists():
            return []
        return [line.split()[1] for line in path.read_text().splitlines()]

    def assert_installed(self, division, version=None):
        record = self.record(division)
        self.assertIsNotNone(record, f"{division} was not installed")
        self.assertEqual(record["version"], version or self.packages[division][0])
        self.assertEqual(record["argument"], ["/S", "/CURRENTUSER"])
        self.assertTrue(record["setup"].startswith(f"{self.tmp}/morvex-setup-"), record["setup"])

    def assert_no_download_folder_left(self):
        self.assertEqual(sorted(self.tmp.glob("morvex-setup-*")), [])

    def result_of(self, path):
        result = json.loads(Path(path).read_text())
        return result, {app["division"]: app for app in result["apps"]}

    def installed_record(self, division):
        """The installer's own record of what it installed for the division, or None."""
        path = self.state_home / "morvex-installer" / f"installed-{division}-{TARGET}.json"
        return json.loads(path.read_text()) if path.exists() else None


def utc_in(days):
    """A moment `days` from now in the signed entry's form."""
    return (datetime.now(timezone.utc) + timedelta(days=days)).strftime("%Y-%m-%dT%H:%M:%SZ")


def sign_again(tree, division, **changes):
    """Signs the division's entry in tree again with the development key, with members changed
    (set to None: removed), as a maker refreshing a release would."""
    manifest = tree.manifest(division)
    document = json.loads(manifest.read_text())
    entry = json.loads(base64.b64decode(document["signed"]))
    for name, value in changes.items():
        if value is None:
            entry.pop(name, None)
        else:
            entry[name] = value
    message = json.dumps(entry, separators=(",", ":")).encode()
    with tempfile.TemporaryDirectory() as folder:
        message_file = Path(folder) / "entry"
        message_file.write_bytes(message)
        subprocess.run(["minisign", "-S", "-s", str(DEV_KEYS / "release.key"), "-m",
                        str(message_file), "-t", "morvex test release"],
                       check=True, capture_output=True, stdin=subprocess.DEVNULL, timeout=60)
        signature = message_file.with_name("entry.minisig").read_bytes()
    manifest.write_text(json.dumps({"signed": base64.b64encode(message).decode(),
                                    "signature": base64.b64encode(signature).decode()}))


class Deploy(DeployCase):
    def test_install_all_runs_the_three_setups_in_table_order_and_reports_them(self):
        result_file = self.home / "result.json"
        # Asked in another order: installed in the table's.
        run = self.run_cli("--install", "robotics,fabrication,construction", "--result",
                           str(result_file))
        self.assertEqual(run.returncode, 0, run.stderr)
        # No terminal: no progress; the setup programs' own lines only.
        self.assertEqual(run.stderr, "")
        self.assertEqual(self.setup_order(), list(DIVISIONS))
        for division in DIVISIONS:
            self.assert_installed(division)
        self.assert_no_download_folder_left()

        result, apps = self.result_of(result_file)
        self.assertEqual(result["exit_code"], 0)
        self.assertEqual(list(apps), list(DIVISIONS))
        listed = json.loads(self.run_cli("--list", "--json").stdout)
        for entry in listed:
            app = apps[entry["division"]]
            self.assertEqual((app["version"], app["sha256"], app["outcome"], app["failure"],
                              app["setup_exit_code"]),
                             (entry["version"], entry["sha256"], "installed", None, 0))
            self.assertGreater(app["setup_seconds"], 0)
            self.assertGreaterEqual(app["download_seconds"], 0)

        log = self.only_log()
        lines = log.splitlines()
        self.assertTrue(all(line[:4].isdigit() and line[10] == "T" and line[23] == "Z"
                            for line in lines), lines)
        for division in DIVISIONS:
            sha = apps[division]["sha256"]
            self.assertIn(f"{division}: manifest https://releases.morvex.example/desktop/"
                          f"{division}/manifest-{TARGET}.json verified", log)
            self.assertIn(f"sha256 {sha}", log)
            self.assertRegex(log, rf"{division}: GET https://\S+/{division}/morvex-{division}-"
                                  rf"\S+-{sha[:12]}\.run: 200 OK")
            self.assertRegex(log, rf"{division}: setup: \"{self.tmp}/morvex-setup-\S+\" "
                                  r"/S /CURRENTUSER")
            self.assertIn(f"{division}: setup exited with 0 after", log)
        self.assertTrue(lines[-1].endswith("exit code 0: all done"), lines[-1])

    def test_progress_on_a_terminal_one_line_per_app_and_nothing_when_quiet(self):
        status, shown = self.run_on_terminal("--install", "fabrication,robotics")
        self.assertEqual(status, 0)
        self.assertIn("downloading", shown)
        self.assertRegex(shown, r"fabrication +downloading +\d+\.\d MB of 5\.4 MB")
        # Rewritten in place: back to the first of the two lines, each line cleared.
        self.assertIn("\x1b[2F", shown)
        self.assertIn("\x1b[2K", shown)
        last_frame = shown.rsplit("\x1b[2F", 1)[-1]
        self.assertRegex(last_frame, r"fabrication +installed 2\.4\.1")
        self.assertRegex(last_frame, r"robotics +installed 3\.0\.2")

        shutil.rmtree(self.data_home / "morvex-demo")
        # Nothing at all, not even the setup programs' own lines.
        status, shown = self.run_on_terminal("--install", "all", "--quiet", "--reinstall")
        self.assertEqual((status, shown), (0, ""))
        self.assertEqual(self.setup_order(), list(DIVISIONS))

    def test_a_failing_setup_or_manifest_fails_its_app_only(self):
        failing = self.home / "failing-setup.run"
        failing.write_text("#!/bin/sh\necho 'demo setup failing on purpose' >&2\nexit 7\n"
                           + "#" * 2048 + "\n")
        self.tools.publish("construction", "9.9.9", failing, self.served.root)
        self.served.manifest("robotics").unlink()
        result_file = self.home / "result.json"
        run = self.run_cli("--install", "all", "--result", str(result_file))

        # The first failure in table order gives the code.
        self.assertEqual(run.returncode, EXIT["setup"], run.stderr)
        self.assert_installed("fabrication")
        self.assertIsNone(self.record("construction"))
        self.assertIsNone(self.record("robotics"))
        self.assert_no_download_folder_left()
        result, apps = self.result_of(result_file)
        self.assertEqual(result["exit_code"], EXIT["setup"])
        self.assertEqual(apps["construction"]["outcome"], "setup-failure")
        self.assertEqual(apps["construction"]["failure"],
                         "Setup exited with exit status: 7. Close the app and retry.")
        self.assertEqual(apps["construction"]["setup_exit_code"], 7)
        self.assertEqual(apps["construction"]["version"], "9.9.9")
        self.assertEqual((apps["robotics"]["outcome"], apps["robotics"]["failure"],
                          apps["robotics"]["version"]), ("catalog-failure", NOT_PUBLISHED, None))
        log_path = self.logs()[0]
        self.assertIn(f"morvex-installer: the log is {log_path}", run.stderr.splitlines())
        self.assertIn(f"morvex-installer: robotics: {NOT_PUBLISHED}", run.stderr.splitlines())

    def test_list_prints_the_verified_catalog_or_why_an_app_is_unavailable(self):
        run = self.run_cli("--list")
        self.assertEqual(run.returncode, 0, run.stderr)
        listed = [line.split("\t") for line in run.stdout.splitlines()]
        self.assertEqual([row[0] for row in listed], list(DIVISIONS))
        for division, version, size, sha, installed in listed:
            self.assertEqual(installed, "-")
            self.assertEqual(version, self.packages[division][0])
            self.assertEqual(int(size), self.pristine.package(division).stat().st_size)
            self.assertTrue(self.pristine.package(division).name.endswith(f"-{sha[:12]}.run"))

        # A release entry changed after signing.
        manifest = self.served.manifest("construction")
        document = json.loads(manifest.read_text())
        entry = base64.b64decode(document["signed"]).decode()
        self.assertIn('"1.8.0"', entry)
        document["signed"] = base64.b64encode(entry.replace('"1.8.0"', '"1.8.1"').encode()).decode()
        manifest.write_text(json.dumps(document))
        run = self.run_cli("--list", "--json")
        self.assertEqual(run.returncode, EXIT["catalog"], run.stderr)
        entries = json.loads(run.stdout)
        self.assertEqual([entry["division"] for entry in entries], list(DIVISIONS))
        self.assertEqual(list(entries[0]), ["division", "target", "version", "bytes", "sha256",
                                            "expires", "installed"])
        self.assertEqual(list(entries[1]), ["division", "error", "installed"])
        self.assertIn("signature", entries[1]["error"].lower())
        # The same text the page gets: the window's catalog client.
        self.assertEqual(self.run_cli("--list").stdout.splitlines()[1],
                         f"construction\tunavailable\t{entries[1]['error']}\t-")
        missing = self.home / "no-such-kit"
        run = self.run_cli("--list", "--source", str(missing))
        self.assertEqual(run.returncode, EXIT["catalog"], run.stderr)
        self.assertEqual(run.stdout.splitlines(), [
            f"{division}\tunavailable\tThe release folder {missing} cannot be read: "
            "No such file or directory.\t-" for division in DIVISIONS])
        self.assertEqual(self.logs(), [])

    def test_layout_then_install_from_it_with_the_server_stopped(self):
        own_root = PublishedTree(self.home / "own-server", TARGET)
        own_root.replace_with(self.pristine)
        layout = self.home / "layout"
        with DevServer(own_root.root, state_dir=self.server_state) as server:
            env = self.env(proxy=f"http://127.0.0.1:{server.port}")
            run = self.run_cli("--layout", str(layout), env=env)
            self.assertEqual(run.returncode, 0, run.stderr)
            for division in DIVISIONS:
                # Byte for byte as served, beside the package under its final name.
                self.assertEqual(
                    (layout / division / f"manifest-{TARGET}.json").read_bytes(),
                    own_root.manifest(division).read_bytes())
                package = own_root.package(division)
                self.assertEqual((layout / division / package.name).read_bytes(),
                                 package.read_bytes())
            self.assertEqual(sorted(p.name for p in layout.rglob(".*")), [])

            # Again, after an interruption left a part and a package went bad: only those two
            # are fetched.
            bad = layout / "robotics" / own_root.package("robotics").name
            bad.write_bytes(bad.read_bytes()[:-1] + b"X")
            (layout / "construction" / own_root.package("construction").name).rename(
                layout / "construction" / f".partial-{own_root.package('construction').name}")
            for log in self.logs():
                log.unlink()
            run = self.run_cli("--layout", str(layout), "--apps", "all", env=env)
            self.assertEqual(run.returncode, 0, run.stderr)
            log = self.only_log()
            self.assertIn("fabrication: ", log)
            self.assertNotRegex(log, r"fabrication: GET ")
            self.assertRegex(log, r"construction: GET \S+: 200 OK")
            self.assertIn("does not verify; fetching it again", log)
            self.assertRegex(log, r"robotics: GET \S+: 200 OK")
            for division in DIVISIONS:
                self.assertEqual((layout / division / own_root.package(division).name)
                                 .read_bytes(), own_root.package(division).read_bytes())
            self.assertEqual(sorted(p.name for p in layout.rglob(".*")), [])

        # The server is gone; the folder is enough, with the same checks.
        counter = ConnectionCounter()
        self.addCleanup(counter.close)
        env = self.env(proxy=f"http://127.0.0.1:{counter.port}")
        run = self.run_cli("--install", "all", "--source", str(layout), env=env)
        self.assertEqual(run.returncode, 0, run.stderr)
        for division in DIVISIONS:
            self.assert_installed(division)
        self.assertEqual(counter.count, 0)
        self.assert_no_download_folder_left()

        # A package altered in the folder is refused; its setup never runs.
        shutil.rmtree(self.data_home / "morvex-demo")
        PublishedTree(layout, TARGET).tamper("fabrication")
        run = self.run_cli("--install", "all", "--source", str(layout), "--reinstall", env=env)
        self.assertEqual(run.returncode, EXIT["download"], run.stderr)
        self.assertIn(f"morvex-installer: fabrication: {CHECKSUM}", run.stderr.splitlines())
        self.assertIsNone(self.record("fabrication"))
        self.assert_installed("construction")

    def test_a_windows_layout_is_made_on_linux(self):
        windows = self.home / "windows-tree"
        windows_root = PublishedTree(windows, "windows-x64")
        tools = ReleaseTools(self.tools.demo_packages, self.tools.release_tool,
                             self.tools.secret_key, "windows-x64")
        tools.publish("robotics", "3.0.2", self.packages["robotics"][1], windows)
        with DevServer(windows, state_dir=self.server_state) as server:
            layout = self.home / "layout"
            run = self.run_cli("--layout", str(layout), "--apps", "robotics", "--target",
                               "windows-x64", env=self.env(proxy=f"http://127.0.0.1:{server.port}"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual((layout / "robotics" / "manifest-windows-x64.json").read_bytes(),
                         windows_root.manifest("robotics").read_bytes())
        self.assertTrue((layout / "robotics" / windows_root.package("robotics").name).exists())
        self.assertTrue(windows_root.package("robotics").name.endswith(".exe"))
        self.assertEqual(sorted(p.name for p in layout.iterdir()), ["robotics"])

    def test_a_company_mirror_over_https_with_one_package_altered(self):
        mirror = PublishedTree(self.home / "mirror", TARGET)
        mirror.replace_with(self.pristine)
        mirror.tamper("construction")
        with DevServer(mirror.root, state_dir=self.server_state) as server:
            result_file = self.home / "result.json"
            # The mirror is reached directly; the built-in address would go through the proxy.
            env = self.env(NO_PROXY="localhost")
            run = self.run_cli("--install", "all", "--source",
                               f"https://localhost:{server.port}/desktop/", "--result",
                               str(result_file), env=env)
        self.assertEqual(run.returncode, EXIT["download"], run.stderr)
        self.assert_installed("fabrication")
        self.assert_installed("robotics")
        self.assertIsNone(self.record("construction"))
        self.assertIsNone(self.data_home.joinpath("morvex-demo", "construction").exists() or None)
        self.assert_no_download_folder_left()
        _, apps = self.result_of(result_file)
        self.assertEqual((apps["construction"]["outcome"], apps["construction"]["failure"],
                          apps["construction"]["setup_exit_code"]),
                         ("download-failure", CHECKSUM, None))
        log = self.only_log()
        self.assertIn(f"robotics: manifest https://localhost:{server.port}/desktop/robotics/", log)

    def test_bad_command_lines_fetch_nothing_and_exit_with_the_usage_code(self):
        cases = [
            (["--install"], "--install needs a value"),
            (["--install", "--quiet"], "--install needs a value"),
            (["--install", "all", "extra"], "unexpected argument 'extra'"),
            (["--install", "paint"], "unknown app 'paint'"),
            (["--install", "fabrication,,robotics"], "unknown app ''"),
            (["--install", "all", "--list"], "only one of --install, --layout, --list, --help, "
                                             "--version: --install and --list were given"),
            (["--install", "all", "--install", "robotics"], "--install is given twice"),
            (["--frobnicate"], "unknown switch '--frobnicate'"),
            (["--quiet"], "no action"),
            (["--install", "all", "--source", "http://mirror.example/desktop"],
             "--source: http:// is refused; give an https:// address or a folder"),
            (["--list", "--source", "ftp://mirror.example/desktop"],
             "--source: ftp:// is refused; give an https:// address or a folder"),
            (["--list", "--result", "r.json"], "--result does not go with --list"),
            (["--install", "all", "--json"], "--json does not go with --install"),
            (["--layout"], "--layout needs a value"),
            (["--layout", "dir", "--target", "Windows x64"], "is not a target name"),
            (["/install", "all"], "unexpected argument '/install'"),
            (["-install", "all"], "unknown switch '-install': switches have two dashes, as "
                                  "--install"),
            (["-"], "unexpected argument '-'"),
            (["--layout", "dir", "--result", "r.json"], "--result does not go with --layout"),
            (["--list", "--source", "https:///desktop"], "--source: the address has no host"),
            (["--install", "all", "--source", "https://@"], "--source: the address has no host"),
            (["--install", "all", "--log", str(Path("/nonexistent") / "x.log")],
             "cannot write the log /nonexistent/x.log"),
            (["--install", "all", "--result", str(Path("/nonexistent") / "r.json")],
             "cannot write the result file /nonexistent/r.json"),
        ]
        counter = ConnectionCounter()
        self.addCleanup(counter.close)
        env = self.env(proxy=f"http://127.0.0.1:{counter.port}")
        for args, message in cases:
            with self.subTest(args=args):
                run = self.run_cli(*args, env=env)
                self.assertEqual(run.returncode, EXIT["usage"], run.stderr)
                first, blank, usage = run.stderr.split("\n", 2)
                self.assertIn(message, first)
                self.assertTrue(first.startswith("morvex-installer: "), first)
                self.assertEqual(blank, "")
                self.assertTrue(usage.startswith("usage:\n"), usage)
                self.assertEqual(run.stdout, "")
        self.assertEqual(counter.count, 0)
        self.assertEqual(self.logs(), [])
        self.assert_no_download_folder_left()

        run = self.run_cli("--help", env=env)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        self.assertIn("    75  another installation is running", run.stdout)
        # --help lists the README's table, row for row.
        listed = [(line[8:], int(line[:6])) for line in
                  run.stdout.split("exit codes:\n", 1)[1].splitlines()]
        self.assertEqual(len(listed), len(README_EXITS), listed)
        for (meaning, code), (listed_meaning, listed_code) in zip(README_EXITS, listed):
            self.assertTrue(meaning.startswith(listed_meaning), (meaning, listed_meaning))
            self.assertEqual(code, listed_code, meaning)
        run = self.run_cli("--version", env=env)
        self.assertEqual((run.returncode, run.stdout), (0, "Morvex Installer 1.0.0\n"))

    def test_the_command_line_loads_no_window_library(self):
        # What a logon script pays at each run: the dynamic loader's own list of what it loaded.
        result = subprocess.run([INSTALLER, "--version"], env=self.env(LD_DEBUG="libs"),
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        loaded = re.findall(r"calling init: (\S+)", result.stderr)
        self.assertIn("libc.so.6", " ".join(loaded))
        self.assertEqual([path for path in loaded if re.search(r"gtk|gdk|webkit|glib|gio", path)],
                         [])

    def test_an_unattended_install_refuses_while_another_runs(self):
        first = self.start_cli("--install", "fabrication", env=self.env(setup_seconds=8))
        wait_until(lambda: (self.data_home / "morvex-demo" / "fabrication").exists(),
                   timeout=60, what="the first run's setup to start")
        result_file = self.home / "second.json"
        second = self.run_cli("--install", "all", "--result", str(result_file))
        # At once: the first is still in its setup program.
        self.assertIsNone(first.poll())
        self.assertEqual(second.returncode, EXIT["another"], second.stderr)
        self.assertIn(f"morvex-installer: {ANOTHER_INSTALL}", second.stderr.splitlines())
        result, apps = self.result_of(result_file)
        self.assertEqual(result["exit_code"], EXIT["another"])
        self.assertEqual({app["outcome"] for app in apps.values()}, {"another-install"})
        self.assertEqual(first.wait(timeout=60), 0)
        self.assertEqual(self.setup_order(), ["fabrication"])
        # With the first run over, the lock is free again.
        self.assertEqual(self.run_cli("--install", "robotics").returncode, 0)

    def test_a_lock_that_cannot_be_made_is_not_a_setup_failure(self):
        # The lock lives in the home the password database gives the user, whatever the
        # environment says; this suite takes turns with every other one that takes it.
        lock_dir = Path(pwd.getpwuid(os.getuid()).pw_dir) / ".local" / "state" / "morvex-installer"
        lock_dir.mkdir(mode=0o700, parents=True, exist_ok=True)
        lock = lock_dir / "install.lock"
        lock.unlink(missing_ok=True)
        victim = self.home / "victim"
        lock.symlink_to(victim)
        self.addCleanup(lock.unlink, missing_ok=True)
        result_file = self.home / "result.json"
        run = self.run_cli("--install", "all", "--result", str(result_file))
        self.assertEqual(run.returncode, EXIT["cannot_start"], run.stderr)
        self.assertIn("cannot take the install lock", run.stderr)
        self.assertFalse(victim.exists())
        result, apps = self.result_of(result_file)
        self.assertEqual(result["exit_code"], EXIT["cannot_start"])
        self.assertEqual({app["outcome"] for app in apps.values()}, {"cannot-start"})
        self.assertEqual(self.setup_order(), [])
        self.assertTrue(self.only_log().splitlines()[-1].endswith(
            f"exit code {EXIT['cannot_start']}: cannot start: the install lock or the stop "
            "handling cannot be made"))

    def test_a_stop_mid_download_removes_the_download_folders_and_runs_no_setup(self):
        tunnel = TcpRelay(self.server.port, stall_after=256 * 1024)
        self.addCleanup(tunnel.close)
        for signal_number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signal_number.name):
                result_file = self.home / f"result-{signal_number.name}.json"
                process = self.start_cli("--install", "all", "--result", str(result_file),
                                         env=self.env(proxy=f"http://127.0.0.1:{tunnel.port}"))
                wait_until(lambda: any(path.stat().st_size > 0
                                       for path in self.tmp.glob("morvex-setup-*/*")),
                           timeout=60, what="part of the package to arrive")
                process.send_signal(signal_number)
                self.assertEqual(process.wait(timeout=20), EXIT["interrupted"])
                self.assert_no_download_folder_left()
                self.assertEqual(self.setup_order(), [])
                result, apps = self.result_of(result_file)
                self.assertEqual(result["exit_code"], EXIT["interrupted"])
                self.assertEqual({app["outcome"] for app in apps.values()}, {"interrupted"})

    def test_a_stop_mid_setup_lets_that_setup_finish_and_starts_no_other(self):
        result_file = self.home / "result.json"
        process = self.start_cli("--install", "all", "--result", str(result_file),
                                 env=self.env(setup_seconds=3))
        wait_until(lambda: (self.data_home / "morvex-demo" / "fabrication").exists(),
                   timeout=60, what="the first setup to start")
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=30), EXIT["interrupted"])
        self.assert_installed("fabrication")
        self.assertEqual(self.setup_order(), ["fabrication"])
        self.assert_no_download_folder_left()
        _, apps = self.result_of(result_file)
        self.assertEqual([apps[d]["outcome"] for d in DIVISIONS],
                         ["installed", "interrupted", "interrupted"])
        self.assertTrue(self.only_log().splitlines()[-1].endswith("exit code 4: interrupted"))

    def test_proxy_credentials_appear_in_no_output_log_or_result(self):
        proxy = SquidProxy("basic", USER, PASSWORD, self.server.port)
        self.addCleanup(proxy.remove)
        secrets = (PASSWORD, quote(PASSWORD, safe=""), "w%rd", "p%40ss")
        for password, code in ((PASSWORD, EXIT["done"]), ("Wr0ng:" + PASSWORD, EXIT["catalog"])):
            with self.subTest(right=password == PASSWORD):
                for log in self.logs():
                    log.unlink()
                result_file = self.home / "result.json"
                env = self.env(proxy=proxy.url(quote(USER, safe=""), quote(password, safe="")))
                run = self.run_cli("--install", "robotics", "--result", str(result_file), env=env)
                self.assertEqual(run.returncode, code, run.stderr)
                log = self.only_log()
                self.assertIn(f"HTTPS_PROXY=http://{quote(USER, safe='')}:***@127.0.0.1:", log)
                for text in (run.stdout, run.stderr, log, result_file.read_text()):
                    for secret in secrets:
                        self.assertNotIn(secret, text)


class HostedOnNginx(DeployCase):
    """The README's nginx configuration for a release tree, run by a real nginx serving a
    published release, as a company mirror or a maker's own static server would, to the real
    program."""

    MANIFEST_CACHING = "public, max-age=300, must-revalidate"
    PACKAGE_CACHING = "public, max-age=31536000, immutable"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The README's root holds `desktop`, the folder morvex-release writes.
        cls.hosted = PublishedTree(cls.scratch / "nginx-root" / "desktop", TARGET)
        cls.hosted.replace_with(cls.pristine)
        # The development server's certificate (it names localhost), from the CA the program
        # trusts through SSL_CERT_FILE.
        cls.nginx = NginxServer(SOURCE_DIR / "README.md", cls.hosted.root.parent,
                                cls.server_state / "server.pem",
                                cls.server_state / "server-key.pem")
        cls.addClassCleanup(cls.nginx.remove)

    def source_env(self, port):
        """The --source arguments for the tree at https://localhost:port, and an environment that
        reaches it directly."""
        return ["--source", f"https://localhost:{port}/desktop/"], self.env(NO_PROXY="localhost")

    def fetch(self, path, headers=()):
        """Status, headers and body of one GET straight to nginx, trusting the test's CA."""
        context = ssl.create_default_context(cafile=self.server.ca_file)
        connection = http.client.HTTPSConnection("localhost", self.nginx.port, context=context,
                                                 timeout=30)
        try:
            connection.request("GET", f"/desktop/{path}", headers=dict(headers))
            response = connection.getresponse()
            return response.status, response.headers, response.read()
        finally:
            connection.close()

    def requests_since(self, count):
        """nginx's access log lines after the first count."""
        return self.nginx.requests()[count:]

    def test_the_program_installs_from_it_and_a_second_run_fetches_no_package(self):
        source, env = self.source_env(self.nginx.port)
        listed = self.run_cli("--list", *source, env=env)
        self.assertEqual(listed.returncode, 0, listed.stderr + self.nginx.log_text())
        self.assertEqual([line.split("\t")[:2] for line in listed.stdout.splitlines()],
                         [[division, self.packages[division][0]] for division in DIVISIONS])

        before = len(self.nginx.requests())
        run = self.run_cli("--install", "all", *source, env=env)
        self.assertEqual(run.returncode, 0, run.stderr + self.nginx.log_text())
        self.assertEqual(self.setup_order(), list(DIVISIONS))
        for division in DIVISIONS:
            self.assert_installed(division)
        self.assert_no_download_folder_left()
        fetched = self.requests_since(before)
        for division in DIVISIONS:
            package = self.hosted.package(division).name
            self.assertEqual(
                [line for line in fetched if f"/{division}/morvex-" in line],
                [f'"GET /desktop/{division}/{package} HTTP/1.1" 200 range="-" content_range="-"'])

        before = len(self.nginx.requests())
        result_file = self.home / "result.json"
        run = self.run_cli("--install", "all", *source, "--result", str(result_file), env=env)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual({app["outcome"] for app in self.result_of(result_file)[1].values()},
                         {"up-to-date"})
        self.assertEqual(
            self.requests_since(before),
            [f'"GET /desktop/{division}/manifest-{TARGET}.json HTTP/1.1" 200 range="-" '
             'content_range="-"' for division in DIVISIONS])

    def test_manifests_are_cached_briefly_packages_for_good_and_one_range_is_answered(self):
        manifest = f"robotics/manifest-{TARGET}.json"
        package = self.hosted.package("robotics")
        content = package.read_bytes()
        size = len(content)
        name = f"robotics/{package.name}"
        _, whole_headers, _ = self.fetch(name)
        resume_from = size // 3
        # (what, path, request headers, status, Cache-Control, Content-Range, body)
        cases = [
            ("a manifest", manifest, {}, 200, self.MANIFEST_CACHING, None,
             self.hosted.manifest("robotics").read_bytes()),
            ("a package", name, {}, 200, self.PACKAGE_CACHING, None, content),
            ("the rest of a package, as a resumed download asks", name,
             {"Range": f"bytes={resume_from}-", "If-Range": whole_headers["ETag"]}, 206,
             self.PACKAGE_CACHING, f"bytes {resume_from}-{size - 1}/{size}",
             content[resume_from:]),
            # One range at most: never a multipart answer, the whole file instead.
            ("two ranges of a package", name, {"Range": "bytes=0-99,200-299"}, 200,
             self.PACKAGE_CACHING, None, content),
        ]
        for what, path, headers, status, caching, content_range, body in cases:
            with self.subTest(what):
                got_status, got_headers, got_body = self.fetch(path, headers.items())
                self.assertEqual((got_status, got_headers["Cache-Control"],
                                  got_headers["Content-Range"]), (status, caching, content_range))
                self.assertEqual(got_body, body)

    def test_a_download_cut_mid_way_is_resumed_with_a_range(self):
        package = self.hosted.package("fabrication")
        size = package.stat().st_size
        # Past the manifest and the package's first megabyte, the network drops the connection.
        network = TcpRelay(self.nginx.port, cut_after=1024 * 1024)
        self.addCleanup(network.close)
        source, env = self.source_env(network.port)
        before = len(self.nginx.requests())
        run = self.run_cli("--install", "fabrication", *source, env=env)
        self.assertEqual(run.returncode, 0, run.stderr + self.nginx.log_text())
        self.assert_installed("fabrication")
        # The whole file asked for first (nginx logs it as sent when the cut ends it), then the
        # rest from where the cut left off.
        asked = sorted(line for line in self.requests_since(before) if "/morvex-" in line)
        request = f'"GET /desktop/fabrication/{package.name} HTTP/1.1"'
        self.assertEqual(len(asked), 2, asked)
        self.assertEqual(asked[0], f'{request} 200 range="-" content_range="-"')
        resumed = re.fullmatch(rf'{re.escape(request)} 206 range="bytes=(\d+)-" '
                               r'content_range="bytes (\d+)-(\d+)/(\d+)"', asked[1])
        self.assertIsNotNone(resumed, asked)
        start, first, last, total = map(int, resumed.groups())
        self.assertTrue(0 < start < size, (start, size))
        self.assertEqual((first, last, total), (start, size - 1, size))


class NoSecretInAnyOutput(DeployCase):
    """A password wherever a run may meet one, against everything a run writes."""

    def test_no_password_leaves_a_run_in_any_channel(self):
        proxy = SquidProxy("basic", USER, PASSWORD, self.server.port)
        self.addCleanup(proxy.remove)
        secret = quote(PASSWORD, safe="")
        closed = ConnectionCounter()
        closed.close()
        squid = f"127.0.0.1:{proxy.port}"
        release_server = f"http://127.0.0.1:{self.server.port}"
        # A mirror whose robotics package is gone: its download fails naming the address.
        mirror = PublishedTree(self.home / "mirror", TARGET)
        mirror.replace_with(self.pristine)
        mirror.package("robotics").unlink()
        mirror_server = DevServer(mirror.root, state_dir=self.server_state)
        self.addCleanup(mirror_server.stop)
        done, catalog, download = EXIT["done"], EXIT["catalog"], EXIT["download"]
        # (placement, variables (None: unset), --source, exit codes of --install and --list, what
        # the log shows instead)
        placements = [
            ("source address, package missing", {"NO_PROXY": "localhost"},
             f"https://admin:{secret}@localhost:{mirror_server.port}/desktop", (download, done),
             f"https://admin:***@localhost:{mirror_server.port}/desktop"),
            ("source address, nothing listening", {"NO_PROXY": "localhost"},
             f"https://admin:{secret}@localhost:{closed.port}/desktop", (catalog, catalog),
             f"https://admin:***@localhost:{closed.port}/desktop"),
            ("HTTPS_PROXY with a scheme", {"HTTPS_PROXY": f"http://{USER}:{secret}@{squid}"},
             None, (done, done), f"HTTPS_PROXY=http://{USER}:***@{squid}"),
            ("HTTPS_PROXY without a scheme", {"HTTPS_PROXY": f"{USER}:{secret}@{squid}"},
             None, (done, done), f"HTTPS_PROXY={USER}:***@{squid}"),
            ("https_proxy with a scheme",
             {"HTTPS_PROXY": None, "https_proxy": f"http://{USER}:{secret}@{squid}"},
             None, (done, done), f"https_proxy=http://{USER}:***@{squid}"),
            ("https_proxy without a scheme",
             {"HTTPS_PROXY": None, "https_proxy": f"{USER}:{secret}@{squid}"},
             None, (done, done), f"https_proxy={USER}:***@{squid}"),
            ("ALL_PROXY with a scheme",
             {"HTTPS_PROXY": None, "ALL_PROXY": f"http://{USER}:{secret}@{squid}"},
             None, (done, done), f"ALL_PROXY=http://{USER}:***@{squid}"),
            ("all_proxy without a scheme",
             {"HTTPS_PROXY": None, "all_proxy": f"{USER}:{secret}@{squid}"},
             None, (done, done), f"all_proxy={USER}:***@{squid}"),
            ("NO_PROXY listing an address with credentials",
             {"NO_PROXY": f"localhost, admin:{secret}@internal.example"},
             None, (done, done), "NO_PROXY=localhost, admin:***@internal.example"),
            ("no_proxy listing an address with credentials",
             {"no_proxy": f"admin:{secret}@internal.example,localhost"},
             None, (done, done), "no_proxy=admin:***@internal.example,localhost"),
        ]
        # The password raw or percent-encoded, or any part of it.
        fragments = (PASSWORD, secret, "Dep1oy", "w%rd", "w%25rd")
        for placement, variables, source, (code, list_code), shown in placements:
            with self.subTest(placement=placement):
                env = self.env(proxy=release_server)
                for name, value in variables.items():
                    if value is None:
                        env.pop(name, None)
                    else:
                        env[name] = value
                given = ["--source", source] if source else []
                for log in self.logs():
                    log.unlink()
                result_file = self.home / "result.json"
                install = self.run_cli("--install", "robotics", *given, "--result",
                                       str(result_file), env=env)
                self.assertEqual(install.returncode, code, install.stderr)
                log = self.only_log()
                self.assertIn(shown, log)
                status, terminal = self.run_on_terminal("--install", "robotics", *given, env=env)
                self.assertEqual(status, code, terminal)
                listed = self.run_cli("--list", *given, env=env)
                listed_json = self.run_cli("--list", "--json", *given, env=env)
                self.assertEqual((listed.returncode, listed_json.returncode), (list_code,) * 2)
                if source:
                    # The failure still names the address, without its password.
                    named = [install.stderr, terminal,
                             self.result_of(result_file)[1]["robotics"]["failure"]]
                    if list_code != done:
                        named += [listed.stdout, json.loads(listed_json.stdout)[0]["error"]]
                    for text in named:
                        self.assertIn("admin:***@localhost", text)
                channels = {"install stdout": install.stdout, "install stderr": install.stderr,
                            "log": log, "result": result_file.read_text(),
                            "terminal": terminal, "--list": listed.stdout + listed.stderr,
                            "--list --json": listed_json.stdout + listed_json.stderr}
                for channel, text in channels.items():
                    for fragment in fragments:
                        self.assertNotIn(fragment, text, channel)


class AStopAlwaysStops(DeployCase):
    """Whatever the run waits on, a termination signal ends it soon, frees the lock and leaves
    neither a download folder nor a partial file behind; a named pipe is never waited on."""

    def kit(self):
        kit = PublishedTree(self.home / "kit", TARGET)
        kit.replace_with(self.pristine)
        return kit

    @staticmethod
    def make_fifo(path):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.unlink(missing_ok=True)
        os.mkfifo(path)

    @staticmethod
    def preload(library):
        # The preloaded library is not built with the sanitizer's runtime.
        return dict(LD_PRELOAD=library, ASAN_OPTIONS="verify_asan_link_order=0")

    @staticmethod
    def end_within_bound(process):
        """The exit code, or None for a run killed as it was still going at the bound (so that
        the next case starts clean)."""
        try:
            return process.wait(timeout=STOP_BOUND_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            return None

    def assert_lock_free(self):
        empty = self.home / "empty-kit"
        empty.mkdir(exist_ok=True)
        run = self.run_cli("--install", "fabrication", "--source", str(empty), timeout=30)
        self.assertEqual(run.returncode, EXIT["catalog"], run.stderr)

    def test_a_termination_signal_ends_the_run_within_the_bound(self):
        stalled = TcpRelay(self.server.port, stall_after=256 * 1024)
        self.addCleanup(stalled.close)
        slow = TcpRelay(self.server.port, rate=32 * 1024)
        self.addCleanup(slow.close)
        kit = self.kit()
        share = dict(self.preload(SLOW_READS), MORVEX_SLOW_READS_UNDER=os.path.realpath(kit.root))
        layout = self.home / "layout"
        package_name = self.pristine.package("fabrication").name

        def part_downloaded():
            return any(path.stat().st_size > 0 for path in self.tmp.glob("morvex-setup-*/*"))

        def part_laid_out():
            return any(path.stat().st_size > 0 for path in layout.glob("*/.partial-*"))

        install = ["--install", "all"]
        cases = [
            ("a download that is still arriving", install, slow, {}, part_downloaded, None),
            ("a download from a stalled server", install, stalled, {}, part_downloaded, None),
            ("a copy from a slow share", [*install, "--source", str(kit.root)], None, share,
             part_downloaded, None),
            ("a layout from a stalled server over a named pipe at a package's name",
             ["--layout", str(layout)], stalled, {}, part_laid_out,
             layout / "fabrication" / package_name),
        ]
        for name, mode, relay, extra_env, started, fifo in cases:
            with self.subTest(name):
                shutil.rmtree(layout, ignore_errors=True)
                if fifo:
                    self.make_fifo(fifo)
                result_file = self.home / "result.json"
                result_file.unlink(missing_ok=True)
                log = self.home / "stop.log"
                log.unlink(missing_ok=True)
                installs = mode[0] == "--install"
                args = [*mode, "--log", str(log)]
                if installs:
                    args += ["--result", str(result_file)]
                env = self.env(proxy=relay and f"http://127.0.0.1:{relay.port}", **extra_env)
                process = self.start_cli(*args, env=env)
                wait_until(started, timeout=60, what="part of a package to arrive")
                process.send_signal(signal.SIGTERM)
                self.assertEqual(self.end_within_bound(process), EXIT["interrupted"])
                self.assert_no_download_folder_left()
                self.assertEqual(self.setup_order(), [])
                self.assertEqual(sorted(layout.glob("*/.partial-*")), [])
                logged = log.read_text()
                for division in DIVISIONS:
                    self.assertIn(f"{division}: interrupted", logged)
                if installs:
                    result, apps = self.result_of(result_file)
                    self.assertEqual(result["exit_code"], EXIT["interrupted"])
                    self.assertEqual({app["outcome"] for app in apps.values()}, {"interrupted"})
                self.assert_lock_free()

    def test_a_signal_while_a_setup_program_is_spawned_stops_the_run(self):
        result_file = self.home / "result.json"
        env = self.env(setup_seconds=1, **self.preload(SIGNAL_IN_SPAWN))
        run = self.run_cli("--install", "all", "--result", str(result_file), env=env, timeout=60)
        self.assertEqual(run.returncode, EXIT["interrupted"], run.stderr)
        # Spawned before the stop counted, so let finish; no other starts.
        self.assertEqual(self.setup_order(), ["fabrication"])
        _, apps = self.result_of(result_file)
        self.assertEqual([apps[d]["outcome"] for d in DIVISIONS],
                         ["installed", "interrupted", "interrupted"])
        self.assert_no_download_folder_left()
        self.assert_lock_free()

    def test_a_named_pipe_in_a_source_or_a_layout_is_refused_not_waited_on(self):
        layout = self.home / "layout"
        cases = [
            # Installed again each time: the demo apps are removed behind the installer's back.
            ("a manifest in the source", ["--install", "all", "--reinstall"], "manifest",
             EXIT["catalog"]),
            ("a package in the source", ["--install", "all", "--reinstall"], "package",
             EXIT["download"]),
            ("a manifest in the source listed", ["--list"], "manifest", EXIT["catalog"]),
            ("a package at its final name in a layout", ["--layout", str(layout)], "laid out",
             EXIT["done"]),
        ]
        for name, mode, where, code in cases:
            with self.subTest(name):
                shutil.rmtree(self.data_home / "morvex-demo", ignore_errors=True)
                shutil.rmtree(layout, ignore_errors=True)
                kit = self.kit()
                if where == "manifest":
                    self.make_fifo(kit.manifest("fabrication"))
                elif where == "package":
                    self.make_fifo(kit.package("fabrication"))
                else:
                    self.make_fifo(layout / "fabrication" / kit.package("fabrication").name)
                run = self.run_cli(*mode, "--source", str(kit.root), timeout=30)
                self.assertEqual(run.returncode, code, run.stderr)
                if where == "laid out":
                    # Replaced by the verified package.
                    package = layout / "fabrication" / kit.package("fabrication").name
                    self.assertEqual(package.read_bytes(), kit.package("fabrication").read_bytes())
                    continue
                output = run.stdout if mode == ["--list"] else run.stderr
                self.assertIn(NAMED_PIPE, output)
                if mode != ["--list"]:
                    self.assertIsNone(self.record("fabrication"))
                    self.assert_installed("construction")
                    self.assert_no_download_folder_left()
                    self.assert_lock_free()
@unittest.skipUnless(os.geteuid() == 0, "needs root, to act as a second user")
class WrittenSafely(DeployCase):
    """What a run writes, where another user may have planted links or opened folders to all."""

    def unreachable(self):
        """An environment whose proxy counts the connections offered and answers none."""
        counter = ConnectionCounter()
        self.addCleanup(counter.close)
        return counter, self.env(proxy=f"http://127.0.0.1:{counter.port}")

    def victim(self):
        victim = self.home / "victim"
        victim.write_text("only root may write this\n")
        victim.chmod(0o600)
        return victim

    def assert_no_partial_in(self, folder):
        self.assertEqual(sorted(p.name for p in folder.rglob(".partial-*")), [])

    def test_a_layout_writes_through_no_planted_link(self):
        package = self.pristine.package("fabrication").name
        manifest = f"manifest-{TARGET}.json"
        elsewhere = self.home / "elsewhere"
        elsewhere.mkdir()
        # (what is planted in DIR/fabrication before the run, the exit code, what stderr says)
        cases = [
            (f".partial-{manifest}", EXIT["done"], None),
            (f".partial-{package}", EXIT["done"], None),
            (package, EXIT["done"], None),
            (manifest, EXIT["done"], None),
            (None, EXIT["download"], "fabrication is a link; refusing to follow it"),
        ]
        for planted, code, message in cases:
            with self.subTest(planted=planted or "the app's folder"):
                layout = self.home / "layout"
                shutil.rmtree(layout, ignore_errors=True)
                layout.mkdir()
                victim = self.victim()
                if planted is None:
                    (layout / "fabrication").symlink_to(elsewhere)
                else:
                    (layout / "fabrication").mkdir()
                    (layout / "fabrication" / planted).symlink_to(victim)
                run = self.run_cli("--layout", str(layout), "--apps", "fabrication")
                self.assertEqual(run.returncode, code, run.stderr)
                self.assertEqual(victim.read_text(), "only root may write this\n")
                self.assertEqual(list(elsewhere.iterdir()), [])
                if message:
                    self.assertIn(message, run.stderr)
                    continue
                for name in (package, manifest):
                    self.assertFalse((layout / "fabrication" / name).is_symlink(), name)
                self.assertEqual((layout / "fabrication" / package).read_bytes(),
                                 self.pristine.package("fabrication").read_bytes())
                self.assert_no_partial_in(layout)

    def test_a_layout_folder_of_another_user_or_open_to_all_is_refused_before_any_fetch(self):
        def give_away(path):
            os.chown(path, NOBODY, NOBODY)

        def open_to_all(path):
            path.chmod(0o777)

        # (the folder changed, how, what stderr says)
        cases = [
            ("", give_away, "belongs to another user"),
            ("fabrication", give_away, "belongs to another user"),
            ("", open_to_all, "may be written by other users"),
            ("robotics", open_to_all, "may be written by other users"),
        ]
        counter, env = self.unreachable()
        for folder, change, message in cases:
            with self.subTest(folder=folder or "DIR", change=change.__name__):
                layout = self.home / "layout"
                shutil.rmtree(layout, ignore_errors=True)
                (layout / "fabrication").mkdir(parents=True)
                (layout / folder).mkdir(exist_ok=True)
                change(layout / folder)
                run = self.run_cli("--layout", str(layout), env=env)
                self.assertEqual(run.returncode, EXIT["download"], run.stderr)
                self.assertIn(f"{layout / folder if folder else layout} {message}; refusing to "
                              "write in it", run.stderr)
                self.assertEqual(sorted(p.name for p in layout.iterdir()),
                                 sorted({"fabrication", folder} - {""}))
                self.assertEqual(list((layout / "fabrication").iterdir()), [])
        self.assertEqual(counter.count, 0)

        # A folder open to all with the sticky bit keeps others from swapping what is in it.
        layout = self.home / "sticky"
        layout.mkdir()
        layout.chmod(0o1777)
        run = self.run_cli("--layout", str(layout), "--apps", "robotics")
        self.assertEqual(run.returncode, EXIT["done"], run.stderr)

    def test_a_fresh_layout_is_served_by_a_server_running_as_another_user(self):
        for folder in (self.scratch, self.home):
            folder.chmod(0o755)
        self.addCleanup(self.scratch.chmod, 0o700)
        www = self.home / "www"
        run = self.run_cli("--layout", str(www), "--apps", "fabrication,robotics",
                           preexec_fn=with_umask(0o022))
        self.assertEqual(run.returncode, EXIT["done"], run.stderr)
        for path in [www, *www.rglob("*")]:
            self.assertEqual(mode_of(path), 0o755 if path.is_dir() else 0o644, path)

        server_state = self.home / "nobody-state"
        server_state.mkdir()
        os.chown(server_state, NOBODY, NOBODY)
        with DevServer(www, state_dir=server_state, as_user=NOBODY) as server:
            result_file = self.home / "result.json"
            run = self.run_cli("--install", "fabrication,robotics", "--source",
                               f"https://localhost:{server.port}/desktop/", "--result",
                               str(result_file),
                               env=self.env(NO_PROXY="localhost", SSL_CERT_FILE=server.ca_file))
        self.assertEqual(run.returncode, EXIT["done"], run.stderr)
        self.assert_installed("fabrication")
        self.assert_installed("robotics")
        _, apps = self.result_of(result_file)
        self.assertEqual({app["outcome"] for app in apps.values()}, {"installed"})

    def test_a_package_that_is_not_the_one_checked_gets_no_manifest(self):
        impostor = self.home / "impostor"
        impostor.write_bytes(b"#!/bin/sh\necho not the package\n")
        package = self.pristine.package("fabrication").name
        cases = {
            "altered on the server": ({}, CHECKSUM),
            "swapped in before its rename": (
                {"LD_PRELOAD": os.environ["MORVEX_RENAME_SWAP"],
                 "ASAN_OPTIONS": "verify_asan_link_order=0",
                 "MORVEX_SWAP_PREFIX": f".partial-{package}", "MORVEX_SWAP_FROM": str(impostor)},
                "was replaced after it was checked"),
        }
        for case, (extra, message) in cases.items():
            with self.subTest(case):
                self.served.replace_with(self.pristine)
                if not extra:
                    self.served.tamper("fabrication")
                layout = self.home / "layout"
                shutil.rmtree(layout, ignore_errors=True)
                run = self.run_cli("--layout", str(layout), "--apps", "fabrication,robotics",
                                   env=self.env(**extra))
                self.assertEqual(run.returncode, EXIT["download"], run.stderr)
                failed = [line for line in run.stderr.splitlines() if ": " in line[18:]]
                self.assertEqual(len(failed), 1, run.stderr)
                self.assertTrue(failed[0].startswith("morvex-installer: fabrication: "), failed)
                self.assertIn(message, failed[0])
                self.assertEqual(sorted(p.name for p in (layout / "fabrication").iterdir()), [])
                self.assertTrue((layout / "robotics" / f"manifest-{TARGET}.json").exists())

    def test_logs_and_results_are_new_private_files_never_through_a_link_or_fifo(self):
        result_file = self.home / "result.json"
        log_file = self.home / "run.log"
        partial_result = self.home / ".partial-result.json"
        # (what is planted, as a link to the victim or a FIFO, the exit code, what stderr says)
        cases = [
            (None, None, EXIT["catalog"], None),
            (partial_result, "link", EXIT["catalog"], None),
            (partial_result, "fifo", EXIT["catalog"], None),
            (log_file, "link", EXIT["usage"], f"cannot write the log {log_file}: it is not a "
                                              "regular file"),
            (log_file, "fifo", EXIT["usage"], f"cannot write the log {log_file}: it is not a "
                                              "regular file"),
            (result_file, "link", EXIT["usage"], f"cannot write the result file {result_file}: "
                                                 "it is not a regular file"),
            (result_file, "fifo", EXIT["usage"], f"cannot write the result file {result_file}: "
                                                 "it is not a regular file"),
        ]
        counter, env = self.unreachable()
        for planted, kind, code, message in cases:
            with self.subTest(planted=planted and planted.name, kind=kind):
                for path in (result_file, log_file, partial_result):
                    path.unlink(missing_ok=True)
                victim = self.victim()
                if kind == "link":
                    planted.symlink_to(victim)
                elif kind == "fifo":
                    os.mkfifo(planted)
                # No umask at all: the files are private by their own mode.
                run = self.run_cli("--install", "robotics", "--log", str(log_file), "--result",
                                   str(result_file), env=env, timeout=30,
                                   preexec_fn=with_umask(0))
                self.assertEqual(run.returncode, code, run.stderr)
                self.assertEqual(victim.read_text(), "only root may write this\n")
                if message:
                    self.assertIn(message, run.stderr)
                    continue
                for path in (log_file, result_file):
                    self.assertTrue(stat.S_ISREG(path.lstat().st_mode), path)
                    self.assertEqual(mode_of(path), 0o600, path)
                self.assertFalse(partial_result.exists() or partial_result.is_symlink())
                self.assertEqual(self.result_of(result_file)[0]["exit_code"], EXIT["catalog"])
        self.assertEqual(self.logs(), [])

    def test_a_full_disk_leaves_no_empty_log_and_no_partial_result(self):
        result_file = self.home / "result.json"
        counter, env = self.unreachable()
        # (the file-size limit, the log asked for) With 0 nothing can be written; with 200 bytes
        # the result cannot be written whole.
        for limit, log in ((0, None), (0, "run.log"), (200, None)):
            with self.subTest(limit=limit, log=log):
                for path in self.home.glob("*.log"):
                    path.unlink()
                for path in self.logs():
                    path.unlink()
                result_file.write_text("the last run's result\n")
                log_args = ["--log", str(self.home / log)] if log else []
                run = self.run_cli("--install", "all", "--result", str(result_file), *log_args,
                                   env=env, preexec_fn=with_file_size_limit(limit))
                self.assertEqual(run.returncode, EXIT["catalog"], run.stderr)
                self.assertIn(f"cannot write the result file {result_file}", run.stderr)
                # Whole or not at all.
                self.assertEqual(result_file.read_text(), "the last run's result\n")
                self.assertEqual(sorted(self.home.glob(".partial-*")), [])
                logs = [*self.logs(), *self.home.glob("*.log")]
                if limit == 0:
                    self.assertEqual(logs, [])
                else:
                    self.assertEqual([path.stat().st_size > 0 for path in logs], [True])

    def test_a_result_whose_rename_fails_leaves_no_partial(self):
        result_file = self.home / "result.json"
        process = self.start_cli("--install", "fabrication", "--result", str(result_file),
                                 env=self.env(setup_seconds=3))
        wait_until(lambda: (self.data_home / "morvex-demo" / "fabrication").exists(),
                   timeout=60, what="the setup to start")
        # A folder in the result's place, after the check at the start.
        result_file.mkdir()
        (result_file / "keep").write_text("")
        _, stderr = process.communicate(timeout=60)
        self.assertEqual(process.returncode, EXIT["done"], stderr)
        self.assertIn(f"cannot write the result file {result_file}", stderr)
        self.assertEqual(sorted(self.home.glob(".partial-*")), [])

    def test_runs_started_together_keep_a_log_each_in_a_private_folder(self):
        counter, env = self.unreachable()
        # All but one may find the install lock taken; each keeps its own log all the same.
        runs = [self.start_cli("--install", "robotics", env=env) for _ in range(6)]
        codes = sorted(run.wait(timeout=60) for run in runs)
        self.assertLessEqual(set(codes), {EXIT["catalog"], EXIT["another"]})
        logs = self.logs()
        self.assertEqual(len(logs), len(runs), logs)
        ends = sorted(int(log.read_text().rsplit("exit code ", 1)[1].split(":")[0])
                      for log in logs)
        self.assertEqual(ends, codes)
        for log in logs:
            self.assertEqual(mode_of(log), 0o600)
        self.assertEqual(mode_of(self.state_home / "morvex-installer"), 0o700)

        # A relative XDG_STATE_HOME is not a place: the log goes under HOME.
        home = self.home / "user"
        home.mkdir()
        run = self.run_cli("--install", "robotics", cwd=self.home,
                           env=dict(env, XDG_STATE_HOME="relative-state", HOME=str(home)))
        self.assertIn(run.returncode, (EXIT["catalog"], EXIT["another"]), run.stderr)
        self.assertFalse((self.home / "relative-state").exists())
        folder = home / ".local" / "state" / "morvex-installer"
        self.assertEqual(len(list(folder.glob("*.log"))), 1)
        self.assertEqual(mode_of(folder), 0o700)

    def test_a_folder_source_takes_no_link_and_no_manifest_over_the_limit(self):
        kit = PublishedTree(self.home / "kit", TARGET)
        kit.replace_with(self.pristine)
        package = kit.package("fabrication")
        real = self.home / package.name
        package.rename(real)
        package.symlink_to(real)
        # Blanks before the document, so that a manifest read short is no document at all: the
        # limit itself is taken, one byte more is not.
        limit = 16384
        for division, size in (("construction", limit), ("robotics", limit + 1)):
            manifest = kit.manifest(division)
            text = manifest.read_bytes()
            manifest.write_bytes(b" " * (size - len(text)) + text)
        counter, env = self.unreachable()
        run = self.run_cli("--install", "all", "--source", str(kit.root), env=env)
        # The code of the first app that failed.
        self.assertEqual(run.returncode, EXIT["download"], run.stderr)
        self.assertIsNone(self.record("fabrication"))
        self.assert_installed("construction")
        self.assertIsNone(self.record("robotics"))
        self.assertRegex(run.stderr, r"fabrication: .*Too many levels of symbolic links")
        self.assertIn("robotics: Invalid release metadata", run.stderr)
        self.assertEqual(counter.count, 0)

class FloorExpiryAndReruns(DeployCase):
    """What a source cannot make the installer do: go back to an older release or take stale
    news; and a re-run that does only what is needed. Each case from the release server, an HTTPS
    mirror and a folder where it applies."""

    PLACES = ("server", "mirror", "folder")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.older = cls.tools.make_packages(cls.scratch / "older-packages", version="0.1.0")

    @contextlib.contextmanager
    def source(self, place):
        """The served tree for place, and the source arguments and environment that reach it."""
        if place == "server":
            yield self.served, [], self.env()
            return
        tree = PublishedTree(self.home / f"{place}-tree", TARGET)
        tree.replace_with(self.pristine)
        if place == "folder":
            yield tree, ["--source", str(tree.root)], self.env()
            return
        with DevServer(tree.root, state_dir=self.server_state) as server:
            yield tree, ["--source", f"https://localhost:{server.port}/desktop/"], \
                self.env(NO_PROXY="localhost")

    def forget_logs(self):
        for log in self.logs():
            log.unlink()

    def install(self, *args, env=None):
        result_file = self.home / "result.json"
        result_file.unlink(missing_ok=True)
        run = self.run_cli("--install", *args, "--result", str(result_file), env=env)
        return run, self.result_of(result_file)[1]

    def test_an_older_signed_release_is_refused_unless_a_downgrade_is_allowed(self):
        for place in self.PLACES:
            with self.subTest(place=place), self.source(place) as (tree, source, env):
                shutil.rmtree(self.state_home / "morvex-installer", ignore_errors=True)
                run, _ = self.install("robotics")
                self.assertEqual(run.returncode, 0, run.stderr)
                current = self.packages["robotics"][0]
                self.assertEqual(self.installed_record("robotics")["version"], current)
                # The place serves the older release, still validly signed.
                self.tools.publish("robotics", "0.1.0", self.older["robotics"][1], tree.root)
                (tree.root / "robotics" / tree.package("robotics", current).name).unlink()

                run, apps = self.install("robotics", *source, env=env)
                self.assertEqual(run.returncode, EXIT["downgrade"], run.stderr)
                self.assertEqual((apps["robotics"]["outcome"], apps["robotics"]["failure"],
                                  apps["robotics"]["version"],
                                  apps["robotics"]["installed_version"]),
                                 ("downgrade-refused", NEWER_INSTALLED, "0.1.0", current))
                self.assertIn(f"morvex-installer: robotics: {NEWER_INSTALLED}",
                              run.stderr.splitlines())
                self.assert_installed("robotics", current)

                self.forget_logs()
                run, apps = self.install("robotics", "--allow-downgrade", *source, env=env)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(apps["robotics"]["outcome"], "installed")
                self.assert_installed("robotics", "0.1.0")
                record = self.installed_record("robotics")
                self.assertEqual((record["version"], record["sha256"]),
                                 ("0.1.0", apps["robotics"]["sha256"]))
                self.assertIn(f"robotics: installing 0.1.0 over the newer {current}",
                              self.only_log())
                self.served.replace_with(self.pristine)
                shutil.rmtree(self.data_home / "morvex-demo")

    def test_an_expired_entry_is_refused_everywhere_and_installed_from_a_folder_only_if_allowed(
            self):
        expired_at = utc_in(-1)
        for place in self.PLACES:
            with self.subTest(place=place), self.source(place) as (tree, source, env):
                sign_again(tree, "robotics", expires=expired_at)
                run = self.run_cli("--list", *source, env=env)
                self.assertEqual(run.returncode, EXIT["catalog"], run.stderr)
                self.assertEqual(run.stdout.splitlines()[2], f"robotics\tunavailable\t{EXPIRED}\t-")

                run, apps = self.install("all", *source, env=env)
                self.assertEqual(run.returncode, EXIT["catalog"], run.stderr)
                self.assertEqual((apps["robotics"]["outcome"], apps["robotics"]["failure"]),
                                 ("expired", EXPIRED))
                self.assertIsNone(self.record("robotics"))
                self.assert_installed("construction")

                layout = self.home / f"layout-{place}"
                run = self.run_cli("--layout", str(layout), *source, env=env)
                self.assertEqual(run.returncode, EXIT["catalog"], run.stderr)
                self.assertFalse((layout / "robotics" / f"manifest-{TARGET}.json").exists())
                self.assertTrue((layout / "fabrication" / f"manifest-{TARGET}.json").exists())

                if place != "folder":
                    run = self.run_cli("--install", "robotics", "--allow-expired", *source,
                                       env=env)
                    self.assertEqual(run.returncode, EXIT["usage"], run.stderr)
                    self.assertIn("--allow-expired takes a folder source", run.stderr)
                    continue
                self.forget_logs()
                run, apps = self.install("robotics", "--allow-expired", *source, env=env)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual((apps["robotics"]["outcome"], apps["robotics"]["expired"]),
                                 ("installed", expired_at))
                self.assert_installed("robotics")
                self.assertIn(f"robotics: delivering an expired release: "
                              f"{self.packages['robotics'][0]} expired at {expired_at}",
                              self.only_log())

    def test_a_malformed_expiry_is_invalid_and_a_later_one_installs(self):
        sign_again(self.served, "fabrication", expires="2099-01-01 00:00:00Z")
        sign_again(self.served, "robotics", expires=utc_in(30))
        run, apps = self.install("all")
        self.assertEqual(run.returncode, EXIT["catalog"], run.stderr)
        self.assertEqual((apps["fabrication"]["outcome"], apps["fabrication"]["failure"]),
                         ("catalog-failure", MISMATCH))
        self.assertEqual(apps["robotics"]["outcome"], "installed")
        # Without an expiry, as published before expiries existed.
        self.assertEqual(apps["construction"]["outcome"], "installed")

    def test_a_rerun_that_is_up_to_date_asks_for_no_package_and_sets_nothing_up(self):
        own_root = PublishedTree(self.home / "own-server", TARGET)
        own_root.replace_with(self.pristine)
        with DevServer(own_root.root, state_dir=self.server_state) as server:
            env = self.env(proxy=f"http://127.0.0.1:{server.port}")
            run, _ = self.install("all", env=env)
            self.assertEqual(run.returncode, 0, run.stderr)
        with DevServer(own_root.root, state_dir=self.server_state) as server:
            env = self.env(proxy=f"http://127.0.0.1:{server.port}")
            self.forget_logs()
            run, apps = self.install("all", env=env)
            self.assertEqual(run.returncode, 0, run.stderr)
            listed = self.run_cli("--list", env=env)
            listed_json = json.loads(self.run_cli("--list", "--json", env=env).stdout)
        self.assertNotIn(".run ", server.stderr)
        self.assertIn("manifest-", server.stderr)
        self.assertEqual(self.setup_order(), list(DIVISIONS))
        log = self.only_log()
        for division in DIVISIONS:
            version = self.packages[division][0]
            self.assertEqual((apps[division]["outcome"], apps[division]["installed_version"],
                              apps[division]["version"]), ("up-to-date", version, version))
            self.assertEqual(log.count(f"{division}: up-to-date: {version} is installed"), 1)
        self.assertEqual([line.split("\t")[-1] for line in listed.stdout.splitlines()],
                         [self.packages[d][0] for d in DIVISIONS])
        self.assertEqual([entry["installed"] for entry in listed_json],
                         [self.packages[d][0] for d in DIVISIONS])

        # An app removed behind the installer's back is set up again when asked.
        shutil.rmtree(self.data_home / "morvex-demo")
        run, apps = self.install("robotics", "--reinstall")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(apps["robotics"]["outcome"], "installed")
        self.assert_installed("robotics")

    def test_a_damaged_record_is_kept_aside_and_read_as_nothing_installed(self):
        run, _ = self.install("robotics")
        self.assertEqual(run.returncode, 0, run.stderr)
        folder = self.state_home / "morvex-installer"
        entry = folder / f"installed-robotics-{TARGET}.json"
        self.assertEqual(mode_of(entry), 0o600)
        entry.write_text('{"division": "robot')
        self.forget_logs()
        run, apps = self.install("robotics")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual((apps["robotics"]["outcome"], apps["robotics"]["installed_version"]),
                         ("installed", None))
        self.assertEqual((folder / f"installed-robotics-{TARGET}.json.damaged").read_text(),
                         '{"division": "robot')
        self.assertIn("is damaged", self.only_log())
        self.assertEqual(self.installed_record("robotics")["version"],
                         self.packages["robotics"][0])

    def test_a_layout_run_again_refreshes_a_manifest_and_keeps_the_packages(self):
        layout = self.home / "layout"
        run = self.run_cli("--layout", str(layout))
        self.assertEqual(run.returncode, 0, run.stderr)
        # Later than the published one's, which is signed for at most 90 days.
        sign_again(self.served, "robotics", expires=utc_in(120))
        self.forget_logs()
        run = self.run_cli("--layout", str(layout))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual((layout / "robotics" / f"manifest-{TARGET}.json").read_bytes(),
                         self.served.manifest("robotics").read_bytes())
        log = self.only_log()
        self.assertNotRegex(log, r": GET \S+\.run")
        self.assertEqual(log.count("is there and verifies"), len(DIVISIONS))

        # The earlier signature served again, or an older release: the layout keeps what it has.
        refreshed = (layout / "robotics" / f"manifest-{TARGET}.json").read_bytes()
        shutil.copy(self.pristine.manifest("robotics"), self.served.manifest("robotics"))
        older = self.tools.make_packages(self.home / "older", version="0.1.0")
        self.tools.publish("construction", "0.1.0", older["construction"][1], self.served.root)
        run = self.run_cli("--layout", str(layout))
        self.assertEqual(run.returncode, EXIT["downgrade"], run.stderr)
        self.assertEqual((layout / "robotics" / f"manifest-{TARGET}.json").read_bytes(), refreshed)
        self.assertEqual((layout / "construction" / f"manifest-{TARGET}.json").read_bytes(),
                         self.pristine.manifest("construction").read_bytes())
        self.assertFalse(list((layout / "construction").glob("*-0.1.0-*")))
        self.assertEqual(run.stderr.splitlines()[:2], [
            "morvex-installer: construction: A newer version is already laid out.",
            "morvex-installer: robotics: The release laid out is signed to expire later than the "
            "one offered."])


class BesideTheWindow(DeployCase):
    """An unattended run and the window's install on one display: one install at a time, and an
    open window does not swallow an unattended run."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.x = XSession().__enter__()
        cls.addClassCleanup(cls.x.__exit__, None, None, None)
        cls.driver = WebDriver(cls.x.env())
        cls.addClassCleanup(cls.driver.close)

    def window_env(self, setup_seconds):
        runtime = self.home / "run"
        runtime.mkdir(mode=0o700, exist_ok=True)
        env = self.env(setup_seconds=setup_seconds, XDG_RUNTIME_DIR=str(runtime))
        env.update(self.x.env())
        env.update(HTTPS_PROXY=f"http://127.0.0.1:{self.server.port}",
                   SSL_CERT_FILE=self.server.ca_file)
        return env

    def open_window(self, env):
        app = InstallerApp(self.driver, self.x, WINDOW_INSTALLER, env,
                           ARTIFACTS / f"deploy-{self._testMethodName}.log")
        self.addCleanup(app.stop)
        app.page.wait_until_loaded()
        return app

    def test_an_unattended_run_refuses_while_the_window_installs(self):
        env = self.window_env(setup_seconds=4)
        app = self.open_window(env)
        app.page.tick("Robotics")
        app.page.press("Install selected apps")
        wait_until(lambda: (self.data_home / "morvex-demo" / "robotics").exists(), timeout=60,
                   what="the window's setup to start")
        # The same program with arguments, beside the open window: it runs, and is refused.
        run = self.run_cli("--install", "fabrication", env=env)
        self.assertEqual(run.returncode, EXIT["another"], run.stderr)
        self.assertIn(f"morvex-installer: {ANOTHER_INSTALL}", run.stderr.splitlines())
        app.page.wait_for(lambda v: v["title"] == "Your apps are ready", "the finished state",
                          timeout=90)
        self.assertEqual(self.setup_order(), ["robotics"])
        self.assertEqual(len(self.x.find_windows(TITLE)), 1)

    def test_the_window_refuses_while_an_unattended_run_installs(self):
        env = self.window_env(setup_seconds=5)
        app = self.open_window(env)
        process = self.start_cli("--install", "fabrication", env=env)
        wait_until(lambda: (self.data_home / "morvex-demo" / "fabrication").exists(),
                   timeout=60, what="the unattended setup to start")
        app.page.tick("Construction")
        app.page.press("Install selected apps")
        view = app.page.wait_for(lambda v: any(n["role"] == "alert" for n in v["notices"]),
                                 "a notice with the role alert", timeout=60)
        self.assertIn(ANOTHER_INSTALL, " ".join(n["text"] for n in view["notices"]))
        self.assertEqual(process.wait(timeout=60), 0)
        self.assertEqual(self.setup_order(), ["fabrication"])

    def test_the_window_and_the_command_line_keep_one_floor(self):
        env = self.window_env(setup_seconds=0)
        # The command line installs; the window, offered an older signed release, refuses it.
        run = self.run_cli("--install", "robotics", env=env)
        self.assertEqual(run.returncode, 0, run.stderr)
        # Removed behind the installer's back, so that the window offers it again.
        shutil.rmtree(self.data_home / "morvex-demo")
        older = self.tools.make_packages(self.home / "older", version="0.1.0")
        self.tools.publish("robotics", "0.1.0", older["robotics"][1], self.served.root)
        app = self.open_window(env)
        app.page.tick("Robotics")
        app.page.press("Install selected apps")
        view = app.page.wait_for(lambda v: any(n["role"] == "alert" for n in v["notices"]),
                                 "a notice with the role alert", timeout=60)
        self.assertIn(f"Robotics could not be installed. {NEWER_INSTALLED}",
                      " ".join(n["text"] for n in view["notices"]))
        self.assertIsNone(self.record("robotics"))
        self.assertEqual(self.installed_record("robotics")["version"],
                         self.packages["robotics"][0])
        app.stop()

        # The window installs a release refreshed while its page showed it (same package, a
        # later expiry): the page's sha256 still holds. The command line then finds it installed.
        # An expired entry shows its app unavailable.
        self.served.replace_with(self.pristine)
        sign_again(self.served, "fabrication", expires=utc_in(-1))
        sign_again(self.served, "construction", expires=utc_in(10))
        app = self.open_window(env)
        view = app.page.wait_for(lambda v: v["rows"][0]["size"] == "Unavailable",
                                 "Digital Fabrication unavailable", timeout=60)
        self.assertTrue(view["rows"][0]["checkbox"]["disabled"])
        sign_again(self.served, "construction", expires=utc_in(90))
        app.page.tick("Construction")
        app.page.press("Install selected apps")
        app.page.wait_for(lambda v: v["title"] == "Your apps are ready", "the finished state",
                          timeout=90)
        self.assertEqual(self.installed_record("construction")["version"],
                         self.packages["construction"][0])
        result_file = self.home / "result.json"
        run = self.run_cli("--install", "construction", "--result", str(result_file), env=env)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.result_of(result_file)[1]["construction"]["outcome"], "up-to-date")


if __name__ == "__main__":
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    unittest.main(verbosity=2)

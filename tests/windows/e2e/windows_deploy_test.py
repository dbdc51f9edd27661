"""The real morvex-installer.exe with arguments under Wine, with no web-view runtime at all:
unattended installs through HTTPS_PROXY over Schannel, a layout and an install from it, and the
exit codes as Windows reports them to cmd's "start /wait", on an X display where any window or
dialog the program made would show."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from release_fixture import DIVISIONS, TARGET, VERSIONS, PublishedTree, Publisher
from suite_environment import environment_path, linux_tool
from wine_session import (end_prefix_processes, forget_installed_releases, installed_release,
                          prepare_prefix, wine_prefix, windows_path)
from xsession import XSession, wait_until

CHECKSUM = "Download did not match its signed checksum. Retry the installation."
ANOTHER_INSTALL = "Another installation is running. Try again when it has finished."
# cmd waits for the GUI program with start /wait and prints the code Windows reports; with /b the
# program shares cmd's console, which Wine shows on cmd's own output.
WAIT_AND_REPORT = '@start "" /wait %*\r\n@echo exit-code=%ERRORLEVEL%\r\n'
WAIT_IN_CONSOLE = '@start "" /b /wait %*\r\n@echo exit-code=%ERRORLEVEL%\r\n'


class Run:
    def __init__(self, completed):
        self.stdout = completed.stdout
        lines = completed.stdout.splitlines()
        codes = [line for line in lines if line.startswith("exit-code=")]
        self.code = int(codes[-1].split("=", 1)[1]) if codes else None
        # What the program wrote to the console: its standard output and error.
        self.output = "\n".join([*(line for line in lines if not line.startswith("exit-code=")),
                                 completed.stderr])


class DeployUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        keys = environment_path("MORVEX_SOURCE_DIR") / "keys" / "dev"
        if os.environ.get("MORVEX_RELEASE_PUBLIC_KEY", "") != \
                (keys / "release.pub.b64").read_text().strip():
            raise unittest.SkipTest("the built-in release key is not the development key")
        cls.scratch = Path(tempfile.mkdtemp(prefix="morvex-windows-deploy-"))
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        os.environ["MORVEX_DEV_SERVER"] = str(linux_tool("tools/dev-server/morvex-dev-server"))
        cls.publisher = Publisher(linux_tool("tools/morvex-release/morvex-release"),
                                  keys / "release.key", environment_path("MORVEX_E2E_SETUP"),
                                  cls.scratch / "packages")
        cls.pristine = cls.publisher.publish_all(cls.scratch / "pristine")
        cls.served = PublishedTree(cls.scratch / "served", TARGET)
        cls.served.replace_with(cls.pristine)
        from dev_server import DevServer  # after MORVEX_DEV_SERVER is set
        cls.server = DevServer(cls.served.root, state_dir=cls.scratch / "server-state")
        cls.addClassCleanup(cls.server.stop)
        cls.x = XSession().__enter__()
        cls.addClassCleanup(cls.x.__exit__, None, None, None)
        cls.addClassCleanup(end_prefix_processes)
        cls.batch = cls.scratch / "wait-and-report.cmd"
        cls.batch.write_text(WAIT_AND_REPORT)
        cls.console_batch = cls.scratch / "wait-in-console.cmd"
        cls.console_batch.write_text(WAIT_IN_CONSOLE)

    def setUp(self):
        self.served.replace_with(self.pristine)
        forget_installed_releases()
        self.work = Path(tempfile.mkdtemp(prefix="run-", dir=self.scratch))
        self.setup_log = self.work / "setup.log"
        self.gate = self.work / "setup.gate"
        self.gate.touch()

    def env(self, proxy_port=None):
        env = self.x.env(
            MORVEX_WINE_PREFIX=str(wine_prefix()), MORVEX_WINE_DISPLAY=self.x.display,
            WINEDEBUG="-all",
            HTTPS_PROXY=f"http://127.0.0.1:{proxy_port or self.server.port}",
            SSL_CERT_FILE=windows_path(self.server.ca_file),
            MORVEX_TEST_SETUP_LOG=windows_path(self.setup_log),
            MORVEX_TEST_SETUP_GATE=windows_path(self.gate))
        # No web-view runtime, not even the stand-in.
        env.pop("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", None)
        return env

    def run_exe(self, *args, env=None, timeout=300, batch=None):
        """Started from cmd with start /wait, as the README shows; the code as cmd reads it."""
        completed = subprocess.run(
            [OPTIONS.wine_run, "cmd", "/c", windows_path(batch or self.batch),
             windows_path(OPTIONS.exe),
             *args], env=env or self.env(), capture_output=True, text=True, timeout=timeout,
            stdin=subprocess.DEVNULL)
        return Run(completed)

    def start_exe(self, *args):
        process = subprocess.Popen(
            [OPTIONS.wine_run, "cmd", "/c", windows_path(self.batch), windows_path(OPTIONS.exe),
             *args], env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            stdin=subprocess.DEVNULL)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def setup_runs(self):
        if not self.setup_log.exists():
            return []
        return [json.loads(line) for line in self.setup_log.read_text().splitlines()]

    def assert_no_window(self):
        self.assertEqual(self.x.run("xdotool", "search", "--onlyvisible", "--name", ".").split(),
                         [])

    def result(self, path):
        result = json.loads(path.read_text())
        return result, {app["division"]: app for app in result["apps"]}

    def test_install_all_over_schannel_without_any_web_view_runtime(self):
        result_file = self.work / "result.json"
        run = self.run_exe("/INSTALL", "all", "/result", windows_path(result_file))
        self.assertEqual(run.code, 0, run.stdout)
        runs = self.setup_runs()
        self.assertEqual(len(runs), 3, runs)
        for run_record, division in zip(runs, DIVISIONS):
            self.assertTrue(run_record["command_line"].endswith(" /S /CURRENTUSER"), run_record)
            self.assertIn(f"morvex-{division}-", run_record["path"])
        result, apps = self.result(result_file)
        self.assertEqual(result["exit_code"], 0)
        self.assertEqual([apps[d]["version"] for d in DIVISIONS], [VERSIONS[d] for d in DIVISIONS])
        self.assertEqual({app["outcome"] for app in apps.values()}, {"installed"})
        self.assert_no_window()

    def test_layout_then_install_from_the_folder(self):
        layout = self.work / "kit"
        run = self.run_exe("/layout", windows_path(layout))
        self.assertEqual(run.code, 0, run.stdout)
        for division in DIVISIONS:
            self.assertEqual((layout / division / f"manifest-{TARGET}.json").read_bytes(),
                             self.pristine.manifest(division).read_bytes())
        # Nothing listens on the proxy's port now: the folder is all there is.
        run = self.run_exe("/install", "robotics", "/source", windows_path(layout),
                           env=self.env(proxy_port=1))
        self.assertEqual(run.code, 0, run.stdout)
        self.assertEqual(len(self.setup_runs()), 1)
        PublishedTree(layout, TARGET).tamper("fabrication")
        result_file = self.work / "result.json"
        run = self.run_exe("/install", "fabrication", "/source", windows_path(layout), "/result",
                           windows_path(result_file), env=self.env(proxy_port=1))
        self.assertEqual(run.code, 1620, run.stdout)
        _, apps = self.result(result_file)
        self.assertEqual(apps["fabrication"]["failure"], CHECKSUM)
        self.assertEqual(len(self.setup_runs()), 1)

    def test_exit_codes_as_windows_reports_them(self):
        self.assertEqual(self.run_exe("/frobnicate").code, 87)
        self.assertEqual(self.run_exe("--install", "paint").code, 87)
        self.assertEqual(self.run_exe("/install", "all", "/source", "http://mirror.example/x").code,
                         87)

        self.publisher.publish("construction", self.served.root, exit_code=5, version="1.9.1")
        result_file = self.work / "result.json"
        run = self.run_exe("/install", "construction", "/result", windows_path(result_file))
        self.assertEqual(run.code, 1603, run.stdout)
        _, apps = self.result(result_file)
        self.assertEqual(apps["construction"]["setup_exit_code"], 5)

        # A setup held at its gate keeps the first run installing; a second is refused at once.
        self.gate.unlink()
        first = self.start_exe("/install", "robotics")
        wait_until(lambda: len(self.setup_runs()) == 2, timeout=120,
                   what="the first run's setup program to start")
        second = self.run_exe("/install", "fabrication", "/result", windows_path(result_file))
        self.assertEqual(second.code, 1618, second.stdout)
        _, apps = self.result(result_file)
        self.assertEqual(apps["fabrication"]["outcome"], "another-install")
        self.gate.touch()
        out, _ = first.communicate(timeout=120)
        self.assertIn("exit-code=0", out)
        self.assert_no_window()

    def test_the_record_under_localappdata_keeps_the_floor_and_an_up_to_date_rerun_is_free(self):
        run = self.run_exe("/install", "robotics")
        self.assertEqual(run.code, 0, run.stdout)
        record = installed_release("robotics", TARGET)
        self.assertEqual((record["version"], record["target"]), (VERSIONS["robotics"], TARGET))
        result_file = self.work / "result.json"
        run = self.run_exe("/install", "robotics", "/result", windows_path(result_file))
        self.assertEqual(run.code, 0, run.stdout)
        _, apps = self.result(result_file)
        self.assertEqual(apps["robotics"]["outcome"], "up-to-date")
        self.assertEqual(len(self.setup_runs()), 1)
        # 3.0.0-beta.2 is recorded; 2.9.0 is older.
        self.publisher.publish("robotics", self.served.root, version="2.9.0")
        run = self.run_exe("/install", "robotics", "/result", windows_path(result_file))
        self.assertEqual(run.code, 1638, run.stdout)
        _, apps = self.result(result_file)
        self.assertEqual(apps["robotics"]["outcome"], "downgrade-refused")
        self.assertEqual(len(self.setup_runs()), 1)

    def test_output_goes_to_the_console_it_was_started_from_and_nowhere_else(self):
        run = self.run_exe("/version", batch=self.console_batch)
        self.assertEqual((run.code, run.output.strip()), (0, "Morvex Installer 1.0.0"))
        run = self.run_exe("/install", "paint", batch=self.console_batch)
        self.assertEqual(run.code, 87)
        self.assertIn("morvex-installer: unknown app 'paint'", run.output)
        self.assertIn("usage:", run.output)
        # In a console of its own, nothing reaches cmd's output.
        run = self.run_exe("/install", "paint")
        self.assertEqual((run.code, run.output.strip()), (87, ""))
        self.assert_no_window()


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--prepare-prefix", action="store_true")
    OPTIONS, rest = parser.parse_known_args()
    if OPTIONS.prepare_prefix:
        sys.exit(prepare_prefix(OPTIONS.wine_run))
    OPTIONS.exe = str(environment_path("MORVEX_INSTALLER_EXE"))
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()

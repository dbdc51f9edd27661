"""morvex-installer.exe under Wine, which has no WebView2 Runtime, on a private X display.

The program must tell the user in a dialog which runtime is missing and where to get it, and end
with the status of a program that could not start once the dialog is dismissed. The single-instance
guard is claimed before the runtime check, so a second start still hands over and ends with 0.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "functional"))
from xsession import XSession, wait_until  # noqa: E402

TITLE = "Morvex Installer"
FAILURE_STATUS = 101
# The dialog's own text, as Wine's message box traces it.
DIALOG_TRACE = "trace:msgbox:MSGBOX_OnInit"
DIALOG_TEXTS = [
    "Morvex Installer needs the Microsoft Edge WebView2 Runtime, which is not installed",
    "https://developer.microsoft.com/microsoft-edge/webview2/",
    "start Morvex Installer again.",
]
# Wine starts a program in a warm prefix within seconds; this is only a bound for a busy machine.
WINDOW_TIMEOUT = 180
DISMISS_ATTEMPTS = 10
OPTIONS = None


def wine_prefix():
    """A prefix of these tests' own, kept per user and Wine version like the shared one."""
    version = subprocess.run(["wine", "--version"], capture_output=True, text=True,
                             env={**os.environ, "WINEDEBUG": "-all"}).stdout.strip()
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    safe = "".join(c if c.isalnum() or c in "._-" else "_" for c in version)
    return os.path.join(cache, "morvex", f"wine-prefix-gui-{safe}")


class Run:
    """One start of the program through scripts/wine-run; stderr goes to a file to read later."""

    def __init__(self, session, exe, name):
        self.stderr_path = os.path.join(OPTIONS.artifacts, f"{name}.stderr")
        self._stderr = open(self.stderr_path, "w")
        env = session.env(MORVEX_WINE_DISPLAY=session.display, MORVEX_WINE_PREFIX=wine_prefix(),
                          WINEDEBUG="-all,trace+msgbox")
        # From the exe's folder, where Windows would look for nothing else either.
        self.process = subprocess.Popen([OPTIONS.wine_run, os.path.basename(exe)],
                                        cwd=os.path.dirname(exe), env=env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=self._stderr)

    def wait(self, timeout=120):
        try:
            return self.process.wait(timeout=timeout)
        finally:
            self._stderr.close()

    def stderr(self):
        with open(self.stderr_path, errors="replace") as f:
            return f.read()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._stderr.close()


class MissingRuntime(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.makedirs(OPTIONS.artifacts, exist_ok=True)
        cls.session = XSession().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.session.__exit__(None, None, None)

    def setUp(self):
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.kill()
        # Dismissed or not, no dialog may outlive its test.
        wait_until(lambda: not self.session.find_windows(TITLE), timeout=60,
                   what="the dialogs to close")

    def start(self, exe, name):
        run = Run(self.session, exe, name)
        self.runs.append(run)
        return run

    def dialog_of(self, run):
        """The one window the program shows: the dialog, with no main window behind it."""
        windows = wait_until(lambda: self.session.find_windows(TITLE),
                             timeout=WINDOW_TIMEOUT, what="the program's dialog")
        self.assertIsNone(run.process.poll(), "the program ended instead of waiting for the user")
        self.assertEqual(len(windows), 1, "a window besides the dialog is open")
        return windows[0]

    def dismiss(self, run, dialog):
        """Presses Enter in the dialog and returns the program's exit status."""
        # The X window appears before the dialog has its button; a key pressed earlier is lost.
        wait_until(lambda: DIALOG_TRACE in run.stderr(), timeout=WINDOW_TIMEOUT,
                   what="the dialog to be filled in")
        for _ in range(DISMISS_ATTEMPTS):
            self.session.run("xdotool", "windowactivate", "--sync", str(dialog))
            self.session.run("xdotool", "key", "--window", str(dialog), "Return")
            try:
                return run.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                continue
        self.fail("the dialog did not close on Enter")

    def assert_told_the_user(self, run, diagnostic):
        stderr = run.stderr()
        dialog_lines = [line for line in stderr.splitlines() if DIALOG_TRACE in line]
        self.assertEqual(len(dialog_lines), 1, stderr)
        for text in DIALOG_TEXTS:
            self.assertIn(text, dialog_lines[0])
        self.assertIn(f"Morvex Installer could not start: {diagnostic}", stderr)

    def test_without_a_runtime_the_dialog_names_it_and_the_program_ends_with_101(self):
        # The real loader beside the exe, as shipped: it finds no runtime.
        self.assertTrue(os.path.exists(os.path.join(os.path.dirname(OPTIONS.exe),
                                                    "WebView2Loader.dll")))
        run = self.start(OPTIONS.exe, "no-runtime")
        self.assertEqual(self.dismiss(run, self.dialog_of(run)), FAILURE_STATUS)
        self.assert_told_the_user(run, "no WebView2 Runtime is installed")

    def test_without_the_loader_beside_the_exe_the_user_is_told_the_same(self):
        folder = tempfile.mkdtemp(prefix="no-loader-", dir=OPTIONS.artifacts)
        self.addCleanup(shutil.rmtree, folder, True)
        exe = shutil.copy(OPTIONS.exe, folder)
        run = self.start(exe, "no-loader")
        self.assertEqual(self.dismiss(run, self.dialog_of(run)), FAILURE_STATUS)
        self.assert_told_the_user(run, "cannot load")
        self.assertIn("WebView2Loader.dll", run.stderr())

    def test_a_second_start_hands_over_and_ends_with_0_while_the_first_runs(self):
        first = self.start(OPTIONS.exe, "first")
        dialog = self.dialog_of(first)

        second = self.start(OPTIONS.exe, "second")
        self.assertEqual(second.wait(), 0, second.stderr())
        self.assertNotIn(DIALOG_TRACE, second.stderr())
        self.assertIsNone(first.process.poll(), "the running instance ended")
        self.assertEqual(self.session.find_windows(TITLE), [dialog])

        self.assertEqual(self.dismiss(first, dialog), FAILURE_STATUS)

    def test_a_single_instance_guard_that_cannot_start_is_told_in_a_dialog_too(self):
        # Another kind of object holds the guard's name, so its mutex cannot be made.
        squatter = self.start_squatter("Local\\com.morvex.installer")
        run = self.start(OPTIONS.exe, "guard-fails")
        dialog = self.dialog_of(run)
        self.assertEqual(self.dismiss(run, dialog), FAILURE_STATUS)
        stderr = run.stderr()
        dialog_lines = [line for line in stderr.splitlines() if DIALOG_TRACE in line]
        self.assertEqual(len(dialog_lines), 1, stderr)
        self.assertIn("Morvex Installer could not start.", dialog_lines[0])
        self.assertIn("cannot create the instance mutex", dialog_lines[0])
        self.assertIn("Morvex Installer could not start: cannot create the instance mutex", stderr)

    def start_squatter(self, name):
        env = self.session.env(MORVEX_WINE_DISPLAY=self.session.display,
                               MORVEX_WINE_PREFIX=wine_prefix())
        # It lets the name go when its standard input ends: killing wine-run would leave the
        # Windows process, and the name, behind.
        squatter = subprocess.Popen([OPTIONS.wine_run, OPTIONS.squatter, name], env=env,
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(squatter.wait, timeout=60)
        self.addCleanup(squatter.stdin.close)
        self.assertEqual(squatter.stdout.readline().strip(), "ready")
        return squatter


def prepare_prefix():
    """Makes the prefix if it is missing, which takes minutes, so the tests' own waits stay short."""
    env = {**os.environ, "MORVEX_WINE_PREFIX": wine_prefix(), "WINEDEBUG": "-all"}
    env.pop("MORVEX_WINE_DISPLAY", None)
    return subprocess.run([OPTIONS.wine_run, "cmd", "/c", "exit", "0"], env=env,
                          stdin=subprocess.DEVNULL).returncode


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe")
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--artifacts")
    parser.add_argument("--squatter")
    parser.add_argument("--prepare-prefix", action="store_true")
    OPTIONS, rest = parser.parse_known_args()
    if OPTIONS.prepare_prefix:
        sys.exit(prepare_prefix())
    if not OPTIONS.exe or not OPTIONS.artifacts:
        parser.error("--exe and --artifacts are needed to run the tests")
    OPTIONS.exe = os.path.abspath(OPTIONS.exe)
    OPTIONS.squatter = OPTIONS.squatter and os.path.abspath(OPTIONS.squatter)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()

"""morvex-installer.exe under Wine, which has no WebView2 Runtime, on a private X display.

The exe runs alone in an empty folder, as a person runs it from Downloads. Without a runtime it
must say in a dialog which runtime is missing and where to get it, and end with the status of a
program that could not start once the dialog is dismissed; a fixed-version runtime folder that is
not there, and a runtime that makes no environment, each get their own true words. Without the
per-user application data folder the web view's profile goes to the temporary folder. The
single-instance guard is claimed before the runtime check, so a second start still hands over and
ends with 0.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from processes import wine_desktops
from xsession import XSession, wait_until

TITLE = "Morvex Installer"
FAILURE_STATUS = 101
# The dialog's own text, as Wine's message box traces it.
DIALOG_TRACE = "trace:msgbox:MSGBOX_OnInit"
RUNTIME_DOWNLOAD = "https://developer.microsoft.com/microsoft-edge/webview2/"
NOT_INSTALLED_TEXTS = [
    "Morvex Installer needs the Microsoft Edge WebView2 Runtime, which is not installed",
    RUNTIME_DOWNLOAD,
    "start Morvex Installer again.",
]
FIXED_VERSION_VARIABLE = "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"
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


def windows_path(path):
    """The path as the program sees it: Wine maps the Unix root to drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def dialog_text(trace):
    """The dialog's text from Wine's trace of it, which escapes it as a C string and cuts it off
    after a few hundred characters."""
    quoted = trace[trace.index('L"') + 2:]
    escapes = {"n": "\n", "\\": "\\", '"': '"', "t": "\t"}
    return re.sub(r'\\(.)', lambda m: escapes.get(m.group(1), m.group(0)), quoted)


class Run:
    """One start of the program through scripts/wine-run; stderr goes to a file to read later."""

    def __init__(self, session, exe, name, **env):
        self.stderr_path = os.path.join(OPTIONS.artifacts, f"{name}.stderr")
        self._stderr = open(self.stderr_path, "w")
        env = session.env(MORVEX_WINE_DISPLAY=session.display, MORVEX_WINE_PREFIX=wine_prefix(),
                          WINEDEBUG="-all,trace+msgbox", **env)
        if FIXED_VERSION_VARIABLE not in env or not env[FIXED_VERSION_VARIABLE]:
            env.pop(FIXED_VERSION_VARIABLE, None)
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


class ProgramUnderWine(unittest.TestCase):
    """The program started under Wine on a display of the test's own, from folders of its own.
    Wine 8 on an X display that an earlier Wine desktop has left shows later programs' windows
    unreliably, so each test gets a fresh display."""

    def setUp(self):
        os.makedirs(OPTIONS.artifacts, exist_ok=True)
        # Wine keeps a desktop open for a second or two after its last program ends, on the display
        # (or none) that it was opened for: a program started meanwhile puts its windows there.
        # The prefix's preparation, the registry edits and the previous test all leave one.
        wait_until(lambda: not wine_desktops(wine_prefix()), timeout=60,
                   what="the Wine desktop of an earlier run to close")
        self.session = XSession().__enter__()
        self.runs = []

    def tearDown(self):
        try:
            for run in self.runs:
                run.kill()
            # Dismissed or not, no dialog may outlive its test.
            wait_until(lambda: not self.session.find_windows(TITLE), timeout=60,
                       what="the dialogs to close")
        finally:
            self.session.__exit__(None, None, None)

    def folder(self, name):
        folder = tempfile.mkdtemp(prefix=f"{name}-", dir=OPTIONS.artifacts)
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def lone_exe(self):
        """A copy of the exe alone in an empty folder, as a person downloads it."""
        folder = self.folder("alone")
        exe = shutil.copy(OPTIONS.exe, folder)
        self.assertEqual(os.listdir(folder), [os.path.basename(OPTIONS.exe)])
        return exe

    def stand_in_runtime(self):
        """A fixed-version runtime folder holding the stand-in runtime DLL, which records its calls
        and answers each with a failure: the program gets as far as asking it for an environment.
        Returns the value for FIXED_VERSION_VARIABLE and the file of recorded calls."""
        folder = self.folder("runtime")
        dll = os.path.join(folder, "EBWebView", "x64", "EmbeddedBrowserWebView.dll")
        os.makedirs(os.path.dirname(dll))
        shutil.copy(OPTIONS.fake_runtime, dll)
        return windows_path(folder), os.path.join(folder, "calls.log")

    def start(self, exe, name, **env):
        run = Run(self.session, exe, name, **env)
        self.runs.append(run)
        return run

    def dialog_of(self, run):
        """The one window the program shows: the dialog, with no main window behind it."""
        windows = wait_until(lambda: self.session.find_windows(TITLE),
                             timeout=WINDOW_TIMEOUT, what="the program's dialog")
        self.assertIsNone(run.process.poll(), "the program ended instead of waiting for the user")
        self.assertEqual(len(windows), 1, "a window besides the dialog is open")
        return windows[0]

    def dismiss(self, run):
        """Presses Enter in the program's windows, of which the dialog is the one to take it, and
        returns the program's exit status."""
        # The X window appears before the dialog has its button; a key pressed earlier is lost.
        wait_until(lambda: DIALOG_TRACE in run.stderr(), timeout=WINDOW_TIMEOUT,
                   what="the dialog to be filled in")
        for _ in range(DISMISS_ATTEMPTS):
            for window in self.session.find_windows(TITLE):
                self.session.run("xdotool", "windowactivate", "--sync", str(window))
                self.session.run("xdotool", "key", "--window", str(window), "Return")
            try:
                return run.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                continue
        self.fail("the dialog did not close on Enter")

    def assert_told_the_user(self, run, texts, diagnostic, absent=()):
        stderr = run.stderr()
        dialog_lines = [line for line in stderr.splitlines() if DIALOG_TRACE in line]
        self.assertEqual(len(dialog_lines), 1, stderr)
        dialog = dialog_text(dialog_lines[0])
        for text in texts:
            self.assertIn(text, dialog)
        for text in absent:
            self.assertNotIn(text, dialog)
        self.assertIn(f"Morvex Installer could not start: {diagnostic}", stderr)


class MissingRuntime(ProgramUnderWine):
    def test_alone_in_an_empty_folder_without_a_runtime_it_names_the_runtime_and_ends_with_101(self):
        run = self.start(self.lone_exe(), "no-runtime")
        self.dialog_of(run)
        self.assertEqual(self.dismiss(run), FAILURE_STATUS)
        self.assert_told_the_user(run, NOT_INSTALLED_TEXTS, "no WebView2 Runtime is installed")

    def test_a_fixed_version_folder_that_is_not_there_is_named_instead_of_a_download(self):
        # Short, so that Wine's trace holds the whole dialog: a folder of the prefix's drive C:.
        missing = f"C:\\missing-runtime-{os.getpid()}"
        run = self.start(self.lone_exe(), "fixed-version-missing", **{FIXED_VERSION_VARIABLE: missing})
        self.dialog_of(run)
        self.assertEqual(self.dismiss(run), FAILURE_STATUS)
        diagnostic = f"{FIXED_VERSION_VARIABLE} names {missing}, which is not a folder"
        self.assert_told_the_user(
            run,
            ["Morvex Installer is set to use a fixed-version WebView2 Runtime but cannot use it:\n"
             + diagnostic, f"Correct or remove {FIXED_VERSION_VARIABLE}, and then start Morvex "
             "Installer again."],
            diagnostic, absent=[RUNTIME_DOWNLOAD, "not installed"])

    def test_a_runtime_that_makes_no_environment_means_the_window_could_not_open(self):
        runtime, calls = self.stand_in_runtime()
        run = self.start(self.lone_exe(), "no-environment", **{FIXED_VERSION_VARIABLE: runtime},
                         MORVEX_FAKE_RUNTIME_LOG=windows_path(calls))
        self.assertEqual(self.dismiss(run), FAILURE_STATUS)
        # The stand-in's answer, ERROR_NOT_SUPPORTED, in whatever words the system has for it.
        diagnostic = "cannot create the WebView2 environment: "
        self.assert_told_the_user(run, ["Morvex Installer could not open its window.\n\n" + diagnostic,
                                        "(0x80070032)"],
                                  diagnostic, absent=[RUNTIME_DOWNLOAD])
        with open(calls, encoding="utf-8") as f:
            attempts = f.read().splitlines()
        # A failure that may pass is tried again from a new environment, three times in all.
        self.assertEqual(len(attempts), 3, attempts)
        for call in attempts:
            # Fixed-version (1), with the program's own profile folder and no options.
            self.assertRegex(call, r"^called check_running_instance=1 runtime_type=1 options=none "
                                   r"user_data_folder=\S+\\com\.morvex\.installer\\WebView2 module=")
            self.assertTrue(call.endswith(runtime + "\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"),
                            call)

    def test_without_the_per_user_folder_the_profile_goes_to_the_temporary_folder(self):
        # A per-user application data folder on a drive that does not exist cannot be had.
        self.set_user_shell_folder("Local AppData", "Q:\\no-such-drive\\AppData\\Local")
        runtime, calls = self.stand_in_runtime()
        run = self.start(self.lone_exe(), "no-local-app-data", **{FIXED_VERSION_VARIABLE: runtime},
                         MORVEX_FAKE_RUNTIME_LOG=windows_path(calls))
        self.assertEqual(self.dismiss(run), FAILURE_STATUS)
        with open(calls, encoding="utf-8") as f:
            attempts = f.read().splitlines()
        self.assertTrue(attempts, run.stderr())
        for call in attempts:
            # Never left to the runtime, which would put it beside the exe.
            self.assertRegex(call, r" user_data_folder=\S+\\Temp\\com\.morvex\.installer\\WebView2 ")

    def set_user_shell_folder(self, name, value):
        """Sets one of the prefix's per-user folders for this test, and puts it back after."""
        key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"
        env = {**os.environ, "MORVEX_WINE_PREFIX": wine_prefix(), "WINEDEBUG": "-all"}
        env.pop("MORVEX_WINE_DISPLAY", None)

        def reg(*args):
            return subprocess.run([OPTIONS.wine_run, "reg", *args], env=env, capture_output=True,
                                  text=True, stdin=subprocess.DEVNULL, timeout=120)

        queried = reg("query", key, "/v", name)
        self.assertEqual(queried.returncode, 0, queried.stderr)
        original = queried.stdout.split("REG_EXPAND_SZ", 1)[1].strip()
        self.addCleanup(reg, "add", key, "/v", name, "/t", "REG_EXPAND_SZ", "/d", original, "/f")
        changed = reg("add", key, "/v", name, "/t", "REG_EXPAND_SZ", "/d", value, "/f")
        self.assertEqual(changed.returncode, 0, changed.stderr)

    def test_a_second_start_hands_over_and_ends_with_0_while_the_first_runs(self):
        exe = self.lone_exe()
        first = self.start(exe, "first")
        dialog = self.dialog_of(first)

        second = self.start(exe, "second")
        self.assertEqual(second.wait(), 0, second.stderr())
        self.assertNotIn(DIALOG_TRACE, second.stderr())
        self.assertIsNone(first.process.poll(), "the running instance ended")
        self.assertEqual(self.session.find_windows(TITLE), [dialog])

        self.assertEqual(self.dismiss(first), FAILURE_STATUS)


class PlantedDlls(ProgramUnderWine):
    def test_dlls_left_beside_the_exe_are_not_loaded(self):
        # The stand-in runtime takes the program as far as its window, which needs dwmapi.
        runtime, calls = self.stand_in_runtime()
        exe = self.lone_exe()
        folder = os.path.dirname(exe)
        marker = os.path.join(self.folder("marker"), "loaded.txt")
        for name in OPTIONS.planted_names:
            shutil.copy(OPTIONS.planted_dll, os.path.join(folder, name))
        run = self.start(exe, "planted", **{FIXED_VERSION_VARIABLE: runtime},
                         MORVEX_FAKE_RUNTIME_LOG=windows_path(calls),
                         MORVEX_PLANTED_MARKER=windows_path(marker))
        wait_until(lambda: DIALOG_TRACE in run.stderr() or run.process.poll() is not None,
                   timeout=WINDOW_TIMEOUT, what="the dialog or the program's end")
        status = run.process.poll()
        if status is None:
            status = self.dismiss(run)
        self.assertFalse(os.path.exists(marker),
                         "loaded from the exe's folder: " + (open(marker, encoding="utf-16-le").read()
                                                             if os.path.exists(marker) else ""))
        self.assertEqual(status, FAILURE_STATUS)
        self.assertTrue(os.path.exists(calls), "the program did not get as far as the runtime")

class StartUpFaults(ProgramUnderWine):
    def test_a_single_instance_guard_that_cannot_start_is_told_in_a_dialog_too(self):
        # Another kind of object holds the guard's name, so its mutex cannot be made.
        self.start_squatter("Local\\com.morvex.installer")
        run = self.start(self.lone_exe(), "guard-fails")
        self.dialog_of(run)
        self.assertEqual(self.dismiss(run), FAILURE_STATUS)
        self.assert_told_the_user(run, ["Morvex Installer could not start.",
                                        "single instance: cannot create the instance mutex"],
                                  "single instance: cannot create the instance mutex")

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
    parser.add_argument("--fake-runtime")
    parser.add_argument("--planted-dll")
    parser.add_argument("--planted-names", nargs="*", default=[])
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--artifacts")
    parser.add_argument("--squatter")
    parser.add_argument("--prepare-prefix", action="store_true")
    OPTIONS, rest = parser.parse_known_args()
    if OPTIONS.prepare_prefix:
        sys.exit(prepare_prefix())
    if not (OPTIONS.exe and OPTIONS.fake_runtime and OPTIONS.planted_dll and OPTIONS.planted_names
            and OPTIONS.squatter and OPTIONS.artifacts):
        parser.error("--exe, --fake-runtime, --planted-dll, --planted-names, --squatter and "
                     "--artifacts are needed to run the tests")
    OPTIONS.exe = os.path.abspath(OPTIONS.exe)
    OPTIONS.fake_runtime = os.path.abspath(OPTIONS.fake_runtime)
    OPTIONS.planted_dll = os.path.abspath(OPTIONS.planted_dll)
    OPTIONS.squatter = os.path.abspath(OPTIONS.squatter)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()

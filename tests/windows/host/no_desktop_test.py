"""morvex-installer.exe with arguments where Wine has no display, so that no window can be made:
the run goes on without hearing of the session's end, logs that once, and ends as its work does."""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

# cmd waits for the GUI program with start /wait and prints the code Windows reports.
WAIT_AND_REPORT = '@start "" /wait %*\r\n@echo exit-code=%ERRORLEVEL%\r\n'
CATALOG_FAILURE = 1612


def windows_path(path):
    """Wine's drive Z: is the Unix root."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


class WithoutADesktop(unittest.TestCase):
    def test_an_install_goes_on_without_the_session_watcher(self):
        with tempfile.TemporaryDirectory(prefix="morvex-no-desktop-") as scratch:
            scratch = Path(scratch)
            batch = scratch / "wait-and-report.cmd"
            batch.write_text(WAIT_AND_REPORT)
            # A source that publishes nothing: the run gets as far as its catalog, and fails there.
            source = scratch / "empty-source"
            source.mkdir()
            log = scratch / "run.log"
            env = {name: value for name, value in os.environ.items()
                   if name not in ("DISPLAY", "WAYLAND_DISPLAY", "MORVEX_WINE_DISPLAY")}
            completed = subprocess.run(
                [OPTIONS.wine_run, "cmd", "/c", windows_path(batch), windows_path(OPTIONS.exe),
                 "/install", "fabrication", "/source", windows_path(source),
                 "/log", windows_path(log)],
                env=env, capture_output=True, text=True, timeout=300, stdin=subprocess.DEVNULL)
            codes = [line for line in completed.stdout.splitlines()
                     if line.startswith("exit-code=")]
            said = completed.stdout + completed.stderr
            self.assertTrue(codes, said)
            self.assertEqual(int(codes[-1].split("=", 1)[1]), CATALOG_FAILURE, said)
            logged = log.read_text(encoding="utf-8")
            watcher_lines = [line for line in logged.splitlines()
                             if "the end of the session will not be heard" in line]
            self.assertEqual(len(watcher_lines), 1, logged)
            self.assertNotIn("(os error 0)", logged + said)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--exe", required=True)
    OPTIONS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest])

"""The demo setup programs: generated the same every time, and installing only when run silently for
the current user."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

GENERATOR = os.environ["MORVEX_DEMO_PACKAGES"]
DIVISIONS = ["fabrication", "construction", "robotics"]


def generate(out_dir, *options):
    result = subprocess.run([GENERATOR, *options, str(out_dir)], capture_output=True, text=True, timeout=60)
    return result


class DemoPackagesTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = Path(scratch.name)

    def generated(self, name, *options):
        result = generate(self.scratch / name, *options)
        self.assertEqual(result.returncode, 0, result.stderr)
        return [line.split(" ", 2) for line in result.stdout.splitlines()]

    def test_output_is_stable_and_sized_for_visible_progress(self):
        first = self.generated("first")
        second = self.generated("second")
        self.assertEqual([division for division, _, _ in first], DIVISIONS)
        sizes = set()
        for (division, version, path), (_, _, again) in zip(first, second):
            with self.subTest(division=division):
                content = Path(path).read_bytes()
                self.assertTrue(content == Path(again).read_bytes(), "output differs between runs")
                self.assertTrue(content.startswith(b"#!/bin/sh\n"))
                self.assertIn(f"version='{version}'".encode(), content)
                self.assertTrue(3_000_000 <= len(content) <= 6_000_000, len(content))
                self.assertTrue(os.access(path, os.X_OK))
                sizes.add(len(content))
        self.assertEqual(len(sizes), 3, "each division has its own size")

        replaced = self.generated("replaced", "--version", "9.9.9-rc.1")
        self.assertEqual({version for _, version, _ in replaced}, {"9.9.9-rc.1"})
        self.assertNotEqual(Path(replaced[0][2]).read_bytes(), Path(first[0][2]).read_bytes())

    def test_generator_refuses_bad_usage(self):
        for options in [[], ["--version"], ["--version", "1.0.0'; rm -rf x; '"], ["--bogus"]]:
            with self.subTest(options=options):
                result = subprocess.run([GENERATOR, *options] + ([str(self.scratch / "out")] if options else []),
                                        capture_output=True, text=True, timeout=60)
                self.assertEqual(result.returncode, 2)
        self.assertFalse((self.scratch / "out").exists())

    def run_setup(self, program, arguments, data_home=None, home=None):
        env = dict(os.environ, MORVEX_DEMO_SETUP_SECONDS="0", HOME=str(home or self.scratch / "home"))
        env.pop("XDG_DATA_HOME", None)
        if data_home is not None:
            env["XDG_DATA_HOME"] = str(data_home)
        return subprocess.run([program, *arguments], capture_output=True, text=True, env=env, timeout=60)

    def test_setup_installs_only_silently_for_the_current_user(self):
        (division, version, program), *_ = self.generated("packages")
        data_home = self.scratch / "data"
        for arguments in [[], ["/S"], ["/CURRENTUSER"], ["/S", "/CURRENTUSER", "/D=elsewhere"], ["/s", "/CURRENTUSER"]]:
            with self.subTest(arguments=arguments):
                result = self.run_setup(program, arguments, data_home=data_home)
                self.assertEqual(result.returncode, 2)
                self.assertIn("usage:", result.stderr)
                self.assertFalse(data_home.exists())

        result = self.run_setup(program, ["/S", "/CURRENTUSER"], data_home=data_home)
        self.assertEqual(result.returncode, 0, result.stderr)
        app_dir = data_home / "morvex-demo" / division
        record = (app_dir / "install-record.txt").read_text().splitlines()
        self.assertEqual(record[:4], [f"division: {division}", f"version: {version}", "argument: /S",
                                      "argument: /CURRENTUSER"])
        launched = subprocess.run([str(app_dir / f"morvex-{division}")], capture_output=True, text=True, timeout=60)
        self.assertIn(f"Morvex Digital Fabrication {version}", launched.stdout)
        self.assertIn(f" {division} {version} /S /CURRENTUSER",
                      (data_home / "morvex-demo" / "install-log.txt").read_text())

    def test_setup_falls_back_to_the_home_folder(self):
        *_, (division, _, program) = self.generated("packages")
        home = self.scratch / "home"
        for data_home in [None, "relative/data"]:
            with self.subTest(XDG_DATA_HOME=data_home):
                result = self.run_setup(program, ["/CURRENTUSER", "/S"], data_home=data_home, home=home)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertTrue((home / ".local/share/morvex-demo" / division / "install-record.txt").is_file())


if __name__ == "__main__":
    unittest.main()

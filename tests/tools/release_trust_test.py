"""Configuring the project: a build that is not a development build refuses the committed
development key and the placeholder release address, and names the variable to give."""

import base64
import os
import subprocess
import tempfile
import unittest
from pathlib import Path

SOURCE_DIR = Path(os.environ["MORVEX_SOURCE_DIR"])
DEV_KEY = base64.b64encode((SOURCE_DIR / "keys" / "dev" / "release.pub").read_bytes()).decode()
MAKER_KEY = base64.b64encode(
    (SOURCE_DIR / "tests" / "fixtures" / "keys" / "other.pub").read_bytes()).decode()
MAKER_URL = "https://downloads.example.org/desktop"
PLACEHOLDER_URL = "https://releases.morvex.example/desktop"
KEY_VARIABLE = "MORVEX_RELEASE_PUBLIC_KEY:"
URL_VARIABLE = "MORVEX_RELEASE_BASE_URL:"


def configure(build_dir, **variables):
    definitions = [f"-D{name}={value}" for name, value in variables.items()]
    return subprocess.run(
        ["cmake", "-S", SOURCE_DIR, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
         "-DMORVEX_BUILD_TESTS=OFF", "-DMORVEX_BUILD_BENCHMARKS=OFF", *definitions],
        capture_output=True, text=True, timeout=120)


class ReleaseTrustTest(unittest.TestCase):
    def test_a_build_without_the_makers_trust_fails_naming_what_is_missing(self):
        cases = [
            ({}, [KEY_VARIABLE, URL_VARIABLE]),
            ({"MORVEX_RELEASE_PUBLIC_KEY": DEV_KEY, "MORVEX_RELEASE_BASE_URL": MAKER_URL},
             [KEY_VARIABLE]),
            ({"MORVEX_RELEASE_PUBLIC_KEY": MAKER_KEY}, [URL_VARIABLE]),
            ({"MORVEX_RELEASE_PUBLIC_KEY": MAKER_KEY, "MORVEX_RELEASE_BASE_URL": PLACEHOLDER_URL},
             [URL_VARIABLE]),
        ]
        for variables, named in cases:
            with self.subTest(variables=variables), tempfile.TemporaryDirectory() as build:
                result = configure(build, **variables)
                self.assertNotEqual(result.returncode, 0)
                output = " ".join(result.stderr.split())
                for variable in (KEY_VARIABLE, URL_VARIABLE):
                    self.assertEqual(variable in output, variable in named, output)
                self.assertIn("MORVEX_DEVELOPMENT_BUILD=ON", output)
                self.assertFalse((Path(build) / "build.ninja").exists())

    def test_the_makers_key_and_address_are_built_in(self):
        with tempfile.TemporaryDirectory() as build:
            result = configure(build, MORVEX_RELEASE_PUBLIC_KEY=MAKER_KEY,
                               MORVEX_RELEASE_BASE_URL=MAKER_URL)
            self.assertEqual(result.returncode, 0, result.stderr)
            constants = (Path(build) / "generated" / "morvex" / "build_constants.h").read_text()
            self.assertIn(f'kReleasePublicKey = "{MAKER_KEY}"', constants)
            self.assertIn(f'kReleaseBaseUrl = "{MAKER_URL}"', constants)

    def test_a_development_build_falls_back_on_the_development_key(self):
        with tempfile.TemporaryDirectory() as build:
            result = configure(build, MORVEX_DEVELOPMENT_BUILD="ON")
            self.assertEqual(result.returncode, 0, result.stderr)
            constants = (Path(build) / "generated" / "morvex" / "build_constants.h").read_text()
            self.assertIn(f'kReleasePublicKey = "{DEV_KEY}"', constants)
            self.assertIn(f'kReleaseBaseUrl = "{PLACEHOLDER_URL}"', constants)


if __name__ == "__main__":
    unittest.main()

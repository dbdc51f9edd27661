"""morvex-release verify through its command line: the verified entry on stdout with status 0, the
installer's failure text on stderr with status 1, usage on a malformed command line with status 2."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

RELEASE_TOOL = os.environ["MORVEX_RELEASE"]
SOURCE_DIR = Path(os.environ["MORVEX_SOURCE_DIR"])
MANIFESTS = SOURCE_DIR / "tests" / "fixtures" / "manifests"
DEV_PUBLIC_KEY = SOURCE_DIR / "keys" / "dev" / "release.pub"
OTHER_PUBLIC_KEY = SOURCE_DIR / "tests" / "fixtures" / "keys" / "other.pub"
BUILT_IN_IS_DEV_KEY = (os.environ.get("MORVEX_RELEASE_PUBLIC_KEY", "")
                       == (SOURCE_DIR / "keys" / "dev" / "release.pub.b64").read_text().strip())

VALID_ENTRY = ('{"division":"fabrication","target":"linux-x64","version":"1.2.3-beta.1+build.5",'
               '"bytes":123456789,'
               '"sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}\n'
               'no expiry\n')
BAD_SIGNATURE = "The Morvex release signature is invalid.\n"
MISMATCH = "Release does not match the selected app and platform.\n"


def run(*arguments):
    return subprocess.run([RELEASE_TOOL, *map(str, arguments)], capture_output=True, text=True,
                          timeout=60)


def verify(manifest, division="fabrication", target="linux-x64", key=DEV_PUBLIC_KEY):
    arguments = ["verify", MANIFESTS / f"{manifest}.json", "--division", division, "--target", target]
    if key is not None:
        arguments += ["--public-key-file", key]
    return run(*arguments)


class VerifyTest(unittest.TestCase):
    def assert_outcome(self, result, status, stdout, stderr):
        self.assertEqual((result.returncode, result.stdout, result.stderr), (status, stdout, stderr))

    def test_prints_the_verified_entry_or_the_failure_text(self):
        cases = [
            (("valid",), 0, VALID_ENTRY, ""),
            (("valid-legacy",), 0, VALID_ENTRY, ""),
            (("other-key",), 1, "", BAD_SIGNATURE),
            (("altered-trusted-comment",), 1, "", BAD_SIGNATURE),
            (("valid", "construction"), 1, "", MISMATCH),
            (("valid", "fabrication", "windows-x64"), 1, "", MISMATCH),
            (("valid", "Fabrication"), 1, "", "Invalid release metadata\n"),
            (("bytes-511",), 1, "", MISMATCH),
            (("bytes-quoted",), 1, "",
             'invalid type: string "4096", expected u64 at line 1 column 79\n'),
            (("other-key", "fabrication", "linux-x64", OTHER_PUBLIC_KEY), 0, VALID_ENTRY, ""),
        ]
        for arguments, status, stdout, stderr in cases:
            with self.subTest(arguments=arguments):
                self.assert_outcome(verify(*arguments), status, stdout, stderr)

    def test_built_in_key(self):
        if not BUILT_IN_IS_DEV_KEY:
            self.skipTest("this build carries a release key other than the development key")
        self.assert_outcome(verify("valid", key=None), 0, VALID_ENTRY, "")
        self.assert_outcome(verify("other-key", key=None), 1, "", BAD_SIGNATURE)

    def test_reads_files_the_way_the_installer_does(self):
        with tempfile.TemporaryDirectory() as scratch:
            valid = (MANIFESTS / "valid.json").read_bytes()
            at_limit = Path(scratch) / "at-limit.json"
            at_limit.write_bytes(valid + b" " * (16384 - len(valid)))
            over_limit = Path(scratch) / "over-limit.json"
            over_limit.write_bytes(valid + b" " * (16385 - len(valid)))
            empty = Path(scratch) / "empty.json"
            empty.write_bytes(b"")
            missing = Path(scratch) / "missing.json"
            key_with_crlf = Path(scratch) / "crlf.pub"
            key_with_crlf.write_bytes(DEV_PUBLIC_KEY.read_bytes().replace(b"\n", b"\r\n"))

            common = ["--division", "fabrication", "--target", "linux-x64"]
            self.assert_outcome(run("verify", at_limit, *common, "--public-key-file", DEV_PUBLIC_KEY),
                                0, VALID_ENTRY, "")
            self.assert_outcome(run("verify", over_limit, *common), 1, "",
                                "Invalid release metadata\n")
            self.assert_outcome(run("verify", empty, *common), 1, "",
                                "EOF while parsing a value at line 1 column 0\n")
            self.assert_outcome(run("verify", MANIFESTS / "valid.json", *common,
                                    f"--public-key-file={key_with_crlf}"), 0, VALID_ENTRY, "")

            result = run("verify", missing, *common)
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stdout, "")
            self.assertIn("cannot read", result.stderr)
            self.assertIn("No such file or directory", result.stderr)

            result = run("verify", MANIFESTS / "valid.json", *common, "--public-key-file", missing)
            self.assertEqual(result.returncode, 1)
            self.assertIn("cannot read", result.stderr)

    def test_malformed_command_lines_print_usage(self):
        manifest = MANIFESTS / "valid.json"
        cases = [
            (),
            ("unknown-command",),
            ("verify",),
            ("verify", manifest),
            ("verify", manifest, "--division", "fabrication"),
            ("verify", manifest, "--target", "linux-x64"),
            ("verify", manifest, manifest, "--division", "fabrication", "--target", "linux-x64"),
            ("verify", manifest, "--division", "fabrication", "--target", "linux-x64", "--key", "k"),
            ("verify", manifest, "--division", "fabrication", "--division", "robotics", "--target", "x"),
            ("verify", manifest, "--target", "linux-x64", "--division"),
        ]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                result = run(*arguments)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, "")
                self.assertIn("usage: morvex-release", result.stderr)

    def test_help_goes_to_stdout(self):
        for arguments in [("--help",), ("verify", "--help")]:
            with self.subTest(arguments=arguments):
                result = run(*arguments)
                self.assertEqual(result.returncode, 0)
                self.assertIn("usage: morvex-release", result.stdout)
                self.assertIn("verify", result.stdout)


if __name__ == "__main__":
    unittest.main()

"""morvex-release check --download against morvex-dev-server: each verified package is downloaded
into a fresh download directory with the installer's own checks, nothing is run, and nothing is left
in the temporary folder."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

from dev_server import DevServer

RELEASE_TOOL = os.environ["MORVEX_RELEASE"]
SOURCE_DIR = Path(os.environ["MORVEX_SOURCE_DIR"])
DEV_KEYS = SOURCE_DIR / "keys" / "dev"
BUILT_IN_IS_DEV_KEY = (os.environ.get("MORVEX_RELEASE_PUBLIC_KEY", "")
                       == (DEV_KEYS / "release.pub.b64").read_text().strip())
DIVISIONS = ["fabrication", "construction", "robotics"]
CHECKSUM = "Download did not match its signed checksum. Retry the installation."


@unittest.skipUnless(BUILT_IN_IS_DEV_KEY, "the built-in release key is not the development key")
class CheckDownloadTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = Path(scratch.name)
        self.published = self.scratch / "published"
        self.tmpdir = self.scratch / "tmp"
        self.tmpdir.mkdir()
        self.packages = {}
        for number, division in enumerate(DIVISIONS):
            package = self.scratch / f"{division}.bin"
            package.write_bytes(bytes((i * (number + 3)) % 251 for i in range(70_000 + number)))
            result = subprocess.run(
                [RELEASE_TOOL, "publish", "--division", division, "--version", "2.0.0",
                 "--target", "linux-x64", "--package", str(package),
                 "--secret-key", str(DEV_KEYS / "release.key"), "--out", str(self.published)],
                capture_output=True, text=True, timeout=120)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.packages[division] = next((self.published / division).glob("morvex-*"))
        self.server = DevServer(self.published, state_dir=self.scratch / "state")
        self.addCleanup(self.server.stop)

    def check(self, *extra, tmpdir=None):
        env = dict(os.environ, SSL_CERT_FILE=self.server.ca_file,
                   TMPDIR=str(tmpdir or self.tmpdir))
        for name in ["HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "SSL_CERT_DIR"]:
            env.pop(name, None)
        base = f"https://127.0.0.1:{self.server.port}/desktop"
        return subprocess.run([RELEASE_TOOL, "check", "--base", base, "--target", "linux-x64",
                               *extra], capture_output=True, text=True, env=env, timeout=120)

    def download_lines(self, result):
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), 6, result.stdout + result.stderr)
        self.assertEqual([line.split("\t")[0] for line in lines],
                         [division for division in DIVISIONS for _ in range(2)])
        return {line.split("\t")[0]: line.split("\t", 1)[1] for line in lines[1::2]}

    def test_every_verified_package_is_downloaded_and_checked(self):
        result = self.check("--download")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        for division, line in self.download_lines(result).items():
            size = self.packages[division].stat().st_size
            self.assertEqual(line, f"download: {size} bytes, size and sha256 match the signed entry")
        self.assertEqual(list(self.tmpdir.iterdir()), [])

    def test_each_failure_is_reported_with_the_installers_text(self):
        missing = self.packages["construction"]
        missing.unlink()
        tampered = self.packages["robotics"]
        content = bytearray(tampered.read_bytes())
        content[1234] ^= 0xFF
        tampered.write_bytes(bytes(content))

        result = self.check("--download")

        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        lines = self.download_lines(result)
        self.assertTrue(lines["fabrication"].startswith("download: "), lines)
        url = f"https://127.0.0.1:{self.server.port}/desktop/construction/{missing.name}"
        self.assertEqual(lines["construction"],
                         f"download failed: HTTP status client error (404 Not Found) for url ({url})")
        self.assertEqual(lines["robotics"], f"download failed: {CHECKSUM}")
        self.assertEqual(list(self.tmpdir.iterdir()), [])

    def test_an_unusable_temporary_folder_fails_every_download(self):
        not_a_folder = self.scratch / "file"
        not_a_folder.write_text("not a folder")
        result = self.check("--download", tmpdir=not_a_folder)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        for line in self.download_lines(result).values():
            self.assertEqual(line, "download failed: Not a directory (os error 20)")

    def test_without_the_flag_nothing_is_downloaded(self):
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual([line.split("\t")[0] for line in result.stdout.splitlines()], DIVISIONS)


if __name__ == "__main__":
    unittest.main()

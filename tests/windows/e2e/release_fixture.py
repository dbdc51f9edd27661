"""The release the suite serves: the Windows setup program built here, published for the three
divisions with morvex-release and the development key, and the changes a test makes to it."""

import shutil
import subprocess
from pathlib import Path

from demo_release import DIVISIONS, PublishedTree  # noqa: F401

TARGET = "windows-x64"
EXIT_CODE_MARK = b"morvex-test-exit-code="
VERSIONS = {"fabrication": "2.4.1", "construction": "1.9.0", "robotics": "3.0.0-beta.2"}


def setup_program(setup_exe, division, exit_code):
    """The setup program's bytes with the division and the exit code it is to end with after
    them; the loader ignores what follows the image."""
    return (Path(setup_exe).read_bytes() + b"\n" + division.encode() + b"\n" + EXIT_CODE_MARK +
            str(exit_code).encode() + b"\n")


class Publisher:
    def __init__(self, release_tool, secret_key, setup_exe, work):
        self.release_tool = Path(release_tool)
        self.secret_key = Path(secret_key)
        self.setup_exe = Path(setup_exe)
        self.work = Path(work)
        self.work.mkdir(parents=True, exist_ok=True)

    def publish(self, division, out_dir, exit_code=0, version=None):
        """Signs and publishes the division's setup program into out_dir; returns the package."""
        version = version or VERSIONS[division]
        package = self.work / f"{division}-{exit_code}-setup.exe"
        package.write_bytes(setup_program(self.setup_exe, division, exit_code))
        result = subprocess.run(
            [str(self.release_tool), "publish", "--division", division, "--version", version,
             "--target", TARGET, "--package", str(package), "--secret-key", str(self.secret_key),
             "--out", str(out_dir)],
            capture_output=True, text=True, timeout=120, check=False)
        if result.returncode != 0:
            raise RuntimeError(f"morvex-release publish failed: {result.stderr}")
        return PublishedTree(out_dir, TARGET).package(division, version)

    def publish_all(self, out_dir):
        for division in DIVISIONS:
            self.publish(division, out_dir)
        return PublishedTree(out_dir, TARGET)


def replace_package(tree, division, content):
    """Serves other bytes under the signed package's name."""
    tree.package(division).write_bytes(content)


def clear_division(tree, division):
    shutil.rmtree(tree.root / division)

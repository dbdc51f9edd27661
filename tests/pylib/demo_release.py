"""The demo release: the demo setup programs, published with morvex-release into the layout the
release server serves, and the changes a maker (or an attacker) can make to a published tree."""

import shutil
import subprocess
from pathlib import Path

DIVISIONS = ("fabrication", "construction", "robotics")


class ReleaseTools:
    """The programs and the key that make a release."""

    def __init__(self, demo_packages, release_tool, secret_key, target):
        self.demo_packages = Path(demo_packages)
        self.release_tool = Path(release_tool)
        self.secret_key = Path(secret_key)
        self.target = target

    def make_packages(self, out_dir, version=None):
        """Writes the three demo setup programs; returns {division: (version, path)}."""
        command = [str(self.demo_packages)]
        if version is not None:
            command += ["--version", version]
        result = subprocess.run([*command, str(out_dir)], capture_output=True, text=True,
                                timeout=120, check=False)
        if result.returncode != 0:
            raise RuntimeError(f"make-demo-packages failed: {result.stderr}")
        made = {}
        for line in result.stdout.splitlines():
            division, made_version, path = line.split(" ", 2)
            made[division] = (made_version, Path(path))
        return made

    def publish(self, division, version, package, out_dir, valid_for_days=None):
        """Signs and publishes one division's release into out_dir, expiring valid_for_days from
        now (the tool's default when None); returns the published package file."""
        self._run("publish", "--division", division, "--version", version,
                  "--package", str(package), "--out", str(out_dir),
                  *self._valid_for(valid_for_days))
        return PublishedTree(out_dir, self.target).package(division, version)

    def refresh(self, division, out_dir, valid_for_days=None):
        """Signs the division's published release again with a new expiry, nothing else changed."""
        self._run("refresh", "--division", division, "--out", str(out_dir),
                  *self._valid_for(valid_for_days))

    @staticmethod
    def _valid_for(days):
        return [] if days is None else ["--valid-for", str(days)]

    def _run(self, command, *arguments):
        result = subprocess.run(
            [str(self.release_tool), command, *arguments, "--target", self.target,
             "--secret-key", str(self.secret_key)],
            capture_output=True, text=True, timeout=120, check=False)
        if result.returncode != 0:
            raise RuntimeError(f"morvex-release {command} failed: {result.stderr}")

    def publish_all(self, packages, out_dir):
        for division, (version, path) in packages.items():
            self.publish(division, version, path, out_dir)
        return PublishedTree(out_dir, self.target)


class PublishedTree:
    """A folder as morvex-release writes it and morvex-dev-server serves it."""

    def __init__(self, root, target):
        self.root = Path(root)
        self.target = target

    def manifest(self, division):
        return self.root / division / f"manifest-{self.target}.json"

    def package(self, division, version=None):
        """The division's package file (of that version, when several are published)."""
        pattern = f"morvex-{division}-{version or '*'}-{self.target}-*"
        found = sorted((self.root / division).glob(pattern))
        if len(found) != 1:
            raise LookupError(f"expected one package for {pattern}, found {found}")
        return found[0]

    def replace_with(self, pristine):
        """Makes this tree a copy of another, leaving the root folder itself (which a running
        server holds) in place."""
        self.root.mkdir(parents=True, exist_ok=True)
        for entry in self.root.iterdir():
            shutil.rmtree(entry)
        for entry in pristine.root.iterdir():
            shutil.copytree(entry, self.root / entry.name)

    def tamper(self, division):
        """Flips one byte in the middle of the published package: same size, other digest."""
        path = self.package(division)
        content = bytearray(path.read_bytes())
        content[len(content) // 2] ^= 0x01
        path.write_bytes(bytes(content))

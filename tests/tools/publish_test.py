"""morvex-release publish: what it writes, that minisign and morvex-release verify accept it, and what
it refuses. Encrypted keys are made by the minisign CLI itself."""

import base64
import datetime
import hashlib
import json
import os
import pty
import re
import shutil
import stat
import subprocess
import tempfile
import unittest
from pathlib import Path

RELEASE_TOOL = os.environ["MORVEX_RELEASE"]
DEV_KEYS = Path(os.environ["MORVEX_SOURCE_DIR"]) / "keys" / "dev"
PASSWORD = "correct horse 7"


def run_publish(*arguments, env=None, **options):
    environment = dict(os.environ if env is None else env)
    return subprocess.run([RELEASE_TOOL, "publish", *map(str, arguments)], capture_output=True,
                          text=True, env=environment, timeout=300, **options)


def publish_arguments(package, out, key=DEV_KEYS / "release.key", division="fabrication",
                      version="2.4.1", target="linux-x64"):
    return ["--division", division, "--version", version, "--target", target, "--package", package,
            "--secret-key", key, "--out", out]


def run_refresh(*arguments, key=DEV_KEYS / "release.key", out, division="fabrication", target="linux-x64"):
    return subprocess.run([RELEASE_TOOL, "refresh", "--division", division, "--target", target, "--secret-key",
                           str(key), "--out", str(out), *map(str, arguments)],
                          capture_output=True, text=True, timeout=300)


def utc_now():
    return datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)


def parse_expires(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)


def decoded_manifest(path):
    envelope = json.loads(Path(path).read_bytes())
    return base64.b64decode(envelope["signed"]), base64.b64decode(envelope["signature"])


class PublishTest(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = Path(scratch.name)
        self.package = self.scratch / "setup.bin"
        self.package.write_bytes(bytes(range(256)) * 40 + b"tail")
        self.out = self.scratch / "published"

    def assert_minisign_accepts(self, manifest, public_key):
        signed, signature = decoded_manifest(manifest)
        (self.scratch / "signed.json").write_bytes(signed)
        (self.scratch / "signed.json.minisig").write_bytes(signature)
        result = subprocess.run(["minisign", "-V", "-p", str(public_key), "-m", str(self.scratch / "signed.json"),
                                 "-x", str(self.scratch / "signed.json.minisig")],
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return signed, signature.decode()

    def test_publishes_the_layout_the_installer_fetches(self):
        digest = hashlib.sha256(self.package.read_bytes()).hexdigest()
        for target, extension in [("linux-x64", "run"), ("windows-x64", "exe"), ("macos-universal", "dmg")]:
            with self.subTest(target=target):
                before = utc_now()
                result = run_publish(*publish_arguments(self.package, self.out, target=target,
                                                        version="2.4.1-rc.1+build.5"))
                self.assertEqual(result.returncode, 0, result.stderr)
                folder = self.out / "fabrication"
                package = folder / f"morvex-fabrication-2.4.1-rc.1+build.5-{target}-{digest[:12]}.{extension}"
                manifest = folder / f"manifest-{target}.json"
                self.assertEqual(package.read_bytes(), self.package.read_bytes())
                for published in [package, manifest]:
                    self.assertEqual(stat.S_IMODE(published.stat().st_mode), 0o644)

                signed, signature = self.assert_minisign_accepts(manifest, DEV_KEYS / "release.pub")
                entry = json.loads(signed)
                self.assertEqual(list(entry), ["division", "target", "version", "bytes", "sha256", "expires"])
                self.assert_expires_in(entry.pop("expires"), days=90, around=before)
                self.assertEqual(entry, {
                    "division": "fabrication", "target": target, "version": "2.4.1-rc.1+build.5",
                    "bytes": self.package.stat().st_size, "sha256": digest})
                comment = re.search(r"^trusted comment: (.*)$", signature, re.M).group(1)
                self.assertRegex(comment, rf"^timestamp:\d+\tfile:{re.escape(package.name)}\thashed$")
                self.assertEqual(signature.splitlines()[1][:3], "RUR", "prehashed algorithm ED")

                verified = subprocess.run([RELEASE_TOOL, "verify", "--division", "fabrication", "--target", target,
                                           str(manifest)], capture_output=True, text=True, timeout=60)
                self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
                self.assertRegex(verified.stdout.splitlines()[1], r"^expires \S+Z \(in (89|90) days\)$")
        self.assertEqual([p.name for p in (self.out / "fabrication").iterdir() if p.name.startswith(".")], [])

    def assert_expires_in(self, text, days, around):
        # The signing ran within a few minutes of `around`; only the form and the offset matter.
        offset = parse_expires(text) - around - datetime.timedelta(days=days)
        self.assertTrue(datetime.timedelta(0) <= offset < datetime.timedelta(minutes=5), text)

    def test_valid_for_sets_the_signed_expiry(self):
        for days in ["1", "3650", "007"]:
            with self.subTest(days=days):
                before = utc_now()
                result = run_publish(*publish_arguments(self.package, self.out), "--valid-for", days)
                self.assertEqual(result.returncode, 0, result.stderr)
                signed, _ = self.assert_minisign_accepts(self.out / "fabrication/manifest-linux-x64.json",
                                                         DEV_KEYS / "release.pub")
                self.assert_expires_in(json.loads(signed)["expires"], days=int(days), around=before)
        for days in ["0", "3651", "-1", "+5", "1.5", "", "x", "99999999999999999999"]:
            with self.subTest(days=days):
                result = run_publish(*publish_arguments(self.package, self.scratch / "none"), "--valid-for", days)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("--valid-for takes a whole number of days from 1 to 3650", result.stderr)
        self.assertFalse((self.scratch / "none").exists())

    def test_refresh_signs_the_same_release_with_a_new_expiry(self):
        self.assertEqual(run_publish(*publish_arguments(self.package, self.out), "--valid-for", "2").returncode, 0)
        manifest = self.out / "fabrication/manifest-linux-x64.json"
        packages = {p.name: p.read_bytes() for p in (self.out / "fabrication").glob("*.run")}
        first, _ = self.assert_minisign_accepts(manifest, DEV_KEYS / "release.pub")

        before = utc_now()
        result = run_refresh("--valid-for", "30", "--trusted-comment", "refreshed", out=self.out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("Refreshed fabrication 2.4.1 for linux-x64", result.stdout)
        refreshed, signature = self.assert_minisign_accepts(manifest, DEV_KEYS / "release.pub")
        self.assertIn("\ntrusted comment: refreshed\n", signature)
        old_entry, new_entry = json.loads(first), json.loads(refreshed)
        self.assert_expires_in(new_entry.pop("expires"), days=30, around=before)
        old_entry.pop("expires")
        self.assertEqual(new_entry, old_entry)
        self.assertEqual({p.name: p.read_bytes() for p in (self.out / "fabrication").glob("*.run")}, packages)
        self.assertEqual([p.name for p in (self.out / "fabrication").iterdir() if p.name.startswith(".")], [])

        # An entry published before expiries existed is refreshed into one that has an expiry.
        legacy_entry = json.dumps(old_entry, separators=(",", ":")).encode()
        (self.scratch / "legacy.json").write_bytes(legacy_entry)
        signed = subprocess.run(["minisign", "-S", "-q", "-s", str(DEV_KEYS / "release.key"), "-m",
                                 str(self.scratch / "legacy.json"), "-x", str(self.scratch / "legacy.minisig")],
                                capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)
        self.assertEqual(signed.returncode, 0, signed.stderr)
        manifest.write_text(json.dumps({"signed": base64.b64encode(legacy_entry).decode(), "signature":
                                        base64.b64encode((self.scratch / "legacy.minisig").read_bytes()).decode()}))
        result = run_refresh(out=self.out)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("was:      no expiry", result.stdout)
        refreshed, _ = self.assert_minisign_accepts(manifest, DEV_KEYS / "release.pub")
        self.assertEqual(json.loads(refreshed)["sha256"], old_entry["sha256"])
        self.assert_expires_in(json.loads(refreshed)["expires"], days=90, around=before)

    def test_refresh_refuses_what_it_cannot_sign_again_unchanged(self):
        self.assertEqual(run_publish(*publish_arguments(self.package, self.out)).returncode, 0)
        manifest = self.out / "fabrication/manifest-linux-x64.json"
        published = manifest.read_bytes()
        other_key = self.scratch / "other.key"
        shutil.copy(Path(os.environ["MORVEX_SOURCE_DIR"]) / "tests/fixtures/keys/other.key", other_key)
        other_key.chmod(0o600)
        cases = [
            (dict(key=other_key), 1, "does not verify with this key: The Morvex release signature is invalid."),
            (dict(target="windows-x64"), 1, "manifest-windows-x64.json"),
            (dict(division="robotics"), 1, "manifest-linux-x64.json"),
            (dict(division="marketing"), 1, "Unknown division 'marketing'"),
        ]
        for options, status, text in cases:
            with self.subTest(options=options):
                result = run_refresh(out=self.out, **options)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)
                self.assertIn(text, result.stderr)
        for arguments in [["--valid-for", "0"], ["--bogus"], ["extra"]]:
            with self.subTest(arguments=arguments):
                result = run_refresh(*arguments, out=self.out)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn("usage: morvex-release refresh", result.stderr)
        self.assertEqual(manifest.read_bytes(), published)

    def test_republishing_replaces_the_manifest_and_keeps_older_packages(self):
        self.assertEqual(run_publish(*publish_arguments(self.package, self.out, version="1.0.0")).returncode, 0)
        older = list((self.out / "fabrication").glob("*.run"))
        self.package.write_bytes(self.package.read_bytes() + b"more")
        result = run_publish(*publish_arguments(self.package, self.out, version="1.0.1"),
                             "--trusted-comment", "release 1.0.1 for testers")
        self.assertEqual(result.returncode, 0, result.stderr)
        signed, signature = self.assert_minisign_accepts(self.out / "fabrication/manifest-linux-x64.json",
                                                         DEV_KEYS / "release.pub")
        self.assertEqual(json.loads(signed)["version"], "1.0.1")
        self.assertIn("\ntrusted comment: release 1.0.1 for testers\n", signature)
        self.assertTrue(all(path.exists() for path in older))
        self.assertEqual(len(list((self.out / "fabrication").glob("*.run"))), 2)

    def test_refuses_releases_the_installer_would_refuse(self):
        small = self.scratch / "small.bin"
        small.write_bytes(b"x" * 511)
        smallest = self.scratch / "smallest.bin"
        smallest.write_bytes(b"x" * 512)
        huge = self.scratch / "huge.bin"
        with open(huge, "wb") as sparse:
            sparse.truncate(2**30 + 1)
        damaged_key = self.scratch / "damaged.key"
        damaged_key.write_text("untrusted comment: minisign secret key\nnot base64\n")

        refused = [
            ({"division": "marketing"}, "Unknown division 'marketing'"),
            ({"division": "Robotics"}, "Unknown division"),
            ({"version": "1.2"}, "not a semantic version"),
            ({"version": "v1.2.3"}, "not a semantic version"),
            ({"version": "01.2.3"}, "not a semantic version"),
            ({"target": "Linux-x64"}, "Invalid target"),
            ({"target": "../x64"}, "Invalid target"),
            ({"target": "linux/x64"}, "Invalid target"),
            ({"package": small}, "The package is 511 bytes"),
            ({"package": huge}, "The package is 1073741825 bytes"),
            ({"package": self.scratch / "missing.bin"}, "is not a readable file"),
            ({"key": damaged_key}, "is not a minisign secret key"),
            ({"key": self.scratch / "missing.key"}, "Cannot read the secret key"),
        ]
        for change, message in refused:
            with self.subTest(change=change):
                arguments = dict(package=self.package, out=self.out) | change
                result = run_publish(*publish_arguments(**arguments))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse(self.out.exists())

        for comment, message in [("two\nlines", "single line"), ("x" * 20000, "shorten the trusted comment")]:
            with self.subTest(comment=comment[:10]):
                result = run_publish(*publish_arguments(self.package, self.out), "--trusted-comment", comment)
                self.assertEqual(result.returncode, 1)
                self.assertIn(message, result.stderr)
                folder = self.out / "fabrication"
                self.assertEqual(list(folder.iterdir()) if folder.exists() else [], [], "nothing left behind")

        result = run_publish(*publish_arguments(smallest, self.out))
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_malformed_command_lines_exit_with_status_2(self):
        full = [str(a) for a in publish_arguments(self.package, self.out)]
        for arguments in [full[:-2], full + ["--bogus", "x"], full + ["--division", "robotics"], full + ["--out"]]:
            with self.subTest(arguments=arguments[-2:]):
                result = run_publish(*arguments)
                self.assertEqual(result.returncode, 2)
                self.assertIn("usage: morvex-release publish", result.stderr)
        self.assertFalse(self.out.exists())


class KeyHygieneTest(unittest.TestCase):
    """Which secret-key files publish signs with, and what it warns about."""

    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.scratch = Path(scratch.name)
        self.package = self.scratch / "setup.bin"
        self.package.write_bytes(bytes(range(256)) * 4)
        self.key = self.scratch / "own.key"
        made = subprocess.run(["minisign", "-G", "-W", "-p", str(self.scratch / "own.pub"), "-s", str(self.key)],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(made.returncode, 0, made.stderr)

    def test_a_key_file_others_may_read_or_change_is_refused(self):
        for mode in [0o644, 0o640, 0o604, 0o620, 0o602]:
            with self.subTest(mode=oct(mode)):
                self.key.chmod(mode)
                out = self.scratch / f"out-{mode:o}"
                result = run_publish(*publish_arguments(self.package, out, key=self.key))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"{self.key}: The secret key is open to other users (permissions {mode:04o}). "
                              f"Run chmod 600 {self.key} and try again.", result.stderr)
                self.assertFalse(out.exists())

    def test_signing_warns_of_a_key_without_password_and_of_the_development_key(self):
        # A fresh clone checks the committed key out with mode 0644: it still signs, with a warning.
        development = self.scratch / "development.key"
        shutil.copyfile(DEV_KEYS / "release.key", development)
        development.chmod(0o644)
        self.key.chmod(0o600)
        cases = [
            (self.key, "has no password: anyone who copies the file can sign releases."),
            (development, "committed to the repository: never publish a real release with it."),
        ]
        for key, warning in cases:
            with self.subTest(key=key.name):
                out = self.scratch / f"out-{key.stem}"
                result = run_publish(*publish_arguments(self.package, out, key=key))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(f"morvex-release publish: warning: ", result.stderr)
                self.assertIn(f" {key}", result.stderr)
                self.assertIn(warning, result.stderr)
                self.assertTrue((out / "fabrication/manifest-linux-x64.json").is_file())


class EncryptedKeyTest(unittest.TestCase):
    """One key made by minisign -G with a password; every unlock costs a full scrypt run."""

    @classmethod
    def setUpClass(cls):
        cls.scratch_dir = tempfile.TemporaryDirectory()
        cls.scratch = Path(cls.scratch_dir.name)
        cls.key = cls.scratch / "protected.key"
        cls.public_key = cls.scratch / "protected.pub"
        made = subprocess.run(["minisign", "-G", "-p", str(cls.public_key), "-s", str(cls.key)],
                              input=f"{PASSWORD}\n{PASSWORD}\n", capture_output=True, text=True, timeout=300)
        assert made.returncode == 0, made.stderr
        cls.key.chmod(0o600)
        cls.package = cls.scratch / "setup.bin"
        cls.package.write_bytes(b"\x7fELF" + bytes(4096))

    @classmethod
    def tearDownClass(cls):
        cls.scratch_dir.cleanup()

    def setUp(self):
        self.out = Path(tempfile.mkdtemp(dir=self.scratch)) / "published"
        self.env = {k: v for k, v in os.environ.items() if k != "MORVEX_KEY_PASSWORD"}

    def test_password_from_the_environment_and_a_wrong_one(self):
        result = run_publish(*publish_arguments(self.package, self.out, key=self.key, division="robotics"),
                             env=self.env | {"MORVEX_KEY_PASSWORD": PASSWORD})
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("not the release key built into this installer", result.stderr)
        signed, signature = decoded_manifest(self.out / "robotics/manifest-linux-x64.json")
        (self.out / "signed").write_bytes(signed)
        (self.out / "signed.minisig").write_bytes(signature)
        verified = subprocess.run(["minisign", "-V", "-p", str(self.public_key), "-m", str(self.out / "signed"),
                                   "-x", str(self.out / "signed.minisig")], capture_output=True, timeout=60)
        self.assertEqual(verified.returncode, 0, verified.stderr)

        shutil.rmtree(self.out)
        result = run_publish(*publish_arguments(self.package, self.out, key=self.key),
                             env=self.env | {"MORVEX_KEY_PASSWORD": PASSWORD + "x"})
        self.assertEqual(result.returncode, 1)
        self.assertIn("Wrong password for the secret key.", result.stderr)
        self.assertFalse(self.out.exists())

    def test_password_typed_at_the_terminal_is_not_echoed(self):
        arguments = [RELEASE_TOOL, "publish", *map(str, publish_arguments(self.package, self.out, key=self.key))]
        pid, terminal = pty.fork()
        if pid == 0:
            os.execve(RELEASE_TOOL, arguments, self.env)
        seen = b""
        while b"Password for" not in seen:
            seen += os.read(terminal, 1024)
        os.write(terminal, f"{PASSWORD}\n".encode())
        while True:
            try:
                chunk = os.read(terminal, 1024)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        _, status = os.waitpid(pid, 0)
        os.close(terminal)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, seen)
        self.assertNotIn(PASSWORD.encode(), seen)
        self.assertTrue((self.out / "fabrication/manifest-linux-x64.json").is_file())

    def test_ctrl_c_at_the_prompt_gives_the_terminal_its_echo_back(self):
        # The shell outlives the tool (its trap keeps it from ending on the same Ctrl+C) and then
        # shows the terminal's settings.
        script = 'trap : INT; "$0" "$@"; echo "status=$?"; stty -a'
        arguments = [RELEASE_TOOL, "publish", *map(str, publish_arguments(self.package, self.out, key=self.key))]
        pid, terminal = pty.fork()
        if pid == 0:
            os.execve("/bin/sh", ["sh", "-c", script, *arguments], self.env)
        seen = b""
        while b"Password for" not in seen:
            seen += os.read(terminal, 1024)
        os.write(terminal, b"\x03")
        while True:
            try:
                chunk = os.read(terminal, 1024)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        os.waitpid(pid, 0)
        os.close(terminal)
        shown = seen.decode(errors="replace")
        self.assertIn("status=130", shown)
        self.assertRegex(shown, r"(^|\s)echo(\s|$)", "echo is on again")
        self.assertNotRegex(shown, r"(^|\s)echonl(\s|$)")
        self.assertFalse(self.out.exists())

    def test_a_protected_key_file_others_may_read_is_refused_before_the_password(self):
        open_copy = self.scratch / "open-protected.key"
        shutil.copyfile(self.key, open_copy)
        open_copy.chmod(0o644)
        result = run_publish(*publish_arguments(self.package, self.out, key=open_copy),
                             env=self.env | {"MORVEX_KEY_PASSWORD": PASSWORD})
        self.assertEqual(result.returncode, 1)
        self.assertIn(f"{open_copy}: The secret key is open to other users (permissions 0644). "
                      f"Run chmod 600 {open_copy} and try again.", result.stderr)
        self.assertFalse(self.out.exists())

    def test_without_terminal_or_variable_it_says_how_to_give_the_password(self):
        result = run_publish(*publish_arguments(self.package, self.out, key=self.key), env=self.env,
                             stdin=subprocess.DEVNULL, start_new_session=True)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Set MORVEX_KEY_PASSWORD or run in a terminal.", result.stderr)
        self.assertFalse(self.out.exists())


if __name__ == "__main__":
    unittest.main()

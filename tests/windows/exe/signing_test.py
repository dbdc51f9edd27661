"""scripts/sign-windows on a copy of the built exe, with a throw-away code-signing certificate made
here: osslsigncode accepts the signature, the resources are those of the unsigned file, and a single
changed byte makes verification fail. Failures never show the password."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import pe_image

EXE = Path(os.environ["MORVEX_INSTALLER_EXE"])
SIGN = Path(os.environ["MORVEX_SOURCE_DIR"]) / "scripts" / "sign-windows"
PASSWORD = "throw-away password 7"
DIRECTORY_SECURITY = 4


def run(*command, env=None):
    return subprocess.run([str(part) for part in command], capture_output=True, text=True,
                          timeout=120, env=env)


class SigningTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Path(tempfile.mkdtemp(prefix="morvex-signing-"))
        key, cls.certificate = cls.folder / "key.pem", cls.folder / "certificate.pem"
        cls.pkcs12 = cls.folder / "signing.p12"
        made = run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                   "-out", cls.certificate, "-days", "2", "-subj", "/CN=Morvex Test Signing",
                   "-addext", "keyUsage=critical,digitalSignature",
                   "-addext", "extendedKeyUsage=codeSigning")
        assert made.returncode == 0, made.stderr
        exported = run("openssl", "pkcs12", "-export", "-inkey", key, "-in", cls.certificate,
                       "-out", cls.pkcs12, "-passout", "env:MORVEX_TEST_PASSWORD",
                       env={**os.environ, "MORVEX_TEST_PASSWORD": PASSWORD})
        assert exported.returncode == 0, exported.stderr

        cls.signed = cls.folder / "morvex-installer.exe"
        shutil.copyfile(EXE, cls.signed)
        cls.result = cls.sign(cls.signed, PASSWORD)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def sign(cls, exe, password):
        env = {**os.environ, "MORVEX_SIGN_PKCS12": str(cls.pkcs12), "MORVEX_SIGN_PASSWORD": password}
        env.pop("MORVEX_SIGN_TIMESTAMP_URL", None)
        return subprocess.run([str(SIGN), str(exe)], capture_output=True, text=True, timeout=120,
                              env=env, stdin=subprocess.DEVNULL)

    def verify(self, exe):
        return run("osslsigncode", "verify", "-CAfile", self.certificate, "-in", exe)

    def test_signed_exe_verifies_with_its_resources_unchanged(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        verified = self.verify(self.signed)
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertIn("sha256", verified.stdout.lower())

        unsigned = pe_image.PeImage.load(EXE)
        signed = pe_image.PeImage.load(self.signed)
        self.assertEqual(unsigned.directory(DIRECTORY_SECURITY)[1], 0)
        self.assertGreater(signed.directory(DIRECTORY_SECURITY)[1], 0)
        resources = signed.resources()
        self.assertEqual(resources, unsigned.resources())
        self.assertIn(pe_image.RT_VERSION, resources)
        self.assertIn(pe_image.RT_GROUP_ICON, resources)

    def test_one_changed_byte_fails_verification(self):
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        data = bytearray(self.signed.read_bytes())
        code = pe_image.PeImage(bytes(data)).sections[0]
        data[code.raw_offset + code.raw_size // 2] ^= 0x01
        tampered = self.folder / "tampered.exe"
        tampered.write_bytes(bytes(data))
        self.assertNotEqual(self.verify(tampered).returncode, 0)

    def test_a_wrong_password_leaves_the_file_alone_and_is_not_shown(self):
        exe = self.folder / "wrong-password.exe"
        shutil.copyfile(EXE, exe)
        wrong = "not the password 42"
        result = self.sign(exe, wrong)
        self.assertNotEqual(result.returncode, 0)
        self.assertNotIn(wrong, result.stdout + result.stderr)
        self.assertEqual(exe.read_bytes(), EXE.read_bytes())
        self.assertEqual([p.name for p in self.folder.glob(".signing.*")], [])


if __name__ == "__main__":
    unittest.main()

"""scripts/sign-windows on a copy of the built exe, with a throw-away code-signing certificate made
here: osslsigncode accepts the signature, the resources are those of the unsigned file, and a single
changed byte makes verification fail. Failures never show the password. A password typed on a
terminal (a pseudo-terminal here) is taken exactly as typed."""

import os
import select
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import pe_image

EXE = Path(os.environ["MORVEX_INSTALLER_EXE"])
SIGN = Path(os.environ["MORVEX_SOURCE_DIR"]) / "scripts" / "sign-windows"
PASSWORD = "throw-away password 7"
# Typed on the terminal: kept byte for byte, the blanks at either end and backslashes included.
TYPED_PASSWORDS = ("  blanks at both ends\t ", "back\\slash\\")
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
        cls.key = key
        cls.export(cls.pkcs12, PASSWORD)

        cls.signed = cls.folder / "morvex-installer.exe"
        shutil.copyfile(EXE, cls.signed)
        cls.result = cls.sign(cls.signed, PASSWORD)

    @classmethod
    def export(cls, pkcs12, password):
        exported = run("openssl", "pkcs12", "-export", "-inkey", cls.key, "-in", cls.certificate,
                       "-out", pkcs12, "-passout", "env:MORVEX_TEST_PASSWORD",
                       env={**os.environ, "MORVEX_TEST_PASSWORD": password})
        assert exported.returncode == 0, exported.stderr

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def sign(cls, exe, password):
        env = {**os.environ, "MORVEX_SIGN_PKCS12": str(cls.pkcs12), "MORVEX_SIGN_PASSWORD": password}
        env.pop("MORVEX_SIGN_TIMESTAMP_URL", None)
        return subprocess.run([str(SIGN), str(exe)], capture_output=True, text=True, timeout=120,
                              env=env, stdin=subprocess.DEVNULL)

    def sign_typing(self, exe, pkcs12, typed):
        """Runs the script on a pseudo-terminal, types the password at its prompt and returns its
        status and what it wrote to its standard error."""
        env = {**os.environ, "MORVEX_SIGN_PKCS12": str(pkcs12)}
        for name in ("MORVEX_SIGN_PASSWORD", "MORVEX_SIGN_TIMESTAMP_URL"):
            env.pop(name, None)
        controller, terminal = os.openpty()
        try:
            process = subprocess.Popen([str(SIGN), str(exe)], stdin=terminal,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
            os.close(terminal)
            terminal = None
            # The prompt goes to standard error once the script reads the terminal without echo.
            prompt = b""
            while b"Password of" not in prompt:
                ready, _, _ = select.select([process.stderr], [], [], 30)
                self.assertTrue(ready, "no password prompt")
                piece = os.read(process.stderr.fileno(), 4096)
                self.assertTrue(piece, "the script ended before it asked")
                prompt += piece
            os.write(controller, typed.encode() + b"\r")
            _, errors = process.communicate(timeout=120)
            return process.returncode, (prompt + errors).decode()
        finally:
            os.close(controller)
            if terminal is not None:
                os.close(terminal)

    def test_a_typed_password_is_read_unchanged(self):
        for number, password in enumerate(TYPED_PASSWORDS):
            with self.subTest(password=repr(password)):
                pkcs12 = self.folder / f"typed-{number}.p12"
                self.export(pkcs12, password)
                exe = self.folder / f"typed-{number}.exe"
                shutil.copyfile(EXE, exe)
                status, errors = self.sign_typing(exe, pkcs12, password)
                self.assertEqual(status, 0, errors)
                verified = self.verify(exe)
                self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)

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

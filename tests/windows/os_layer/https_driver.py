#!/usr/bin/env python3
"""Runs the Windows HTTPS suite under Wine against HTTPS servers on this machine.

Two servers on localhost serve one fresh folder: one has a certificate for "localhost" from a test
CA, the other one from a second CA. The suite learns the addresses, the first CA's file and the
folder from MORVEX_TEST_* variables; it writes into the folder what it then fetches. The name is
"localhost", not 127.0.0.1, because Wine's certificate check does not match IP addresses.

Usage: https_driver.py <emulator> <test executable> [test arguments...]
Exits with the suite's exit status.
"""
import http.server
import os
import ssl
import subprocess
import sys
import tempfile
import threading
from pathlib import Path


def openssl(*args: str) -> None:
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def make_ca(folder: Path, name: str) -> tuple[Path, Path]:
    key, cert = folder / f"{name}.key", folder / f"{name}.pem"
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out", str(cert),
            "-days", "2", "-subj", f"/CN=Morvex {name}",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return key, cert


def make_server_certificate(folder: Path, name: str, ca: tuple[Path, Path]) -> tuple[Path, Path]:
    key, request, cert = folder / f"{name}.key", folder / f"{name}.csr", folder / f"{name}.pem"
    extensions = folder / f"{name}.ext"
    extensions.write_text("basicConstraints=critical,CA:FALSE\n"
                          "keyUsage=critical,digitalSignature,keyEncipherment\n"
                          "extendedKeyUsage=serverAuth\n"
                          "subjectAltName=DNS:localhost\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key), "-out", str(request),
            "-subj", "/CN=localhost")
    openssl("x509", "-req", "-in", str(request), "-CA", str(ca[1]), "-CAkey", str(ca[0]),
            "-set_serial", "2", "-days", "2", "-extfile", str(extensions), "-out", str(cert))
    return key, cert


def write_trusted_forms(folder: Path, ca: Path, other_ca: Path) -> Path:
    """The test CA in OpenSSL's trusted form with trust settings. The refused ones sit beside
    another CA, so that the client has a root and the TLS handshake decides."""
    forms = folder / "trusted-forms"
    forms.mkdir()
    for name, settings, beside in (
            ("for-tls-servers", ["-addtrust", "serverAuth", "-setalias", "Test root"], None),
            ("for-email-only", ["-addtrust", "emailProtection"], other_ca),
            ("rejected-for-tls-servers", ["-addtrust", "serverAuth", "-addreject", "serverAuth"],
             other_ca)):
        form = forms / f"{name}.form"
        openssl("x509", "-in", str(ca), *settings, "-trustout", "-out", str(form))
        (forms / f"{name}.pem").write_text((beside.read_text() if beside else "") + form.read_text())
    return forms


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass


def start_server(root: Path, certificate: tuple[Path, Path]) -> http.server.ThreadingHTTPServer:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(str(certificate[1]), str(certificate[0]))
    handler = lambda *args: QuietHandler(*args, directory=str(root))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def windows_path(path: Path) -> str:
    # Wine's drive Z: is the Unix root.
    return "Z:" + str(path.resolve()).replace("/", "\\")


def main() -> int:
    emulator, executable, *arguments = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix="morvex-https-") as work:
        work = Path(work)
        served = work / "served"
        served.mkdir()
        test_ca = make_ca(work, "test-ca")
        other_ca = make_ca(work, "other-ca")
        trusted = start_server(served, make_server_certificate(work, "trusted", test_ca))
        untrusted = start_server(served, make_server_certificate(work, "untrusted", other_ca))
        env = dict(os.environ,
                   MORVEX_TEST_ORIGIN=f"https://localhost:{trusted.server_address[1]}",
                   MORVEX_TEST_OTHER_ORIGIN=f"https://localhost:{untrusted.server_address[1]}",
                   MORVEX_TEST_CA_FILE=windows_path(test_ca[1]),
                   MORVEX_TEST_TRUSTED_FORMS=windows_path(
                       write_trusted_forms(work, test_ca[1], other_ca[1])),
                   MORVEX_TEST_SERVED_ROOT=windows_path(served))
        try:
            return subprocess.run([emulator, executable, *arguments], env=env).returncode
        finally:
            trusted.shutdown()
            untrusted.shutdown()


if __name__ == "__main__":
    sys.exit(main())

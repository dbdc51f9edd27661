"""morvex-dev-server through real HTTPS clients: Python's http.client and curl."""

import http.client
import os
import socket
import ssl
import stat
import subprocess
import tempfile
import threading
import unittest
from pathlib import Path
from urllib.parse import urlsplit

from dev_server import DevServer

BASE_URL = urlsplit(os.environ["MORVEX_RELEASE_BASE_URL"])
PREFIX = BASE_URL.path  # e.g. /desktop
RELEASE_HOST = BASE_URL.hostname
MANIFEST = b'{"signed":"e30=","signature":"c2ln"}'
PACKAGE = bytes((i * 7919 + 13) % 251 for i in range(3 * 1024 * 1024 + 17))


def make_published_tree(root):
    (root / "fabrication").mkdir(parents=True)
    (root / "fabrication" / "manifest-linux-x64.json").write_bytes(MANIFEST)
    (root / "fabrication" / "morvex-fabrication-1.0.0-linux-x64-0123456789ab.run").write_bytes(PACKAGE)
    (root / "fabrication" / "inside-link.json").symlink_to("manifest-linux-x64.json")
    (root / "fabrication" / "outside-link").symlink_to(root.parent / "secret.txt")
    (root / "fabrication" / "outside-dir").symlink_to(root.parent)
    os.mkfifo(root / "fabrication" / "fifo")
    (root.parent / "secret.txt").write_text("not published\n")


class DevServerTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory()
        self.addCleanup(self.scratch.cleanup)
        base = Path(self.scratch.name)
        self.root = base / "published"
        make_published_tree(self.root)
        self.state_dir = base / "state"

    def start(self, **kwargs):
        kwargs.setdefault("state_dir", self.state_dir)
        server = DevServer(self.root, **kwargs)
        self.addCleanup(server.__exit__)
        return server

    def connect(self, server, host="127.0.0.1"):
        context = ssl.create_default_context(cafile=server.ca_file)
        connection = http.client.HTTPSConnection(host, server.port, context=context, timeout=30)
        self.addCleanup(connection.close)
        return connection

    def request(self, connection, method, path):
        connection.request(method, path)
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read()

    def test_serves_regular_files_under_the_root_and_nothing_else(self):
        server = self.start()
        connection = self.connect(server, host="localhost")
        package_path = f"{PREFIX}/fabrication/morvex-fabrication-1.0.0-linux-x64-0123456789ab.run"

        status, headers, body = self.request(connection, "GET", f"{PREFIX}/fabrication/manifest-linux-x64.json")
        self.assertEqual((status, body), (200, MANIFEST))
        self.assertEqual(headers["Content-Type"], "application/json")
        # The same connection carries the next requests.
        status, headers, body = self.request(connection, "GET", package_path)
        self.assertEqual(status, 200)
        self.assertEqual(int(headers["Content-Length"]), len(PACKAGE))
        self.assertTrue(body == PACKAGE, "package bytes differ")
        status, headers, body = self.request(connection, "HEAD", package_path)
        self.assertEqual((status, int(headers["Content-Length"]), body), (200, len(PACKAGE), b""))
        self.assertEqual(self.request(connection, "GET", f"{PREFIX}/fabrication/inside-link.json")[2], MANIFEST)
        self.assertEqual(self.request(connection, "GET", f"{PREFIX}/fabrication/manifest-linux-x64.json?x=1")[0], 200)

        not_found = [
            f"{PREFIX}/fabrication/missing.json",
            f"{PREFIX}/fabrication",
            f"{PREFIX}/fabrication/",
            f"{PREFIX}/",
            "/fabrication/manifest-linux-x64.json",
            f"{PREFIX}fabrication/manifest-linux-x64.json",
            f"{PREFIX}//fabrication/manifest-linux-x64.json",
            f"{PREFIX}/../secret.txt",
            f"{PREFIX}/fabrication/../../secret.txt",
            f"{PREFIX}/%2e%2e/secret.txt",
            f"{PREFIX}/fabrication/%2E%2E/%2e%2e/secret.txt",
            f"{PREFIX}/fabrication%2f..%2f..%2fsecret.txt",
            f"{PREFIX}/fabrication/./manifest-linux-x64.json",
            f"{PREFIX}/fabrication/outside-link",
            f"{PREFIX}/fabrication/outside-dir/secret.txt",
            f"{PREFIX}/fabrication/fifo",
            f"{PREFIX}/fabrication/manifest-linux-x64.json%00.run",
            f"{PREFIX}/fabrication/%zz",
            "/etc/passwd",
        ]
        for path in not_found:
            with self.subTest(path=path):
                status, _, body = self.request(connection, "GET", path)
                self.assertEqual(status, 404)
                self.assertNotIn(b"not published", body)

        for method in ["POST", "PUT", "DELETE", "OPTIONS"]:
            with self.subTest(method=method):
                connection = self.connect(server)
                status, headers, _ = self.request(connection, method, package_path)
                self.assertEqual((status, headers.get("Allow")), (405, "GET, HEAD"))

    def test_answers_one_range_of_the_current_version(self):
        server = self.start()
        connection = self.connect(server)
        path = f"{PREFIX}/fabrication/morvex-fabrication-1.0.0-linux-x64-0123456789ab.run"
        size = len(PACKAGE)

        def get(headers):
            connection.request("GET", path, headers=headers)
            response = connection.getresponse()
            return response.status, response.getheader("Content-Range"), response.read()

        status, headers, _ = self.request(connection, "HEAD", path)
        etag, last_modified = headers["ETag"], headers["Last-Modified"]
        self.assertTrue(etag.startswith('"') and etag.endswith('"'), etag)
        self.assertEqual(headers["Accept-Ranges"], "bytes")

        half = size // 2
        cases = [
            ({"Range": f"bytes={half}-"}, 206, f"bytes {half}-{size - 1}/{size}", PACKAGE[half:]),
            ({"Range": f"bytes={half}-", "If-Range": etag}, 206, f"bytes {half}-{size - 1}/{size}", PACKAGE[half:]),
            ({"Range": f"bytes={half}-", "If-Range": last_modified}, 206, f"bytes {half}-{size - 1}/{size}",
             PACKAGE[half:]),
            ({"Range": "bytes=10-19"}, 206, f"bytes 10-19/{size}", PACKAGE[10:20]),
            ({"Range": "bytes=-5"}, 206, f"bytes {size - 5}-{size - 1}/{size}", PACKAGE[-5:]),
            ({"Range": f"bytes=10-{size + 100}"}, 206, f"bytes 10-{size - 1}/{size}", PACKAGE[10:]),
            # Another version, several ranges or a malformed field: the whole file.
            ({"Range": f"bytes={half}-", "If-Range": '"other"'}, 200, None, PACKAGE),
            ({"Range": "bytes=0-1,5-6"}, 200, None, PACKAGE),
            ({"Range": "bytes=x-"}, 200, None, PACKAGE),
            ({"Range": f"bytes={size}-"}, 416, f"bytes */{size}", b"Range Not Satisfiable\n"),
        ]
        for headers, status, content_range, body in cases:
            with self.subTest(headers=headers):
                got_status, got_range, got_body = get(headers)
                self.assertEqual((got_status, got_range), (status, content_range))
                self.assertTrue(got_body == body, "body differs")

        # Republishing the file gives it a new validator, so an old If-Range gets the whole file.
        package_file = self.root / "fabrication" / "morvex-fabrication-1.0.0-linux-x64-0123456789ab.run"
        replacement = package_file.with_suffix(".new")
        replacement.write_bytes(PACKAGE)
        replacement.replace(package_file)
        status, headers, _ = self.request(connection, "HEAD", path)
        self.assertNotEqual(headers["ETag"], etag)
        self.assertEqual(get({"Range": f"bytes={half}-", "If-Range": etag})[0], 200)

    def test_curl_traversal_attempts_are_not_found(self):
        server = self.start()
        for path in ["/../etc/passwd", f"{PREFIX}/../../etc/passwd", f"{PREFIX}/%2e%2e/%2e%2e/etc/passwd"]:
            with self.subTest(path=path):
                result = subprocess.run(
                    ["curl", "-sS", "--path-as-is", "--cacert", server.ca_file, "-o", os.devnull,
                     "-w", "%{http_code}", f"https://127.0.0.1:{server.port}{path}"],
                    capture_output=True, text=True, timeout=30)
                self.assertEqual(result.stdout, "404", result.stderr)

    def test_connect_tunnels_only_to_the_release_host(self):
        server = self.start()
        proxy = f"http://127.0.0.1:{server.port}"
        url = f"https://{BASE_URL.netloc}{PREFIX}/fabrication/manifest-linux-x64.json"
        result = subprocess.run(
            ["curl", "-sS", "--fail", "--proxy", proxy, "--cacert", server.ca_file, url],
            capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, MANIFEST)

        # The proxy from the environment, as the installer's HTTP client takes it.
        env = dict(os.environ, HTTPS_PROXY=proxy)
        result = subprocess.run(["curl", "-sS", "--fail", "--cacert", server.ca_file, url],
                                capture_output=True, env=env, timeout=30)
        self.assertEqual((result.returncode, result.stdout), (0, MANIFEST), result.stderr)

        for other in ["https://example.com/", f"https://{RELEASE_HOST}:8443{PREFIX}/", "https://localhost/"]:
            with self.subTest(url=other):
                result = subprocess.run(
                    ["curl", "-sS", "--proxy", proxy, "--cacert", server.ca_file, other],
                    capture_output=True, text=True, timeout=30)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn("403", result.stderr)

        # Plain HTTP requests other than CONNECT are not served.
        with socket.create_connection(("127.0.0.1", server.port), timeout=30) as plain:
            plain.sendall(f"GET {PREFIX}/fabrication/manifest-linux-x64.json HTTP/1.1\r\nHost: x\r\n\r\n".encode())
            self.assertTrue(plain.recv(1024).startswith(b"HTTP/1.1 400 "))

    def test_certificates_are_made_once_private_and_reused(self):
        first = self.start()
        self.assertEqual(Path(first.ca_file), self.state_dir / "ca.pem")
        self.assertEqual(first.stop(), 0)
        kept = {name: (self.state_dir / name).read_bytes() for name in ["ca.pem", "server.pem", "server-key.pem"]}
        self.assertEqual(stat.S_IMODE(self.state_dir.stat().st_mode), 0o700)
        for key in ["ca-key.pem", "server-key.pem"]:
            self.assertEqual(stat.S_IMODE((self.state_dir / key).stat().st_mode), 0o600)

        second = self.start()
        for name, content in kept.items():
            self.assertEqual((self.state_dir / name).read_bytes(), content, name)
        self.assertEqual(self.request(self.connect(second), "GET", f"{PREFIX}/fabrication/manifest-linux-x64.json")[2], MANIFEST)

        # A certificate for other names (or a damaged one) is replaced; the CA stays.
        (self.state_dir / "server.pem").write_text("damaged\n")
        self.assertEqual(second.stop(), 0)
        third = self.start()
        self.assertEqual((self.state_dir / "ca.pem").read_bytes(), kept["ca.pem"])
        self.assertNotEqual((self.state_dir / "server.pem").read_bytes(), b"damaged\n")
        self.assertEqual(self.request(self.connect(third), "GET", f"{PREFIX}/fabrication/manifest-linux-x64.json")[0], 200)

    def test_default_state_dir_follows_xdg_state_home(self):
        state_home = Path(self.scratch.name) / "xdg-state"
        server = self.start(state_dir=None, env=dict(os.environ, XDG_STATE_HOME=str(state_home)))
        self.assertEqual(Path(server.ca_file), state_home / "morvex-dev-server" / "ca.pem")
        self.assertEqual(stat.S_IMODE((state_home / "morvex-dev-server").stat().st_mode), 0o700)

    def test_stops_cleanly_while_a_download_is_open(self):
        server = self.start()
        stalled = self.connect(server)
        stalled.request("GET", f"{PREFIX}/fabrication/morvex-fabrication-1.0.0-linux-x64-0123456789ab.run")
        stalled_response = stalled.getresponse()
        stalled_response.read(1024)
        # Another client is served while the first one stalls mid-body.
        self.assertEqual(self.request(self.connect(server), "GET", f"{PREFIX}/fabrication/manifest-linux-x64.json")[2], MANIFEST)
        self.assertEqual(server.stop(timeout=10), 0, server.stderr)

    def test_a_crowd_of_slow_clients_neither_starves_a_real_one_nor_stays(self):
        server = self.start()
        slow = []
        for _ in range(64):
            connection = socket.create_connection(("127.0.0.1", server.port), timeout=60)
            self.addCleanup(connection.close)
            slow.append(connection)
        # One byte of a TLS handshake each, then one every 20 s, as long as the server listens.
        stop = threading.Event()
        def trickle():
            while True:
                for connection in slow:
                    try:
                        connection.send(b"\x16")
                    except OSError:
                        pass
                if stop.wait(20):
                    return
        trickler = threading.Thread(target=trickle)
        trickler.start()
        self.addCleanup(trickler.join)
        self.addCleanup(stop.set)

        self.assertEqual(self.request(self.connect(server), "GET", f"{PREFIX}/fabrication/manifest-linux-x64.json")[2],
                         MANIFEST)
        # The server drops each slow client: the client sees its connection end.
        for connection in slow:
            try:
                self.assertEqual(connection.recv(1024), b"")
            except ConnectionResetError:
                pass

    def test_usage_errors_exit_with_status_2(self):
        binary = os.environ["MORVEX_DEV_SERVER"]
        for arguments in [[], ["--port", "70000", "--root", "."], ["--root"], ["--bogus"]]:
            with self.subTest(arguments=arguments):
                result = subprocess.run([binary, *arguments], capture_output=True, text=True, timeout=30)
                self.assertEqual(result.returncode, 2)
                self.assertIn("usage: morvex-dev-server", result.stderr)
        result = subprocess.run([binary, "--root", str(self.root / "missing"), "--state-dir", str(self.state_dir)],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 1)
        self.assertIn("is not a folder", result.stderr)


if __name__ == "__main__":
    unittest.main()

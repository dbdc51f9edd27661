"""The real morvex-installer.exe under Wine on Xvfb, with the stand-in web-view runtime in place of
the system's, against morvex-dev-server serving a release that morvex-release published.

The stand-in (webview_standin/) is found by the program's own loader through
WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, as a fixed-version runtime would be. It renders nothing: the
test plays the page through it (web messages as bridge.js sends them) and reads what the program
does with the web view (navigations, resources served, messages posted, settings). The program
reaches the release server at its built-in address through HTTPS_PROXY and trusts the server's
development CA through SSL_CERT_FILE; Schannel makes the TLS connection. The packages are a real
Windows setup program built here, which records its command line.
"""

import argparse
import hashlib
import http.server
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path


from page_bridge import APP_DOCUMENT, APP_ORIGIN, PageBridge
from release_fixture import (DIVISIONS, TARGET, VERSIONS, PublishedTree, Publisher,
                             clear_division, replace_package)
from standin_channel import Listener
from tcp_relay import TcpRelay
from suite_environment import environment_path, linux_tool
from wine_session import (WineProgram, end_prefix_processes, forget_installed_releases,
                          prepare_prefix, unix_path, windows_path, wine_prefix)
from xsession import XSession, wait_until

OPTIONS = None
TITLE = "Morvex Installer"
PROGRESS = "install-progress"
POLICY = ("default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
          "connect-src 'none'; object-src 'none'; base-uri 'none'")
CHECKSUM = "Download did not match its signed checksum. Retry the installation."
TOO_LONG = "Download exceeds the signed package size."
SETUP_DIR = re.compile(r"^morvex-setup-[A-Za-z0-9]{6}$")
# The window as configured, in logical pixels; Xvfb's screen is at 96 DPI, one pixel each.
SIZE = (640, 610)
MIN_SIZE = (520, 480)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def page_files():
    """The page as the build made it: {path: bytes} for the document and its two assets."""
    dist = environment_path("MORVEX_PAGE_DIST")
    files = {"/index.html": (dist / "index.html").read_bytes()}
    for asset in sorted((dist / "assets").iterdir()):
        files[f"/assets/{asset.name}"] = asset.read_bytes()
    return files


def header(resource, name):
    values = [value for key, value in resource["headers"] if key.lower() == name.lower()]
    return values[0] if len(values) == 1 else values


def built_in_key_is_the_development_key():
    keys = environment_path("MORVEX_SOURCE_DIR") / "keys" / "dev"
    return (os.environ.get("MORVEX_RELEASE_PUBLIC_KEY", "") ==
            (keys / "release.pub.b64").read_text().strip())


class InstallerSuite(unittest.TestCase):
    """Starts the program once per test, with its own copy of the release to change."""

    @classmethod
    def setUpClass(cls):
        if not built_in_key_is_the_development_key():
            raise unittest.SkipTest("the built-in release key is not the development key")
        cls.artifacts = environment_path("MORVEX_E2E_ARTIFACTS")
        cls.artifacts.mkdir(parents=True, exist_ok=True)
        cls.scratch = Path(tempfile.mkdtemp(prefix="morvex-windows-e2e-"))
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        source = environment_path("MORVEX_SOURCE_DIR")
        os.environ["MORVEX_DEV_SERVER"] = str(linux_tool("tools/dev-server/morvex-dev-server"))
        cls.publisher = Publisher(linux_tool("tools/morvex-release/morvex-release"),
                                  source / "keys" / "dev" / "release.key",
                                  environment_path("MORVEX_E2E_SETUP"), cls.scratch / "packages")
        cls.pristine = cls.publisher.publish_all(cls.scratch / "pristine")
        cls.served = PublishedTree(cls.scratch / "served", TARGET)
        cls.served.replace_with(cls.pristine)

        from dev_server import DevServer  # after MORVEX_DEV_SERVER is set
        cls.server = DevServer(cls.served.root, state_dir=cls.scratch / "server-state")
        cls.addClassCleanup(cls.server.stop)
        cls.x = XSession().__enter__()
        cls.addClassCleanup(cls.x.__exit__, None, None, None)
        cls.listener = Listener()
        cls.addClassCleanup(cls.listener.close)
        cls.addClassCleanup(end_prefix_processes)

    def setUp(self):
        self.served.replace_with(self.pristine)
        forget_installed_releases()
        self.work = Path(tempfile.mkdtemp(prefix="run-", dir=self.scratch))
        self.setup_log = self.work / "setup.log"
        self.gate = self.work / "setup.gate"
        self.gate.touch()
        self.programs = []
        self.app = self.start_installer()
        self.channel = self.listener.accept()
        self.addCleanup(self.channel.close)
        self.page = PageBridge(self.channel)
        _, self.first_load = self.channel.wait_for(
            lambda r: r["type"] == "navigation" and r.get("loaded"), what="the page to load")

    def tearDown(self):
        # The window closes through its close path; a test that left it busy is ended by force.
        if self.app.running():
            self.window_tool("close")
            try:
                self.app.wait(timeout=30)
            except Exception:
                pass
        for program in self.programs:
            program.kill()

    # The program and the tools around it.

    def installer_env(self):
        return self.x.env(
            MORVEX_WINE_DISPLAY=self.x.display,
            WINEDEBUG="-all",
            WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=windows_path(OPTIONS.runtime),
            MORVEX_TEST_WEBVIEW_PORT=str(self.listener.port),
            HTTPS_PROXY=f"http://127.0.0.1:{self.server.port}",
            SSL_CERT_FILE=windows_path(self.server.ca_file),
            MORVEX_TEST_SETUP_LOG=windows_path(self.setup_log),
            MORVEX_TEST_SETUP_GATE=windows_path(self.gate))

    def start_installer(self, name="installer"):
        program = WineProgram(OPTIONS.wine_run, OPTIONS.exe, self.installer_env(),
                              self.artifacts / f"{self.id().split('.')[-1]}-{name}.stderr")
        self.programs.append(program)
        return program

    def window_tool(self, action):
        program = WineProgram(OPTIONS.wine_run, OPTIONS.window_tool,
                              self.x.env(MORVEX_WINE_DISPLAY=self.x.display, WINEDEBUG="-all"),
                              self.artifacts / "window_tool.stderr", args=[action],
                              capture_output=True)
        out = program.output()
        return json.loads(out) if action == "state" else program.process.returncode

    def main_window(self):
        windows = wait_until(lambda: self.x.find_windows(TITLE), timeout=60, what="the window")
        self.assertEqual(len(windows), 1, "more than one window")
        return windows[0]

    def setup_runs(self):
        if not self.setup_log.exists():
            return []
        return [json.loads(line) for line in self.setup_log.read_text().splitlines()]

    def preview(self, division):
        return self.page.call("preview_package", {"division": division})

    def install(self, division, digest):
        return self.page.call("install_package", {"division": division, "sha256": digest},
                              timeout=300)

    def temp_folder_of(self, run):
        """The Unix path of the temporary folder the download folder was made in."""
        return unix_path(run["path"]).parent.parent


class PageAndBridge(InstallerSuite):
    def test_the_page_is_served_byte_exact_after_the_bridge_is_registered(self):
        reports = self.channel.reports
        scripts = [i for i, r in enumerate(reports) if r["type"] == "script"]
        navigates = [i for i, r in enumerate(reports) if r["type"] == "navigate"]
        self.assertEqual(len(scripts), 1, "one bridge script")
        self.assertLess(scripts[0], navigates[0], "the bridge comes before the first navigation")
        bridge = reports[scripts[0]]
        self.assertEqual(bridge["navigations_before"], 0)
        bridge_source = (environment_path("MORVEX_SOURCE_DIR") / "src" / "shell" / "detail" /
                         "bridge.js").read_text().strip()
        self.assertIn(bridge_source, bridge["text"])
        self.assertIn('"main"', bridge["text"][len(bridge_source):])

        self.assertEqual(reports[navigates[0]]["uri"], APP_DOCUMENT)
        self.assertFalse(self.first_load["cancelled"])
        self.assertEqual(self.first_load["scripts"], 1)

        files = page_files()
        self.assertEqual(len(files), 3, files.keys())
        types = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
                 ".css": "text/css; charset=utf-8"}
        for path, content in files.items():
            with self.subTest(path=path):
                if path == "/index.html":
                    resource = self.channel.of_type("resource")[0]
                else:
                    resource = self.channel.command("fetch", uri=APP_ORIGIN + path)
                self.assertEqual(resource["uri"], APP_ORIGIN + path)
                self.assertEqual(resource["status"], 200)
                self.assertEqual((resource["bytes"], resource["sha256"]),
                                 (len(content), sha256(content)))
                self.assertEqual(header(resource, "Content-Type"), types[Path(path).suffix])
                self.assertEqual(header(resource, "X-Content-Type-Options"), "nosniff")
                policy = header(resource, "Content-Security-Policy")
                self.assertEqual(policy, POLICY if path == "/index.html" else [])

        # An address outside the table gets the document.
        other = self.channel.command("fetch", uri=APP_ORIGIN + "/no/such/page?x=1")
        self.assertEqual((other["status"], other["sha256"]),
                         (200, sha256(files["/index.html"])))

    def test_settings_turn_off_what_could_reload_or_zoom_the_page_and_the_page_has_the_keys(self):
        settings = {r["name"]: r["value"] for r in self.channel.of_type("setting")}
        for name in ("IsZoomControlEnabled", "AreBrowserAcceleratorKeysEnabled",
                     "AreDefaultContextMenusEnabled", "AreDevToolsEnabled", "IsStatusBarEnabled",
                     "IsPinchZoomEnabled"):
            self.assertEqual(settings.get(name), False, name)
        self.assertTrue(self.channel.of_type("focus"), "the web view was never given the keys")

    def test_the_page_cannot_leave_or_open_windows_and_foreign_messages_are_not_served(self):
        away = self.channel.command("navigate", uri="https://example.com/")
        self.assertTrue(away["cancelled"], away)
        popup = self.channel.command("new_window", uri="https://example.com/")
        self.assertEqual((popup["handled"], popup["window_given"]), (True, False))

        # Sent first, a foreign call's answer would be posted before the page's own.
        start = self.channel.mark()
        foreign = self.page.send("shell|window.is_maximized", source="https://example.com/")
        own = self.page.send("shell|window.is_maximized")
        self.assertEqual(self.page.answer(own, after=start), {"ok": True, "value": False})
        (refusal,) = self.page.replies(foreign, after=start)
        self.assertFalse(refusal["answer"]["ok"], "a foreign page's call was served")


class PageProcess(InstallerSuite):
    def test_the_page_loads_again_after_its_process_failed(self):
        # The browser process's end takes the environment with it: the host makes a new one.
        for kind, new_environment in (("render", False), ("render_unresponsive", False),
                                      ("browser", True)):
            with self.subTest(kind):
                start = self.channel.mark()
                self.channel.command("fail_process", kind=kind)
                _, navigation = self.channel.wait_for(
                    lambda r: r["type"] == "navigation" and r.get("loaded"), after=start,
                    what="the page to load again")
                self.assertEqual(navigation["uri"], APP_DOCUMENT)
                replaced = (len(self.channel.of_type("environment", after=start)),
                            len(self.channel.of_type("closed", after=start)))
                self.assertEqual(replaced, (1, 1) if new_environment else (0, 0))
                document = self.channel.of_type("resource", after=start)[0]
                self.assertEqual(document["sha256"], sha256(page_files()["/index.html"]))
                self.assertEqual(self.page.call("shell|window.is_maximized"),
                                 {"ok": True, "value": False})


class Installs(InstallerSuite):
    def package_of(self, division):
        tree = self.served
        path = tree.package(division)
        return {"division": division, "target": TARGET, "version": VERSIONS[division],
                "bytes": path.stat().st_size, "sha256": sha256(path.read_bytes())}

    def test_preview_all_three_and_install_one_over_https(self):
        self.page.listen(PROGRESS)
        for division in DIVISIONS:
            with self.subTest(division=division):
                answer = self.preview(division)
                self.assertTrue(answer["ok"], answer)
                expected = self.package_of(division)
                self.assertEqual(list(answer["value"].items()), list(expected.items()))

        package = self.package_of("fabrication")
        start = self.channel.mark()
        self.assertEqual(self.install("fabrication", package["sha256"]),
                         {"ok": True, "value": None})

        events = self.page.events(PROGRESS, after=start)
        total = package["bytes"]
        self.assertEqual(events[0], {"division": "fabrication", "phase": "downloading",
                                     "received": 0, "total": total})
        self.assertEqual(events[-1], {"division": "fabrication", "phase": "installing",
                                      "received": total, "total": total})
        downloading = events[:-1]
        self.assertEqual(downloading[-1]["received"], total)
        self.assertTrue(all(e["phase"] == "downloading" and e["total"] == total
                            for e in downloading), events)
        received = [e["received"] for e in downloading]
        self.assertEqual(received, sorted(received), events)
        self.assertEqual([list(e) for e in events], [["division", "phase", "received", "total"]]
                         * len(events))

        (run,) = self.setup_runs()
        file_name = (f"morvex-fabrication-{VERSIONS['fabrication']}-{TARGET}-"
                     f"{package['sha256'][:12]}.exe")
        folder, name = run["path"].rsplit("\\", 2)[-2:]
        self.assertEqual(name, file_name)
        self.assertRegex(folder, SETUP_DIR)
        self.assertEqual(run["command_line"], f'"{run["path"]}" /S /CURRENTUSER')
        self.assertFalse(unix_path(run["path"]).parent.exists(), "the download folder remains")
        self.assertEqual(list(self.temp_folder_of(run).glob("morvex-setup-*")), [])

    def test_failing_setups_and_changed_packages_give_their_texts(self):
        def exit_code(code):
            def publish():
                clear_division(self.served, "construction")
                self.publisher.publish("construction", self.served.root, exit_code=code)
            return publish

        def changed(change):
            def apply():
                path = self.served.package("construction")
                replace_package(self.served, "construction", change(path.read_bytes()))
            return apply

        def flipped(content):
            middle = len(content) // 2
            return content[:middle] + bytes([content[middle] ^ 1]) + content[middle + 1:]

        cases = [
            ("exit code 3", exit_code(3),
             "Windows Setup exited with exit code: 3. Close the app and retry."),
            ("exit code with the high bit", exit_code(0xC0000005),
             "Windows Setup exited with exit code: 0xc0000005. Close the app and retry."),
            ("one byte changed", changed(flipped), CHECKSUM),
            ("one byte more", changed(lambda content: content + b"\0"), TOO_LONG),
            ("one byte less", changed(lambda content: content[:-1]), CHECKSUM),
        ]
        for name, change, text in cases:
            with self.subTest(name):
                self.served.replace_with(self.pristine)
                change()
                preview = self.preview("construction")
                self.assertTrue(preview["ok"], preview)
                runs_before = len(self.setup_runs())
                answer = self.install("construction", preview["value"]["sha256"])
                self.assertEqual(answer, {"ok": False, "error": text})
                runs = self.setup_runs()
                self.assertEqual(len(runs) - runs_before, 1 if text.startswith("Windows") else 0)
                # The setup runs come first and show where the download folders are made.
                self.assertEqual(list(self.temp_folder_of(runs[0]).glob("morvex-setup-*")), [])


class WindowAndInstances(InstallerSuite):
    def test_the_close_guard_holds_the_window_during_an_install_and_lets_it_go_after(self):
        self.gate.unlink()
        preview = self.preview("robotics")
        self.assertTrue(preview["ok"], preview)
        call_start = self.channel.mark()
        call = self.page.send("install_package",
                              {"division": "robotics", "sha256": preview["value"]["sha256"]})
        wait_until(self.setup_runs, timeout=120, what="the setup program to start")

        self.assertEqual(self.window_tool("close"), 0)
        # The web view's next message is handled after WM_CLOSE: both wait in the same queue.
        self.assertEqual(self.page.call("shell|window.is_maximized"), {"ok": True, "value": False})
        self.assertTrue(self.app.running(), "the window closed during the install")
        self.assertEqual(self.window_tool("state")["found"], True)

        self.gate.touch()
        self.assertEqual(self.page.answer(call, after=call_start, timeout=300),
                         {"ok": True, "value": None})
        self.assertEqual(self.window_tool("close"), 0)
        self.assertEqual(self.app.wait(timeout=60), 0)
        self.channel.wait_closed()

    def test_a_second_start_hands_over_and_ends_with_0(self):
        window = self.main_window()
        second = self.start_installer("second")
        self.assertEqual(second.wait(), 0, second.stderr())
        self.assertFalse(self.listener.has_pending_connection(),
                         "the second start made a web view of its own")
        self.assertTrue(self.app.running())
        self.assertEqual(self.x.find_windows(TITLE), [window])

    def test_a_second_start_restores_a_minimized_window_and_its_web_view(self):
        window = self.main_window()
        start = self.channel.mark()
        self.x.run("xdotool", "windowminimize", str(window))
        wait_until(lambda: self.window_tool("state")["minimized"], timeout=30,
                   what="the window to be minimized")
        self.channel.wait_for(lambda r: r["type"] == "visible" and not r["value"], after=start,
                              what="the web view to be hidden")

        restore = self.channel.mark()
        second = self.start_installer("second")
        self.assertEqual(second.wait(), 0, second.stderr())
        wait_until(lambda: not self.window_tool("state")["minimized"], timeout=60,
                   what="the window to be restored")
        self.assertEqual(wait_until(lambda: self.x.find_windows(TITLE), timeout=30,
                                    what="the window to be mapped again"), [window])
        self.channel.wait_for(lambda r: r["type"] == "visible" and r["value"], after=restore,
                              what="the web view to be shown")

    def test_the_window_opens_centred_at_its_size_and_keeps_its_minimum(self):
        window = self.main_window()
        state = self.window_tool("state")
        self.assertEqual(tuple(state["client"]), SIZE, state)
        left, top, right, bottom = state["window"]
        # The window, resize borders included, in the middle of the screen (Xvfb has no panels).
        self.assertLessEqual(abs((self.x.width - (right - left)) // 2 - left), 1, state)
        self.assertLessEqual(abs((self.x.height - (bottom - top)) // 2 - top), 1, state)
        # Wine's X window: the client's full width, centred as well. Wine asks the window manager
        # for a title bar of its own (the style keeps WS_CAPTION for the system's resize and
        # snap behaviour), so its height is the client's less that bar.
        x, y, width, height = self.x.geometry(window)
        self.assertEqual(width, SIZE[0])
        self.assertLessEqual(abs((self.x.width - width) // 2 - x), 1, (x, width))
        self.assertTrue(top <= y and y + height <= bottom, ((x, y, width, height), state))

        # A resize to less than the minimum, as a window manager's drag would ask for it: Wine
        # hands it to the window, which keeps its minimum. (Wine's X11 driver gives the window
        # manager no minimum for a resizable window, so the X window itself may stay smaller.)
        self.x.run("xdotool", "windowsize", str(window), "200", "150")
        wait_until(lambda: tuple(self.window_tool("state")["client"]) == MIN_SIZE, timeout=30,
                   what="the window to keep its minimum size")


class ScriptServer:
    """Serves a proxy configuration script over plain HTTP on loopback."""

    def __init__(self, script):
        body = script.encode()
        fetched = self.fetched = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                fetched.append(self.path)
                self.send_response(200)
                self.send_header("Content-Type", "application/x-ns-proxy-autoconfig")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self._server.server_address[1]}/proxy.pac"
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()


CONNECTIONS_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections"
# The flags of the connection settings Windows keeps for its own clients.
PROXY_TYPE_DIRECT, PROXY_TYPE_PROXY, PROXY_USE_PAC_SCRIPT = 1, 2, 4


def connection_settings(flags, proxy="", bypass="", script=""):
    """DefaultConnectionSettings as Windows writes it: version, change counter, flags, then the
    proxy list, the bypass list and the script address, each as a length and ASCII text."""
    blob = struct.pack("<III", 0x46, 1, flags)
    for text in (proxy, bypass, script):
        blob += struct.pack("<I", len(text)) + text.encode("ascii")
    return blob + bytes(32)


def system_proxy(**settings):
    """The user's proxy settings a test runs with; see SystemProxySettings.setUp."""
    def mark(test):
        test.system_proxy = settings
        return test
    return mark


class SystemProxySettings(InstallerSuite):
    """With no proxy variable set, the program takes the user's own proxy settings, which these
    tests write to the suite's prefix before it starts and remove afterwards."""

    def setUp(self):
        self.relay = TcpRelay(self.server.port)
        self.addCleanup(self.relay.close)
        self.script = ScriptServer(
            'function FindProxyForURL(url, host) {\n'
            f'  if (host == "releases.morvex.example") return "PROXY 127.0.0.1:{self.relay.port}";\n'
            '  return "DIRECT";\n}\n')
        self.addCleanup(self.script.close)
        settings = getattr(self, self._testMethodName).system_proxy
        self.proxy_variable = settings.get("proxy_variable", False)
        blob = connection_settings(
            settings["flags"], proxy=settings.get("proxy", "").format(relay=self.relay.port),
            bypass=settings.get("bypass", ""),
            script=self.script.url if settings["flags"] & PROXY_USE_PAC_SCRIPT else "")
        self.registry("add", "/t", "REG_BINARY", "/d", blob.hex())
        self.addCleanup(self.registry, "delete")
        super().setUp()

    def registry(self, action, *data):
        # On the program's display: a Wine this starts is the one the program then runs in.
        env = self.x.env(MORVEX_WINE_DISPLAY=self.x.display, WINEDEBUG="-all",
                         MORVEX_WINE_PREFIX=str(wine_prefix()))
        subprocess.run([OPTIONS.wine_run, "reg", action, CONNECTIONS_KEY, "/v",
                        "DefaultConnectionSettings", *data, "/f"], env=env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=120, check=True)

    def installer_env(self):
        env = super().installer_env()
        if not self.proxy_variable:
            del env["HTTPS_PROXY"]
        return env

    def assert_previews(self):
        for division in DIVISIONS:
            answer = self.preview(division)
            self.assertTrue(answer["ok"], answer)

    def tunnels(self):
        return set(self.relay.requests)

    @system_proxy(flags=PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY, proxy="127.0.0.1:{relay}",
                  bypass="<local>;*.intranet.example;10.*")
    def test_the_fixed_proxy_carries_every_request_and_the_install(self):
        self.assert_previews()
        preview = self.preview("fabrication")
        self.assertTrue(preview["ok"], preview)
        self.assertEqual(self.install("fabrication", preview["value"]["sha256"]),
                         {"ok": True, "value": None})
        self.assertEqual(len(self.setup_runs()), 1)
        self.assertEqual(self.tunnels(), {"CONNECT releases.morvex.example:443 HTTP/1.1"})

    @system_proxy(flags=PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY, proxy="https=127.0.0.1:{relay}",
                  bypass="intranet;*.MORVEX.example")
    def test_a_host_on_the_bypass_list_goes_direct(self):
        # The release server's name resolves nowhere but through the proxy.
        answer = self.preview("robotics")
        self.assertEqual(answer, {"ok": False, "error": "error sending request for url (https://"
                                  f"releases.morvex.example/desktop/robotics/manifest-{TARGET}.json)"})
        self.assertEqual(self.relay.requests, [])

    @system_proxy(flags=PROXY_TYPE_DIRECT | PROXY_USE_PAC_SCRIPT)
    def test_a_configuration_script_names_the_proxy_per_address(self):
        self.assert_previews()
        self.assertTrue(self.script.fetched, "the script was never fetched")
        self.assertEqual(self.tunnels(), {"CONNECT releases.morvex.example:443 HTTP/1.1"})

    @system_proxy(flags=PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY, proxy="127.0.0.1:{relay}",
                  proxy_variable=True)
    def test_a_proxy_variable_wins_over_the_system_settings(self):
        self.assert_previews()
        self.assertEqual(self.relay.requests, [])


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine-run", required=True)
    parser.add_argument("--prepare-prefix", action="store_true")
    OPTIONS, rest = parser.parse_known_args()
    if OPTIONS.prepare_prefix:
        sys.exit(prepare_prefix(OPTIONS.wine_run))
    OPTIONS.exe = str(environment_path("MORVEX_INSTALLER_EXE"))
    OPTIONS.window_tool = str(environment_path("MORVEX_E2E_WINDOW_TOOL"))
    OPTIONS.runtime = environment_path("MORVEX_STANDIN_RUNTIME")
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()

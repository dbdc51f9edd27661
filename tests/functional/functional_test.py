"""The real installer binary under Xvfb with openbox.

ProgramWindow drives the release flavour from outside, as a user and the window system would.
PageInWebView drives the automation flavour's page through WebKitWebDriver.
"""

import argparse
import contextlib
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from loopback_listener import LoopbackListener
from processes import alive, descendants_named, processes_of, wait_for_end
from webdriver import WebDriver, WebDriverError
from xsession import XSession, wait_until

TITLE = "Morvex Installer"
OPTIONS = None


def private_runtime_dir():
    """Each program start gets its own runtime directory, and so its own single instance."""
    path = tempfile.mkdtemp(prefix="morvex-functional-run-")
    os.chmod(path, 0o700)
    return path


class CountingHttpServer:
    """A plain HTTP server on loopback that counts the requests it gets."""

    def __init__(self):
        counter = self
        self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                counter.requests.append(self.path)
                self.send_response(200)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.end_headers()
                self.wfile.write(b"reached")

            def log_message(self, *args):
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self._server.server_address[1]
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()


class StallingProxy:
    """An HTTPS proxy on loopback that takes connections and says nothing until released, when
    it drops them. An install through it holds Busy for as long as the test wants, without any
    request leaving the machine."""

    def __init__(self):
        self._connections = []
        self._listener = LoopbackListener(self._connections.append)
        self.port = self._listener.port

    def release(self):
        self._listener.close()
        for connection in self._connections:
            connection.close()


class ProgramWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.x = XSession().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.x.__exit__(None, None, None)

    def setUp(self):
        self.runtime_dir = private_runtime_dir()
        self.program = self.start_program()
        self.window = wait_until(lambda: self.x.find_windows(TITLE), what="the window")[0]

    def tearDown(self):
        if self.program.poll() is None:
            self.program.kill()
            self.program.wait()
        for extra in getattr(self, "extra_processes", []):
            extra.kill()
            extra.wait()
        shutil.rmtree(self.runtime_dir, ignore_errors=True)

    def start_program(self, **env):
        return subprocess.Popen([OPTIONS.binary],
                                env=self.x.env(XDG_RUNTIME_DIR=self.runtime_dir, **env),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def wait_for_paint(self, shot=None):
        """Waits until the page has painted: a blank view is a single colour."""
        shot = shot or os.path.join(OPTIONS.artifacts, f"{self._testMethodName}.png")
        def painted():
            self.x.run("import", "-window", str(self.window), shot, check=True)
            colours = self.x.run("convert", shot, "-format", "%k", "info:").strip()
            return int(colours or "0") > 50
        wait_until(painted, what="the page to paint")

    def wait_for_geometry(self, condition, what):
        return wait_until(lambda: (lambda g: g if condition(g) else None)(
            self.x.geometry(self.window)), what=what)

    def test_opens_centred_undecorated_at_640_by_610_with_the_page_painted(self):
        x, y, width, height = self.wait_for_geometry(lambda g: g[2] == 640, "the window size")
        self.assertEqual((width, height), (640, 610))
        self.assertEqual((x, y), ((self.x.width - 640) // 2, (self.x.height - 610) // 2))
        self.assertIn("= 0, 0, 0, 0", self.x.prop(self.window, "_NET_FRAME_EXTENTS"))
        # Motif hints: flags 0x2 (decorations) with decorations 0.
        self.assertIn("0x2, 0x0", self.x.prop(self.window, "_MOTIF_WM_HINTS"))
        self.assertIn("minimum size: 520 by 480", self.x.prop(self.window, "WM_NORMAL_HINTS"))

        self.wait_for_paint(os.path.join(OPTIONS.artifacts, "window.png"))
        self.x.screenshot(os.path.join(OPTIONS.artifacts, "screen.png"))

    def test_edges_resize_it_but_never_below_520_by_480(self):
        self.wait_for_geometry(lambda g: g[2] == 640, "the window size")
        self.x.run("xdotool", "windowsize", str(self.window), "300", "200", check=True)
        self.wait_for_geometry(lambda g: (g[2], g[3]) == (520, 480), "the minimum size")
        time.sleep(0.3)
        self.assertEqual(self.x.geometry(self.window)[2:], (520, 480))

        # The bottom-right corner handle, dragged with the mouse.
        x, y, width, height = self.x.geometry(self.window)
        self.x.run("xdotool", "mousemove", str(x + width - 3), str(y + height - 3), "mousedown", "1",
                   "sleep", "0.2", "mousemove_relative", "--", "60", "40", "sleep", "0.2",
                   "mousemove_relative", "--", "60", "40", "sleep", "0.2", "mouseup", "1",
                   check=True)
        _, _, grown_width, grown_height = self.wait_for_geometry(
            lambda g: g[2] > 600, "the corner drag to resize")
        self.assertGreater(grown_height, 540)

    def test_the_caption_bar_moves_the_window_and_a_double_press_maximizes_it(self):
        x, y, _, _ = self.wait_for_geometry(lambda g: g[2] == 640, "the window size")
        self.wait_for_paint()
        # The bar runs across the top; this point is past the title, before the controls.
        press_x, press_y = x + 250, y + 15
        self.x.run("xdotool", "mousemove", str(press_x), str(press_y), "mousedown", "1",
                   "sleep", "0.2", "mousemove_relative", "--", "10", "10", "sleep", "0.3",
                   "mousemove_relative", "--", "50", "30", "sleep", "0.3", "mouseup", "1",
                   check=True)
        moved_x, moved_y, _, _ = self.wait_for_geometry(lambda g: g[0] != x, "the window to move")
        self.assertAlmostEqual(moved_x - x, 60, delta=12)
        self.assertAlmostEqual(moved_y - y, 40, delta=12)

        _, _, width, height = self.x.geometry(self.window)
        bar_x, bar_y = moved_x + 250, moved_y + 15
        self.x.run("xdotool", "mousemove", str(bar_x), str(bar_y), "click", "--repeat", "2",
                   "--delay", "80", "1", check=True)
        self.wait_for_geometry(lambda g: g[2] == self.x.width, "the window to maximize")
        self.assertIn("_NET_WM_STATE_MAXIMIZED_VERT", self.x.prop(self.window, "_NET_WM_STATE"))

    def test_alt_f4_closes_the_window_and_the_program_ends_with_status_0(self):
        self.x.run("xdotool", "windowactivate", "--sync", str(self.window), check=True)
        self.x.run("xdotool", "key", "alt+F4", check=True)
        self.assertEqual(self.program.wait(timeout=20), 0)
        self.assertEqual(self.x.find_windows(TITLE), [])

    def viewable_top_windows(self):
        """Ids of the mapped children of the root window: frames of managed windows, and the
        override-redirect windows of menus and tooltips."""
        tree = self.x.run("xwininfo", "-root", "-children")
        ids = [line.split()[0] for line in tree.splitlines() if line.strip().startswith("0x")]
        return {i for i in ids if "IsViewable" in self.x.run("xwininfo", "-id", i)}

    def test_a_right_click_opens_no_menu(self):
        x, y, _, _ = self.wait_for_geometry(lambda g: g[2] == 640, "the window size")
        self.wait_for_paint()
        before = self.viewable_top_windows()
        # In the page below the caption bar, where the web view's own menu would offer Reload.
        self.x.run("xdotool", "mousemove", str(x + 320), str(y + 300), "click", "3", check=True)
        time.sleep(1.0)
        opened = self.viewable_top_windows() - before
        self.x.run("xdotool", "key", "Escape")
        self.assertEqual(opened, set())

    def test_a_second_start_focuses_the_window_and_ends_with_status_0(self):
        other = subprocess.Popen(["xmessage", "-center", "another window"], env=self.x.env(),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.extra_processes = [other]
        wait_until(lambda: self.x.active_window() not in (None, self.window),
                   what="another window to take the focus")

        second = self.start_program()
        _, errors = second.communicate(timeout=20)
        self.assertEqual(second.returncode, 0, errors)
        self.assertEqual(processes_of(os.path.realpath(OPTIONS.binary)), [self.program.pid])
        self.assertEqual(len(self.x.find_windows(TITLE)), 1)
        wait_until(lambda: self.x.active_window() == self.window, what="the window to take focus")

    def test_a_second_start_restores_a_minimized_window(self):
        self.wait_for_geometry(lambda g: g[2] == 640, "the window size")
        self.x.run("xdotool", "windowminimize", "--sync", str(self.window), check=True)
        self.assertIn("_NET_WM_STATE_HIDDEN", self.x.prop(self.window, "_NET_WM_STATE"))

        second = self.start_program()
        _, errors = second.communicate(timeout=20)
        self.assertEqual(second.returncode, 0, errors)
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in self.x.prop(self.window, "_NET_WM_STATE"),
                   what="the window to be restored")
        wait_until(lambda: self.x.active_window() == self.window, what="the window to take focus")

    def test_a_killed_page_process_loads_the_page_again(self):
        x, y, _, _ = self.wait_for_geometry(lambda g: g[2] == 640, "the window size")
        self.wait_for_paint()
        # The process name as the kernel keeps it, cut to 15 characters.
        web = wait_until(lambda: descendants_named(self.program.pid, "WebKitWebProces"),
                         what="the web process")
        for pid in web:
            os.kill(pid, 9)
        wait_for_end(web)
        wait_until(lambda: descendants_named(self.program.pid, "WebKitWebProces"),
                   what="a new web process")

        # The new page has its bridge: a double press on the caption bar maximizes the window.
        # Pressed again until it does, as the page may still be loading.
        def maximized_by_a_double_press():
            self.x.run("xdotool", "mousemove", str(x + 250), str(y + 15), "click", "--repeat",
                       "2", "--delay", "80", "1", check=True)
            with contextlib.suppress(AssertionError):
                return wait_until(lambda: self.x.geometry(self.window)[2] == self.x.width,
                                  timeout=3, what="the window to maximize")
            return False
        wait_until(maximized_by_a_double_press, timeout=90, what="the page to work again")
        self.assertIsNone(self.program.poll())

    def test_without_a_display_it_exits_with_101_and_the_fault_line(self):
        env = {key: value for key, value in os.environ.items()
               if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_RUNTIME_DIR"] = private_runtime_dir()
        try:
            result = subprocess.run([OPTIONS.binary], env=env, capture_output=True, text=True,
                                    timeout=30)
        finally:
            shutil.rmtree(env["XDG_RUNTIME_DIR"], ignore_errors=True)
        self.assertEqual(result.returncode, 101)
        lines = result.stderr.splitlines()
        self.assertTrue(any(line.startswith("Morvex Installer could not start: ") for line in lines),
                        result.stderr)

    def test_without_its_window_program_beside_it_it_exits_with_101_and_names_it(self):
        # The window is a program of its own, which the installer becomes when it has no arguments.
        alone = tempfile.mkdtemp()
        try:
            program = shutil.copy(OPTIONS.binary, alone)
            result = subprocess.run([program], env=self.x.env(), capture_output=True, text=True,
                                    timeout=30)
        finally:
            shutil.rmtree(alone)
        self.assertEqual(result.returncode, 101)
        self.assertEqual(result.stderr.splitlines(), [
            f"Morvex Installer could not start: cannot run its window program {program}-window "
            "(No such file or directory)"])


class PageInWebView(unittest.TestCase):
    """The page's view of the native side, through WebDriver in the automation flavour."""

    @classmethod
    def setUpClass(cls):
        cls.x = XSession().__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.x.__exit__(None, None, None)

    def setUp(self):
        self.runtime_dir = private_runtime_dir()
        # Every request of the program goes to this proxy, which answers none: the catalog stays
        # loading, and an install waits (holding Busy) until the test releases the proxy.
        self.proxy = StallingProxy()
        self.driver = WebDriver(self.x.env(XDG_RUNTIME_DIR=self.runtime_dir,
                                           HTTPS_PROXY=f"http://127.0.0.1:{self.proxy.port}"))
        self.binary = os.path.realpath(OPTIONS.automation_binary)
        self.session = self.driver.new_session(self.binary)
        self.session.page_ready()
        self.window = wait_until(lambda: self.x.find_windows(TITLE), what="the window")[0]

    def tearDown(self):
        self.session.delete()
        self.driver.close()
        left = processes_of(self.binary)
        for pid in left:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, 9)
        # The next test counts the program's processes.
        wait_for_end(left)
        self.proxy.release()
        shutil.rmtree(self.runtime_dir, ignore_errors=True)

    def test_the_script_asset_is_served_decompressed_and_unknown_paths_get_the_document(self):
        script = self.session.execute(
            "return document.querySelector('script[type=module]').getAttribute('src')")
        self.assertRegex(script, r"^/assets/index-[0-9a-z]{8}\.js$")
        with open(os.path.join(OPTIONS.page_dir, script.lstrip("/")), encoding="utf-8") as built:
            expected = built.read()

        self.session.navigate("morvex://app" + script)
        self.session.page_ready()
        served = self.session.execute("return document.body.textContent")
        self.assertEqual(served, expected)

        for path in ("/no/such/page", "/assets/index-00000000.js", "/"):
            self.session.navigate("morvex://app" + path)
            self.session.page_ready()
            self.assertEqual(self.session.url(), "morvex://app" + path)
            document = self.session.execute(
                "return [document.title, document.querySelector('script[type=module]')"
                ".getAttribute('src'), document.contentType]")
            self.assertEqual(document, [TITLE, script, "text/html"], path)
            # The document's own script ran, so the script came with its type under nosniff.
            wait_until(lambda: self.session.execute(
                "return document.querySelector('.morvex-caption') !== null"),
                what=f"the page script to run at {path}")

    def test_the_page_cannot_reach_any_network_address(self):
        server = CountingHttpServer()
        self.addCleanup(server.close)
        result = self.session.execute_async("""
            const done = arguments[arguments.length - 1];
            const base = 'http://127.0.0.1:' + arguments[0];
            const violations = [];
            document.addEventListener('securitypolicyviolation', e => violations.push(e.violatedDirective));
            const outcome = (promise) => promise.then(() => 'reached', () => 'blocked');
            const load = (start) => outcome(new Promise((resolve, reject) => {
              try { start(resolve, reject); } catch (e) { reject(e); }
            }));
            Promise.all([
              outcome(fetch(base + '/fetch')),
              load((resolve, reject) => {
                const request = new XMLHttpRequest();
                request.onload = resolve; request.onerror = reject;
                request.open('GET', base + '/xhr'); request.send();
              }),
              load((resolve, reject) => {
                const image = new Image();
                image.onload = resolve; image.onerror = reject;
                image.src = base + '/image';
              }),
              load((resolve, reject) => {
                const socket = new WebSocket('ws://127.0.0.1:' + arguments[0] + '/socket');
                socket.onopen = resolve; socket.onerror = reject;
              }),
            ]).then(results => setTimeout(() => done({results, violations}), 300));
        """, server.port)
        self.assertEqual(result["results"], ["blocked"] * 4)
        self.assertIn("connect-src", result["violations"])
        self.assertIn("img-src", result["violations"])

        # Nor may the page take the view away from the app.
        self.session.execute("window.location.href = arguments[0]",
                             f"http://127.0.0.1:{server.port}/navigate")
        time.sleep(1)
        self.assertTrue(self.session.url().startswith("morvex://app/"))
        self.assertEqual(server.requests, [])

    def test_the_policy_refuses_connections_to_the_ipc_addresses(self):
        # The bridge travels over the web view's message channel; neither address is one the
        # page may connect to.
        result = self.session.execute_async("""
            const done = arguments[arguments.length - 1];
            const refused = [];
            document.addEventListener('securitypolicyviolation',
                e => refused.push(e.violatedDirective + ' ' + e.blockedURI));
            const outcome = (url) => fetch(url).then(() => 'reached', () => 'blocked');
            Promise.all([outcome('ipc://localhost/preview_package'),
                         outcome('http://ipc.localhost/preview_package')])
              .then(results => setTimeout(() => done({results, refused}), 300));
        """)
        self.assertEqual(result["results"], ["blocked", "blocked"])
        self.assertIn("connect-src http://ipc.localhost/preview_package", result["refused"])
        self.assertIn("connect-src ipc://localhost/preview_package", result["refused"])

    def test_shell_operations_outside_the_set_are_refused_and_the_commands_reach_the_host(self):
        for operation in ("window.hide", "window.set_size", "window.set_focus", "window.destroy",
                          "path.resolve"):
            self.assertEqual(
                self.session.invoke("shell|" + operation, {"label": "main"}),
                ("err", f"shell operation `{operation}` is not allowed in window `main`"))
        self.assertEqual(len(self.x.find_windows(TITLE)), 1)

        self.assertEqual(self.session.invoke("preview_package", {"division": "Robotics"}),
                         ("err", "Unknown application"))
        self.assertEqual(
            self.session.invoke("preview_package", {"division": 7}),
            ("err", "invalid args `division` for command `preview_package`: invalid type: "
                    "number, expected a string"))
        self.assertEqual(
            self.session.invoke("install_package", {"division": "fabrication"}),
            ("err", "invalid args `sha256` for command `install_package`: missing field"))
        # Takes Busy, fails in the work and gives Busy back: the next install is not refused.
        for _ in range(2):
            self.assertEqual(
                self.session.invoke("install_package", {"division": "tools", "sha256": "ab"}),
                ("err", "Unknown application"))
        self.assertEqual(self.session.invoke("uninstall_package", {}),
                         ("err", "command uninstall_package not found"))

    def test_events_reach_the_page(self):
        heard = self.session.execute_async("""
            const done = arguments[arguments.length - 1];
            const bridge = window.__MORVEX__;
            const heard = [];
            const pause = () => new Promise(resolve => setTimeout(resolve, 300));
            (async () => {
              const id = await bridge.listen('functional-check', e => heard.push(e));
              await bridge.emit('functional-check', {n: 1});
              await bridge.emit_to('main', 'functional-check', {n: 2});
              await bridge.emit_to('elsewhere', 'functional-check', {n: 3});
              await pause();
              await bridge.unlisten('functional-check', id);
              await bridge.emit('functional-check', {n: 4});
              await pause();
              done(heard);
            })().catch(e => done(['failed', String(e)]));
        """)
        self.assertEqual(heard, [{"event": "functional-check", "payload": {"n": 1}},
                                 {"event": "functional-check", "payload": {"n": 2}}])

        resized = self.session.execute_async("""
            const done = arguments[arguments.length - 1];
            const win = window.__MORVEX__.window;
            const sizes = [];
            const until = async (check) => {
              for (let i = 0; i < 100 && !check(); i++) await new Promise(r => setTimeout(r, 50));
            };
            (async () => {
              const stop = await win.onResized(size => sizes.push(size));
              await win.toggleMaximize();
              await until(() => sizes.some(s => s.width === arguments[0]));
              const maximized = await win.isMaximized();
              await win.toggleMaximize();
              await until(() => sizes.length > 0 && sizes[sizes.length - 1].width === 640);
              const restored = await win.isMaximized();
              await stop();
              done({sizes, maximized, restored});
            })().catch(e => done(['failed', String(e)]));
        """, self.x.width)
        self.assertTrue(resized["maximized"], resized)
        self.assertFalse(resized["restored"], resized)
        self.assertIn({"width": self.x.width, "height": self.x.height}, resized["sizes"])
        self.assertEqual(resized["sizes"][-1], {"width": 640, "height": 610})

    def keys_reach_the_page(self, keys):
        self.session.execute("""
            if (!window.keysSeen) {
              document.addEventListener('keydown', e => window.keysSeen.push(e.key), true);
            }
            window.keysSeen = [];
        """)
        self.x.run("xdotool", "key", "--delay", "100", *keys, check=True)
        return wait_until(lambda: self.session.execute("return window.keysSeen"), timeout=5,
                          what="keys to reach the page")

    def test_the_page_has_the_keys_at_start_and_after_the_window_is_activated_again(self):
        wait_until(lambda: self.x.active_window() == self.window, what="the window to be active")
        self.assertEqual(self.keys_reach_the_page(["Tab", "space"]), ["Tab", " "])

        other = subprocess.Popen(["xmessage", "-center", "another window"], env=self.x.env(),
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(lambda: self.x.active_window() not in (None, self.window),
                       what="another window to take the focus")
            self.x.run("xdotool", "windowactivate", "--sync", str(self.window), check=True)
            self.assertEqual(self.keys_reach_the_page(["Tab"]), ["Tab"])
        finally:
            other.kill()
            other.wait()

    def test_a_close_request_is_refused_while_installing_and_accepted_after(self):
        pids = processes_of(self.binary)
        self.assertEqual(len(pids), 1)

        self.session.execute("""
            window.installOutcome = null;
            window.__MORVEX__.invoke('install_package', {division: 'robotics', sha256: 'ab'})
              .then(v => { window.installOutcome = ['ok', v]; },
                    e => { window.installOutcome = ['err', e]; });
        """)
        # Busy is set: the install waits on the proxy.
        self.assertEqual(self.session.invoke("install_package",
                                             {"division": "construction", "sha256": "ab"}),
                         ("err", "An installation is already running."))

        self.assertEqual(self.session.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__MORVEX__.window.close().then(() => done('requested'), e => done(e));"),
            "requested")
        self.session.execute_async("""
            const done = arguments[arguments.length - 1];
            window.sizesSeen = [];
            window.__MORVEX__.window.onResized(size => window.sizesSeen.push(size.width))
              .then(() => done(true), e => done(String(e)));
        """)
        self.x.run("xdotool", "windowactivate", "--sync", str(self.window), check=True)
        self.x.run("xdotool", "key", "alt+F4", check=True)
        # openbox handles the key before this resize, and the program sees the close request
        # before the resize: once the page hears of the new width, the request was refused.
        self.x.run("xdotool", "windowsize", "--sync", str(self.window), "600", "500", check=True)
        wait_until(lambda: 600 in self.session.execute("return window.sizesSeen"),
                   what="the page to hear of the resize")
        self.assertEqual(self.x.find_windows(TITLE), [self.window])
        self.assertTrue(alive(pids[0]))
        self.assertIsNone(self.session.execute("return window.installOutcome"))

        self.proxy.release()
        outcome = wait_until(lambda: self.session.execute("return window.installOutcome"),
                             what="the install to fail")
        self.assertEqual(outcome[0], "err")
        self.assertIsInstance(outcome[1], str)

        try:
            self.session.execute("window.__MORVEX__.window.close()")
        except WebDriverError:
            pass  # the window may close before WebDriver hears back
        wait_for_end(pids)
        self.assertEqual(self.x.find_windows(TITLE), [])


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--automation-binary", required=True)
    parser.add_argument("--page-dir", required=True)
    parser.add_argument("--artifacts", required=True)
    OPTIONS, rest = parser.parse_known_args()
    os.makedirs(OPTIONS.artifacts, exist_ok=True)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()

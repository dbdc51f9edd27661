"""The automation flavour of the installer, started like a user would start it and then driven
through WebKitWebDriver, and the installer page as a user sees and uses it."""

import json
import socket
import subprocess

from webdriver import Session, WebDriverError, free_port
from xsession import wait_until

TITLE = "Morvex Installer"
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

# Everything on the page that a user reads, in one call.
READ_VIEW = """
const text = (element) => element ? element.textContent.trim() : null;
const withoutButton = (element) => {
  const copy = element.cloneNode(true);
  copy.querySelectorAll('button').forEach((button) => button.remove());
  return copy.textContent.trim();
};
const bar = document.querySelector('.activity progress');
const primary = document.querySelector('footer button.primary');
return {
  title: text(document.querySelector('main h1')),
  intro: text(document.querySelector('main p.intro')),
  rows: [...document.querySelectorAll('.choices > label')].map((row) => {
    const box = row.querySelector('input[type=checkbox]');
    return {
      name: text(row.querySelector('strong')),
      size: text(row.querySelector('.size')),
      className: row.className,
      checkbox: box ? {checked: box.checked, disabled: box.disabled} : null,
    };
  }),
  notices: [...document.querySelectorAll('.notice')].map((notice) => ({
    role: notice.getAttribute('role'),
    text: withoutButton(notice),
    button: text(notice.querySelector('button')),
  })),
  activity: bar ? {
    text: text(document.querySelector('.activity span')),
    max: bar.max,
    value: bar.position === -1 ? null : bar.value,
  } : null,
  footer: text(document.querySelector('footer span')),
  button: primary ? {text: text(primary), disabled: primary.disabled} : null,
};
"""

# Keeps, inside the page, every install-progress event and every distinct state of the activity
# line and footer. A download over loopback can pass between two polls; a mutation cannot.
START_RECORDING = """
const done = arguments[arguments.length - 1];
const record = {events: [], states: []};
window.__e2eRecord = record;
const sample = () => {
  const bar = document.querySelector('.activity progress');
  const primary = document.querySelector('footer button.primary');
  const state = {
    activity: bar ? document.querySelector('.activity span').textContent : null,
    max: bar ? bar.max : null,
    value: bar && bar.position !== -1 ? bar.value : null,
    footer: document.querySelector('footer span').textContent,
    button: primary.textContent,
    buttonDisabled: primary.disabled,
  };
  const last = record.states[record.states.length - 1];
  if (!last || JSON.stringify(last) !== JSON.stringify(state)) record.states.push(state);
};
new MutationObserver(sample).observe(document.body,
    {subtree: true, childList: true, characterData: true, attributes: true});
sample();
window.__MORVEX__.listen('install-progress', (e) => record.events.push(e.payload))
    .then(() => done('recording'), (error) => done(String(error)));
"""


class InstallerApp:
    """One run of the installer program with its own environment, and a WebDriver session on
    its window. The session attaches to the running program, so the test owns the process and
    sees its exit status."""

    def __init__(self, driver, x, binary, env, log_path):
        self.inspector_port = free_port()
        self._log = open(log_path, "w", encoding="utf-8")
        self.process = subprocess.Popen(
            [binary], env={**env, "WEBKIT_INSPECTOR_SERVER": f"127.0.0.1:{self.inspector_port}"},
            stdout=self._log, stderr=subprocess.STDOUT)
        self.session = None
        self._x = x
        try:
            wait_until(self._inspector_listening, timeout=30,
                       what="the installer to accept an automation session")
            value = driver.request("POST", "/session", {"capabilities": {"alwaysMatch": {
                "webkitgtk:browserOptions": {
                    "targetAddress": f"127.0.0.1:{self.inspector_port}"}}}}, timeout=60)
            self.session = Session(driver, value["sessionId"])
            self.session.page_ready()
            self.window = wait_until(lambda: x.find_windows(TITLE), what="the window")[0]
            self.page = InstallerPage(self.session)
        except BaseException:
            self.stop()
            raise

    def _inspector_listening(self):
        if self.process.poll() is not None:
            raise AssertionError(f"the installer ended with status {self.process.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", self.inspector_port), timeout=1):
                return True
        except OSError:
            return False

    def wait_for_exit(self, timeout=30):
        return self.process.wait(timeout=timeout)

    def stop(self):
        """Ends the session and, if it still runs, the program."""
        if self.session is not None:
            self.session.delete()
            self.session = None
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._log.close()

    def screenshot(self, path):
        """The window's content as the page shows it now, read from the display as a user sees
        it: the web view fills the undecorated window. WebDriver's own screenshot never answers
        for a view painted without GPU compositing, as the installer's is. Until a frame has been
        drawn since the last change, the picture can be an older frame."""
        self.session.execute_async(
            "const done = arguments[arguments.length - 1];"
            "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        self._x.run("import", "-window", str(self.window), str(path), check=True)


class InstallerPage:
    """The installer page, read and used the way a user does: by the texts it shows and by
    pressing what it offers."""

    def __init__(self, session):
        self.session = session

    def view(self):
        return self.session.execute(READ_VIEW)

    def wait_for(self, condition, what, timeout=60):
        """Waits until condition(view) holds and returns that view; a timeout shows the last."""
        last = {}

        def check():
            last["view"] = self.view()
            return condition(last["view"])

        try:
            wait_until(check, timeout=timeout, what=what)
        except AssertionError as timeout_error:
            raise AssertionError(f"{timeout_error}; the page shows "
                                 f"{json.dumps(last.get('view'), indent=1)}") from None
        return last["view"]

    def wait_until_loaded(self):
        return self.wait_for(lambda v: len(v["rows"]) == 3
                             and all(row["size"] != "Checking…" for row in v["rows"]),
                             "the packages to load")

    def _find(self, using, value):
        found = self.session.driver.request(
            "POST", f"/session/{self.session.id}/element", {"using": using, "value": value})
        return found[ELEMENT]

    def _click(self, using, value):
        element = self._find(using, value)
        self.session.driver.request(
            "POST", f"/session/{self.session.id}/element/{element}/click", {})

    def tick(self, *names):
        """Ticks the rows of these apps and waits until the page has drawn them selected (a
        click ticks the box itself at once)."""
        for name in names:
            self._click("css selector", f'input[type=checkbox][aria-label="{name}"]')
        return self.wait_for(lambda v: all(row["className"] == "choice selected"
                                           for row in v["rows"] if row["name"] in names),
                             f"{', '.join(names)} to be selected")

    def press(self, label):
        """Presses the button that reads label."""
        self._click("xpath", f'//button[normalize-space()="{label}"]')

    def press_closing(self, label):
        """Presses a button that closes the window, which may end the session before it answers."""
        try:
            self.press(label)
        except (WebDriverError, OSError):
            pass

    def press_caption_close(self):
        self._click("css selector", '.morvex-caption-controls button[data-action="close"]')

    def start_recording(self):
        outcome = self.session.execute_async(START_RECORDING)
        if outcome != "recording":
            raise AssertionError(f"could not listen to install-progress: {outcome}")

    def recording(self):
        return self.session.execute("return window.__e2eRecord")

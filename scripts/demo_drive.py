#!/usr/bin/env python3
"""The headless half of scripts/demo: runs the installer under Xvfb with openbox, installs every
app of the release it is pointed at, as a user would through the page, and saves a screenshot of
each step. The demo apps install for the current user, as with a window on a real display."""

import argparse
import signal
import sys
from pathlib import Path


from installer_app import InstallerApp
from webdriver import WebDriver
from xsession import XSession


def stop_on_sigterm():
    """scripts/demo stops this driver with SIGTERM; unwinding takes Xvfb and the program down."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))


def drive(app, screenshots):
    page = app.page
    shots = []

    def shoot(name):
        path = screenshots / f"{len(shots) + 1}-{name}.png"
        app.screenshot(path)
        shots.append(path)

    view = page.wait_until_loaded()
    unavailable = [row["name"] for row in view["rows"] if row["checkbox"]["disabled"]]
    if unavailable:
        raise SystemExit(f"demo: the release server offers no {', '.join(unavailable)}")
    print("   ready: " + ", ".join(f"{row['name']} {row['size']}" for row in view["rows"]))
    shoot("ready")

    view = page.tick(*(row["name"] for row in view["rows"]))
    print(f"   ticked all three: {view['footer']}")
    shoot("ticked")

    page.press("Install selected apps")
    first = view["rows"][0]["name"]
    page.wait_for(lambda v: (v["activity"] or {}).get("text") == f"Installing {first}",
                  f"the setup program of {first} to run", timeout=120)
    print(f"   installing {first}")
    shoot("installing")

    view = page.wait_for(lambda v: v["title"] == "Your apps are ready" or v["notices"],
                         "the install to end", timeout=300)
    if view["notices"]:
        shoot("failed")
        raise SystemExit(f"demo: {view['notices'][-1]['text']}")
    print(f"   {view['title']}: " + ", ".join(f"{row['name']} {row['size']}"
                                             for row in view["rows"]))
    shoot("finished")

    page.press_closing("Done")
    status = app.wait_for_exit()
    print(f"   pressed Done: the installer ended with status {status}")
    return shots, status


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--installer", required=True, help="the automation flavour's binary")
    parser.add_argument("--proxy", required=True, help="HTTPS_PROXY for the installer")
    parser.add_argument("--ca-file", required=True, help="SSL_CERT_FILE for the installer")
    parser.add_argument("--screenshots", required=True, type=Path)
    parser.add_argument("--log", required=True, type=Path, help="the installer's output")
    options = parser.parse_args()
    stop_on_sigterm()
    options.screenshots.mkdir(parents=True, exist_ok=True)

    with XSession() as x:
        driver = WebDriver(x.env())
        try:
            env = x.env(HTTPS_PROXY=options.proxy, SSL_CERT_FILE=options.ca_file)
            env.pop("SSL_CERT_DIR", None)
            app = InstallerApp(driver, x, str(Path(options.installer).resolve()), env,
                               options.log)
            try:
                shots, status = drive(app, options.screenshots)
            finally:
                app.stop()
        finally:
            driver.close()

    print("== screenshots:")
    for path in shots:
        print(f"   {path.resolve()}")
    return status


if __name__ == "__main__":
    sys.exit(main())

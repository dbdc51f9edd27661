#!/usr/bin/env python3
"""Deployment benchmark: the unattended install of all three apps against the same three installs
done one after another (what the window does: each app downloaded, then its setup run), in the
same run, against the development release server.

    bench/deploy/run.py [BUILD_DIR] [--runs N] [--rate BYTES_PER_SECOND] [--setup-seconds S]

The server is reached through a relay that passes each connection at a fixed rate, and the demo
setup programs take a set time, so that download and setup times are about equal. Reports the best
of N wall times of each way and their ratio (unattended / one after another: below 1 means the
unattended install is faster), then the peak resident memory of the unattended install for small
and for large packages, without the rate limit (the installer's own high-water mark, sampled)."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE_DIR / "tests" / "pylib"))

from demo_release import DIVISIONS, ReleaseTools  # noqa: E402
from dev_server import DevServer  # noqa: E402
from tcp_relay import TcpRelay  # noqa: E402


def peak_resident_kb(pid):
    """The process's own high-water mark, without its setup programs (which wait4 would add)."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_install(installer, apps, env):
    """Wall seconds and peak resident kilobytes of one unattended install."""
    started = time.monotonic()
    process = subprocess.Popen([installer, "--install", apps, "--quiet"], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    peak = 0
    while process.poll() is None:
        peak = max(peak, peak_resident_kb(process.pid))
        time.sleep(0.02)
    elapsed = time.monotonic() - started
    if process.returncode != 0:
        raise RuntimeError(f"--install {apps} exited with {process.returncode}: "
                           f"{process.stderr.read().decode()}")
    return elapsed, peak


def padded_packages(out_dir, megabytes):
    """Three setup programs that install nothing and are padded to the size asked."""
    made = {}
    out_dir.mkdir(parents=True, exist_ok=True)
    for division in DIVISIONS:
        path = out_dir / f"{division}-setup.run"
        with open(path, "wb") as program:
            program.write(b"#!/bin/sh\nexit 0\n")
            program.write(os.urandom(megabytes << 20))
        made[division] = ("1.0.0", path)
    return made


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir", nargs="?", default=str(SOURCE_DIR / "build" / "default"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--rate", type=int, default=2_500_000)
    parser.add_argument("--setup-seconds", type=int, default=2)
    options = parser.parse_args()
    build = Path(options.build_dir)
    installer = str(build / "src" / "host" / "morvex-installer")
    os.environ["MORVEX_DEV_SERVER"] = str(build / "tools" / "dev-server" / "morvex-dev-server")
    tools = ReleaseTools(SOURCE_DIR / "tools" / "demo-packages" / "make-demo-packages",
                         build / "tools" / "morvex-release" / "morvex-release",
                         SOURCE_DIR / "keys" / "dev" / "release.key", "linux-x64")

    work = Path(tempfile.mkdtemp(prefix="morvex-bench-deploy-"))
    try:
        published = tools.publish_all(tools.make_packages(work / "packages"), work / "demo")
        sizes = {d: published.package(d).stat().st_size for d in DIVISIONS}
        with DevServer(published.root, state_dir=work / "state") as server:
            relay = TcpRelay(server.port, rate=options.rate)

            def env(home):
                home.mkdir(parents=True)
                (home / "tmp").mkdir()
                return dict(os.environ, HTTPS_PROXY=f"http://127.0.0.1:{relay.port}",
                            SSL_CERT_FILE=server.ca_file, XDG_DATA_HOME=str(home / "data"),
                            XDG_STATE_HOME=str(home / "state"), TMPDIR=str(home / "tmp"),
                            MORVEX_DEMO_SETUP_SECONDS=str(options.setup_seconds))

            together, apart = [], []
            for run in range(options.runs):
                together.append(run_install(installer, "all", env(work / f"all-{run}"))[0])
                one_env = env(work / f"each-{run}")
                apart.append(sum(run_install(installer, division, one_env)[0]
                                 for division in DIVISIONS))
        print(f"packages: {', '.join(f'{d} {sizes[d] / 1e6:.1f} MB' for d in DIVISIONS)}; "
              f"rate {options.rate / 1e6:.1f} MB/s per connection; "
              f"setup {options.setup_seconds} s each")
        print(f"unattended --install all     best {min(together):.2f} s")
        print(f"three installs one by one    best {min(apart):.2f} s")
        print(f"ratio (unattended / one by one): {min(together) / min(apart):.2f}")

        peaks = {}
        for megabytes in (4, 128):
            tree = tools.publish_all(padded_packages(work / f"pad-{megabytes}", megabytes),
                                     work / f"tree-{megabytes}")
            with DevServer(tree.root, state_dir=work / "state") as server:
                home = work / f"mem-{megabytes}"
                home.mkdir()
                (home / "tmp").mkdir()
                env_big = dict(os.environ, HTTPS_PROXY=f"http://127.0.0.1:{server.port}",
                               SSL_CERT_FILE=server.ca_file, XDG_DATA_HOME=str(home / "data"),
                               XDG_STATE_HOME=str(home / "state"), TMPDIR=str(home / "tmp"))
                peaks[megabytes] = run_install(installer, "all", env_big)[1]
        print("peak resident memory of --install all: " +
              ", ".join(f"{mb} MiB packages {kb / 1024:.1f} MiB" for mb, kb in peaks.items()) +
              f" (ratio {peaks[128] / peaks[4]:.2f})")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

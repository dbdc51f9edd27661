#!/usr/bin/env python3
"""Deployment benchmark: the unattended install of all three apps against the same three installs
done one after another (what the window does: each app downloaded, then its setup run), in the
same run, against the development release server; then the re-run of an up-to-date machine.

    bench/deploy/run.py [BUILD_DIR] [--runs N] [--rate BYTES_PER_SECOND] [--setup-seconds S]

Without BUILD_DIR it makes a release build of its own in build/bench-deploy.

The server is reached through a relay that passes each connection at a fixed rate, and the demo
setup programs take a set time, so that download and setup times are about equal. Reports the best
of N wall times of each way and their ratio (unattended / one after another: below 1 means the
unattended install is faster), then the peak resident memory of the unattended install for small
and for large packages, without the rate limit (the installer's own high-water mark, sampled).

The re-run: `--install all` with all three apps already installed at the offered versions, against
fetching the three manifests with curl one after another, through the same server; reports the best
wall times, their ratio, and the server's requests during those runs, by kind (a package request
there would mean the re-run downloaded something). Both trust the server's certificate authority
alone; a second row adds the system's certificate folder to both (SSL_CERT_DIR for the installer,
which reads every root in it, --capath for curl, whose TLS library looks roots up by hash)."""

import argparse
import os
import re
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


def timed_install(installer, env):
    """Wall seconds of one unattended install of all three apps, waited for without polling."""
    started = time.monotonic()
    subprocess.run([installer, "--install", "all", "--quiet"], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    return time.monotonic() - started


def built_in_base_url(build):
    constants = (build / "generated" / "morvex" / "build_constants.h").read_text()
    return re.search(r'kReleaseBaseUrl = "([^"]+)"', constants).group(1)


def fetch_manifests_with_curl(base_url, env):
    """Wall seconds of three curl runs, one after another, each fetching one manifest, trusting
    what the installer trusts in env."""
    trust = ["--cacert", env["SSL_CERT_FILE"]]
    if "SSL_CERT_DIR" in env:
        trust += ["--capath", env["SSL_CERT_DIR"]]
    started = time.monotonic()
    for division in DIVISIONS:
        subprocess.run(["curl", "--silent", "--show-error", "--fail", "--output", os.devnull,
                        "--proxy", env["HTTPS_PROXY"], *trust,
                        f"{base_url}/{division}/manifest-linux-x64.json"], env=env, check=True)
    return time.monotonic() - started


def requests_by_kind(server_log):
    """The server's request lines ("GET /desktop/robotics/manifest-linux-x64.json 200"), counted
    as manifest or package requests."""
    counts = {"manifest": 0, "package": 0}
    for line in server_log.splitlines():
        parts = line.split(" ")
        if len(parts) >= 3 and parts[0] in ("GET", "HEAD"):
            counts["manifest" if "/manifest-" in parts[1] else "package"] += 1
    return counts


def bench_rerun(installer, tree, work, build, runs):
    """Times the up-to-date re-run and three manifest fetches with curl, and counts the server's
    requests during them."""
    home = work / "rerun"
    home.mkdir()
    (home / "tmp").mkdir()
    state = work / "rerun-state"
    with DevServer(tree.root, state_dir=state) as server:
        env = dict(os.environ, HTTPS_PROXY=f"http://127.0.0.1:{server.port}",
                   SSL_CERT_FILE=server.ca_file, XDG_DATA_HOME=str(home / "data"),
                   XDG_STATE_HOME=str(home / "state"), TMPDIR=str(home / "tmp"),
                   MORVEX_DEMO_SETUP_SECONDS="0")
        run_install(installer, "all", env)
    with DevServer(tree.root, state_dir=state) as server:
        env.update(HTTPS_PROXY=f"http://127.0.0.1:{server.port}", SSL_CERT_FILE=server.ca_file)
        base_url = built_in_base_url(build)
        start_up = []
        for trust, trust_env in [("the server's authority", env),
                                 ("it and /etc/ssl/certs", dict(env, SSL_CERT_DIR="/etc/ssl/certs"))]:
            rerun, curl = [], []
            for _ in range(runs):
                rerun.append(timed_install(installer, trust_env))
                curl.append(fetch_manifests_with_curl(base_url, trust_env))
                started = time.monotonic()
                subprocess.run([installer, "--version"], stdout=subprocess.DEVNULL, check=True)
                start_up.append(time.monotonic() - started)
            print(f"re-run, all three up to date, trusting {trust}: --install all best "
                  f"{min(rerun):.3f} s; three manifests with curl one after another best "
                  f"{min(curl):.3f} s; ratio {min(rerun) / min(curl):.2f}")
        server.stop()
        requests = requests_by_kind(server.stderr)
    print(f"of the re-run, the program's start and exit alone (--version) best {min(start_up):.4f} s")
    print(f"server requests during {2 * runs} re-runs and {2 * runs} curl rounds: "
          f"{requests['manifest']} manifest, {requests['package']} package")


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


def release_build():
    """A release build of the programs the benchmark runs, as users get them."""
    build = SOURCE_DIR / "build" / "bench-deploy"
    print(f"== building (release) in {build}", file=sys.stderr)
    subprocess.run(["cmake", "-S", SOURCE_DIR, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DMORVEX_BUILD_TESTS=OFF", "-DMORVEX_BUILD_BENCHMARKS=ON",
                    "-DMORVEX_DEVELOPMENT_BUILD=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j", str(os.cpu_count() or 2), "--target",
                    "morvex-installer", "morvex-release", "morvex-dev-server"], check=True,
                   stdout=subprocess.DEVNULL)
    return build


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir", nargs="?")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--rate", type=int, default=2_500_000)
    parser.add_argument("--setup-seconds", type=int, default=2)
    options = parser.parse_args()
    # Every program here trusts the development server's authority alone, whatever this shell has.
    os.environ.pop("SSL_CERT_DIR", None)
    build = Path(options.build_dir) if options.build_dir else release_build()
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

        bench_rerun(installer, published, work, build, max(options.runs, 5))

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

#!/usr/bin/env python3
"""Start-up benchmark: the installer against a minimal WebKitGTK program showing the same page.

    bench/startup/run.py [ROUNDS]

Builds, in release, the installer, the installer without its catalog work (the page's three
catalog requests at start fail at once, as they do in the peer, which has no bridge), the peer
and morvex-paint-probe in build/bench-startup; starts Xvfb with openbox, and measures each program
ROUNDS times (default 7, after one warm-up each), rotating the order. Reports the medians of the
time from exec to the first paint of page content, of the peak resident memory summed over the
process tree (UI, web and network processes) and of the proportional memory two seconds after
that paint, and each installer's ratios to the peer (aim: time <= 1.0x, memory <= 1.03x). Run it
on an otherwise idle machine: with two cores shared with a compiler, the times mostly measure the
compiler.

The installer's view paints without GPU compositing. The peer keeps WebKit's default, as a bare
web view has it; one more run, "minimal-nohw", is the peer with compositing off as well, and the
report gives the installer's ratio to it: what the installer's shell costs on top of the same
rendering.

The environment is passed on without SSL_CERT_FILE and SSL_CERT_DIR. One more run, "certs", is the
installer with both set as on CI images (SSL_CERT_DIR=/etc/ssl/certs, its hash links included, and
SSL_CERT_FILE=/etc/ssl/certs/ca-certificates.crt): the installer then reads those roots itself
instead of leaving them to the system, and the report gives its ratio to the installer without
them (aim: time <= 1.05x).
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.join(SOURCE, "build", "bench-startup")
SETTLE_MS = "2000"
CERTIFICATES = {"SSL_CERT_DIR": "/etc/ssl/certs",
                "SSL_CERT_FILE": "/etc/ssl/certs/ca-certificates.crt"}


def build():
    print(f"== building (release) in {BUILD}", file=sys.stderr)
    subprocess.run(["cmake", "-S", SOURCE, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DMORVEX_BUILD_TESTS=OFF", "-DMORVEX_BUILD_BENCHMARKS=ON",
                    "-DMORVEX_DEVELOPMENT_BUILD=ON"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j", "2", "--target", "morvex-installer",
                    "morvex-installer-without-catalog", "morvex-minimal-webkit",
                    "morvex-paint-probe"], check=True,
                   stdout=subprocess.DEVNULL)


class Display:
    def __enter__(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                      "1280x1024x24", "-nolisten", "tcp"],
                                     pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as chosen:
            self.name = ":" + chosen.readline().strip()
        self.home = tempfile.mkdtemp(prefix="morvex-bench-wm-")
        self.wm = subprocess.Popen(["openbox"], env={**os.environ, "DISPLAY": self.name,
                                                     "HOME": self.home},
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while "window id" not in subprocess.run(
                ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True,
                env={**os.environ, "DISPLAY": self.name}).stdout:
            time.sleep(0.05)
        return self

    def __exit__(self, *exc):
        for process in (self.wm, self.xvfb):
            process.terminate()
            process.wait()
        shutil.rmtree(self.home, ignore_errors=True)


def program_env(display, home):
    """Each program keeps its own runtime, data and cache directories across its runs."""
    env = {key: value for key, value in os.environ.items()
           if key not in ("WAYLAND_DISPLAY", *CERTIFICATES)}
    env["DISPLAY"] = display
    for variable in ("XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
        path = os.path.join(home, variable.lower())
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[variable] = path
    return env


def measure(probe, command, env):
    result = subprocess.run([probe, SETTLE_MS, *command], env=env, capture_output=True, text=True,
                            timeout=120)
    if result.returncode != 0:
        raise RuntimeError(f"{command[0]}: {result.stderr.strip()}")
    return json.loads(result.stdout)


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    build()
    probe = os.path.join(BUILD, "bench", "startup", "morvex-paint-probe")
    installer = [os.path.join(BUILD, "src", "host", "morvex-installer")]
    minimal = [os.path.join(BUILD, "bench", "startup", "morvex-minimal-webkit")]
    programs = {
        "installer": installer,
        "certs": installer,
        "no-catalog": [os.path.join(BUILD, "bench", "startup", "morvex-installer-without-catalog")],
        "minimal": minimal,
        "minimal-nohw": [*minimal, "--no-hardware-acceleration"],
    }
    for name, path in CERTIFICATES.items():
        if not os.path.exists(path):
            sys.exit(f"{path} is missing: the \"certs\" run needs {name} as on CI images")
    homes = {name: tempfile.mkdtemp(prefix=f"morvex-bench-{name}-") for name in programs}
    samples = {name: [] for name in programs}
    try:
        with Display() as display:
            envs = {name: program_env(display.name, homes[name]) for name in programs}
            envs["certs"].update(CERTIFICATES)
            for name, command in programs.items():
                measure(probe, command, envs[name])  # warm-up: caches and data directories
            for round_number in range(rounds):
                names = list(programs)
                shift = round_number % len(names)
                order = names[shift:] + names[:shift]
                for name in order:
                    sample = measure(probe, programs[name], envs[name])
                    samples[name].append(sample)
                    print(f"round {round_number + 1} {name}: {sample}", file=sys.stderr)
    finally:
        for home in homes.values():
            shutil.rmtree(home, ignore_errors=True)

    def median(name, key):
        return statistics.median(sample[key] for sample in samples[name])

    print(f"start-up over {rounds} rounds (medians); \"certs\" is the installer with "
          + " and ".join(f"{name}={path}" for name, path in CERTIFICATES.items()))
    print(f"{'':14}{'first paint ms':>16}{'peak RSS MiB':>14}{'PSS MiB':>10}")
    for name in programs:
        print(f"{name:14}{median(name, 'paint_ms'):16.0f}"
              f"{median(name, 'peak_rss_kb') / 1024:14.1f}{median(name, 'pss_kb') / 1024:10.1f}")
    def ratios(name, peer):
        return [median(name, key) / median(peer, key) for key in ("paint_ms", "peak_rss_kb", "pss_kb")]

    for name, peer in (("installer", "minimal"), ("no-catalog", "minimal"),
                       ("installer", "minimal-nohw"), ("certs", "installer")):
        paint, peak, pss = ratios(name, peer)
        print(f"{name} / {peer}: first paint {paint:.2f}x, peak RSS {peak:.3f}x, PSS {pss:.3f}x")


if __name__ == "__main__":
    main()

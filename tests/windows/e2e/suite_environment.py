"""Where the suite finds what CTest hands it: its folders and the Linux build's tools."""
import os
from pathlib import Path


def environment_path(name):
    value = os.environ.get(name)
    if not value:
        raise SystemExit(f"windows_e2e: {name} is not set; run the suite through CTest")
    return Path(value)


def linux_tool(relative):
    """A program of the default preset's build, which scripts/test builds before this one."""
    path = environment_path("MORVEX_LINUX_TOOLS_DIR") / relative
    if not os.access(path, os.X_OK):
        raise AssertionError(
            f"{path} is missing: build the default preset first (cmake --preset default && "
            f"cmake --build --preset default), or point MORVEX_LINUX_TOOLS_DIR at its build")
    return path

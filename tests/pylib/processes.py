"""Finding and waiting for the processes of the program under test."""

import os

from xsession import wait_until


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(") ", 1)[1][0] != "Z"
    except (FileNotFoundError, ProcessLookupError, IndexError):  # it may end while being read
        return False


def program_files(binary):
    """The installer's own file and its window program's, which it becomes to open the window."""
    return {binary, binary + "-window"}


def processes_of(binary):
    """Ids of the running processes of this program (either of its files)."""
    files = program_files(binary)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") in files and alive(int(entry)):
                found.append(int(entry))
        except OSError:
            continue
    return found


def descendants_named(pid, name):
    """Ids of the live processes under pid whose kernel name (comm) is name."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(") ", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, pending = [], list(children.get(pid, []))
    while pending:
        child = pending.pop()
        pending.extend(children.get(child, []))
        try:
            with open(f"/proc/{child}/comm") as comm:
                if comm.read().strip() == name and alive(child):
                    found.append(child)
        except OSError:
            continue
    return found


def wine_desktops(prefix):
    """Ids of the live Wine desktop processes (explorer.exe) of the Wine prefix at this path."""
    wanted = f"WINEPREFIX={prefix}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as comm:
                if comm.read().strip() != "explorer.exe":
                    continue
            with open(f"/proc/{entry}/environ", "rb") as environ:
                if wanted in environ.read().split(b"\0") and alive(int(entry)):
                    found.append(int(entry))
        except OSError:
            continue
    return found


def wait_for_end(pids, timeout=20.0):
    wait_until(lambda: not any(alive(pid) for pid in pids), timeout, what="the program to end")

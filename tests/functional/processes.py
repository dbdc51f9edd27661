"""Finding and waiting for the processes of the program under test."""

import os

from xsession import wait_until


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(") ", 1)[1][0] != "Z"
    except (FileNotFoundError, IndexError):
        return False


def processes_of(binary):
    """Ids of the running processes of this executable."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") == binary and alive(int(entry)):
                found.append(int(entry))
        except OSError:
            continue
    return found


def wait_for_end(pids, timeout=20.0):
    wait_until(lambda: not any(alive(pid) for pid in pids), timeout, what="the program to end")

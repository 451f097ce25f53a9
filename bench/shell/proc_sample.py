"""Samples of processes from /proc for the benchmarks: CPU time of a
process and of each of its threads by name, its descendants, a memory figure
from its status, and the load average. A process that ended reads as no
time and no children."""
import os
from pathlib import Path

TICKS = os.sysconf("SC_CLK_TCK")


def _cpu_of_stat(text):
    fields = text.rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def cpu_seconds(pid):
    try:
        return _cpu_of_stat(Path(f"/proc/{pid}/stat").read_text())
    except OSError:
        return 0.0


def thread_cpu(pid):
    """CPU seconds per thread name of one process."""
    totals = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            name = (task / "comm").read_text().strip()
            seconds = _cpu_of_stat((task / "stat").read_text())
        except OSError:
            continue
        totals[name] = totals.get(name, 0) + seconds
    return totals


def descendants(pid):
    found, queue = [], [pid]
    while queue:
        parent = queue.pop()
        try:
            children = Path(f"/proc/{parent}/task/{parent}/children").read_text().split()
        except OSError:
            continue
        for child in children:
            found.append(int(child))
            queue.append(int(child))
    return found


def status_kib(pid, key):
    """A kB figure of /proc/PID/status (VmRSS, RssAnon, ...); 0 when absent."""
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return 0


def load1():
    return float(Path("/proc/loadavg").read_text().split()[0])

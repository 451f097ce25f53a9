#!/usr/bin/python3
"""Measures the desktop program on a virtual X display:
  1. time from start to the first get_rig_health answered (from the log);
  2. private memory (RssAnon) of the program and resident memory of the web
     view's processes after 60 s on the dashboard;
  3. CPU used over 60 s with the window hidden in the tray.

usage: bench/shell/desktop_bench.py [path/to/vyk-zelt]   (default: build/release/vyk-zelt;
       build it with ./run.sh or cmake --build build/release --target vyk-zelt)
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
from datetime import datetime, timezone
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
EXE = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build/release/vyk-zelt").resolve()
TICKS = os.sysconf("SC_CLK_TCK")


def status_kib(pid, key):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def thread_cpu(pid):
    """CPU seconds per thread name of one process."""
    totals = {}
    for task in Path(f"/proc/{pid}/task").iterdir():
        try:
            name = (task / "comm").read_text().strip()
            fields = (task / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        totals[name] = totals.get(name, 0) + (int(fields[11]) + int(fields[12])) / TICKS
    return totals


def descendants(pid):
    found, queue = [], [pid]
    while queue:
        parent = queue.pop()
        for child in Path(f"/proc/{parent}/task/{parent}/children").read_text().split():
            found.append(int(child))
            queue.append(int(child))
    return found


def log_time(line):
    stamp = line.split(" ", 1)[0].rstrip("Z")
    return datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%S.%f").replace(tzinfo=timezone.utc).timestamp()


def main():
    if not EXE.exists():
        sys.exit(f"no program at {EXE}")
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        display = ":" + pipe.readline().strip()
    wm = subprocess.Popen(["matchbox-window-manager"], env={**os.environ, "DISPLAY": display},
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    root = Path(tempfile.mkdtemp(prefix="vyk-bench-"))
    env = {"PATH": os.environ["PATH"], "DISPLAY": display, "NO_COLOR": "1", "VYK_PING_TARGET": "127.0.0.1",
           "WEBKIT_DISABLE_COMPOSITING_MODE": "1", "VYK_LOG": "info,vyk_zelt_lib::bridge=trace",
           "DBUS_SESSION_BUS_ADDRESS": f"unix:path={root}/no-bus"}
    for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "HOME"):
        (root / key).mkdir(mode=0o700)
        env[key] = str(root / key)
    if os.geteuid() == 0:
        env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
    log_path = root / "program.log"
    try:
        with open(log_path, "wb") as log:
            started = time.time()
            program = subprocess.Popen([str(EXE)], env=env, stdout=log, stderr=subprocess.STDOUT)
            first_answer = None
            deadline = time.monotonic() + 60
            while first_answer is None and time.monotonic() < deadline:
                for line in log_path.read_text(errors="replace").splitlines():
                    if line.endswith("get_rig_health answered"):
                        first_answer = log_time(line) - started
                        break
                time.sleep(0.05)
            print(f"start to first get_rig_health answer: "
                  f"{'none within 60 s' if first_answer is None else f'{first_answer:.2f} s'} (goal < 1.5 s)")

            time.sleep(60)
            rss_anon = status_kib(program.pid, "RssAnon") / 1024
            web = {pid: Path(f"/proc/{pid}/comm").read_text().strip() for pid in descendants(program.pid)}
            print(f"program RssAnon after 60 s on the dashboard: {rss_anon:.1f} MiB (goal < 48 MiB)")
            print(f"program VmRSS: {status_kib(program.pid, 'VmRSS') / 1024:.1f} MiB")
            for pid, name in sorted(web.items()):
                print(f"  {name} (pid {pid}): VmRSS {status_kib(pid, 'VmRSS') / 1024:.1f} MiB, "
                      f"RssAnon {status_kib(pid, 'RssAnon') / 1024:.1f} MiB")

            subprocess.run(["wmctrl", "-c", "VYK ZELT"], env={**os.environ, "DISPLAY": display}, timeout=30)
            time.sleep(5)
            pids = [program.pid, *web]
            before = {pid: cpu_seconds(pid) for pid in pids}
            threads_before = thread_cpu(program.pid)
            time.sleep(60)
            threads_after = thread_cpu(program.pid)
            busy = sorted(((threads_after[n] - threads_before.get(n, 0), n) for n in threads_after), reverse=True)
            print("  busiest threads while hidden: " +
                  ", ".join(f"{name} {used:.2f} s" for used, name in busy[:5] if used > 0))
            own = (cpu_seconds(program.pid) - before[program.pid]) / 60 * 100
            total = sum(cpu_seconds(pid) - before[pid] for pid in pids) / 60 * 100
            print(f"CPU over 60 s hidden: program {own:.2f} %, with web view processes {total:.2f} % (goal < 0.5 %)")
            program.terminate()
            program.wait(timeout=10)
    finally:
        wm.terminate()
        xvfb.terminate()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()

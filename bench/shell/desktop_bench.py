#!/usr/bin/python3
"""Measures the desktop program on a virtual X display:
  1. time from start to the first get_rig_health answered (from the log);
  2. private memory (RssAnon) of the program and resident memory of the web
     view's processes after 60 s on the dashboard;
  3. CPU used with the window hidden in the tray, over 60 s or the given
     number of seconds.

usage: bench/shell/desktop_bench.py [path/to/vyk-zelt] [--hidden-seconds N]
       (default: build/release/vyk-zelt; build it with ./run.sh or
       cmake --build build/release --target vyk-zelt)
"""
import argparse
import os
import subprocess
import sys
import time
from pathlib import Path

from proc_sample import cpu_seconds, descendants, status_kib, thread_cpu
from xvfb_session import XvfbSession, log_time, remove

ROOT = Path(__file__).resolve().parents[2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe", nargs="?", default=str(ROOT / "build/release/vyk-zelt"))
    parser.add_argument("--hidden-seconds", type=int, default=60)
    args = parser.parse_args()
    exe = Path(args.exe).resolve()
    if not exe.exists():
        sys.exit(f"no program at {exe}")
    with XvfbSession() as session:
        env, root = session.fresh_env("info,vyk_zelt_lib::bridge=trace")
        try:
            run(exe, env, root, session.display, args.hidden_seconds)
        finally:
            remove(root)


def run(exe, env, root, display, hidden_seconds):
    log_path = root / "program.log"
    with open(log_path, "wb") as log:
        started = time.time()
        program = subprocess.Popen([str(exe)], env=env, stdout=log, stderr=subprocess.STDOUT)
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
        time.sleep(hidden_seconds)
        threads_after = thread_cpu(program.pid)
        busy = sorted(((threads_after[n] - threads_before.get(n, 0), n) for n in threads_after), reverse=True)
        print("  busiest threads while hidden: " +
              ", ".join(f"{name} {used:.2f} s" for used, name in busy[:5] if used > 0))
        own = (cpu_seconds(program.pid) - before[program.pid]) / hidden_seconds * 100
        total = sum(cpu_seconds(pid) - before[pid] for pid in pids) / hidden_seconds * 100
        print(f"CPU over {hidden_seconds} s hidden: program {own:.2f} %, "
              f"with web view processes {total:.2f} % (goal < 0.5 %)")
        program.terminate()
        program.wait(timeout=10)


if __name__ == "__main__":
    main()

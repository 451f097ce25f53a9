#!/usr/bin/python3
"""CPU of the desktop program and its web view processes while the dashboard
is shown on a virtual X display, with the page's decorative motion running
against the same window with all of it paused, measured side by side.

Motion is paused the way the page itself pauses it: the window loses the
input focus (a small xmessage window takes it), so the page puts
`vyk-window-idle` on its root element; giving the focus back resumes it.
The two states alternate in equal slices after a settle time, so both see
the same machine load; the load average is printed with every slice.

The page's frame-rate monitor may itself pause the motion (low mode) during
a motion slice; such a slice then costs what a paused one does. Every slice
is printed so that shows.

Then, with the window focused the whole time, the program runs on for
`--watch` seconds and the page's frame-rate reports are read from its log:
every report made in low mode is logged as a warning.

usage: bench/shell/dashboard_cpu.py [--exe build/release/vyk-zelt]
       [--settle 20] [--slice 15] [--rounds 4] [--watch 180]
Needs Xvfb, matchbox-window-manager, wmctrl, xdotool and xmessage.
"""
import argparse
import json
import os
import shutil
import subprocess
import time
from pathlib import Path

from proc_sample import cpu_seconds, descendants, load1
from xvfb_session import program_env, start_xvfb

ROOT = Path(__file__).resolve().parents[2]
LOW_WARNING = "decorative motion paused"


def measure(program_pid, seconds):
    """Percent of one core used by the program and by its web processes."""
    pids = [program_pid, *descendants(program_pid)]
    before = {pid: cpu_seconds(pid) for pid in pids}
    wall = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - wall
    own = (cpu_seconds(program_pid) - before[program_pid]) / wall * 100
    web = sum(cpu_seconds(pid) - before[pid] for pid in pids[1:]) / wall * 100
    return {"program": round(own, 1), "web": round(web, 1), "total": round(own + web, 1), "load": load1()}


def median(values):
    ordered = sorted(values)
    mid = len(ordered) // 2
    return ordered[mid] if len(ordered) % 2 else (ordered[mid - 1] + ordered[mid]) / 2


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", default=str(ROOT / "build/release/vyk-zelt"))
    parser.add_argument("--settle", type=float, default=20)
    parser.add_argument("--slice", type=float, default=15)
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--watch", type=float, default=180)
    args = parser.parse_args()
    exe = Path(args.exe).resolve()
    if not exe.exists():
        raise SystemExit(f"no program at {exe} (build it with ./run.sh or cmake --build build/release --target vyk-zelt)")

    xvfb, display = start_xvfb()
    xenv = {**os.environ, "DISPLAY": display}
    wm = subprocess.Popen(["matchbox-window-manager", "-use_titlebar", "no"], env=xenv,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env, root = program_env(display, "info")
    log_path = root / "program.log"
    other = None
    program = None
    try:
        with open(log_path, "wb") as log:
            program = subprocess.Popen([str(exe)], env=env, stdout=log, stderr=subprocess.STDOUT)
            started = time.monotonic()
            time.sleep(args.settle)
            other = subprocess.Popen(["xmessage", "-geometry", "+0+0", "focus"], env=xenv,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1)

            def focus(title):
                subprocess.run(["wmctrl", "-a", title], env=xenv, timeout=10, check=False)
                time.sleep(1.5)  # let the page see the focus change and settle

            slices = {"motion": [], "paused": []}
            for _ in range(args.rounds):
                for state, title in (("motion", "VYK ZELT"), ("paused", "xmessage")):
                    focus(title)
                    slices[state].append(measure(program.pid, args.slice))
                    print(f"  {state:6} {json.dumps(slices[state][-1])}", flush=True)
            motion = median([s["total"] for s in slices["motion"]])
            paused = median([s["total"] for s in slices["paused"]])
            print(f"dashboard CPU (program + web processes, % of one core, median of {args.rounds} slices of "
                  f"{args.slice:.0f} s): motion {motion:.1f}, paused {paused:.1f}, motion adds {motion - paused:.1f} "
                  f"(goal: under 10 in all, motion adding at most 3)")

            focus("VYK ZELT")
            watch_from = log_path.stat().st_size
            watch_start = time.monotonic() - started
            time.sleep(args.watch)
            lines = log_path.read_bytes()[watch_from:].decode(errors="replace").splitlines()
            warnings = [line for line in lines if LOW_WARNING in line]
            print(f"focused for {args.watch:.0f} s from {watch_start:.0f} s after start: "
                  f"{len(warnings)} frame-rate reports in low mode (load {load1():.1f})")
            for line in warnings:
                print("  " + line)
            program.terminate()
            program.wait(timeout=10)
    finally:
        for proc in (other, program, wm, xvfb):
            if proc is not None and proc.poll() is None:
                proc.terminate()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()

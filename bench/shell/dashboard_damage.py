#!/usr/bin/python3
"""What the program repaints on the dashboard while its decorative motion is
paused: the rectangles the X server sees drawn into the window (DAMAGE
extension), grouped into bursts (draws less than 0.3 s apart), with the
pixels each burst covers. With motion paused, what remains is what the
5-s polls and anything else on a timer cost; WebKit without compositing
paints every damaged pixel through the gradients and masks beneath it.

The window is unfocused the way dashboard_cpu.py does it, by a small
xmessage window taking the input focus, but with no window manager, so the
program keeps its own size (1280x800) and nothing covers it.

usage: bench/shell/dashboard_damage.py [--settle 20] [--watch 60] [--bursts] EXE [EXE ...]
       (build/release/vyk-zelt by default). Several programs run one after
       the other; the pixel counts do not depend on the machine's load.
Needs Xvfb, xdotool, xmessage and a C compiler with libX11 and libXdamage.
"""
import argparse
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from proc_sample import cpu_seconds, descendants, load1
from xvfb_session import build_x_tool, program_env, start_xvfb

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
BURST_GAP_S = 0.3


def bursts_of(lines):
    rects = [tuple(float(v) for v in line.split()) for line in lines if line.strip()]
    bursts = []
    for rect in rects:
        if bursts and rect[0] - bursts[-1][-1][0] < BURST_GAP_S:
            bursts[-1].append(rect)
        else:
            bursts.append([rect])
    out = []
    for burst in bursts:
        x0 = min(r[1] for r in burst)
        y0 = min(r[2] for r in burst)
        x1 = max(r[1] + r[3] for r in burst)
        y1 = max(r[2] + r[4] for r in burst)
        out.append({"at": burst[0][0], "draws": len(burst), "px": int(sum(r[3] * r[4] for r in burst)),
                    "box": f"{x1 - x0:.0f}x{y1 - y0:.0f}@{x0:.0f},{y0:.0f}",
                    "rects": [f"{r[3]:.0f}x{r[4]:.0f}@{r[1]:.0f},{r[2]:.0f}" for r in burst]})
    return out


def run_one(exe, watcher, args):
    xvfb, display = start_xvfb()
    xenv = {**os.environ, "DISPLAY": display}
    env, root = program_env(display, "info")
    program = other = None
    try:
        with open(root / "program.log", "wb") as log:
            program = subprocess.Popen([str(exe)], env=env, stdout=log, stderr=subprocess.STDOUT)
            time.sleep(args.settle)
            other = subprocess.Popen(["xmessage", "-geometry", "-0-0", "focus"], env=xenv,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

            def window(name):
                for _ in range(50):
                    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=xenv,
                                           capture_output=True, text=True).stdout.split()
                    if found:
                        return found[0]
                    time.sleep(0.2)
                raise SystemExit(f"no window named {name}")

            main_window = window("VYK ZELT")
            subprocess.run(["xdotool", "windowfocus", window("xmessage")], env=xenv, check=True)
            time.sleep(2)  # the page sees the blur and pauses its motion
            pids = [program.pid, *descendants(program.pid)]
            cpu0 = sum(cpu_seconds(pid) for pid in pids)
            watched = subprocess.run([str(watcher), main_window, str(args.watch)], env=xenv, capture_output=True,
                                     text=True, check=True).stdout.splitlines()
            cpu = (sum(cpu_seconds(pid) for pid in pids) - cpu0) / args.watch * 100
    finally:
        for proc in (other, program, xvfb):
            if proc is not None and proc.poll() is None:
                proc.terminate()
                proc.wait(timeout=10)
        shutil.rmtree(root, ignore_errors=True)
    return bursts_of(watched), cpu


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe", nargs="*", default=[str(ROOT / "build/release/vyk-zelt")])
    parser.add_argument("--settle", type=float, default=20)
    parser.add_argument("--watch", type=float, default=60)
    parser.add_argument("--bursts", action="store_true", help="print every burst and its draws")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="vyk-damage-") as folder:
        watcher = build_x_tool("x_damage_watch", folder)
        for exe in args.exe:
            bursts, cpu = run_one(Path(exe).resolve(), watcher, args)
            if args.bursts:
                start = bursts[0]["at"] if bursts else 0
                for b in bursts:
                    print(f"  {b['at'] - start:7.2f} s  {b['draws']:3d} draws {b['px']:9d} px  box {b['box']}"
                          + (f"  ({', '.join(b['rects'])})" if b["draws"] > 1 else ""))
            total = sum(b["px"] for b in bursts)
            full = sum(1 for b in bursts if b["box"] == "1280x800@0,0")
            largest = max((b["px"] for b in bursts), default=0)
            print(f"{exe}: {len(bursts)} bursts in {args.watch:.0f} s, {total / args.watch:,.0f} px/s repainted "
                  f"({full} of the whole window), largest burst {largest:,} px; "
                  f"CPU program + web {cpu:.1f} % of a core (load {load1():.1f})", flush=True)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Time from start to the first painted dashboard frame, the program beside
its floor: the bare web-view program (bench target minimal_webview) loading
the same embedded page and answering its first get_rig_health. Runs
alternate between the two on one virtual display. Every drawing into the
window is taken from the X server's damage reports (x_frames.c), from the
window's creation on; the dashboard frame is the first drawing at or after
the log line "get_rig_health answered" (the dashboard drawing its first
answer). Prints each run, the medians, their ratio (goal: at most 1.2x),
the time to each program's first frame, and the frames seen black (more
than half of the window pure black: the window's and the page's background
before the page draws over it).

  cmake --build build/benchrel --target vyk-zelt minimal_webview
  bench/shell/first_frame_vs_floor.py build/benchrel [runs]
"""
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from xvfb_session import XvfbSession, build_x_tool, log_time, remove  # noqa: E402

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build/benchrel").resolve()
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 7
PROGRAMS = {"vyk-zelt": (BUILD / "vyk-zelt", "VYK ZELT"), "floor": (BUILD / "bench/shell/minimal_webview", "floor")}
BLACK = 0.5


def drawings(path):
    """(time, black share or None) of each drawing the watcher wrote so far."""
    out = []
    for line in path.read_text().splitlines():
        fields = line.split()
        if len(fields) == 2:
            out.append((float(fields[0]), None if fields[1] == "-" else float(fields[1])))
    return out


def answered_at(log_path):
    lines = [line for line in log_path.read_text(errors="replace").splitlines() if line[:4].isdigit()]
    return next((log_time(line) for line in lines if "get_rig_health answered" in line), None)


def one_run(session, watcher, exe, title):
    env, root = session.fresh_env("info,vyk_zelt_lib::bridge=trace")
    env["VYK_FLOOR_STAY"] = "1"  # the floor draws its answer instead of leaving
    log_path = root / "program.log"
    frames_path = root / "frames.txt"
    try:
        with open(frames_path, "w") as frames_out:
            frames = subprocess.Popen([str(watcher), title, "120"], env={**env, "DISPLAY": session.display},
                                      stdout=frames_out)
        time.sleep(0.3)  # the watcher listens for new windows before the program starts
        with open(log_path, "wb") as log:
            started = time.time()
            program = subprocess.Popen([str(exe)], env=env, stdout=log, stderr=subprocess.STDOUT)
            deadline = time.monotonic() + 90
            answered = None
            # Until the first drawing at or after the answer (the dashboard
            # drawing it), and a second more for the black-frame count.
            while time.monotonic() < deadline:
                answered = answered or answered_at(log_path)
                if answered is not None and any(at >= answered for at, _ in drawings(frames_path)):
                    break
                time.sleep(0.05)
            time.sleep(1.0)
            program.terminate()
            program.wait(timeout=10)
        frames.terminate()
        frames.wait(timeout=10)
        drawn = drawings(frames_path)
    finally:
        remove(root)
    if answered is None:
        sys.exit(f"{exe.name}: no get_rig_health answered within 90 s")
    dashboard = next((at for at, _ in drawn if at >= answered), None)
    if dashboard is None:
        sys.exit(f"{exe.name}: no drawing seen after the answer")
    shares = [share for _, share in drawn if share is not None]
    return {"dashboard": dashboard - started, "first": drawn[0][0] - started,
            "black": sum(1 for share in shares if share > BLACK), "pictures": len(shares)}


def main():
    for exe, _ in PROGRAMS.values():
        if not exe.exists():
            sys.exit(f"no program at {exe}")
    results = {name: [] for name in PROGRAMS}
    with tempfile.TemporaryDirectory(prefix="vyk-frames-") as folder, XvfbSession() as session:
        watcher = build_x_tool("x_frames", folder)
        one_run(session, watcher, *PROGRAMS["floor"])  # warms the disk cache for both
        for _ in range(RUNS):
            for name, (exe, title) in PROGRAMS.items():
                results[name].append(one_run(session, watcher, exe, title))
    for name, runs in results.items():
        values = [run["dashboard"] for run in runs]
        print(f"{name:9} " + " ".join(f"{v * 1000:6.0f}" for v in values) + f"   median {statistics.median(values) * 1000:.0f} ms")
    ratio = statistics.median(r["dashboard"] for r in results["vyk-zelt"]) / statistics.median(
        r["dashboard"] for r in results["floor"])
    print(f"first dashboard frame, program / floor: {ratio:.2f}x (goal at most 1.2x)")
    for name, runs in results.items():
        first = statistics.median(run["first"] for run in runs)
        black = sum(run["black"] for run in runs)
        pictures = sum(run["pictures"] for run in runs)
        print(f"{name:9} first frame after {first * 1000:.0f} ms (median); black frames: {black} of {pictures} pictured")


if __name__ == "__main__":
    main()

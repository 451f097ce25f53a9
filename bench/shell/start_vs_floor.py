#!/usr/bin/python3
"""Time from start to the first get_rig_health answered, the program beside
its floor: a bare wxWebView program (bench target minimal_webview) that loads
the same embedded page from the same custom scheme and answers that one call.
Runs alternate between the two on one virtual display; prints each run, the
medians, and for each program the median time of its start's milestones
(first log line, the empty page loaded, the app's page loaded, the answer),
so a difference can be placed.

  cmake --build build/benchrel --target vyk-zelt minimal_webview
  bench/shell/start_vs_floor.py build/benchrel [runs]
"""
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from xvfb_session import XvfbSession, log_time, remove  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build/benchrel").resolve()
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 7
PROGRAMS = {"vyk-zelt": BUILD / "vyk-zelt", "floor": BUILD / "bench/shell/minimal_webview"}
MILESTONES = (("first log line", ""), ("empty page", "page loaded: about:blank"),
              ("app page", "page loaded: vyk://localhost/"), ("answered", "get_rig_health answered"))


def time_to_first_answer(session, exe):
    env, root = session.fresh_env("info,vyk_zelt_lib::bridge=trace")
    log_path = root / "program.log"
    try:
        with open(log_path, "wb") as log:
            started = time.time()
            program = subprocess.Popen([str(exe)], env=env, stdout=log, stderr=subprocess.STDOUT)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and "get_rig_health answered" not in log_path.read_text(errors="replace"):
                time.sleep(0.05)
            program.terminate()
            program.wait(timeout=10)
            lines = [line for line in log_path.read_text(errors="replace").splitlines() if line[:4].isdigit()]
    finally:
        remove(root)
    times = {}
    for name, text in MILESTONES:
        line = next((line for line in lines if text in line), None)
        times[name] = log_time(line) - started if line is not None else None
    if times["answered"] is None:
        sys.exit(f"{exe.name}: no get_rig_health answered within 60 s")
    return times


def main():
    for exe in PROGRAMS.values():
        if not exe.exists():
            sys.exit(f"no program at {exe}")
    results = {name: [] for name in PROGRAMS}
    with XvfbSession() as session:
        time_to_first_answer(session, PROGRAMS["floor"])  # warms the disk cache for both
        for _ in range(RUNS):
            for name, exe in PROGRAMS.items():
                results[name].append(time_to_first_answer(session, exe))
    answered = {name: [run["answered"] for run in runs] for name, runs in results.items()}
    for name, values in answered.items():
        print(f"{name:9} " + " ".join(f"{v * 1000:6.0f}" for v in values) + f"   median {statistics.median(values) * 1000:.0f} ms")
    ratio = statistics.median(answered["vyk-zelt"]) / statistics.median(answered["floor"])
    print(f"program / floor: {ratio:.2f}x (goal within 1.2x)")
    print("median ms from start to: " + ", ".join(name for name, _ in MILESTONES))
    for name, runs in results.items():
        medians = []
        for milestone, _ in MILESTONES:
            seen = [run[milestone] for run in runs if run[milestone] is not None]
            medians.append(f"{statistics.median(seen) * 1000:6.0f}" if seen else "     -")
        print(f"{name:9} " + " ".join(medians))


if __name__ == "__main__":
    main()

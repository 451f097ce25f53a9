#!/usr/bin/python3
"""Time from start to the first get_rig_health answered, the program beside
its floor: a bare wxWebView program (bench target minimal_webview) that loads
the same embedded page from the same custom scheme and answers that one call.
Runs alternate between the two on one virtual display; prints each run and
the medians.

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


def time_to_first_answer(session, exe):
    env, root = session.fresh_env("info,vyk_zelt_lib::bridge=trace")
    log_path = root / "program.log"
    try:
        with open(log_path, "wb") as log:
            started = time.time()
            program = subprocess.Popen([str(exe)], env=env, stdout=log, stderr=subprocess.STDOUT)
            answered = None
            deadline = time.monotonic() + 60
            while answered is None and time.monotonic() < deadline:
                for line in log_path.read_text(errors="replace").splitlines():
                    if line.endswith("get_rig_health answered"):
                        answered = log_time(line) - started
                        break
                time.sleep(0.05)
            program.terminate()
            program.wait(timeout=10)
    finally:
        remove(root)
    if answered is None:
        sys.exit(f"{exe.name}: no get_rig_health answered within 60 s")
    return answered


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
    for name, values in results.items():
        print(f"{name:9} " + " ".join(f"{v * 1000:6.0f}" for v in values) + f"   median {statistics.median(values) * 1000:.0f} ms")
    ratio = statistics.median(results["vyk-zelt"]) / statistics.median(results["floor"])
    print(f"program / floor: {ratio:.2f}x (goal within 1.2x)")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""UI-thread time of every synchronous command in the real program, first
call and warm (the worst of the later calls), from the dispatcher's trace
lines. The page's own calls come first (its first get_rig_health arrives
after the set-up hook); an injected page script then calls each command six
times. The two commands that write files are handed to the file writer and
answered from there: their figure is the hand-over. Needs a test build (it
injects the script), best in Release:

  cmake -S . -B build/benchrel -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYK_TEST_BUILD=ON -DVYK_BUILD_BENCH=ON
  cmake --build build/benchrel --target vyk-zelt
  bench/shell/sync_commands.py build/benchrel/vyk-zelt [runs]
"""
import re
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from xvfb_session import XvfbSession, remove  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
EXE = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build/benchrel/vyk-zelt").resolve()
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
HELD = re.compile(r"TRACE (\w+) held the calling thread for (\d+) µs$")


def one_run(session):
    env, root = session.fresh_env("info,vyk_zelt_lib::dispatcher=trace")
    env["VYK_TEST_PAGE_SCRIPT"] = str(ROOT / "bench/shell/sync_commands.js")
    log_path = root / "program.log"
    try:
        with open(log_path, "wb") as log:
            program = subprocess.Popen([str(EXE)], env=env, stdout=log, stderr=subprocess.STDOUT)
            deadline = time.monotonic() + 90
            while time.monotonic() < deadline and "bench: done" not in log_path.read_text(errors="replace"):
                time.sleep(0.2)
            program.terminate()
            program.wait(timeout=10)
        lines = log_path.read_text(errors="replace").splitlines()
    finally:
        remove(root)
    if not any("bench: done" in line for line in lines):
        sys.exit("the page script did not finish within 90 s")
    hook = next((i for i, line in enumerate(lines) if line.endswith("system tray icon registered")), None)
    times = {}
    first_health_after_hook = None
    for i, line in enumerate(lines):
        match = HELD.search(line)
        if not match:
            continue
        name, us = match.group(1), int(match.group(2))
        times.setdefault(name, []).append(us)
        if name == "get_rig_health" and first_health_after_hook is None:
            first_health_after_hook = hook is not None and i > hook
    return times, first_health_after_hook


def main():
    if not EXE.exists():
        sys.exit(f"no program at {EXE}")
    firsts, warms = {}, {}
    with XvfbSession() as session:
        for _ in range(RUNS):
            times, after_hook = one_run(session)
            if not after_hook:
                print("note: the page's first get_rig_health came before the set-up hook ended")
            for name, values in times.items():
                firsts.setdefault(name, []).append(values[0])
                warms.setdefault(name, []).append(max(values[1:], default=0))
    print(f"UI-thread time per synchronous command, {RUNS} runs (worst over the runs), in ms")
    print(f"{'command':24} {'first call':>10} {'warm':>8}")
    for name in sorted(firsts):
        print(f"{name:24} {max(firsts[name]) / 1000:10.2f} {max(warms[name]) / 1000:8.2f}")


if __name__ == "__main__":
    main()

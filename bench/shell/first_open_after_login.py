#!/usr/bin/python3
"""The first open after a start at login, beside a later open: the program is
started with --minimised (as launch at login starts it), its page loads
while the window is hidden, and after a pause the window is shown (a second
launch, which shows it as the tray's "Open VYK ZELT" does). Every drawing
into the window is taken from the X server's damage reports (x_frames.c).
For each open it prints the time from the show (the program's log line) to
its first drawing, and to the first drawing with the page on it (at most
half of the window pure black: the window's background is black, and so is
the page's before it draws). Then the window is closed (hidden), and after
the same pause shown again: a later open, measured the same way.

  cmake --build build/benchrel --target vyk-zelt
  bench/shell/first_open_after_login.py build/benchrel/vyk-zelt [runs] [pause seconds]
"""
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from xvfb_session import XvfbSession, build_x_tool, log_time, remove  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
EXE = Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build/benchrel/vyk-zelt").resolve()
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
PAUSE = float(sys.argv[3]) if len(sys.argv) > 3 else 5.0
TITLE = "VYK ZELT"
BLACK = 0.5
SHOWN = "a second copy was launched"


def drawings(path):
    """(time, black share or None) of each drawing the watcher wrote so far."""
    out = []
    for line in path.read_text().splitlines():
        fields = line.split()
        if len(fields) == 2:
            out.append((float(fields[0]), None if fields[1] == "-" else float(fields[1])))
    return out


def log_lines(log_path, text):
    return [log_time(line) for line in log_path.read_text(errors="replace").splitlines()
            if line[:4].isdigit() and text in line]


def wait_until(probe, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = probe()
        if value:
            return value
        time.sleep(0.05)
    return None


def one_open(env, root, watcher, log_path, index):
    """Shows the hidden window; (first drawing, first page drawing) in
    seconds after the show, or None when the page was not drawn within 30 s."""
    frames_path = root / f"frames-{index}.txt"
    with open(frames_path, "w") as frames_out:
        frames = subprocess.Popen([str(watcher), TITLE, "60"], env=env, stdout=frames_out)
    time.sleep(0.3)  # the watcher finds the hidden window before it is shown
    subprocess.run([str(EXE)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    shows = wait_until(lambda: len(log_lines(log_path, SHOWN)) > index and log_lines(log_path, SHOWN), 30)
    if not shows:
        sys.exit("the second launch did not show the window")
    shown = shows[index]
    page = wait_until(lambda: next((at for at, share in drawings(frames_path)
                                    if at >= shown and share is not None and share <= BLACK), None), 30)
    frames.terminate()
    frames.wait(timeout=10)
    drawn = [at for at, _ in drawings(frames_path) if at >= shown]
    if page is None or not drawn:
        return None  # no page within 30 s
    return drawn[0] - shown, page - shown


def one_run(session, watcher):
    env, root = session.fresh_env("info,vyk_zelt_lib=debug")
    env["DISPLAY"] = session.display
    log_path = root / "program.log"
    try:
        with open(log_path, "wb") as log:
            program = subprocess.Popen([str(EXE), "--minimised"], env=env, stdout=log, stderr=subprocess.STDOUT)
            try:
                if not wait_until(lambda: log_lines(log_path, "page loaded: vyk://localhost/") and
                                  log_lines(log_path, "started in the tray"), 60):
                    sys.exit("the hidden start did not load its page within 60 s")
                time.sleep(PAUSE)
                first = one_open(env, root, watcher, log_path, 0)
                subprocess.run(["wmctrl", "-c", TITLE], env=env, timeout=30)
                if not wait_until(lambda: log_lines(log_path, "hidden to tray"), 30):
                    sys.exit("the window did not hide")
                time.sleep(PAUSE)
                later = one_open(env, root, watcher, log_path, 1)
            finally:
                program.terminate()
                program.wait(timeout=10)
    finally:
        remove(root)
    return first, later


def main():
    if not EXE.exists():
        sys.exit(f"no program at {EXE}")
    runs = []
    with tempfile.TemporaryDirectory(prefix="vyk-open-") as folder, XvfbSession() as session:
        watcher = build_x_tool("x_frames", folder)
        for _ in range(RUNS):
            runs.append(one_run(session, watcher))
            print("  ".join(f"{name}: " + ("no page within 30 s" if open_ is None else
                                           f"drawing {open_[0] * 1000:5.0f} ms, page {open_[1] * 1000:5.0f} ms")
                            for name, open_ in zip(("first open", "later open"), runs[-1])), flush=True)
    for name, which in (("first open", 0), ("later open", 1)):
        page = [run[which][1] for run in runs if run[which] is not None]
        if page:
            print(f"{name}: show to the page drawn, median {statistics.median(page) * 1000:.0f} ms "
                  f"(min {min(page) * 1000:.0f}, max {max(page) * 1000:.0f}) over {len(page)} of {len(runs)} runs")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Private memory of the program's web process while the dashboard is shown
on a virtual X display, sampled every minute for an hour, with the dashboard
polling the stand-in service (fake_orvan on 127.0.0.1) and its motion
running (the window holds the focus).

Private memory is Private_Clean + Private_Dirty of /proc/PID/smaps_rollup:
what the process holds for itself, without the libraries it shares. The
figure moves with the collector's cycles, so the verdict compares means of
five samples: the last five minutes against the five up to the half-way
mark. It must grow by at most 5 % over the second half.

usage: bench/shell/web_memory.py EXE FAKE_ORVAN [--minutes 60] [--every 60]
       e.g. bench/shell/web_memory.py build/test/vyk-zelt build/test/tests/fake_service/fake_orvan
Needs Xvfb and matchbox-window-manager. Prints one line a sample and the
verdict; the program's log stays in the temporary folder it names.
"""
import argparse
import os
import shutil
import subprocess
import time
from pathlib import Path

from proc_sample import descendants
from xvfb_session import program_env, start_xvfb

WEB_PROCESS = "WebKitWebProces"  # the kernel's 15-character name of WebKitWebProcess


def private_kib(pid):
    total = 0
    for line in Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
        if line.startswith(("Private_Clean:", "Private_Dirty:")):
            total += int(line.split()[1])
    return total


def web_process(program_pid):
    for pid in descendants(program_pid):
        try:
            if Path(f"/proc/{pid}/comm").read_text().strip() == WEB_PROCESS:
                return pid
        except OSError:
            continue
    return None


def mean(values):
    return sum(values) / len(values)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("fake_orvan")
    parser.add_argument("--minutes", type=int, default=60)
    parser.add_argument("--every", type=float, default=60, help="seconds between samples")
    args = parser.parse_args()

    xvfb, display = start_xvfb()
    wm = subprocess.Popen(["matchbox-window-manager", "-use_titlebar", "no"], env={**os.environ, "DISPLAY": display},
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    service = subprocess.Popen([args.fake_orvan], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    url = service.stdout.readline().split()[-1]
    # The service prints a line per heartbeat: drain them so its pipe never fills.
    drain = subprocess.Popen(["cat"], stdin=service.stdout, stdout=subprocess.DEVNULL)
    env, root = program_env(display, "info")
    env.update({"ORVAN_BASE_URL": url, "ASAN_OPTIONS": "detect_leaks=0"})
    # Launch at login stays off: nothing is written outside the temporary folders anyway.
    settings = Path(env["XDG_DATA_HOME"]) / "VYK Zelt"
    settings.mkdir(mode=0o700)
    (settings / "settings.json").write_text('{"launchOnStartup": false}')
    program = None
    print(f"service {url}, folders and log under {root}", flush=True)
    try:
        with open(root / "program.log", "wb") as log:
            program = subprocess.Popen([args.exe], env=env, stdout=log, stderr=subprocess.STDOUT)
            web = None
            while web is None and program.poll() is None:
                time.sleep(1)
                web = web_process(program.pid)
            if web is None:
                raise SystemExit(f"the program ended with {program.returncode}; see {root / 'program.log'}")
            samples = []
            start = time.monotonic()
            for minute in range(args.minutes + 1):
                time.sleep(max(0.0, start + minute * args.every - time.monotonic()))
                if program.poll() is not None or not Path(f"/proc/{web}").exists():
                    raise SystemExit(f"the program or its web process ended; see {root / 'program.log'}")
                samples.append(private_kib(web) / 1024)
                print(f"  {minute:3d} min  web process private {samples[-1]:7.1f} MiB", flush=True)
            # The first sample is taken before the page has loaded: left out.
            half = args.minutes // 2
            first, second = samples[1:half + 1], samples[half + 1:]
            growth = (mean(second) - mean(first)) / mean(first) * 100
            peak_growth = (max(second) - max(first)) / max(first) * 100
            print(f"web process private memory, minutes 1-{half}: mean {mean(first):.1f} MiB, peak {max(first):.1f} MiB; "
                  f"minutes {half + 1}-{args.minutes}: mean {mean(second):.1f} MiB, peak {max(second):.1f} MiB; "
                  f"second half {growth:+.1f} % (mean), {peak_growth:+.1f} % (peak) (aim: at most +5 %)", flush=True)
    finally:
        for proc in (program, service, drain, wm, xvfb):
            if proc is not None and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
        if os.environ.get("VYK_BENCH_KEEP") is None:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()

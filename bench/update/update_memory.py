#!/usr/bin/python3
"""Peak resident memory of one update check that downloads and verifies a
512 MiB package (the largest the updater takes), against the idle figure
before the check.

It runs update_probe (the program's updater: download to the staged file
and verification, without installing) from a copy in a temporary folder,
against a loopback server holding a signed 512 MiB package, and samples the
process's resident memory (VmRSS of /proc/PID/status) and private memory
(Private_Clean + Private_Dirty of /proc/PID/smaps_rollup) every 10 ms. The
manifest is held back for one second so the idle figures are taken before
the check starts. Goal: the peak at most 64 MiB above idle. With --legacy
the package is signed in the legacy form (the signature over the raw bytes,
checked as the file is read) instead of the prehashed one.

usage: update_memory.py <update_probe executable> [--legacy]
"""
import base64
import http.server
import os
import shutil
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

PACKAGE_MIB = 512
GOAL_MIB = 64


def private_kib(pid):
    try:
        text = Path(f"/proc/{pid}/smaps_rollup").read_text()
    except OSError:
        return None
    total = 0
    for line in text.splitlines():
        if line.startswith(("Private_Clean:", "Private_Dirty:")):
            total += int(line.split()[1])
    return total


def resident_kib(pid):
    try:
        text = Path(f"/proc/{pid}/status").read_text()
    except OSError:
        return None
    for line in text.splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return None


def main():
    probe = Path(sys.argv[1]).resolve()
    root = Path(tempfile.mkdtemp(prefix="vyk-update-bench-"))
    try:
        # A valid executable, padded to the package size: the shell stops at "exit".
        package = b"#!/bin/sh\nexit 0\n#" + os.urandom(PACKAGE_MIB * 1024 * 1024 - 19)
        (root / "package.bin").write_bytes(package)
        subprocess.run(["minisign", "-G", "-W", "-p", root / "key.pub", "-s", root / "key.sec"], check=True,
                       capture_output=True)
        legacy = ["-l"] if "--legacy" in sys.argv[2:] else []
        subprocess.run(["minisign", "-S", *legacy, "-s", root / "key.sec", "-t", "version:0.11.0", "-m",
                        root / "package.bin"], check=True, capture_output=True)
        signature = base64.b64encode((root / "package.bin.minisig").read_bytes()).decode()
        public_key = base64.b64encode((root / "key.pub").read_bytes()).decode()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path == "/manifest.json":
                    time.sleep(1)
                    url = f"http://127.0.0.1:{httpd.server_address[1]}/package"
                    body = (f'{{"version":"0.11.0","url":"{url}","signature":"{signature}"}}').encode()
                else:
                    body = package
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                try:
                    self.wfile.write(body)
                except BrokenPipeError:
                    pass

            def log_message(self, *args):
                pass

        httpd = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=httpd.serve_forever, daemon=True).start()
        copy = root / "app" / "update_probe"
        copy.parent.mkdir()
        shutil.copy2(probe, copy)
        env = {**os.environ, "VYK_TEST_UPDATE_ENDPOINT": f"http://127.0.0.1:{httpd.server_address[1]}/manifest.json",
               "VYK_TEST_UPDATE_PUBKEY": public_key}
        started = time.monotonic()
        process = subprocess.Popen([copy], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        idle = private_kib(process.pid)
        idle_rss = resident_kib(process.pid)
        peak = idle
        peak_rss = idle_rss
        while process.poll() is None:
            sample = private_kib(process.pid)
            if sample is not None:
                peak = max(peak, sample)
            sample = resident_kib(process.pid)
            if sample is not None:
                peak_rss = max(peak_rss, sample)
            time.sleep(0.01)
        elapsed = time.monotonic() - started
        httpd.shutdown()
        leftovers = sorted(p.name for p in copy.parent.iterdir() if p.name != copy.name)
        form = "legacy" if legacy else "prehashed"
        print(f"package: {PACKAGE_MIB} MiB, {form} signature; exit code {process.returncode}; {elapsed:.1f} s; "
              f"left beside the probe: {leftovers}")
        print(f"resident memory: idle {idle_rss / 1024:.1f} MiB, peak {peak_rss / 1024:.1f} MiB, "
              f"above idle {(peak_rss - idle_rss) / 1024:.1f} MiB (goal <= {GOAL_MIB})")
        print(f"private memory: idle {idle / 1024:.1f} MiB, peak {peak / 1024:.1f} MiB, "
              f"above idle {(peak - idle) / 1024:.1f} MiB")
        ok = process.returncode == 0 and not leftovers and (peak_rss - idle_rss) <= GOAL_MIB * 1024
        return 0 if ok else 1
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

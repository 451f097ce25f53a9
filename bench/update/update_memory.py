#!/usr/bin/python3
"""Peak private memory of one update check that downloads and installs a
200 MiB package, against the idle figure before the check.

It runs update_probe --install (the program's updater, download and
installation, without the window) from a copy in a temporary folder,
against a loopback server holding a signed 200 MiB package, and samples
the process's private memory (Private_Clean + Private_Dirty of
/proc/PID/smaps_rollup) every 10 ms. The manifest is held back for one
second so the idle figure is taken before the check starts.

usage: update_memory.py <update_probe executable>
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

PACKAGE_MIB = 200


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


def main():
    probe = Path(sys.argv[1]).resolve()
    root = Path(tempfile.mkdtemp(prefix="vyk-update-bench-"))
    try:
        # A valid executable, padded to the package size: the shell stops at "exit".
        package = b"#!/bin/sh\nexit 0\n#" + os.urandom(PACKAGE_MIB * 1024 * 1024 - 19)
        (root / "package.bin").write_bytes(package)
        subprocess.run(["minisign", "-G", "-W", "-p", root / "key.pub", "-s", root / "key.sec"], check=True,
                       capture_output=True)
        subprocess.run(["minisign", "-S", "-s", root / "key.sec", "-m", root / "package.bin"], check=True,
                       capture_output=True)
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
        process = subprocess.Popen([copy, "--install"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        idle = private_kib(process.pid)
        peak = idle
        while process.poll() is None:
            sample = private_kib(process.pid)
            if sample is not None:
                peak = max(peak, sample)
            time.sleep(0.01)
        elapsed = time.monotonic() - started
        httpd.shutdown()
        installed = copy.read_bytes() == package
        size_kib = len(package) / 1024
        print(f"package: {PACKAGE_MIB} MiB; exit code {process.returncode}; installed: {installed}; {elapsed:.1f} s")
        print(f"private memory: idle {idle / 1024:.1f} MiB, peak {peak / 1024:.1f} MiB, "
              f"above idle {(peak - idle) / 1024:.1f} MiB = {(peak - idle) / size_kib:.3f} x the package "
              f"(goal <= 1.1)")
        return 0 if installed and process.returncode == 0 else 1
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

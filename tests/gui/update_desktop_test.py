#!/usr/bin/python3
"""The real program updates itself from a loopback server, on a virtual X
display. A copy of the built executable in a temporary folder finds a newer
signed package (the tests' stand-in for a new version, a real program that
takes the single-instance claim, confirms its start and records that it was
started), shows the update overlay, replaces its own file with exactly the
verified bytes, starts the new file and exits 0 once it has confirmed. A
second copy, offered a tampered package, shows the failure once and keeps
running.

usage: VYK_UPDATE_STAND_IN=<update_stand_in executable>
       update_desktop_test.py <vyk-zelt executable> <artifacts folder> [PART...]
(the parts: install, refuse; every part when none is named)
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
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ beside the shared modules in the sources
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from checks import check, failures
from desktop_session import (GUARD, Display, chosen_parts, screenshot, screenshot_when, session_environment,
                             stop_process, wait_until)

EXE = Path(sys.argv[1]).resolve()
ARTIFACTS = Path(sys.argv[2])

# The tampered package's base: it answers --version as the program does.
NEW_VERSION = (b"#!/bin/sh\n[ \"$1\" = --version ] && { echo 'VYK ZELT v0.11.0'; exit 0; }\n"
               b"printf '%s\\n' started \"$@\" > \"$VYK_UPDATE_MARKER\"\n")


def side_brightness(image):
    """Mean brightness of the window's left quarter, away from the overlay's panel."""
    width, height = image.size
    side = image.convert("L").crop((0, height // 10, width // 4, height)).resize((100, 200))
    return sum(side.getdata()) / (100 * 200)


class Keys:
    """A minisign key pair without a password, made for this run."""

    def __init__(self, folder):
        self.pub = folder / "key.pub"
        self.sec = folder / "key.sec"
        subprocess.run(["minisign", "-G", "-W", "-p", self.pub, "-s", self.sec], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def public_key(self):
        return base64.b64encode(self.pub.read_bytes()).decode()

    def sign(self, data, folder):
        message = folder / "package.bin"
        message.write_bytes(data)
        subprocess.run(["minisign", "-S", "-s", self.sec, "-m", message, "-t", "version:0.11.0"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return base64.b64encode((folder / "package.bin.minisig").read_bytes()).decode()


class UpdateServer:
    """Serves one release manifest and its package on 127.0.0.1. The manifest
    is held back until `ready()` says the page listens, so the events reach
    it; the package arrives in eight pieces, and when `resume` is given the
    last seven wait until it is set (while the download shows)."""

    def __init__(self, package, signature, ready, resume=None):
        self.package = package
        self.signature = signature
        self.ready = ready
        self.resume = resume
        self.requests = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                try:
                    self.answer()
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the program gave up on the request

            def answer(self):
                server.requests.append(self.path)
                if self.path == "/vyk-zelt/manifest.json":
                    wait_until(server.ready, GUARD)
                    url = f"http://127.0.0.1:{server.port}/package"
                    body = ('{"version":"0.11.0","pub_date":"2026-12-01T00:00:00Z","platforms":{"linux-x86_64":'
                            f'{{"url":"{url}","signature":"{server.signature}"}}}}}}').encode()
                    self.send_response(200)
                    self.send_header("Content-Type", "application/json")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                elif self.path == "/package":
                    self.send_response(200)
                    self.send_header("Content-Type", "application/octet-stream")
                    self.send_header("Content-Length", str(len(server.package)))
                    self.end_headers()
                    step = (len(server.package) + 7) // 8
                    for start in range(0, len(server.package), step):
                        if start > 0 and server.resume:
                            server.resume.wait(GUARD)  # the deadline only guards against a hang
                        self.wfile.write(server.package[start:start + step])
                        self.wfile.flush()
                else:
                    self.send_error(404)

            def log_message(self, *args):
                pass

        self.httpd = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Copy:
    """A copy of the program in a folder of its own, with its own session."""

    def __init__(self, display, root, name, keys, port):
        self.root = Path(root) / name
        self.app_dir = self.root / "app"
        self.app_dir.mkdir(parents=True)
        self.exe = self.app_dir / "vyk-zelt"
        shutil.copy2(EXE, self.exe)
        self.marker = self.root / "started.txt"
        env = {
            **session_environment(display, self.root),
            "VYK_TEST_UPDATE_ENDPOINT": f"http://127.0.0.1:{port}/vyk-zelt/manifest.json",
            "VYK_TEST_UPDATE_PUBKEY": keys.public_key(),
            "VYK_UPDATE_INTERVAL_SECS": "30",
            "VYK_UPDATE_MARKER": str(self.marker),
        }
        self.log_path = ARTIFACTS / (name + ".log")
        self.log_file = open(self.log_path, "wb")
        self.process = subprocess.Popen([str(self.exe)], env=env, stdout=self.log_file, stderr=subprocess.STDOUT,
                                        cwd=self.root)

    def log(self):
        return self.log_path.read_text(errors="replace")

    def listening(self):
        return self.log().count("plugin:event|listen answered") >= 4

    def dashboard_shown(self):
        return self.listening() and "get_dashboard_layout answered" in self.log()

    def stop(self):
        stop_process(self.process)
        self.log_file.close()


def installs(root, display, copies, servers):
    """A newer, correctly signed package is installed and started."""
    keys = Keys(root)
    new_version = Path(os.environ["VYK_UPDATE_STAND_IN"]).read_bytes()
    signature = keys.sign(new_version, root)
    # The manifest is served once the dashboard shows and has been photographed.
    release = threading.Event()
    downloading_seen = threading.Event()
    server = UpdateServer(new_version, signature, release.is_set, downloading_seen)
    servers.append(server)
    good = Copy(display, root, "good", keys, server.port)
    copies.append(good)
    check(wait_until(good.dashboard_shown, GUARD), "the page shows the dashboard and listens to the update events")
    # Once the dashboard is painted (many colours) and its side steady.
    sides = []

    def painted(image):
        sides.append(side_brightness(image))
        colours = len(image.convert("RGB").resize((320, 200)).getcolors(maxcolors=1 << 16) or [])
        return colours > 50 and len(sides) >= 2 and abs(sides[-1] - sides[-2]) <= 0.02 * max(sides[-1], 1.0)

    before = screenshot_when(display, ARTIFACTS / "before.png", painted)
    release.set()
    check(wait_until(lambda: "update available: 0.10.1 -> 0.11.0" in good.log(), GUARD),
          "the program finds 0.11.0 on the loopback server")
    check(wait_until(lambda: "event update-found to 1 listener(s)" in good.log(), GUARD),
          "update-found reaches the page")
    side_before = side_brightness(before)
    darkest = [side_before]

    def overlay_shown():
        if good.process.poll() is not None:
            return True  # too late to look
        image = screenshot(display, ARTIFACTS / "overlay.png")
        darkest[0] = min(darkest[0], side_brightness(image))
        return darkest[0] < side_before * 0.4

    wait_until(overlay_shown, 120, step=0.3)
    downloading_seen.set()  # the rest of the package may come now
    check(darkest[0] < side_before * 0.4,
          f"the overlay darkens the window (brightness beside the panel {side_before:.1f} -> {darkest[0]:.1f})")
    check(wait_until(lambda: "event update-progress to 1 listener(s)" in good.log(), GUARD),
          "update-progress reaches the page")
    try:
        code = good.process.wait(timeout=GUARD)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, f"the old copy exits with code 0 (got {code})")
    log = good.log()
    check("event update-installing to 1 listener(s)" in log, "update-installing reaches the page")
    check("update-failed" not in log, "no failure is reported")
    check("new version started; exiting" in log, "the old copy exits once the new one has confirmed")
    check(good.exe.read_bytes() == new_version, "the program's file holds exactly the verified package")
    check(os.access(good.exe, os.X_OK), "the new file is executable")
    check(wait_until(lambda: good.marker.exists() and good.marker.read_text() == "started\ntidy\n", GUARD),
          "the new file was started and took the program's claim")
    check(sorted(p.name for p in good.app_dir.iterdir()) == ["vyk-zelt"], "nothing is left beside the program")
    server.close()
    servers.remove(server)


def refuses(root, display, copies, servers):
    """A tampered package is refused once and the program keeps running."""
    keys = Keys(root)
    signature = keys.sign(NEW_VERSION, root)
    holder = {}
    tampered = UpdateServer(NEW_VERSION + b"echo tampered\n", signature,
                            lambda: holder.get("copy") and holder["copy"].dashboard_shown())
    servers.append(tampered)
    bad = Copy(display, root, "tampered", keys, tampered.port)
    holder["copy"] = bad
    copies.append(bad)
    original = EXE.read_bytes()
    check(wait_until(lambda: "event update-failed to 1 listener(s)" in bad.log(), 180),
          "update-failed reaches the page")
    check("ERROR update install failed: The signature verification failed" in bad.log(),
          "the failure is logged with its exact text")
    screenshot(display, ARTIFACTS / "failure.png")
    # The next check, 30 s on, does not fetch the refused package again.
    check(wait_until(lambda: "was refused earlier in this run" in bad.log(), GUARD),
          "the next check skips the refused package")
    check(tampered.requests.count("/package") == 1, "the refused package is fetched once")
    check(bad.log().count("event update-failed") == 1, "the failure is shown once")
    check(bad.process.poll() is None, "the program keeps running")
    check(bad.exe.read_bytes() == original, "the program's file is unchanged")
    check(not bad.marker.exists(), "nothing was started")


# The parts of the test, each a ctest test of its own with its own display.
PARTS = {"install": installs, "refuse": refuses}


def main():
    parts = chosen_parts(sys.argv[3:], PARTS, ARTIFACTS)
    if parts is None:
        return 2
    for part in parts:
        display = Display(ARTIFACTS)
        root = Path(tempfile.mkdtemp(prefix="vyk-update-"))
        copies = []
        servers = []
        try:
            PARTS[part](root, display, copies, servers)
        finally:
            for copy in copies:
                copy.stop()
            for server in servers:
                server.close()
            display.close()
            shutil.rmtree(root, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed; logs and screenshots in {ARTIFACTS}")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The real program updates itself from a loopback server, on a virtual X
display. A copy of the built executable in a temporary folder finds a newer
signed package (the tests' stand-in for a new version, a real program that
takes the single-instance claim, confirms its start and records that it was
started), shows the update overlay, replaces its own file with exactly the
verified bytes, starts the new file and exits 0 once it has confirmed. A
second copy, offered a tampered package, shows the failure once and keeps
running. A copy started as the new version of an update whose old copy is
gone keeps the old file until its page has loaded and then confirms; one
whose earlier start never confirmed puts the old version back and starts it.

usage: VYK_UPDATE_STAND_IN=<update_stand_in executable>
       update_desktop_test.py <vyk-zelt executable> <artifacts folder> [PART...]
(the parts: install, refuse, confirm; every part when none is named)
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
from desktop_session import (GUARD, STARTUP_GUARD, Display, chosen_parts, screenshot, screenshot_when,
                             session_environment, stop_process, wait_until)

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

    def __init__(self, display, root, name):
        self.display = display
        self.name = name
        self.root = Path(root) / name
        self.app_dir = self.root / "app"
        self.app_dir.mkdir(parents=True)
        self.exe = self.app_dir / "vyk-zelt"
        shutil.copy2(EXE, self.exe)
        self.marker = self.root / "started.txt"
        self.log_path = ARTIFACTS / (name + ".log")
        self.log_file = None
        self.process = None

    def start(self, env, args=()):
        env = {**session_environment(self.display, self.root), "VYK_UPDATE_MARKER": str(self.marker), **env}
        self.log_file = open(self.log_path, "wb")
        self.process = subprocess.Popen([str(self.exe), *args], env=env, stdout=self.log_file,
                                        stderr=subprocess.STDOUT, cwd=self.root)

    def log(self):
        return self.log_path.read_text(errors="replace")

    def listening(self):
        return self.log().count("plugin:event|listen answered") >= 4

    def dashboard_shown(self):
        return self.listening() and "get_dashboard_layout answered" in self.log()

    def names(self):
        """The names in the program's folder, sorted."""
        return sorted(p.name for p in self.app_dir.iterdir())

    def stop(self):
        if self.process:
            stop_process(self.process)
        if self.log_file:
            self.log_file.close()


def update_environment(keys, port):
    """The environment of a copy that looks for updates on the loopback server."""
    return {
        "VYK_TEST_UPDATE_ENDPOINT": f"http://127.0.0.1:{port}/vyk-zelt/manifest.json",
        "VYK_TEST_UPDATE_PUBKEY": keys.public_key(),
        "VYK_UPDATE_INTERVAL_SECS": "30",
    }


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
    good = Copy(display, root, "good")
    copies.append(good)
    good.start(update_environment(keys, server.port))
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
    check(good.names() == ["vyk-zelt"], "nothing is left beside the program")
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
    bad = Copy(display, root, "tampered")
    holder["copy"] = bad
    copies.append(bad)
    bad.start(update_environment(keys, tampered.port))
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


# The old version an update kept beside the program: it records that it was
# started, and with which arguments.
OLD_VERSION = b"#!/bin/sh\nprintf '%s\\n' 'old version started' \"$@\" > \"$VYK_UPDATE_MARKER\"\n"


class HeldPage:
    """Serves one small page on 127.0.0.1, held back until `release()`: the
    program's page cannot finish loading before."""

    def __init__(self):
        self.requested = threading.Event()
        self.released = threading.Event()
        page = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path != "/":
                    self.send_error(404)
                    return
                page.requested.set()
                page.released.wait(GUARD)  # the deadline only guards against a hang
                body = b"<!doctype html><title>held</title><p>held page</p>"
                try:
                    self.send_response(200)
                    self.send_header("Content-Type", "text/html")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                except (BrokenPipeError, ConnectionResetError):
                    pass

            def log_message(self, *args):
                pass

        self.httpd = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def release(self):
        self.released.set()

    def close(self):
        self.released.set()
        self.httpd.shutdown()
        self.httpd.server_close()


def ended_process_id():
    """The id of a process that has ended, standing for an old copy killed
    while it waited for its new copy."""
    process = subprocess.Popen(["true"])
    process.wait()
    return process.pid


def leave_update(copy, owner, started_before):
    """What an update whose old copy `owner` has gone leaves beside the copy's
    program: its marker, the old version kept aside (a script that records
    its start) and, when `started_before`, the record of an earlier start of
    the new version."""
    (copy.app_dir / f".vyk-zelt.pending-{owner}").write_bytes(b"")
    kept = copy.app_dir / f".vyk-zelt.previous-{owner}"
    kept.write_bytes(OLD_VERSION)
    kept.chmod(0o755)
    if started_before:
        (copy.app_dir / f".vyk-zelt.started-{owner}").write_bytes(b"")


def confirms(root, display, copies, servers):
    """The program as the new version of an update whose old copy is gone:
    it keeps the old version until its page has loaded, then confirms and
    runs on. Started after an earlier start that never confirmed, it puts
    the old version back and starts it with its own arguments."""
    owner = ended_process_id()
    page = HeldPage()
    servers.append(page)
    first = Copy(display, root, "first-start")
    copies.append(first)
    leave_update(first, owner, started_before=False)
    first.start({"VYK_TEST_START_URL": page.url})
    check(page.requested.wait(STARTUP_GUARD), "the program asks for its page")
    trial = sorted(["vyk-zelt", f".vyk-zelt.pending-{owner}", f".vyk-zelt.previous-{owner}",
                    f".vyk-zelt.started-{owner}"])
    check(first.names() == trial,
          f"until its page has loaded, the start is recorded and the old version kept (found {first.names()})")
    page.release()
    check(wait_until(lambda: "version 0.10.1 runs; the update is confirmed" in first.log(), GUARD),
          "once its page has loaded, the program confirms that it runs")
    check(first.names() == ["vyk-zelt"], f"nothing of the update is left beside the program (found {first.names()})")
    check(first.process.poll() is None, "the program runs on")
    check(not first.marker.exists(), "the old version was not started")

    again = Copy(display, root, "start-again")
    copies.append(again)
    leave_update(again, owner, started_before=True)
    again.start({}, ["--minimised", "two words"])
    try:
        code = again.process.wait(timeout=STARTUP_GUARD)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, f"the program exits with code 0 once the old version is back (got {code})")
    warning = "version 0.10.1 did not confirm that it runs at an earlier start; the old version was put back and " \
              "starts now"
    lines = [line for line in again.log().splitlines() if warning in line]
    check(len(lines) == 1 and " WARN " in lines[0], f"one WARN says why (found {lines})")
    check(again.exe.read_bytes() == OLD_VERSION, "the old version is the program's file again")
    check(wait_until(lambda: again.marker.exists() and
                     again.marker.read_text() == "old version started\n--minimised\ntwo words\n", GUARD),
          "the old version was started with the same arguments")
    check(again.names() == ["vyk-zelt"], f"nothing of the update is left beside the program (found {again.names()})")


# The parts of the test, each a ctest test of its own with its own display.
PARTS = {"install": installs, "refuse": refuses, "confirm": confirms}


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

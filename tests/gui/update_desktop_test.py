#!/usr/bin/python3
"""The real program updates itself from a loopback server, on a virtual X
display. A copy of the built executable in a temporary folder finds a newer
signed package (a small executable that records that it was started and with
which arguments), shows the update overlay, replaces its own file with
exactly the verified bytes, starts the new file and exits 0. A second copy,
offered a tampered package, shows the failure once and keeps running.

usage: update_desktop_test.py <vyk-zelt executable> <artifacts folder>
"""
import base64
import http.server
import os
import shutil
import signal
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

EXE = Path(sys.argv[1]).resolve()
ARTIFACTS = Path(sys.argv[2])
failures = []

NEW_VERSION = b"#!/bin/sh\nprintf '%s\\n' started \"$@\" > \"$VYK_UPDATE_MARKER\"\n"


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def wait_until(predicate, timeout, step=0.25):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class Display:
    """Xvfb with a minimal window manager, on a free display number."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            self.name = ":" + pipe.readline().strip()
        self.wm = None
        if shutil.which("matchbox-window-manager"):
            self.wm = subprocess.Popen(["matchbox-window-manager", "-use_titlebar", "yes"],
                                       env={**os.environ, "DISPLAY": self.name},
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        for process in (self.wm, self.xvfb):
            if process:
                process.terminate()
                process.wait(timeout=10)


def screenshot(display, path):
    from PIL import ImageGrab
    image = ImageGrab.grab(xdisplay=display.name)
    image.save(path)
    return image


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
        subprocess.run(["minisign", "-S", "-s", self.sec, "-m", message, "-t", "ver 0.11.0"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return base64.b64encode((folder / "package.bin.minisig").read_bytes()).decode()


class UpdateServer:
    """Serves one release manifest and its package on 127.0.0.1. The manifest
    is held back until `ready()` says the page listens, so the events reach
    it; the package arrives in eight pieces 0.75 s apart."""

    def __init__(self, package, signature, ready):
        self.package = package
        self.signature = signature
        self.ready = ready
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
                    wait_until(server.ready, 120)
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
                        self.wfile.write(server.package[start:start + step])
                        self.wfile.flush()
                        time.sleep(0.75)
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
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": display.name,
            "VYK_PING_TARGET": "127.0.0.1",
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "NO_COLOR": "1",
            "VYK_LOG": "info,vyk_zelt_lib::bridge=trace",
            "VYK_TEST_UPDATE_ENDPOINT": f"http://127.0.0.1:{port}/vyk-zelt/manifest.json",
            "VYK_TEST_UPDATE_PUBKEY": keys.public_key(),
            "VYK_UPDATE_INTERVAL_SECS": "30",
            "VYK_UPDATE_MARKER": str(self.marker),
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + str(self.root / "no-bus"),
            "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0",
            "UBSAN_OPTIONS": os.environ.get("UBSAN_OPTIONS", "print_stacktrace=1"),
        }
        for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "HOME"):
            folder = self.root / key.lower()
            folder.mkdir()
            folder.chmod(0o700)
            env[key] = str(folder)
        if os.geteuid() == 0:
            env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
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
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log_file.close()


def main():
    if ARTIFACTS.exists():
        shutil.rmtree(ARTIFACTS)
    ARTIFACTS.mkdir(parents=True)
    display = Display()
    root = Path(tempfile.mkdtemp(prefix="vyk-update-"))
    copies = []
    servers = []
    try:
        keys = Keys(root)
        signature = keys.sign(NEW_VERSION, root)

        # A newer, correctly signed package is installed and started.
        # The manifest is served once the dashboard shows and has been photographed.
        release = threading.Event()
        server = UpdateServer(NEW_VERSION, signature, release.is_set)
        servers.append(server)
        good = Copy(display, root, "good", keys, server.port)
        copies.append(good)
        check(wait_until(good.dashboard_shown, 120), "the page shows the dashboard and listens to the update events")
        time.sleep(3)  # let the dashboard paint
        before = screenshot(display, ARTIFACTS / "before.png")
        release.set()
        check(wait_until(lambda: "update available: 0.10.1 -> 0.11.0" in good.log(), 120),
              "the program finds 0.11.0 on the loopback server")
        check(wait_until(lambda: "event update-found to 1 listener(s)" in good.log(), 30),
              "update-found reaches the page")
        side_before = side_brightness(before)
        darkest = [side_before]

        def overlay_shown():
            if good.process.poll() is not None:
                return True  # too late to look
            image = screenshot(display, ARTIFACTS / "overlay.png")
            darkest[0] = min(darkest[0], side_brightness(image))
            return darkest[0] < side_before * 0.4

        wait_until(overlay_shown, 30, step=0.3)
        check(darkest[0] < side_before * 0.4,
              f"the overlay darkens the window (brightness beside the panel {side_before:.1f} -> {darkest[0]:.1f})")
        check(wait_until(lambda: "event update-progress to 1 listener(s)" in good.log(), 30),
              "update-progress reaches the page")
        try:
            code = good.process.wait(timeout=120)
        except subprocess.TimeoutExpired:
            code = None
        check(code == 0, f"the old copy exits with code 0 (got {code})")
        log = good.log()
        check("event update-installing to 1 listener(s)" in log, "update-installing reaches the page")
        check("update-failed" not in log, "no failure is reported")
        check(good.exe.read_bytes() == NEW_VERSION, "the program's file holds exactly the verified package")
        check(os.access(good.exe, os.X_OK), "the new file is executable")
        check(wait_until(lambda: good.marker.exists() and good.marker.read_text() == "started\n", 30),
              "the new file was started")
        check(sorted(p.name for p in good.app_dir.iterdir()) == ["vyk-zelt"], "nothing is left beside the program")
        server.close()
        servers.remove(server)

        # A tampered package is refused once and the program keeps running.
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
        time.sleep(1)
        screenshot(display, ARTIFACTS / "failure.png")
        # The next check, 30 s on, does not fetch the refused package again.
        check(wait_until(lambda: "was refused earlier in this run" in bad.log(), 90),
              "the next check skips the refused package")
        check(tampered.requests.count("/package") == 1, "the refused package is fetched once")
        check(bad.log().count("event update-failed") == 1, "the failure is shown once")
        check(bad.process.poll() is None, "the program keeps running")
        check(bad.exe.read_bytes() == original, "the program's file is unchanged")
        check(not bad.marker.exists(), "nothing was started")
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

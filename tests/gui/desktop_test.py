#!/usr/bin/python3
"""Runs the real program on a virtual X display and checks, in order:
the window appears, its first frame dark (the page's black background or the
page, never the toolkit's light default) and its inner minimum
1024x700, and the page loads from the embedded assets; the
dashboard polls get_rig_health (the daily history file appears); the
screenshot is not blank; a second launch exits 0 and brings the window
forward while the first copy keeps running; closing the window hides it and
a second launch shows it again, its first frame again dark; in a tray panel
(trayer under openbox), a start with --minimised loads its page hidden, a right
click on the icon opens the menu without showing the window, a left click and
"Open VYK ZELT" show it and "Quit" ends the hidden program with exit code 0;
a start with --minimised stays in the tray, its page drawn once while the
window stays hidden and hidden again, and
cleans what an earlier mining version left in its data folder (its miner
process stopped, the folder removed, a folder a link led to untouched);
a page of another origin gets no bridge, its messages are refused and its
navigation elsewhere is vetoed; new windows, plain clicks on mailto links and
middle clicks go to the system's browser (a fake one that records them), the
context menu offers no browser entries, downloads and going back to the empty
start page are refused, and a killed web process is logged and the page
reloaded;
against the loopback stand-in service (fake_orvan), a page script and real
clicks sign in from the header, read the referrals and the leaderboard, copy
the referral link to the clipboard, switch launch at login (the autostart
file follows), read the news and sign out, while the service receives the
program's heartbeats (a short period in test builds), signed out, with the
signed-in user's id, and signed out again; with the service stopped, the
views show their unavailable states; every view is saved as a screenshot at
1280x800 and 1024x700 and none overflows sideways.

Each part (PARTS below) runs on a display and in a user session of its own.

usage: desktop_test.py <vyk-zelt executable> <artifacts folder> [PART...]
(every part when none is named; the stand-in service is the one named by
VYK_TEST_FAKE_ORVAN)
"""
import http.server
import json
import re
import os
import shutil
import signal
import stat
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ beside the shared modules in the sources
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from heartbeat_keys import HEARTBEAT_KEYS
from checks import check, failures
from desktop_session import (GUARD, STARTUP_GUARD, XDG_KEYS, Display, chosen_parts, screenshot_when,
                             session_environment, stop_process, wait_until)

EXE = Path(sys.argv[1]).resolve()
ARTIFACTS = Path(sys.argv[2])
# The stand-in web service.
_fake_orvan = os.environ.get("VYK_TEST_FAKE_ORVAN")
FAKE_ORVAN = Path(_fake_orvan).resolve() if _fake_orvan else None
PAGE_DRIVER = Path(__file__).resolve().with_name("page_driver.js")
TITLE = "VYK ZELT"


class Session:
    """Temporary XDG folders and the environment of one user session."""

    def __init__(self, display, root, name):
        self.root = Path(root) / name
        self.env = session_environment(display, self.root)
        self.dirs = {key: self.env[key] for key in XDG_KEYS}
        self.install_fake_browser()

    def install_fake_browser(self):
        """The system's handler for http, https, mailto and tel: a script
        that records each address it is given."""
        self.opened_path = self.root / "opened.txt"
        script = self.root / "fake-browser"
        script.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.opened_path}'\n")
        script.chmod(0o755)
        applications = Path(self.dirs["XDG_DATA_HOME"]) / "applications"
        applications.mkdir(parents=True)
        schemes = ["x-scheme-handler/" + s for s in ("http", "https", "mailto", "tel")]
        (applications / "fake-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Fake browser\nExec=" + str(script) + " %u\n"
            "MimeType=" + ";".join(schemes) + ";\nNoDisplay=true\n")
        (Path(self.dirs["XDG_CONFIG_HOME"]) / "mimeapps.list").write_text(
            "[Default Applications]\n" + "".join(f"{s}=fake-browser.desktop\n" for s in schemes))

    def opened(self):
        return self.opened_path.read_text().splitlines() if self.opened_path.exists() else []

    @property
    def data_dir(self):
        return Path(self.dirs["XDG_DATA_HOME"]) / "VYK Zelt"


class Program:
    def __init__(self, session, name, args=(), extra_env=None):
        self.log_path = ARTIFACTS / (name + ".log")
        self.log_file = open(self.log_path, "wb")
        self.process = subprocess.Popen([str(EXE), *args], env={**session.env, **(extra_env or {})},
                                        stdout=self.log_file, stderr=subprocess.STDOUT, cwd=session.root)

    def log(self):
        return self.log_path.read_text(errors="replace")

    def wait_for_line(self, text, timeout):
        return wait_until(lambda: text in self.log(), timeout)

    def running(self):
        return self.process.poll() is None

    def stop(self):
        stop_process(self.process)
        self.log_file.close()


# Reports the first frame a window draws once mapped (tests/gui/x_first_frame.c).
FIRST_FRAME = os.environ.get("VYK_TEST_FIRST_FRAME")


class FirstFrame:
    """Watches for the first frame the window "VYK ZELT" draws after it is
    mapped, from before the window exists or while it is hidden."""

    def __init__(self, display):
        self.process = None
        if FIRST_FRAME:
            self.process = subprocess.Popen([FIRST_FRAME, TITLE, "90"], env={**os.environ, "DISPLAY": display.name},
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def check(self, what):
        """Checks that the frame was the page's black background or the page
        itself (both dark), not the toolkit's light default colour; skipped
        without the tool."""
        if self.process is None:
            print(f"skip {what}: the first frame is not watched (VYK_TEST_FIRST_FRAME unset)")
            return
        out, err = self.process.communicate(timeout=120)
        fields = out.split()
        if not check(self.process.returncode == 0 and len(fields) == 3, f"{what}: a first frame is seen ({err.strip()})"):
            return
        black, level = float(fields[1]), float(fields[2])
        check(level < 64, f"{what}: the first frame is dark ({fields[0]}, {black:.1%} of it black, mean level {level:.0f})")


def minimum_size_hint(display):
    """The minimum size the window asks the window manager for, or None."""
    windows = visible_windows(display)
    if not windows:
        return None
    result = display.run("xprop", "-id", windows[0], "WM_NORMAL_HINTS")
    found = re.search(r"program specified minimum size: (\d+) by (\d+)", result.stdout)
    return (int(found.group(1)), int(found.group(2))) if found else None


def xdotool(display, *args):
    return display.run("xdotool", *args).stdout.split()


def visible_windows(display):
    return xdotool(display, "search", "--onlyvisible", "--name", "^" + TITLE + "$")


def app_windows(display):
    """The visible top-level X windows (the tray menu appears as one)."""
    return set(xdotool(display, "search", "--onlyvisible", "--maxdepth", "1", ""))


def managed(display):
    """True once the window manager lists the window among its clients."""
    result = display.run("wmctrl", "-l")
    return result.returncode == 0 and any(line.endswith(" " + TITLE) for line in result.stdout.splitlines())


def close_window(display):
    """Asks the window manager to close the window once it manages it."""
    check(wait_until(lambda: managed(display), GUARD), "the window manager manages the window")
    display.run("wmctrl", "-c", TITLE)


def click_in_window(display, x, y, button="1"):
    """Clicks at (x, y) of the program's visible window."""
    window = visible_windows(display)[0]
    xdotool(display, "mousemove", "--window", window, str(x), str(y), "click", button)


def right_click_opens_menu(display, x, y):
    """Right-clicks at (x, y) of the window; the menu's window if one opened."""
    before = app_windows(display)
    click_in_window(display, x, y, "3")
    opened = wait_until(lambda: app_windows(display) - before, 3)
    return next(iter(opened)) if opened else None


def descendants(pid):
    """The processes below `pid`, as (pid, name) pairs."""
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
                name = (entry / "comm").read_text().strip()
            except OSError:
                continue
            children.setdefault(int(fields[1]), []).append((int(entry.name), name))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child[0])
    return found


def is_popup_menu(display, window):
    """True when the window is a menu (the icon's tooltip is a window too)."""
    result = display.run("xprop", "-id", window, "_NET_WM_WINDOW_TYPE")
    return "_NET_WM_WINDOW_TYPE_POPUP_MENU" in result.stdout or "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU" in result.stdout


def open_tray_menu(display, x, y):
    """Right-clicks the icon and waits for its menu; the menu's window, or None."""
    before = app_windows(display)
    xdotool(display, "mousemove", x, y, "click", "3")
    opened = wait_until(lambda: [w for w in app_windows(display) - before if is_popup_menu(display, w)], GUARD)
    return opened[0] if opened else None


def tray_icon_centre(display):
    """The centre of the program's icon once it sits inside the tray panel, or None."""
    tree = display.run("xwininfo", "-root", "-tree").stdout
    geometry = r'\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)'
    panel = re.search(r'\("panel" "trayer"\)' + geometry, tree)
    if not panel:
        return None
    pw, ph, px, py = map(int, panel.groups())
    for match in re.finditer(r'\("example\.vykzelt\.app" "[^"]*"\)' + geometry, tree):
        width, height, x, y = map(int, match.groups())
        if px <= x and x + width <= px + pw and py <= y and y + height <= py + ph:
            return x + width // 2, y + height // 2
    return None


def colour_variety(image):
    small = image.convert("RGB").resize((320, 200))
    colours = small.getcolors(maxcolors=1 << 16) or []
    lit = sum(count for count, (r, g, b) in colours if max(r, g, b) > 40)
    return len(colours), lit / (320 * 200)


class FakeService:
    """The stand-in web service on 127.0.0.1."""

    def __init__(self, exe):
        self.process = subprocess.Popen([str(exe)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("listening on "):
            self.process.kill()
            raise RuntimeError(f"fake_orvan did not start: {line!r}")
        self.url = line.split()[-1]
        # It prints a line per heartbeat; read them so the pipe never fills.
        self.lines = []
        threading.Thread(target=lambda: self.lines.extend(self.process.stdout), daemon=True).start()

    def heartbeats(self):
        """The heartbeats received so far, each with its parsed payload."""
        with urllib.request.urlopen(self.url + "/__fake/heartbeats", timeout=10) as reply:
            beats = json.loads(reply.read())
        for beat in beats:
            beat["payload"] = json.loads(beat["body"])
        return beats

    def stop(self):
        stop_process(self.process)  # a client's open connection can hold it: SIGKILL then ends it



class PageDriver:
    """Follows the page script's reports ("FRONTEND: e2e: ...") in the log and
    answers its hand-shakes: screenshots at 1280x800, the window narrowed to
    1024x700, screenshots again and the window widened back."""

    SIZES = ((1280, 800), (1024, 700))

    def __init__(self, display, program):
        self.display = display
        self.program = program
        self.window = None

    def events(self):
        return re.findall(r"FRONTEND: e2e: (.*)", self.program.log())

    def wait(self, prefix, timeout=GUARD):
        def find():
            for event in self.events():
                if event.startswith(prefix) or event.startswith("failed"):
                    return event
            return None
        event = wait_until(find, timeout)
        if event and event.startswith("failed"):
            raise RuntimeError("the page script " + event)
        return event

    def event(self, prefix):
        return next((e[len(prefix):].strip() for e in self.events() if e.startswith(prefix)), None)

    def find_window(self):
        # Called once, right after the program's start.
        windows = wait_until(lambda: visible_windows(self.display), STARTUP_GUARD)
        self.window = windows[0] if windows else None
        return self.window

    def geometry(self):
        values = dict(line.split("=", 1) for line in
                      xdotool(self.display, "getwindowgeometry", "--shell", self.window) if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def resize(self, size):
        xdotool(self.display, "windowsize", self.window, str(size[0]), str(size[1]))
        wait_until(lambda: self.geometry()[2:] == size, GUARD)

    def shoot(self, name, size):
        from PIL import ImageGrab
        x, y, width, height = self.geometry()
        image = ImageGrab.grab(bbox=(x, y, x + width, y + height), xdisplay=self.display.name)
        image.save(ARTIFACTS / f"{name}-{size[0]}x{size[1]}.png")

    def handshake(self, name, between=None):
        """Screenshots at both sizes; `between` runs while the window is narrow."""
        self.wait("wait " + name)
        self.shoot(name, self.SIZES[0])
        self.resize(self.SIZES[1])
        self.wait("narrow " + name)
        self.shoot(name, self.SIZES[1])
        if between:
            between()
        self.resize(self.SIZES[0])

    def click(self, x, y):
        xdotool(self.display, "mousemove", "--window", self.window, str(x), str(y), "click", "1")


def clipboard(display):
    return display.run("xclip", "-o", "-selection", "clipboard").stdout


def autostart_entries(session):
    return list((Path(session.dirs["XDG_CONFIG_HOME"]) / "autostart").glob("*.desktop"))


SESSION_CHECK = Path(__file__).resolve().with_name("session_check.js")


def session_survives_restart(root, display):
    """Signs in through the page's bridge against the stand-in service, ends
    the program, starts it again and reads the account state."""
    fake = FAKE_ORVAN or os.environ.get("VYK_TEST_FAKE_ORVAN")
    if not fake:
        print("skip the restart check: no fake_orvan given")
        return
    service = FakeService(fake)
    session = Session(display, root, "restart")
    program = None
    try:
        for run, scenario in enumerate(("sign-in", "auth-state")):
            script = Path(session.root) / f"session_check_{scenario}.js"
            script.write_text(f'const E2E_SCENARIO = "{scenario}";\n' + SESSION_CHECK.read_text())
            program = Program(session, f"restart-{run}", extra_env={
                "ORVAN_BASE_URL": service.url,
                "VYK_TEST_PAGE_SCRIPT": str(script),
            })
            check(program.wait_for_line("e2e: auth true usr_demo", STARTUP_GUARD),
                  f"restart: {scenario} through the bridge reports the demo user")
            if scenario == "sign-in":
                stored = session.data_dir / "session.json"
                check(stored.exists() and stat.S_IMODE(stored.stat().st_mode) == 0o600,
                      "restart: session.json is written, mode 0600")
            else:
                check(program.wait_for_line('restored orvanhub session (user=Some("usr_demo"))', 5),
                      "restart: the stored session is restored at start")
            program.stop()
            program = None
    except RuntimeError as error:
        check(False, f"restart: {error}")
    finally:
        if program:
            program.stop()
        service.stop()


def web_process_dying_at_start(root, display):
    """A web process killed as soon as it appears makes WebKitGTK's launcher
    end the window's process (a trap, exit 133); the program starts itself
    again in place, says why, and then shows its page."""
    session = Session(display, root, "web-start")
    program = Program(session, "web-start")
    try:
        killed = None
        deadline = time.monotonic() + STARTUP_GUARD
        while killed is None and time.monotonic() < deadline and program.running():
            web = [pid for pid, name in descendants(program.process.pid) if name.startswith("WebKitWebProces")]
            if web:
                os.kill(web[0], signal.SIGKILL)
                killed = web[0]
            time.sleep(0.002)
        check(killed is not None, "web start: the page's web process was caught starting")
        restarted = program.wait_for_line("starting it again in 1 s", GUARD)
        if "readPIDFromPeer" not in program.log() and not restarted:
            print("skip web start: the web process was killed too late to fail its start")
            return
        check(restarted, "web start: the fatal error is logged with the restart's delay")
        check(wait_until(lambda: program.log().count("VYK ZELT v0.10.1 starting") == 2, GUARD),
              "web start: the program starts again")
        check(wait_until(lambda: any(name.startswith("WebKitWebProces") and pid != killed
                                     for pid, name in descendants(program.process.pid)), GUARD),
              "web start: the new start has a web process")
        check(program.running(), "web start: the same process is still running")
        with open(f"/proc/{program.process.pid}/comm") as comm:
            name = comm.read().strip()
        check(name == "vyk-zelt", f"web start: the restarted process keeps its name (it is {name!r})")
    finally:
        program.stop()


def heartbeat_after_sign_in(service):
    """The program's beats reach the service with the thirty keys in order:
    the first, from before the sign-in, without a user, a later one with the
    signed-in user's id."""
    signed_in = wait_until(lambda: [b for b in service.heartbeats() if b["payload"].get("user_id") == "usr_demo"], GUARD)
    beats = service.heartbeats()
    check(bool(beats) and beats[0]["payload"]["user_id"] is None,
          f"service: the heartbeat before the sign-in has no user ({len(beats)} beats)")
    check(bool(signed_in), "service: a heartbeat after the sign-in carries the user's id usr_demo")
    if signed_in:
        beat = signed_in[0]
        check(list(beat["payload"]) == HEARTBEAT_KEYS, f"service: the heartbeat's keys ({list(beat['payload'])})")
        check(beat["target"] == "/api/vyk-zelt/heartbeat" and beat["status"] == 204
              and "cookie" not in beat["headers"] and "user-agent" not in beat["headers"],
              f"service: the heartbeat is accepted and carries no cookie or user agent ({beat['headers']})")
        check(wait_until(lambda: any(line.startswith("heartbeat 204: ") and '"usr_demo"' in line
                                     for line in service.lines), 5), "service: fake_orvan logs the beat")


def service_views(root, display):
    """The page against the stand-in service, driven by the page script and
    real clicks, on a display without a window manager so the window keeps
    the sizes it is given."""
    if FAKE_ORVAN is None:
        print("skip the service views: no fake_orvan given")
        return
    if not shutil.which("xclip"):
        check(False, "xclip is installed (scripts/install-deps.sh test)")
        return
    service = FakeService(FAKE_ORVAN)
    session = Session(display, root, "service")
    program = None
    try:
        program = Program(session, "service", extra_env={
            "ORVAN_BASE_URL": service.url,
            "VYK_TEST_PAGE_SCRIPT": str(PAGE_DRIVER),
            "VYK_TEST_HEARTBEAT_PERIOD_MS": "1000",
        })
        driver = PageDriver(display, program)
        check(driver.find_window() is not None, "service: the window appears")
        driver.resize(driver.SIZES[0])

        check(driver.wait("sign-in error") == "sign-in error authentication failed: Invalid email or password",
              "service: a wrong password shows the service's error")
        driver.handshake("signin")
        check(driver.wait("signed in as") == "signed in as DEMO RIG OWNER", "service: the header shows the user")
        check(program.wait_for_line("login succeeded for user usr_demo", GUARD), "service: the sign-in is logged")
        heartbeat_after_sign_in(service)

        # The page counts the lengths it gave the answer as it changed them;
        # an answer that arrived in one piece has one. How many the page
        # drew depends on how often a loaded machine draws, so any partial
        # answer before the whole one passes.
        grew = driver.wait("chat grew", GUARD)
        check(grew is not None and int(grew.split()[-1]) >= 2,
              f"service: the assistant's answer appears piece by piece ({grew})")
        answer = driver.wait("chat answer")
        check(answer is not None and answer.startswith("chat answer Here is what I see on this rig.")
              and answer.endswith("one piece at a time."), f"service: the whole answer stands in the chat ({answer})")
        driver.handshake("chat")

        leaderboard = driver.wait("leaderboard")
        check(leaderboard is not None and leaderboard.count("|") >= 2,
              f"service: the referrals view shows the service's leaderboard ({leaderboard})")
        print(f"     {driver.event('own row')}")
        programme = driver.wait("programme")
        check(programme is not None and programme.endswith("/r/DEMO42"),
              f"service: the programme section shows the user's link ({programme})")
        place = driver.wait("click copy-link")
        if place:
            _, _, x, y = place.split()
            driver.click(int(x), int(y))
        check(driver.wait("copied", GUARD) == "copied", "service: COPY LINK reads COPIED ✓ after a real click")
        copied = wait_until(lambda: clipboard(display).strip(), GUARD)
        check(bool(copied) and copied.endswith("/r/DEMO42"), f"service: the link is on the clipboard ({copied!r})")
        driver.handshake("referrals")
        driver.handshake("referrals-board")

        settings = driver.wait("settings launch")
        check(settings is not None and settings.startswith("settings launch true rig rig-"),
              f"service: the settings view shows launch at login on and the rig id ({settings})")
        driver.handshake("settings")
        driver.wait("launch off")
        check(wait_until(lambda: not autostart_entries(session), GUARD), "service: switching launch off removes the autostart file")
        driver.handshake("launch-off")
        driver.wait("launch on")
        check(wait_until(lambda: autostart_entries(session), GUARD), "service: switching it on writes the autostart file again")
        driver.handshake("launch-on")

        news = driver.wait("news")
        check(news is not None and news.count("|") >= 1, f"service: the news dialog lists the service's news ({news})")
        driver.handshake("news")
        driver.handshake("dashboard")
        check(driver.wait("signed out") == "signed out", "service: SIGN OUT returns to the signed-out header")
        check(program.wait_for_line("logged out", GUARD), "service: the sign-out is logged")
        seen = len(service.heartbeats())
        check(wait_until(lambda: any(b["payload"]["user_id"] is None for b in service.heartbeats()[seen:]), GUARD),
              "service: after the sign-out the heartbeat has no user again")

        driver.handshake("stop-service", between=service.stop)
        offline = driver.wait("offline referrals", GUARD)
        check(offline is not None and offline.startswith("offline referrals No referrals yet — be the first.")
              and "UNRANKED" in offline, f"service: stopped, the referrals view shows its empty states ({offline})")
        driver.handshake("referrals-offline")
        driver.handshake("referrals-offline-board")
        news_error = driver.wait("offline news")
        check(news_error is not None and news_error.startswith("offline news Couldn't load news — HTTP error: "),
              f"service: stopped, the news dialog shows the error ({news_error})")
        signin_error = driver.wait("offline sign-in")
        check(signin_error is not None and signin_error.startswith("offline sign-in HTTP error: "),
              f"service: stopped, sign-in shows the transport error ({signin_error})")
        driver.handshake("signin-offline")
        check(driver.wait("done") == "done", "service: the page script ran to its end")
        check(program.running(), "service: the program is still running")

        overflows = [e for e in driver.events() if e.startswith("overflow ")]
        wide = [e for e in overflows if e.split()[3] != "0"]
        check(overflows and not wide, f"service: no view overflows sideways ({len(overflows)} checks; {wide})")
        failures_in_log = [line for line in program.log().splitlines() if "FRONTEND:" in line and "e2e:" not in line]
        check(not failures_in_log, f"service: the page reported no errors of its own ({failures_in_log[:3]})")
    except RuntimeError as error:
        check(False, f"service: {error}")
    finally:
        if program:
            program.stop()
        service.stop()


class ForeignPage(http.server.BaseHTTPRequestHandler):
    reports = []
    fetched_elsewhere = False
    PAGE = b"""<!doctype html><title>elsewhere</title>
    <style>
      body { margin: 0; background: #fff; }
      .target { position: fixed; left: 20px; width: 200px; height: 80px; display: block; background: #ccc; }
    </style>
    <a class="target" id="mail" style="top: 20px" href="mailto:care@example.com">mail</a>
    <button class="target" id="popup" style="top: 120px"
            onclick="window.open('https://popup.example/new')">popup</button>
    <a class="target" id="blank" style="top: 220px" href="https://blank.example/" target="_blank">blank</a>
    <a class="target" id="download" style="top: 320px" href="/" download="file.bin">download</a>
    <a class="target" id="menu" style="top: 420px" href="https://menu.example/">menu</a>
    <a class="target" id="middle" style="top: 520px" href="https://middle.example/">middle</a>
    <button class="target" id="back" style="top: 620px" onclick="history.back()">back</button>
    <script>
      const report = (what) => fetch('/report?' + what);
      report('bridge=' + typeof window.__VYK_BRIDGE__);
      const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vyk;
      report('handler=' + typeof handler);
      if (handler) {
        handler.postMessage(JSON.stringify({id: 1, cmd: 'update_user_settings',
                                            args: {settings: {launchOnStartup: false, startMinimised: false}}}));
        handler.postMessage(JSON.stringify({id: 2, cmd: 'plugin:opener|open_url', args: {url: 'https://a.example'}}));
      }
      report('posted=1').then(() => { location.href = '/elsewhere'; });
    </script>"""

    def do_GET(self):
        content_type = "text/html"
        if self.path.startswith("/elsewhere"):
            ForeignPage.fetched_elsewhere = True
        if self.path.startswith("/report?"):
            ForeignPage.reports.append(self.path[len("/report?"):])
            body = b"ok"
        else:
            body = self.PAGE
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def stage_legacy_leftovers(session, root):
    """What an earlier mining version left behind in the session's data
    folder: a miner folder holding a link to a folder elsewhere, a marker
    file, and a miner running from that folder (a copy of sleep). Gives the
    miner's process and the folder elsewhere."""
    miner = session.data_dir / "miner"
    miner.mkdir(parents=True)
    outside = Path(session.root) / "outside"
    (outside / "inner").mkdir(parents=True)
    (outside / "inner" / "keep.txt").write_text("keep")
    (miner / "escape").symlink_to(outside, target_is_directory=True)
    (session.data_dir / "earnings.json").write_text("{}")
    executable = miner / "xmrig.exe"
    shutil.copy(shutil.which("sleep"), executable)
    process = subprocess.Popen([str(executable), "300"])
    # Popen returns before the child has run exec; until it has, its exe link
    # still names this interpreter and the clean-up would rightly pass it by.
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            if os.readlink(f"/proc/{process.pid}/exe") == os.path.realpath(executable):
                break
        except OSError:
            pass
        time.sleep(0.01)
    return process, outside


def first_window(root, display, programs):
    """The first start's window and page, a second launch and closing to the
    tray."""
    session = Session(display, root, "user")
    started = time.monotonic()
    first_frame = FirstFrame(display)
    first = Program(session, "first")
    programs.append(first)

    check(wait_until(lambda: visible_windows(display), STARTUP_GUARD), "the window \"VYK ZELT\" appears")
    first_frame.check("start")
    minimum = minimum_size_hint(display)
    check(minimum == (1024, 700), f"the window's inner minimum is 1024x700 (got {minimum})")
    check(first.wait_for_line("page loaded: vyk://localhost/", STARTUP_GUARD), "the page loads from vyk://localhost/")
    history = session.data_dir / "history-daily.jsonl"
    check(first.wait_for_line("get_rig_health answered", GUARD), "the dashboard polls get_rig_health")
    print(f"     first answer within {time.monotonic() - started:.1f} s of the start (test build)")
    check(wait_until(history.exists, GUARD), "the daily history file appears in the data folder")
    check("launch at login enabled" in first.log(), "a first run switches launch at login on")
    autostart = Path(session.dirs["XDG_CONFIG_HOME"]) / "autostart"
    exec_lines = [line for p in autostart.glob("*.desktop") for line in p.read_text().splitlines()
                  if line.startswith("Exec=")]
    check(len(exec_lines) == 1 and exec_lines[0].endswith(' "--minimised"'),
          "the autostart entry starts the program with --minimised")

    # Once the dashboard has drawn its first answers.
    image = screenshot_when(display, ARTIFACTS / "dashboard.png",
                            lambda shot: colour_variety(shot)[0] > 50 and colour_variety(shot)[1] > 0.01)
    colours, lit = colour_variety(image)
    check(colours > 50 and lit > 0.01, f"the screenshot is not blank ({colours} colours, {lit:.1%} lit)")

    second = subprocess.run([str(EXE), "--minimised"], env=session.env, capture_output=True, timeout=60)
    check(second.returncode == 0, f"a second launch exits 0 (got {second.returncode})")
    check(b"starting (rig_id=" not in second.stdout, "the second launch reads no configuration")
    check(first.wait_for_line("a second copy was launched — focusing the running one", GUARD),
          "the running copy logs the hand-over")
    check(first.running(), "the first copy keeps running")

    # The app's page is no browser: no context menu with "Back" or
    # "Reload" (going "Back" left a black window on the empty start page).
    menu = right_click_opens_menu(display, 400, 400)
    check(menu is None, "a right click on the page opens no browser menu")
    if menu:
        xdotool(display, "key", "Down", "Return")
        wait_until(lambda: menu not in app_windows(display), GUARD)
    polls = first.log().count("get_rig_health answered")
    check(wait_until(lambda: first.log().count("get_rig_health answered") > polls, GUARD),
          "the page keeps polling after the right click")

    close_window(display)
    check(wait_until(lambda: not visible_windows(display), GUARD), "closing the window hides it")
    check(first.running(), "closing the window leaves the program running")
    shown_again = FirstFrame(display)
    again = subprocess.run([str(EXE)], env=session.env, capture_output=True, timeout=60)
    check(again.returncode == 0 and wait_until(lambda: visible_windows(display), GUARD),
          "a second launch brings the hidden window back")
    shown_again.check("shown again")

    first.stop()


def repeat_until(action, done):
    """Does `action` until `done()` holds, waiting a while after each try:
    an X event sent just as a menu maps can miss its grab. Only a hang
    reaches the deadline."""
    deadline = time.monotonic() + GUARD
    while time.monotonic() < deadline:
        action()
        if wait_until(done, 5):
            return True
    return done()


def menu_geometry(display, menu):
    """(x, y, width, height) of the menu's window."""
    values = dict(line.split("=", 1) for line in xdotool(display, "getwindowgeometry", "--shell", menu))
    return tuple(int(values[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))


def choose_in_tray_menu(display, program, x, y, index):
    """Opens the tray menu and clicks its item `index` (0 "Open VYK ZELT",
    1 "Quit") with the pointer; True once the program logged the choice."""
    item = ("show", "quit")[index]
    chosen = f'tray: menu item "{item}"'
    state = {}

    def open_and_click():
        if state.get("menu") not in app_windows(display):
            state["menu"] = open_tray_menu(display, x, y)
        if state.get("menu"):
            left, top, width, height = menu_geometry(display, state["menu"])
            xdotool(display, "mousemove", str(left + width // 2), str(top + height * (2 * index + 1) // 4),
                    "click", "1")

    return repeat_until(open_and_click, lambda: chosen in program.log() or not program.running())


def tray_icon(root, display, programs):
    """The tray icon in an XEmbed tray panel (trayer) under a window manager
    that keeps the panel: a start at login stays in the tray with its page
    loaded; a right click opens the menu without showing the window, a left
    click shows it, "Open VYK ZELT" shows it, and "Quit" ends the hidden
    program with exit code 0."""
    if not shutil.which("trayer"):
        check(False, "tray: trayer is installed (scripts/install-deps.sh test)")
        return
    panel = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                              "--width", "64", "--heighttype", "pixel", "--height", "32"],
                             env={**os.environ, "DISPLAY": display.name},
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        program = Program(Session(display, root, "tray"), "tray", args=["--minimised"])
        programs.append(program)
        check(program.wait_for_line("started in the tray (launched at login)", STARTUP_GUARD),
              "tray: --minimised starts hidden")
        icon = wait_until(lambda: tray_icon_centre(display), GUARD)
        if not check(icon is not None, "tray: the icon vyk-zelt-tray sits in the tray"):
            return
        check(program.wait_for_line("page loaded: vyk://localhost/", STARTUP_GUARD) and not visible_windows(display),
              "tray: the page loads while the window is hidden")
        x, y = map(str, icon)

        menu = open_tray_menu(display, x, y)
        check(menu is not None and "tray: right click -> open the menu" in program.log(),
              "tray: a right click opens the menu")
        check(not visible_windows(display) and "-> show the window" not in program.log(),
              "tray: a right click does not show the window")
        if menu:
            check(repeat_until(lambda: xdotool(display, "key", "Escape"), lambda: menu not in app_windows(display)),
                  "tray: Escape closes the menu")

        xdotool(display, "mousemove", x, y, "click", "1")
        check(wait_until(lambda: visible_windows(display), GUARD) and "tray: left click -> show the window"
              in program.log(), "tray: a left click shows the window")
        close_window(display)
        check(wait_until(lambda: not visible_windows(display), GUARD), "tray: closing hides the window")

        check(choose_in_tray_menu(display, program, x, y, 0) and wait_until(lambda: visible_windows(display), GUARD),
              "tray: \"Open VYK ZELT\" shows the window")
        close_window(display)
        check(wait_until(lambda: not visible_windows(display), GUARD), "tray: closing hides the window again")

        check(choose_in_tray_menu(display, program, x, y, 1), "tray: \"Quit\" is chosen while the window is hidden")
        try:
            code = program.process.wait(timeout=GUARD)
        except subprocess.TimeoutExpired:
            code = None
        check(code == 0, f"tray: \"Quit\" ends the hidden program with exit code 0 (got {code})")
        check("quit from tray; exiting" in program.log(), "tray: the quit is logged")
    finally:
        stop_process(panel)


def login_start(root, display, programs):
    """A start from launch at login goes straight to the tray, and its
    clean-up removes what an earlier mining version left behind. Any run of
    the program stops a miner of any user session, so another test's run
    (or another checkout's) can stop the staged one first: the program then
    reports none stopped while the miner is gone, and the part starts again
    in a fresh session (three tries)."""
    for attempt in range(1, 4):
        if login_attempt(root, display, programs, attempt):
            return
        print(f"     another run of the program stopped the staged miner first (try {attempt})", flush=True)
    check(False, "the clean-up stops the miner: another run stopped it first in all three tries")


# Reports the page's visibility at its start and at every change.
VISIBILITY_SCRIPT = """(() => {
  const bridge = window.__VYK_BRIDGE__;
  if (!bridge) return;
  const report = () => bridge.invoke('report_frontend_error', { message: `e2e: visibility ${document.visibilityState}`,
                                                                detail: '' }).catch(() => {});
  report();
  document.addEventListener('visibilitychange', report);
})();
"""


def login_attempt(root, display, programs, attempt):
    """One try of login_start; False when another run stopped the miner."""
    login = Session(display, root, f"login-{attempt}")
    miner, outside = stage_legacy_leftovers(login, root)
    try:
        visibility = login.root / "visibility.js"
        visibility.write_text(VISIBILITY_SCRIPT)
        quiet = Program(login, f"login-{attempt}", args=["--minimised"],
                        extra_env={"VYK_TEST_PAGE_SCRIPT": str(visibility)})
        programs.append(quiet)
        check(quiet.wait_for_line("started in the tray (launched at login)", STARTUP_GUARD),
              "--minimised starts in the tray")
        summary = wait_until(lambda: re.search(r"legacy cleanup: stopped \d+ miner process\(es\).*", quiet.log()), GUARD)
        if summary and "stopped 0 miner" in summary.group(0) and miner.poll() is not None:
            quiet.stop()
            return False
        check(summary is not None and summary.group(0) == "legacy cleanup: stopped 1 miner process(es), removed 2 "
              "item(s) left by earlier versions", "the clean-up stops the miner and removes two items")
        try:
            miner_code = miner.wait(timeout=GUARD)
        except subprocess.TimeoutExpired:
            miner_code = None
        check(miner_code == -signal.SIGKILL, f"the staged miner process was killed (got {miner_code})")
        check(not os.path.lexists(login.data_dir / "miner") and not (login.data_dir / "earnings.json").exists(),
              "the miner folder and the marker file are gone")
        check((outside / "inner" / "keep.txt").read_text() == "keep", "the folder a link led to is untouched")
        check(quiet.wait_for_line("page loaded: vyk://localhost/", STARTUP_GUARD) and not visible_windows(display),
              "the window stays hidden while the page loads")
        # The page draws once while its window is hidden (so the first open
        # shows it at once) and is hidden again: it does not poll in the tray.
        states = lambda: re.findall(r"FRONTEND: e2e: visibility (\w+)", quiet.log())
        check(wait_until(lambda: states()[:3] == ["hidden", "visible", "hidden"], GUARD) and not visible_windows(display),
              f"the hidden page is drawn once and hidden again, the window never shown (page saw {states()})")
        quiet.stop()
        return True
    finally:
        if miner.poll() is None:
            miner.kill()
            miner.wait()


def foreign_page(root, display, programs):
    """A page of another origin: no bridge, its messages refused, its
    navigation vetoed; the window's links, menus, downloads and web
    process."""
    # One thread per connection: a connection the web process opens and
    # leaves idle must not hold up the page's report requests.
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), ForeignPage)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    other = Session(display, root, "foreign")
    foreign = Program(other, "foreign", extra_env={"VYK_TEST_START_URL": url})
    programs.append(foreign)
    # A whole start, beside the other parts starting theirs on a loaded
    # two-core machine, has taken over two minutes: the start gets a guard of
    # its own, and the page's reports follow its load.
    check(foreign.wait_for_line("page loaded: " + url, STARTUP_GUARD), "the foreign page loads")
    check(wait_until(lambda: "posted=1" in ForeignPage.reports, GUARD), "the foreign page ran")
    check("bridge=undefined" in ForeignPage.reports, "the bridge script is not injected into another origin")
    refused = wait_until(lambda: foreign.log().count("refused a message from a page outside the app") >= 2, GUARD)
    check(refused, "both messages of the foreign page are refused")
    check(not (other.data_dir / "settings.json").exists(), "the foreign page changed no settings")
    check(foreign.wait_for_line("blocked navigation away from the app to " + url + "elsewhere", GUARD),
          "a navigation to another address is vetoed")
    check("elsewhere" not in ForeignPage.reports and not ForeignPage.fetched_elsewhere,
          "the vetoed address is never requested")

    # Addresses for the system's browser: a plain click on a mailto link,
    # window.open in a click, a link with a target, a middle click. The
    # program survives each and the browser gets exactly these.
    click_in_window(display, 120, 60)
    click_in_window(display, 120, 160)
    click_in_window(display, 120, 260)
    click_in_window(display, 120, 560, "2")
    expected = ["mailto:care@example.com", "https://popup.example/new", "https://blank.example/",
                "https://middle.example/"]
    wait_until(lambda: len(other.opened()) >= len(expected), GUARD)
    check(sorted(other.opened()) == sorted(expected),
          f"new windows and clicked links go to the system's browser (got {other.opened()})")
    check(foreign.running(), "the program survives new-window requests")

    # The context menu of a link offers nothing (no "Open Link in New
    # Window", no "Download Linked File"); should one open anyway, its
    # second entry is chosen.
    menu = right_click_opens_menu(display, 120, 460)
    check(menu is None, "a right click on a link opens no menu")
    if menu:
        xdotool(display, "key", "Down", "Down", "Return")
        wait_until(lambda: menu not in app_windows(display), GUARD)
    check(foreign.running() and "https://menu.example/" not in other.opened(),
          "the link's context menu neither opens nor ends anything")

    # A download is refused and writes nothing.
    click_in_window(display, 120, 360)
    check(foreign.wait_for_line("refused a download of " + url, GUARD), "a download is refused")
    check(not [p for p in other.root.rglob("file.bin*")], "the refused download wrote no file")

    # Back to the empty start page is refused; the page stays.
    loads = foreign.log().count("page loaded: " + url)
    loaded_before_back = foreign.log().count("page loaded: ")
    click_in_window(display, 120, 660)
    check(foreign.wait_for_line("blocked navigation away from the app to about:blank", GUARD),
          "going back to the empty start page is refused")

    # A dead web process is logged and the page comes back.
    reports = ForeignPage.reports.count("posted=1")
    web = [pid for pid, name in descendants(foreign.process.pid) if name.startswith("WebKitWebProces")]
    if check(len(web) == 1, f"the page has one web process ({web})"):
        os.kill(web[0], signal.SIGKILL)
        check(foreign.wait_for_line("the page's web process crashed; reloading the page in 1 s", GUARD),
              "the end of the web process is logged at ERROR with its reason")
        check(wait_until(lambda: ForeignPage.reports.count("posted=1") > reports, GUARD),
              "the page is loaded again")
        check(wait_until(lambda: foreign.log().count("page loaded: " + url) > loads, GUARD),
              "the reloaded page finishes loading")
    # By now anything the refused "back" started would have loaded: since
    # then the window loaded only its own page again, after the crash.
    pages = [line.split("page loaded: ", 1)[1] for line in foreign.log().splitlines() if "page loaded: " in line]
    check(all(page == url for page in pages[loaded_before_back:]),
          f"the window stays on its page ({pages[loaded_before_back:]})")
    server.shutdown()
    foreign.stop()


# The parts of the test, each a ctest test of its own with its own display
# and user session, so that they run side by side and a failure names its
# part: name -> (checks, the display's window manager: True for matchbox,
# "openbox", or False for none). Without one, windows keep the sizes they
# are given.
PARTS = {
    "window": (first_window, True),
    "tray": (tray_icon, "openbox"),
    "login": (login_start, True),
    "foreign": (foreign_page, True),
    "service": (lambda root, display, programs: service_views(root, display), False),
    "restart": (lambda root, display, programs: session_survives_restart(root, display), False),
    "web-start": (lambda root, display, programs: web_process_dying_at_start(root, display), False),
}


def main():
    parts = chosen_parts(sys.argv[3:], PARTS, ARTIFACTS)
    if parts is None:
        return 2
    for part in parts:
        checks, window_manager = PARTS[part]
        display = Display(ARTIFACTS, window_manager=window_manager)
        root = tempfile.mkdtemp(prefix="vyk-desktop-")
        programs = []
        try:
            checks(root, display, programs)
        finally:
            for program in programs:
                program.stop()
            display.close()
            shutil.rmtree(root, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed; logs and screenshots in {ARTIFACTS}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

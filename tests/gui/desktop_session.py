"""What the desktop tests share: waiting on a condition, a virtual X display
with a window manager, the environment of a user session in temporary
folders, screenshots and stopping the program."""
import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

# How long a check waits for something the program must do before it fails.
# Only a hang takes this long: on a loaded two-core machine a page has taken
# half a minute to load again after its web process died.
GUARD = 120
# How long a program may take to start and load its page: a start competes
# with every other part's start for the processors.
STARTUP_GUARD = 3 * GUARD

XDG_KEYS = ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "HOME")


def chosen_parts(arguments, parts, artifacts):
    """The parts named on the command line (all when none is), or None after
    naming the unknown ones. Makes the artifacts folder anew for the run."""
    chosen = arguments or list(parts)
    unknown = [part for part in chosen if part not in parts]
    if unknown:
        print(f"unknown part(s) {unknown}; the parts are {list(parts)}")
        return None
    if artifacts.exists():
        shutil.rmtree(artifacts)
    artifacts.mkdir(parents=True)
    return chosen


def wait_until(predicate, timeout, step=0.25):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


class Display:
    """Xvfb with a minimal window manager, on a free display number. The
    window manager's output goes to a log in the artifacts folder."""

    def __init__(self, artifacts, window_manager=True):
        """window_manager: True for matchbox (small, one window at a time),
        "openbox" for a desktop whose XEmbed tray panel stays in place, or
        False for none."""
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            self.name = ":" + pipe.readline().strip()
        self.wm = None
        self.wm_home = None
        command = ["matchbox-window-manager", "-use_titlebar", "yes"]
        if window_manager == "openbox":
            command = ["openbox", "--sm-disable"]
        if window_manager and shutil.which(command[0]):
            self.wm_log = open(Path(artifacts) / f"window-manager-{self.name[1:]}.log", "wb")
            self.start_window_manager(command)

    def start_window_manager(self, command):
        """Starts the window manager and waits until it runs. Under load it
        sometimes could not open the fresh display and ended at once, so
        closing a window later found no client list: it gets three tries.
        Its HOME and XDG folders are temporary ones of its own."""
        self.wm_home = tempfile.mkdtemp(prefix="vyk-wm-")
        env = {**os.environ, "DISPLAY": self.name, "HOME": self.wm_home, "XDG_CONFIG_HOME": self.wm_home + "/config",
               "XDG_CACHE_HOME": self.wm_home + "/cache", "XDG_DATA_HOME": self.wm_home + "/data"}
        for attempt in range(3):
            self.wm = subprocess.Popen(command, env=env, stdout=self.wm_log, stderr=subprocess.STDOUT)
            running = wait_until(lambda: self.wm.poll() is not None or subprocess.run(
                ["wmctrl", "-m"], env=env, capture_output=True, timeout=30).returncode == 0, 15)
            if running and self.wm.poll() is None:
                return
            print(f"     the window manager did not start (try {attempt + 1}); see {self.wm_log.name}", flush=True)
            stop_process(self.wm)
            time.sleep(1)

    def run(self, *command):
        """Runs an X tool (xdotool, wmctrl, xprop ...) against this display.
        Under load an X server can take tens of seconds to answer, so only
        the step's guard stops a tool that hangs."""
        return subprocess.run(list(command), env={**os.environ, "DISPLAY": self.name},
                              capture_output=True, text=True, timeout=GUARD)

    def stop_window_manager(self):
        """Leaves the display without a window manager: windows then keep the
        sizes they are given."""
        if self.wm:
            stop_process(self.wm)
            self.wm = None
            self.wm_log.close()

    def close(self):
        for process in (self.wm, self.xvfb):
            if process:
                stop_process(process)
        if self.wm:
            self.wm_log.close()
        if self.wm_home:
            shutil.rmtree(self.wm_home, ignore_errors=True)


def session_environment(display, root):
    """The environment of a program run in a user session of its own: fresh
    private XDG folders and HOME under root, loopback ping, no session bus."""
    root = Path(root)
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "DISPLAY": display.name,
        "VYK_PING_TARGET": "127.0.0.1",
        "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
        "NO_COLOR": "1",
        "VYK_LOG": "info,vyk_zelt_lib::bridge=trace",
        "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + str(root / "no-bus"),
        "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0",
        "UBSAN_OPTIONS": os.environ.get("UBSAN_OPTIONS", "print_stacktrace=1"),
    }
    for key in XDG_KEYS:
        folder = root / key.lower()
        folder.mkdir(parents=True)
        folder.chmod(0o700)
        env[key] = str(folder)
    if os.geteuid() == 0:
        env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
    return env


def screenshot(display, path):
    from PIL import ImageGrab
    image = ImageGrab.grab(xdisplay=display.name)
    image.save(path)
    return image


def screenshot_when(display, path, ready, timeout=GUARD):
    """Screenshots until `ready(image)` holds (the deadline only guards
    against a hang); the last one is saved at path and returned."""
    shots = []

    def take():
        shots.append(screenshot(display, path))
        return ready(shots[-1])

    wait_until(take, timeout, step=0.3)
    return shots[-1]


def stop_process(process):
    """SIGTERM, then SIGKILL after 10 s."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

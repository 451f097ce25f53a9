"""A virtual X display with a window manager and private HOME and XDG
folders, for running the desktop program (and the floor program) in the
benchmarks. Nothing leaves the machine: the ping target is 127.0.0.1 and
there is no session bus."""
import os
import shutil
import subprocess
import tempfile
from datetime import datetime, timezone
from pathlib import Path


def log_time(line):
    stamp = line.split(" ", 1)[0].rstrip("Z")
    return datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%S.%f").replace(tzinfo=timezone.utc).timestamp()


def start_xvfb():
    """Xvfb on a free display number; returns (process, display name)."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        return xvfb, ":" + pipe.readline().strip()


def program_env(display, log_filter):
    """Environment for one run of the program on `display`, with fresh
    private folders; returns (env, root)."""
    root = Path(tempfile.mkdtemp(prefix="vyk-bench-"))
    env = {"PATH": os.environ["PATH"], "DISPLAY": display, "NO_COLOR": "1", "VYK_PING_TARGET": "127.0.0.1",
           "WEBKIT_DISABLE_COMPOSITING_MODE": "1", "VYK_LOG": log_filter,
           "DBUS_SESSION_BUS_ADDRESS": f"unix:path={root}/no-bus"}
    for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "HOME"):
        (root / key).mkdir(mode=0o700)
        env[key] = str(root / key)
    if os.geteuid() == 0:
        env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
    return env, root


class XvfbSession:
    def __enter__(self):
        self.xvfb, self.display = start_xvfb()
        self.wm = subprocess.Popen(["matchbox-window-manager"], env={**os.environ, "DISPLAY": self.display},
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self

    def __exit__(self, *exc):
        self.wm.terminate()
        self.xvfb.terminate()
        self.wm.wait()
        self.xvfb.wait()

    def fresh_env(self, log_filter):
        """Environment for one run, with fresh private folders; returns (env, root)."""
        return program_env(self.display, log_filter)


def remove(root):
    shutil.rmtree(root, ignore_errors=True)


def build_x_tool(name, folder):
    """Compiles the X tool bench/shell/NAME.c (with tests/support's shared
    header) into folder; returns the executable's path."""
    here = Path(__file__).resolve().parent
    exe = Path(folder) / name
    subprocess.run(["cc", "-O2", "-I", str(here.parents[1] / "tests/support"), "-o", str(exe), str(here / f"{name}.c"),
                    "-lXdamage", "-lX11"], check=True)
    return exe

"""What the probe tests share: fake_orvan started on
loopback, and an environment whose home and XDG folders are fresh temporary
ones."""
import json
import os
import subprocess
import tempfile
import urllib.request
from pathlib import Path

class Service:
    """fake_orvan on an ephemeral loopback port, with its control routes."""

    def __init__(self, executable):
        self.process = subprocess.Popen([executable], stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        assert line.startswith("listening on "), line
        self.url = line.split()[-1]

    def control(self, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.url + "/__fake/" + path, data=data, method="POST" if data else "GET")
        with urllib.request.urlopen(request, timeout=10) as reply:
            return json.loads(reply.read())

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def isolated_env(prefix, extra):
    """The probes' environment: PATH, fresh HOME and XDG folders (private,
    created here) and `extra`. Changes into the new root, so no .env file
    above the working folder is read. Returns (root, env)."""
    root = Path(tempfile.mkdtemp(prefix=prefix))
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": str(root / "home"),
        "XDG_DATA_HOME": str(root / "data"),
        "XDG_CONFIG_HOME": str(root / "config"),
        "XDG_RUNTIME_DIR": str(root / "run"),
        "NO_COLOR": "1",
        **extra,
    }
    for folder in ("home", "data", "config", "run"):
        (root / folder).mkdir(mode=0o700)
    os.chdir(root)
    return root, env

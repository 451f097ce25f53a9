#!/usr/bin/env python3
"""The program's heartbeat task through heartbeat_probe against fake_orvan:
signed out, then after a sign-in stored by command_probe, so the probe must
restore the stored session as the program does at start-up.

usage: heartbeat_probe_test.py <heartbeat_probe> <command_probe> <fake_orvan>
"""
import json
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ beside the shared modules in the sources
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from heartbeat_keys import HEARTBEAT_KEYS
from checks import check, failures
from probe_support import Service, isolated_env

HEARTBEAT_PROBE, COMMAND_PROBE, FAKE = (str(Path(arg).resolve()) for arg in sys.argv[1:4])


def beat(env, count):
    result = subprocess.run([HEARTBEAT_PROBE, "--count", str(count), "--period-ms", "100"], env=env,
                            capture_output=True, text=True, timeout=60)
    return result.returncode, result.stdout + result.stderr


def main():
    service = Service(FAKE)
    _, env = isolated_env("vyk-heartbeat-", {"ORVAN_BASE_URL": service.url, "VYK_PING_TARGET": "127.0.0.1"})
    try:
        code, log = beat(env, 2)
        check(code == 0, "the probe sends two beats and exits")
        check(log.count("DEBUG heartbeat ok") == 2, "each beat logs its outcome")
        beats = service.control("heartbeats")
        check(len(beats) == 2 and all(b["status"] == 204 for b in beats), "the service answered two beats")
        payload = json.loads(beats[0]["body"]) if beats else {}
        check(list(payload) == HEARTBEAT_KEYS, f"the payload has the thirty keys in order ({list(payload)})")
        check(payload.get("user_id", "absent") is None, "signed out, user_id is null")
        check(bool(beats) and beats[0]["headers"].get("x-vyk-zelt-key", "") != "", "the key header is sent")
        check(bool(beats) and "user-agent" not in beats[0]["headers"] and "cookie" not in beats[0]["headers"],
              "the heartbeat carries neither user agent nor cookie")

        result = subprocess.run([COMMAND_PROBE, "login",
                                 json.dumps({"email": "demo@vyk-zelt.example", "password": "orvan-demo"})],
                                env=env, capture_output=True, text=True, timeout=60)
        check(result.returncode == 0, "command_probe signs in and stores the session")

        code, log = beat(env, 1)
        check(code == 0, "after the sign-in the probe sends a beat")
        check('restored orvanhub session (user=Some("usr_demo"))' in log, "the probe restores the stored session")
        beats = service.control("heartbeats")
        last = json.loads(beats[-1]["body"]) if len(beats) == 3 else {}
        check(last.get("user_id") == "usr_demo", f"the beat carries the signed-in user's id ({last.get('user_id')})")
        check(bool(beats) and "cookie" not in beats[-1]["headers"], "signed in, the heartbeat still has no cookie")
    finally:
        service.stop()
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)


main()

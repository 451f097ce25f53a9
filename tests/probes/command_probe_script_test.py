#!/usr/bin/env python3
"""Mixes of commands dispatched at once through `command_probe --script`
(the real dispatcher, state and lanes) against fake_orvan: local answers
never wait for requests stalled at the service, reads of a store answer
after the writes sent before them, with what those writes left, and a
sign-out wins over the replies still in flight.

No timing decides a verdict: the stalled replies are held until the test has
seen every local answer, then released.

usage: command_probe_script_test.py <command_probe> <fake_orvan>
"""
import json
import subprocess
import sys
import threading
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from checks import check, failures
from probe_support import Service, isolated_env

PROBE, FAKE = sys.argv[1], sys.argv[2]
STALLED = 6  # more than the request lane has threads


def start_script(env, root, name, lines):
    script = root / name
    script.write_text("\n".join(lines) + "\n")
    return subprocess.Popen([PROBE, "--script", str(script)], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)


def read_answers(probe, count):
    answers = []
    while len(answers) < count:
        line = probe.stdout.readline()
        if not line:
            break
        answers.append(json.loads(line))
    return answers


def release_until_answered(service, probe, count):
    """Releases the stalled replies until `count` more answers have come (a
    request started after a release stalls until the next one)."""
    done = threading.Event()

    def keep_releasing():
        while not done.is_set():
            service.control("release", {})
            done.wait(0.1)

    releaser = threading.Thread(target=keep_releasing)
    releaser.start()
    try:
        return read_answers(probe, count)
    finally:
        done.set()
        releaser.join()


def run_script(env, root, name, lines):
    probe = start_script(env, root, name, lines)
    answers = {a["line"]: a for a in read_answers(probe, len(lines))}
    probe.wait(timeout=60)
    return answers


def stalled_with_local_commands(service, env, root):
    service.control("script", {"method": "GET", "path": "/api/vyk-zelt/care-status", "stall": True,
                               "times": STALLED})
    local = ["get_auth_state", "copy_referral_link", "get_user_settings", "get_version", "get_rig_id",
             "get_service_state", "get_history_daily {\"days\":7}", "report_ui_fps {\"fps\":60,\"lowMode\":false}",
             "get_rig_health", "no_such_command"]
    lines = ["get_care_status"] * STALLED + local
    probe = start_script(env, root, "stalled.txt", lines)
    try:
        first = read_answers(probe, len(local))
        numbers = sorted(answer["line"] for answer in first)
        check(numbers == list(range(STALLED + 1, STALLED + len(local) + 1)),
              f"every local command answers while {STALLED} requests stall ({numbers})")
        by_line = {answer["line"]: answer for answer in first}
        check(by_line.get(STALLED + 1, {}).get("resolve", {}).get("isLoggedIn") is False,
              "get_auth_state answers the signed-out state")
        check(str(by_line.get(STALLED + 2, {}).get("resolve", "")).endswith("/referrals"),
              "copy_referral_link answers the site's referral page")
        check(by_line.get(STALLED + len(local), {}).get("reject") == "command no_such_command not found",
              "an unknown command is rejected in its line")
        check(all("ms" in answer for answer in first), "each answer carries its elapsed time")
        rest = release_until_answered(service, probe, STALLED)
        check(sorted(answer["line"] for answer in rest) == list(range(1, STALLED + 1)),
              "the stalled requests answer once released")
        check(probe.wait(timeout=60) == 0, "the probe ends once every line is answered")
    finally:
        if probe.poll() is None:
            probe.kill()
            probe.wait()


def writes_then_reads(service, env, root):
    cases = [
        # (script lines, the answers expected per line)
        (["update_user_settings {\"settings\":{\"startMinimised\":false}}", "get_user_settings",
          "update_user_settings {\"settings\":[false,true]}", "get_user_settings"],
         {1: {"resolve": {"launchOnStartup": True, "startMinimised": False}},
          2: {"resolve": {"launchOnStartup": True, "startMinimised": False}},
          3: {"resolve": {"launchOnStartup": False, "startMinimised": True}},
          4: {"resolve": {"launchOnStartup": False, "startMinimised": True}}}),
        # A refused write leaves the store as it was for the read after it.
        (["update_user_settings {\"settings\":{\"launchOnStartup\":\"yes\"}}", "get_user_settings"],
         {1: {"reject": "invalid args `settings` for command `update_user_settings`: "},
          2: {"resolve": {"launchOnStartup": False, "startMinimised": True}}}),
    ]
    for index, (lines, expected) in enumerate(cases):
        answers = run_script(env, root, f"store-{index}.txt", lines)
        for number, want in expected.items():
            got = answers.get(number, {})
            if "reject" in want:
                ok = str(got.get("reject", "")).startswith(want["reject"])
            else:
                ok = got.get("resolve") == want["resolve"]
            check(ok, f"store case {index} line {number}: {got}")


def fresh_session_cookie(service):
    """A session the service knows, signed in from outside the program."""
    body = json.dumps({"email": "demo@vyk-zelt.example", "password": "orvan-demo"}).encode()
    request = urllib.request.Request(service.url + "/api/auth/login", data=body, method="POST",
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as reply:
        return reply.headers["Set-Cookie"].split(";")[0]


def sign_out_with_requests_in_flight(service, env, root):
    login = "login {\"email\":\"demo@vyk-zelt.example\",\"password\":\"orvan-demo\"}"
    signed_in = run_script(env, root, "sign-in.txt", [login])
    check(signed_in.get(1, {}).get("resolve", {}).get("isLoggedIn") is True, f"the sign-in succeeds ({signed_in})")
    stored = run_script(env, root, "stored.txt", ["get_auth_state"])
    check(stored.get(1, {}).get("resolve", {}).get("isLoggedIn") is True, "the next start is signed in")

    # Two requests with the session and a second sign-in stall; the sign-in's
    # reply, once released, carries a session the service knows.
    service.control("script", {"method": "GET", "path": "/api/vyk-zelt/care-status", "stallHead": True, "times": 2})
    service.control("script", {"method": "POST", "path": "/api/auth/login", "stallHead": True,
                               "headers": [["Set-Cookie", fresh_session_cookie(service) + "; Path=/"]],
                               "body": "{\"ok\":true}"})
    lines = ["get_care_status", "get_care_status", login, "logout", "get_auth_state"]
    probe = start_script(env, root, "sign-out.txt", lines)
    try:
        first = {a["line"]: a for a in read_answers(probe, 2)}
        check(sorted(first) == [4, 5], f"sign-out and the auth state answer while three requests stall ({first})")
        check(first.get(4, {}).get("resolve", "absent") is None, "the sign-out answers null")
        check(first.get(5, {}).get("resolve", {}).get("isLoggedIn") is False, "signed out at once")
        rest = {a["line"]: a for a in release_until_answered(service, probe, 3)}
        check(sorted(rest) == [1, 2, 3], f"every stalled line answers once released ({rest})")
        # Its cookie came after the jar was emptied, so it is refused or ends
        # signed out; never signed in.
        ended = rest.get(3, {})
        check("reject" in ended or ended.get("resolve", {}).get("isLoggedIn") is False,
              f"the sign-in in flight is ended by the sign-out ({ended})")
        check(probe.wait(timeout=60) == 0, "the probe ends once every line is answered")
    finally:
        if probe.poll() is None:
            probe.kill()
            probe.wait()
    after = run_script(env, root, "after.txt", ["get_auth_state"])
    check(after.get(1, {}).get("resolve", {}).get("isLoggedIn") is False,
          f"no reply in flight put the session back ({after})")


def main():
    service = Service(FAKE)
    root, env = isolated_env("vyk-script-", {"ORVAN_BASE_URL": service.url, "VYK_LOG": "warn",
                                             "VYK_TEST_HTTP_DEADLINE_MS": "120000"})
    try:
        stalled_with_local_commands(service, env, root)
        writes_then_reads(service, env, root)
        sign_out_with_requests_in_flight(service, env, root)
    finally:
        service.stop()
        subprocess.run(["rm", "-rf", str(root)])
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

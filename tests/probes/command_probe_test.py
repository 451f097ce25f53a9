#!/usr/bin/env python3
"""The service commands through command_probe (the real dispatcher and
application state) against fake_orvan: sign-in, a restart that replays the
stored session, the other commands, sign-out, and a stalled reply cut by the
test deadline.

usage: command_probe_test.py <command_probe> <fake_orvan>
"""
import json
import stat
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # no __pycache__ beside the shared modules in the sources
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from checks import check, failures
from probe_support import Service, isolated_env

PROBE, FAKE = sys.argv[1], sys.argv[2]


def run_lines(env, name, args=None, extra=None):
    command = [PROBE, name] + ([json.dumps(args)] if args is not None else [])
    result = subprocess.run(command, env={**env, **(extra or {})}, capture_output=True, text=True, timeout=60)
    return result.returncode, [json.loads(line) for line in result.stdout.splitlines()], result.stderr


def run(env, name, args=None, extra=None):
    code, lines, log = run_lines(env, name, args, extra)
    return code, lines[-1] if lines else None, log


def main():
    service = Service(FAKE)
    root, env = isolated_env("vyk-probe-", {"ORVAN_BASE_URL": service.url, "VYK_LOG": "info"})
    session = root / "data" / "VYK Zelt" / "session.json"
    signed_out = {"isLoggedIn": False, "user": None, "sessionExpiresAt": None}
    try:
        code, answer, _ = run(env, "get_auth_state")
        check(code == 0 and answer == {"resolve": signed_out}, "get_auth_state before sign-in: nobody")

        code, answer, _ = run(env, "login", {"email": "demo@vyk-zelt.example", "password": "wrong"})
        check(code == 1 and answer == {"reject": "authentication failed: Invalid email or password"},
              f"a wrong password is refused with the service's text ({answer})")
        check(not session.exists(), "a refused sign-in stores nothing")

        code, answer, log = run(env, "login", {"email": "demo@vyk-zelt.example", "password": "orvan-demo"})
        check(code == 0 and answer["resolve"]["isLoggedIn"] and answer["resolve"]["user"]["id"] == "usr_demo",
              f"the demo account signs in ({answer})")
        check("INFO login succeeded for user usr_demo" in log, "the sign-in is logged on standard error")
        check("orvan-demo" not in log, "the password is never logged")
        stored = json.loads(session.read_text())
        check(stored["cookies"].startswith("vyk_session=") and stored["user"]["id"] == "usr_demo",
              "session.json holds the cookie and the user")
        check(stat.S_IMODE(session.stat().st_mode) == 0o600, "session.json is private (0600)")
        check(stat.S_IMODE(session.parent.stat().st_mode) == 0o700, "the data folder is private (0700)")
        check(not session.read_text().endswith("\n") and session.read_text().startswith("{\n  \"cookies\""),
              "session.json is pretty JSON without a line end")

        # A new process: the stored session is replayed.
        code, answer, log = run(env, "get_auth_state")
        check(answer["resolve"]["isLoggedIn"] and answer["resolve"]["user"]["referralCode"] == "DEMO42",
              "after a restart get_auth_state reports the user")
        check("INFO replayed persisted orvanhub session cookie" in log and
              'INFO restored orvanhub session (user=Some("usr_demo"))' in log, "the restart logs the replay")

        expectations = {
            "get_referral_summary": lambda a: a["resolve"]["rank"] == 3 and a["resolve"]["pendingPayoutEur"] == 12.5,
            "get_referral_leaderboard": lambda a: len(a["resolve"]) == 4 and "id" not in a["resolve"][0],
            "get_vyk_zelt_referrals": lambda a: a["resolve"]["code"] == "DEMO42",
            "copy_referral_link": lambda a: a["resolve"].endswith("/r/DEMO42"),
            "get_care_status": lambda a: a["resolve"]["subscribed"] is True,
            "get_balance": lambda a: a["resolve"]["signedIn"] is True,
            "get_care_checkout_url": lambda a: a["resolve"].startswith("https://"),
            "get_news_feed": lambda a: len(a["resolve"]) == 2 and len(a["resolve"][0]) == 9,
            "get_payout_account": lambda a: a["resolve"]["status"] == "not_started",
            "start_payout_onboarding": lambda a: "onboardingUrl" in a["resolve"],
        }
        for name, expected in expectations.items():
            code, answer, _ = run(env, name)
            check(code == 0 and expected(answer), f"{name} answers with the user's data ({answer})")
        code, answer, _ = run(env, "request_password_reset", {"email": "demo@vyk-zelt.example"})
        check(answer == {"resolve": None}, "request_password_reset answers null")
        code, answer, _ = run(env, "request_password_reset", {})
        check(answer == {"reject": "invalid args `email` for command `request_password_reset`: "
                                   "command request_password_reset missing required key email"},
              "a missing argument is refused by the dispatcher")

        # A reply whose body stalls is cut by the (test) deadline.
        service.control("script", {"method": "GET", "path": "/api/vyk-zelt/care-status", "stall": True})
        code, answer, _ = run(env, "get_care_status", extra={"VYK_TEST_HTTP_DEADLINE_MS": "2000"})
        check(code == 1 and answer["reject"].startswith("could not read care status: Operation timed out"),
              f"a stalled body ends in the documented error ({answer})")
        service.control("release", {})

        code, answer, log = run(env, "logout")
        check(answer == {"resolve": None} and "INFO logged out" in log, "logout answers null and logs")
        check(not session.exists(), "logout deletes session.json")
        code, answer, _ = run(env, "get_auth_state")
        check(answer == {"resolve": signed_out}, "after sign-out and a restart nobody is signed in")
        code, answer, _ = run(env, "get_vyk_zelt_referrals")
        check(answer == {"resolve": None}, "signed out, the rig referrals answer null")

        # The assistant's answer streams as channel lines, then the null answer.
        code, lines, _ = run_lines(env, "vitals_chat", {"messages": [{"role": "user", "content": "hot?"}],
                                                        "vitals": {"gpuTempC": 64}})
        events = [line["channel"] for line in lines[:-1] if "channel" in line]
        text = "".join(e["text"] for e in events if e["type"] == "delta")
        check(code == 0 and lines[-1] == {"resolve": None} and len(events) == len(lines) - 1,
              f"vitals_chat prints its events, then answers null ({lines[-1:]})")
        check(len(events) > 10 and events[-1] == {"type": "done", "remaining": None} and "**64°C**" in text,
              f"the demo answer streams piece by piece and ends with done ({len(events)} events)")
        chat = [r for r in service.control("requests") if r["target"] == "/api/vyk-zelt/chat"]
        check(chat and chat[-1]["headers"].get("x-vyk-rig-id", "").startswith("rig-")
              and json.loads(chat[-1]["body"]) == {"messages": [{"content": "hot?", "role": "user"}],
                                                   "vitals": {"gpuTempC": 64}},
              "the request carries the rig id and the conversation")
        service.control("script", {"method": "POST", "path": "/api/vyk-zelt/chat",
                                   "chunks": ['{"type":"delta","text":"par', 'tial"}\n'], "chunkDelayMs": 50})
        code, lines, _ = run_lines(env, "vitals_chat", {"messages": None, "vitals": None})
        check([line.get("channel") for line in lines[:-1]] ==
              [{"type": "delta", "text": "partial"},
               {"type": "error", "message": "The answer was cut off. Try again.", "quota": False}]
              and lines[-1] == {"resolve": None}, f"a stream without done ends cut off ({lines})")
        code, answer, _ = run(env, "vitals_chat_quota")
        check(code == 0 and answer["resolve"]["assistantReady"] is True, f"vitals_chat_quota passes the service's JSON ({answer})")

        code, answer, _ = run(env, "no_such_command")
        check(code == 1 and answer == {"reject": "command no_such_command not found"}, "an unknown command is refused")

        hosts = {r["headers"].get("host") for r in service.control("requests")}
        check(all(h.startswith("127.0.0.1:") for h in hosts), "every request stayed on loopback")
    finally:
        service.stop()
        subprocess.run(["rm", "-rf", str(root)])
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

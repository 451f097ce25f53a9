#!/usr/bin/env python3
"""Runs rig_health_probe on this machine and compares its snapshots with what
the system itself reports. Usage: rig_health_probe_check.py PROBE"""
import json
import os
import socket
import subprocess
import sys
import tempfile

GIB = 1024 ** 3


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def cpuinfo():
    models, mhz = [], []
    with open("/proc/cpuinfo") as f:
        for line in f:
            key, _, value = line.partition(":")
            key = key.strip()
            if key == "model name":
                models.append(value.strip())
            elif key == "cpu MHz":
                mhz.append(int(float(value.strip())))
    return models, [m for m in mhz if 100 <= m <= 8000]


def meminfo_total():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                return int(line.split()[1]) * 1024
    return 0


def main():
    probe = sys.argv[1]
    with tempfile.TemporaryDirectory() as scratch:
        tools = os.path.join(scratch, "bin")
        os.makedirs(tools)
        # A fake ping: nothing leaves the machine.
        with open(os.path.join(tools, "ping"), "w") as f:
            f.write("#!/bin/sh\necho '64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.042 ms'\n")
        os.chmod(os.path.join(tools, "ping"), 0o755)
        env = dict(os.environ, PATH=tools + ":" + os.environ.get("PATH", ""), VYK_PING_TARGET="127.0.0.1",
                   XDG_DATA_HOME=os.path.join(scratch, "data"))
        out = subprocess.run([probe, "--count", "3", "--interval-ms", "1000"], env=env, capture_output=True,
                             text=True, timeout=120)
        if out.returncode != 0:
            fail("probe exited %d: %s" % (out.returncode, out.stderr))
        lines = out.stdout.splitlines()
        if len(lines) != 3:
            fail("expected 3 lines, got %r" % out.stdout)
        snapshots = [json.loads(line) for line in lines]
        history = os.path.join(scratch, "data", "VYK Zelt", "history-daily.jsonl")
        if not os.path.exists(history):
            fail("no history file at " + history)

    models, mhz = cpuinfo()
    statvfs = os.statvfs("/")
    root_total = statvfs.f_blocks * statvfs.f_frsize / GIB
    for i, s in enumerate(snapshots):
        if len(s) != 23:
            fail("snapshot %d has %d keys" % (i, len(s)))
        if s["hostname"] != socket.gethostname():
            fail("hostname %r" % s["hostname"])
        if s["cpuModel"] != (models[0] if models else "(unknown)"):
            fail("cpuModel %r" % s["cpuModel"])
        if abs(s["ramTotalGb"] - meminfo_total() / GIB) > 1e-9:
            fail("ramTotalGb %r" % s["ramTotalGb"])
        if not 0 <= s["ramUsedPct"] <= 100:
            fail("ramUsedPct %r" % s["ramUsedPct"])
        disks = s["disks"]
        if not disks or disks[0]["mount"] != "/" or abs(disks[0]["totalGb"] - root_total) > 1e-6:
            fail("disks %r" % disks)
        if abs(s["diskTotalGb"] - root_total) > 1e-6:
            fail("diskTotalGb %r" % s["diskTotalGb"])
        if not 0 <= s["cpuUsage"]["currentPct"] <= 100:
            fail("cpu usage %r" % s["cpuUsage"])
        # No GPU here: the "no GPU" values, nothing invented.
        if s["gpuTemp"]["current"] != -1.0 or s["isThrottled"] or s["gpuClockMhz"] or s["vramTotalMb"]:
            fail("GPU fields %r" % s)
        if s["vykZeltUptimeSeconds"] > 10:
            fail("program uptime %r" % s["vykZeltUptimeSeconds"])
    # The clock daemon has primed by the later snapshots.
    if mhz:
        expected = sum(mhz) // len(mhz)
        if abs(snapshots[-1]["cpuFreqMhz"] - expected) > 50:
            fail("cpuFreqMhz %r, /proc/cpuinfo says %r" % (snapshots[-1]["cpuFreqMhz"], expected))
    if snapshots[-1]["netPingMs"] != 0:
        fail("netPingMs %r from the fake ping" % snapshots[-1]["netPingMs"])
    print("ok")


main()

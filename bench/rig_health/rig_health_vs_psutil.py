#!/usr/bin/python3
"""Warm get_rig_health against psutil gathering the same facts, in one run.

Usage: /usr/bin/python3 rig_health_vs_psutil.py PATH/TO/rig_health_bench [ROUNDS]

Each round runs the Google Benchmark binary (median of 3 repetitions) and
then times psutil reading per-CPU load, memory, disk partitions with their
usage, network counters, temperatures and boot time (median of as many
batches), so both sides see the same machine load. Prints the medians over
the rounds and the median of the per-round ratios ours / psutil. The goal: at
most 0.5, and under 1 ms for ours. Nothing leaves the machine: ping goes to
127.0.0.1.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import psutil


def psutil_round():
    psutil.cpu_percent(percpu=True, interval=None)
    psutil.virtual_memory()
    for partition in psutil.disk_partitions():
        try:
            psutil.disk_usage(partition.mountpoint)
        except OSError:
            pass
    psutil.net_io_counters()
    psutil.sensors_temperatures()
    psutil.boot_time()


def psutil_median_us(rounds):
    psutil_round()  # warm: the first per-CPU reading has nothing to compare with
    samples = []
    for _ in range(rounds):
        batch = 50
        start = time.perf_counter()
        for _ in range(batch):
            psutil_round()
        samples.append((time.perf_counter() - start) / batch * 1e6)
    return statistics.median(samples)


def ours_median_us(binary, repetitions):
    with tempfile.TemporaryDirectory() as scratch:
        env = dict(os.environ, XDG_DATA_HOME=scratch, VYK_PING_TARGET="127.0.0.1")
        report_path = os.path.join(scratch, "report.json")
        subprocess.run([binary, "--benchmark_out=" + report_path, "--benchmark_out_format=json",
                        "--benchmark_filter=get_rig_health_warm", "--benchmark_repetitions=%d" % repetitions,
                        "--benchmark_report_aggregates_only=true"],
                       env=env, capture_output=True, text=True, check=True)
        with open(report_path) as f:
            report = json.load(f)
    for entry in report["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            assert entry["time_unit"] == "us"
            return entry["real_time"]
    raise RuntimeError("no median in the benchmark report")


def main():
    binary = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    ours, theirs, ratios = [], [], []
    for _ in range(rounds):
        ours.append(ours_median_us(binary, 3))
        theirs.append(psutil_median_us(3))
        ratios.append(ours[-1] / theirs[-1])
    print("get_rig_health (warm), median: %.1f us" % statistics.median(ours))
    print("psutil, same facts,    median: %.1f us" % statistics.median(theirs))
    ratio = statistics.median(ratios)
    print("ratio ours / psutil: %.3f (goal <= 0.5; rounds %s); ours under 1 ms: %s"
          % (ratio, " ".join("%.2f" % r for r in ratios), "yes" if statistics.median(ours) < 1000 else "no"))


main()

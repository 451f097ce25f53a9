#!/usr/bin/python3
"""Our rig-health figures against psutil reading the same values, side by
side in one run.

Usage: /usr/bin/python3 rig_health_vs_psutil.py PATH/TO/rig_health_bench [ROUNDS]

Each round runs the Google Benchmark binary (median of 3 repetitions) and
then times psutil (median of as many batches), so both sides see the same
machine load:
  1. get_rig_health's time on the calling (UI) thread, against psutil
     reading per-CPU load, memory, disk partitions with their usage, network
     counters, temperatures and boot time; the goal: at most 0.05;
  2. one sample of the kernel's counters (CPU load and clocks, temperatures,
     memory, network counters), against psutil reading those counters; the
     goal: at most 0.5.
Prints the medians over the rounds and the median of the per-round ratios
ours / psutil. Nothing leaves the machine: ping goes to 127.0.0.1.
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


def psutil_counters_round():
    psutil.cpu_percent(percpu=True, interval=None)
    psutil.cpu_freq(percpu=True)
    psutil.sensors_temperatures()
    psutil.virtual_memory()
    psutil.net_io_counters(pernic=True)


def psutil_median_us(rounds, one_round):
    one_round()  # warm: the first per-CPU reading has nothing to compare with
    samples = []
    for _ in range(rounds):
        batch = 50
        start = time.perf_counter()
        for _ in range(batch):
            one_round()
        samples.append((time.perf_counter() - start) / batch * 1e6)
    return statistics.median(samples)


def ours_median_us(binary, repetitions, name):
    with tempfile.TemporaryDirectory() as scratch:
        env = dict(os.environ, HOME=scratch, XDG_DATA_HOME=scratch, XDG_CONFIG_HOME=scratch, XDG_CACHE_HOME=scratch,
                   VYK_PING_TARGET="127.0.0.1")
        report_path = os.path.join(scratch, "report.json")
        # A benchmark with a minimum time is reported as NAME/min_time:...
        subprocess.run([binary, "--benchmark_out=" + report_path, "--benchmark_out_format=json",
                        "--benchmark_filter=^%s(/|$)" % name, "--benchmark_repetitions=%d" % repetitions,
                        "--benchmark_report_aggregates_only=true"],
                       env=env, capture_output=True, text=True, check=True)
        with open(report_path) as f:
            report = json.load(f)
    for entry in report["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            assert entry["time_unit"] == "us"
            return entry["real_time"]
    raise RuntimeError("no median in the benchmark report")


def compare(binary, rounds, name, one_round, label, goal):
    ours, theirs, ratios = [], [], []
    for _ in range(rounds):
        ours.append(ours_median_us(binary, 3, name))
        theirs.append(psutil_median_us(3, one_round))
        ratios.append(ours[-1] / theirs[-1])
    print("%s, median: %.1f us" % (label, statistics.median(ours)))
    print("psutil, same values, median: %.1f us" % statistics.median(theirs))
    print("ratio ours / psutil: %.3f (goal <= %s; rounds %s)"
          % (statistics.median(ratios), goal, " ".join("%.3f" % r for r in ratios)))


def main():
    binary = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    compare(binary, rounds, "get_rig_health_warm", psutil_round, "get_rig_health on the UI thread", "0.05")
    compare(binary, rounds, "sample_counters", psutil_counters_round, "one sample of the counters", "0.5")


main()

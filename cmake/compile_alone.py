#!/usr/bin/env python3
"""Compiles each source of a compilation database alone, syntax only.

Usage: compile_alone.py DATABASE_DIR

Fails, printing the compiler's messages, when a source does not compile on
its own (an #include it lacks, say). Runs one compiler per processor this
process may use.
"""

import concurrent.futures
import json
import os
import shlex
import subprocess
import sys


def check(entry):
    command = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    if "-o" in command:
        at = command.index("-o")
        command = command[:at] + command[at + 2 :]
    done = subprocess.run(command + ["-fsyntax-only"], cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], done.returncode, done.stdout + done.stderr


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: compile_alone.py DATABASE_DIR")
    with open(os.path.join(sys.argv[1], "compile_commands.json"), encoding="utf-8") as database:
        entries = json.load(database)
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        for source, status, output in pool.map(check, entries):
            if status != 0:
                failed += 1
                print(f"{source} does not compile alone:\n{output}")
    print(f"{len(entries) - failed} of {len(entries)} sources compile alone")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes a compilation database with one entry per source file.

Usage: source_compile_commands.py BUILD_DIR OUT_DIR

A unity build compiles generated batch files that include the sources, and
its compile_commands.json names those batches. Tools that check sources one
by one (clang-tidy) need the sources themselves: each batch's entry becomes
one entry per source it includes, with the batch's command. Entries of
sources compiled on their own are kept as they are.
"""

import json
import os
import re
import sys

INCLUDE = re.compile(r'^#include "(.+)"$')


def batch_sources(path):
    """The sources a unity batch file includes, in order."""
    with open(path, encoding="utf-8") as batch:
        return [m.group(1) for m in (INCLUDE.match(line.strip()) for line in batch) if m]


def expand(entries):
    result = []
    for entry in entries:
        batch = entry["file"]
        if "/Unity/unity_" not in batch:
            result.append(entry)
            continue
        for source in batch_sources(batch):
            expanded = dict(entry)
            expanded["file"] = source
            if "command" in expanded:
                expanded["command"] = expanded["command"].replace(batch, source)
            if "arguments" in expanded:
                expanded["arguments"] = [source if a == batch else a for a in expanded["arguments"]]
            result.append(expanded)
    return result


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: source_compile_commands.py BUILD_DIR OUT_DIR")
    build_dir, out_dir = sys.argv[1], sys.argv[2]
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as database:
        entries = json.load(database)
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "compile_commands.json"), "w", encoding="utf-8") as out:
        json.dump(expand(entries), out, indent=1)


if __name__ == "__main__":
    main()

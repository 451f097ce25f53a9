#!/usr/bin/env python3
"""Writes the compilation databases of the lint tests.

Usage: lint_databases.py SOURCE_DIR BUILD_DIR OUT_DIR

A unity build compiles generated batch files that include the sources, and
its compile_commands.json names those batches. Of the program's own code
(the sources under SOURCE_DIR/src and SOURCE_DIR/manifest):

  OUT_DIR/batches/compile_commands.json  the batches and the sources compiled
      on their own, as the build compiles them: clang-tidy checks these, so
      the headers a batch's sources share are parsed and checked once.
  OUT_DIR/sources/compile_commands.json  one entry per source with its
      batch's command: each source compiled alone, so that an #include a
      source lacks cannot hide behind an earlier source of its batch.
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


def per_source(entry, batch, source):
    expanded = dict(entry)
    expanded["file"] = source
    if "command" in expanded:
        expanded["command"] = expanded["command"].replace(batch, source)
    if "arguments" in expanded:
        expanded["arguments"] = [source if a == batch else a for a in expanded["arguments"]]
    return expanded


def split(entries, source_dir):
    own = tuple(os.path.join(source_dir, folder) + os.sep for folder in ("src", "manifest"))
    batches, sources = [], []
    for entry in entries:
        path = entry["file"]
        included = batch_sources(path) if "/Unity/unity_" in path else [path]
        mine = [source for source in included if source.startswith(own)]
        if not mine:
            continue
        if len(mine) != len(included):
            sys.exit(f"lint_databases.py: {path} mixes the program's sources with others")
        batches.append(entry)
        sources.extend(per_source(entry, path, source) if source != path else entry for source in mine)
    return batches, sources


def write(path, entries):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        json.dump(entries, out, indent=1)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: lint_databases.py SOURCE_DIR BUILD_DIR OUT_DIR")
    source_dir, build_dir, out_dir = (os.path.abspath(arg) for arg in sys.argv[1:])
    with open(os.path.join(build_dir, "compile_commands.json"), encoding="utf-8") as database:
        entries = json.load(database)
    batches, sources = split(entries, source_dir)
    write(os.path.join(out_dir, "batches", "compile_commands.json"), batches)
    write(os.path.join(out_dir, "sources", "compile_commands.json"), sources)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Runs one of the lint checks over a compilation database, one process per
processor this process may use, and remembers what passed.

Usage: lint_run.py tidy|alone DATABASE_DIR SOURCE_DIR [CACHE_DIR]

  tidy   clang-tidy over each entry (the configuration in SOURCE_DIR's
         .clang-tidy), its diagnostics shown in the program's own files only.
  alone  each entry compiled syntax only (an #include a source lacks fails).

Fails, printing the tool's messages, when any entry does not pass.

With CACHE_DIR, an entry that passed is recorded there under a hash of
everything the check sees: the tool's version, the check's configuration,
the entry's command and the entry's preprocessed text (every header it
includes, in full). An entry whose hash is recorded is not checked again, so
a clone of a tree this machine checked before checks only what changed.
Paths inside SOURCE_DIR and the entry's build folder are hashed relative to
them, so another clone of the same tree hits. Failures are never recorded.
"""

import concurrent.futures
import hashlib
import json
import os
import shlex
import subprocess
import sys

# What clang-tidy is told beyond the entry's own command: GCC's warning
# options it does not know are not errors, and diagnostics are shown in the
# program's sources and headers only, not in the generated batches.
TIDY_OPTIONS = [
    "-quiet",
    "-extra-arg=-Wno-unknown-warning-option",
    '-line-filter=[{"name":".cpp"},{"name":".hpp"},{"name":".h"}]',
]


def command_of(entry):
    command = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    if "-o" in command:
        at = command.index("-o")
        command = command[:at] + command[at + 2 :]
    return command


def tool_version(tool):
    return subprocess.run([tool, "--version"], capture_output=True, text=True, check=True).stdout


class Check:
    def __init__(self, mode, database_dir, source_dir, cache_dir):
        self.mode = mode
        self.database_dir = database_dir
        self.source_dir = source_dir
        self.cache_dir = cache_dir
        if mode == "tidy":
            with open(os.path.join(source_dir, ".clang-tidy"), encoding="utf-8") as config:
                self.configuration = config.read() + "\n".join(TIDY_OPTIONS)
        else:
            self.configuration = "-fsyntax-only"
        self.versions = {}

    def run(self, entry):
        """(file, passed, output) of the check of one entry."""
        command = command_of(entry)
        if self.mode == "tidy":
            done = subprocess.run(["clang-tidy", "-p", self.database_dir, *TIDY_OPTIONS, entry["file"]],
                                  cwd=entry["directory"], capture_output=True, text=True)
        else:
            done = subprocess.run(command + ["-fsyntax-only"], cwd=entry["directory"], capture_output=True, text=True)
        return done.returncode == 0, done.stdout + done.stderr

    def key(self, entry):
        """The hash of everything the check of `entry` sees, or None when the
        entry cannot be preprocessed (the check itself then says why)."""
        command = command_of(entry)
        compiler = command[0]
        tool = "clang-tidy" if self.mode == "tidy" else compiler
        if tool not in self.versions:
            self.versions[tool] = tool_version(tool)
        done = subprocess.run(command + ["-E"], cwd=entry["directory"], capture_output=True)
        if done.returncode != 0:
            return None
        relative = [(self.source_dir.encode(), b"<source>"), (entry["directory"].encode(), b"<build>")]
        text = done.stdout
        words = " ".join(command).encode()
        for absolute, placeholder in relative:
            text = text.replace(absolute, placeholder)
            words = words.replace(absolute, placeholder)
        digest = hashlib.sha256()
        for part in (self.mode.encode(), self.versions[tool].encode(), self.configuration.encode(), words, text):
            digest.update(len(part).to_bytes(8, "little"))
            digest.update(part)
        return digest.hexdigest()

    def recorded(self, key):
        return key is not None and os.path.exists(os.path.join(self.cache_dir, key))

    def record(self, key):
        os.makedirs(self.cache_dir, exist_ok=True)
        with open(os.path.join(self.cache_dir, key), "w", encoding="utf-8"):
            pass

    def check(self, entry):
        """(file, passed, output, how): how is "checked" or "recorded"."""
        key = self.key(entry) if self.cache_dir else None
        if self.recorded(key):
            return entry["file"], True, "", "recorded"
        passed, output = self.run(entry)
        if passed and key is not None:
            self.record(key)
        return entry["file"], passed, output, "checked"


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[1] not in ("tidy", "alone"):
        sys.exit("usage: lint_run.py tidy|alone DATABASE_DIR SOURCE_DIR [CACHE_DIR]")
    mode = sys.argv[1]
    database_dir, source_dir = (os.path.abspath(arg) for arg in sys.argv[2:4])
    cache_dir = os.path.join(os.path.abspath(sys.argv[4]), mode) if len(sys.argv) == 5 and sys.argv[4] else None
    with open(os.path.join(database_dir, "compile_commands.json"), encoding="utf-8") as database:
        entries = json.load(database)
    check = Check(mode, database_dir, source_dir, cache_dir)
    failed, recorded = 0, 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        for source, passed, output, how in pool.map(check.check, entries):
            recorded += how == "recorded"
            if not passed:
                failed += 1
                print(f"{source} does not pass ({mode}):\n{output}")
    print(f"{len(entries) - failed} of {len(entries)} pass ({mode}); {recorded} of them passed before unchanged")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()

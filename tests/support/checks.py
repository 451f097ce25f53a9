"""Numbered checks for the Python test scripts: each prints one line, a
failed one is kept, and the script ends by reporting what failed."""

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition

"""Writes a generated data file, or checks a committed one against a fresh
generation (the --output / --check pair of the tools that make data/)."""

import sys


def write_or_check(data, output, check, tool):
    """Writes `data` (bytes) to `output`, or, when `check` names a file,
    compares that file with `data` instead. Returns the exit status: 1 when
    the checked file differs (said on stderr as coming from `tool`)."""
    if check:
        with open(check, "rb") as f:
            if f.read() != data:
                print(f"{tool}: {check} differs from a fresh generation; "
                      f"run tools/{tool}.py", file=sys.stderr)
                return 1
        return 0
    with open(output, "wb") as f:
        f.write(data)
    return 0

#!/usr/bin/env python3
"""Checks that no include runs back up: a room of the reader never includes one that comes after
it in the flow (read, analysis, export, pipeline, app), a subsystem of the recorder never one
that uses it (log, sampling, app), and the reader nothing of the recorder but the log's format.
Prints each include that does, and exits with 1 if there is one."""
import pathlib
import re
import subprocess
import sys

READER = ["report/", "report/read/", "report/analysis/", "report/export/", "report/pipeline/",
          "report/app/"]
RECORDER = ["log/", "sampling/", "app/"]
# What the reader may take of the recorder: what both agree on about the file, and the
# recorder's command line with the settings that it fills, so that --record reads the planned
# samples and pause exactly as the recorder does.
LOG_FORMAT = {"log/log_format.h", "log/time_text.h", "app/command_line.h",
              "sampling/run_settings.h"}


def room(path, rooms):
    """The room of path: the longest of rooms that it lies in, or None."""
    found = [r for r in rooms if path.startswith(r)]
    return max(found, key=len) if found else None


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    files = subprocess.check_output(["git", "ls-files", "*.cpp", "*.h"], cwd=root,
                                    text=True).split()
    wrong = []
    for name in files:
        rooms = READER if name.startswith("report/") else RECORDER
        own = room(name, rooms)
        if own is None:
            continue
        text = (root / name).read_text(encoding="utf-8")
        for included in re.findall(r'^#include "([^"]+)"', text, re.MULTILINE):
            if rooms is READER and not included.startswith("report/"):
                if room(included, RECORDER) is not None and included not in LOG_FORMAT:
                    wrong.append(f"{name}: {included} (the reader includes the recorder)")
                continue
            other = room(included, rooms)
            if other is not None and rooms.index(other) > rooms.index(own):
                wrong.append(f"{name}: {included} (comes after {own})")
    for line in wrong:
        print(f"include-order: {line}", file=sys.stderr)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())

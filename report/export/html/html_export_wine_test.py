#!/usr/bin/env python3
"""perfwatch-report.exe writes the same charts page as the Linux build, but for the time that
the page was made.

Usage: html_export_wine_test.py LINUX_REPORT EMULATOR WINDOWS_REPORT FIXTURE.csv WORK_DIR
EMULATOR runs the Windows program (wine); both programs read FIXTURE.csv by its name, from its
directory, so that the page names the same file.
"""

import os
import re
import subprocess
import sys

MADE_AT = re.compile(rb'<time class="made">[^<]*</time>')


def page(command, fixture, path):
    directory, name = os.path.split(os.path.abspath(fixture))
    result = subprocess.run(command + ["--export-html", path, name], cwd=directory,
                            capture_output=True, timeout=300)
    if result.returncode != 0:
        sys.exit("%s exited with %d: %s" % (command[-1], result.returncode,
                                             result.stderr.decode(errors="replace")))
    with open(path, "rb") as written:
        return MADE_AT.sub(b"", written.read())


def main():
    linux, emulator, windows, fixture, work = sys.argv[1:6]
    if not os.path.isfile(linux):
        sys.exit("%s is missing: build the linux preset first" % linux)
    os.makedirs(work, exist_ok=True)
    expected = page([linux], fixture, os.path.abspath(os.path.join(work, "linux.html")))
    actual = page([emulator, windows], fixture, os.path.abspath(os.path.join(work, "windows.html")))
    if actual != expected:
        at = next(i for i in range(min(len(actual), len(expected)))
                  if actual[i] != expected[i]) if actual[:len(expected)] != expected[:len(actual)] \
            else min(len(actual), len(expected))
        sys.exit("the pages differ from byte %d: Linux %r, Windows %r" %
                 (at, expected[at:at + 80], actual[at:at + 80]))
    print("the same page, %d bytes" % len(actual))


if __name__ == "__main__":
    main()

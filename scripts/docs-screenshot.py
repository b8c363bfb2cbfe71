#!/usr/bin/env python3
"""Makes docs/report-page.png, the README's picture of the charts page, from real runs.

Builds perfwatch, perfwatch-report and the test child, records two runs of the child with
perfwatch (one while its memory grows by 1 MiB every half second, one while it holds still),
writes the page of the one compared with the other (perfwatch-report --compare --export-html)
and photographs it with headless Chromium. It prints the comparison's table as the terminal
shows it, for the README's example. It takes about 90 seconds.
Usage: scripts/docs-screenshot.py [OUTPUT.png]
"""

import fcntl
import os
import pty
import struct
import subprocess
import sys
import termios
import tempfile
import threading
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(root, "testing"))
import headless_chromium  # noqa: E402

WIDTH = 1100
NAME = "pwdemo"


def record(build, directory, comment, child, grow):
    """One run of 160 samples 250 ms apart; while it lasts, the child's memory grows by 1 MiB
    every half second when grow is set."""
    stop = threading.Event()

    def feed():
        mebibytes = 16
        while not stop.wait(0.5):
            if grow:
                mebibytes += 1
            child.stdin.write("%d\n" % mebibytes)
            child.stdin.flush()
            child.stdout.readline()

    feeder = threading.Thread(target=feed)
    feeder.start()
    try:
        subprocess.run([os.path.join(build, "perfwatch"), "-proc", NAME, "-time", "250",
                        "-repeat", "160", "-text", comment], cwd=directory, check=True)
    finally:
        stop.set()
        feeder.join()


def in_terminal(command, directory, columns=100):
    """What command writes to a terminal of columns in a UTF-8 locale, as a person sees it."""
    reader, writer = pty.openpty()
    fcntl.ioctl(writer, termios.TIOCSWINSZ, struct.pack("HHHH", 50, columns, 0, 0))
    environment = {k: v for k, v in os.environ.items() if k not in ("COLUMNS", "LANG", "LC_ALL")}
    child = subprocess.Popen(command, cwd=directory, stdout=writer, close_fds=True,
                             env=dict(environment, LC_ALL="C.UTF-8"))
    os.close(writer)
    output = b""
    while True:
        try:
            chunk = os.read(reader, 4096)
        except OSError:  # the terminal's end once the child has gone
            break
        if not chunk:
            break
        output += chunk
    os.close(reader)
    child.wait()
    return output.decode("utf-8").replace("\r", "")


def main():
    output = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                             os.path.join(root, "docs", "report-page.png"))
    build = os.path.join(root, "build", "linux")
    subprocess.run(["cmake", "--preset", "linux"], cwd=root, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "linux", "--target", "perfwatch",
                    "perfwatch-report", "perfwatch-test-child"], cwd=root, check=True)
    browser = headless_chromium.find()
    with tempfile.TemporaryDirectory() as work:
        child = subprocess.Popen([os.path.join(build, "perfwatch-test-child"), "4", "16", NAME],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            if child.stdout.readline().strip() != "ready":
                sys.exit("the test child did not start")
            print("recording two runs of 40 s...", file=sys.stderr)
            record(build, work, "before the fix: a cache that never forgets", child, True)
            child.stdin.write("16\n")
            child.stdin.flush()
            child.stdout.readline()
            time.sleep(1)
            record(build, work, "after the fix", child, False)
        finally:
            child.stdin.close()
            child.wait()
        groups = ["--compare", "--baseline-label", "before the fix", "--candidate-label",
                  "after the fix"]
        subprocess.run([os.path.join(build, "perfwatch-report"), "--export-html", "report.html",
                        *groups, "performance.csv"], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        table = in_terminal([os.path.join(build, "perfwatch-report"), *groups,
                             "performance.csv"], work)
        print(table[table.index("baseline "):], end="")
        height = headless_chromium.page_height(browser, work, "report.html", WIDTH)
        os.makedirs(os.path.dirname(output), exist_ok=True)
        headless_chromium.screenshot(browser, work, "report.html", output, WIDTH, height + 1)
    print(output)


if __name__ == "__main__":
    main()

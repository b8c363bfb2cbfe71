#!/usr/bin/python3
"""Feeds a real tool of the corpus on its standard input at a steady rate, in ticks of 100 ms,
so that the tool's memory takes the shape of what it is given.

Usage: feed.py MODE [KEY=VALUE...]
  sql    SQL for the sqlite3 shell: a table, then rows of size bytes of text at rate KiB/s
  keys   lines "KEY COUNT" for awk, rate lines a second: a new key on each line, or one of
         distinct keys at random when distinct is given
  text   lines of words at rate KiB/s, for a compressor
The seed (default 1) makes the same stream every time; it ends when the tool goes.
"""

import random
import sys
import time

WORDS = ("the of and to in is was for on that with as by at from his her an were are which "
         "this be or has had not but have they one its new after first two been their also "
         "who time year more than city other into during only over some most can about "
         "these there made such between many later under used up would where while being "
         "three known called may both several part state four when people all out through").split()


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: feed.py MODE [KEY=VALUE...]")
    mode = sys.argv[1]
    options = dict(rate=64, size=200, distinct=0, seed=1)
    for argument in sys.argv[2:]:
        key, _, value = argument.partition("=")
        if key not in options:
            sys.exit("feed.py: unknown argument " + argument)
        options[key] = float(value)
    rng = random.Random(options["seed"])
    out = sys.stdout
    width = int(options["size"])
    if mode == "sql":
        out.write("PRAGMA synchronous=OFF;\nCREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY,"
                  " v TEXT);\n")
    elif mode not in ("keys", "text"):
        sys.exit("feed.py: unknown mode " + mode)
    zero = time.monotonic()
    sent = 0.0  # rows, lines or bytes so far
    number = 0
    tick = 0.1
    try:
        while True:
            time.sleep(max(0.0, zero + tick - time.monotonic()))
            tick += 0.1
            due = options["rate"] * (time.monotonic() - zero)
            chunk = []
            if mode == "sql":
                rows = int(due * 1024 / options["size"] - sent)
                if rows > 0:
                    chunk.append("BEGIN;\n")
                    for _ in range(rows):
                        text = "%0*x" % (width, rng.getrandbits(width * 4))
                        chunk.append("INSERT INTO t(v) VALUES('%s');\n" % text)
                    chunk.append("COMMIT;\n")
                    sent += rows
            elif mode == "keys":
                lines = int(due - sent)
                for _ in range(max(0, lines)):
                    if options["distinct"] > 0:
                        key = rng.randrange(int(options["distinct"]))
                    else:
                        key = number
                        number += 1
                    chunk.append("key-%d %d\n" % (key, rng.randrange(1000)))
                sent += max(0, lines)
            else:
                size = int(due * 1024 - sent)
                while size > 0:
                    line = " ".join(rng.choices(WORDS, k=12)) + "\n"
                    chunk.append(line)
                    size -= len(line)
                    sent += len(line)
            if chunk:
                out.write("".join(chunk))
                out.flush()
    except BrokenPipeError:
        pass


if __name__ == "__main__":
    main()

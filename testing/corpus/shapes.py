#!/usr/bin/python3
"""A Python program whose memory and threads take the shape that its arguments name, for the
corpus of real programs that perfwatch-report's verdict is tried on. What it keeps are ordinary
Python objects: records of a small dict and a payload of about 1 KiB, or entries of a dict.

Usage: shapes.py SHAPE [KEY=VALUE...]
  leak        keeps rate KiB/s of records from start s on
  staircase   keeps step MiB of records at once every period s, level in between
  noisy       leak, under a buffer of 0 to noise MiB that comes and goes every second
  dictchurn   a dict of base MiB whose entries are replaced by new keys at rate KiB/s
  garbage     makes rate KiB/s of records that are dropped at once
  sawtooth    grows by rate KiB/s to peak MiB, drops it all, and again
  cache       fills a dict at rate KiB/s up to peak MiB, and clears it every period s
  warmup      grows by rate KiB/s up to peak MiB, then holds it
  ceiling     a memo dict of records, peak MiB when full, looked up at random keys at rate
              KiB/s: it fills towards peak MiB ever more slowly, as ever more keys are found
  step        keeps step MiB once, at at s
  pool        a fixed pool of threads threads that work on a stream of small tasks
  threadleak  starts a thread every every s that never ends
Every shape also holds base MiB from the start (dictchurn holds it in its dict). Times count
from the "ready" line on standard output; the program ends after stop s (default 600).
"""

import concurrent.futures
import random
import sys
import threading
import time

RECORD = 1200  # bytes that a record holds, with its dict and strings (measured on CPython 3.11)


def record(number):
    return {"id": number, "name": "record-%d" % number, "payload": bytes([number & 255]) * 900}


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: shapes.py SHAPE [KEY=VALUE...]")
    shape = sys.argv[1]
    options = dict(rate=64, start=0, base=0, peak=32, period=20, step=8, at=60, noise=64,
                   threads=8, every=4, stop=600, seed=1)
    for argument in sys.argv[2:]:
        key, _, value = argument.partition("=")
        if key not in options:
            sys.exit("shapes.py: unknown argument " + argument)
        options[key] = float(value)
    o = type("Options", (), options)
    rng = random.Random(o.seed)
    mib = 1 << 20

    def records(nbytes, first=0):
        return [record(first + i) for i in range(int(nbytes // RECORD))]

    held = [] if shape == "dictchurn" else records(o.base * mib)  # kept until main returns
    kept = []
    churn = {}
    names = []
    if shape == "dictchurn":
        names = ["key-%d" % i for i in range(int(o.base * mib // RECORD))]
        churn = {name: record(i) for i, name in enumerate(names)}
    next_key = len(names)
    pool = None
    if shape == "pool":
        pool = concurrent.futures.ThreadPoolExecutor(max_workers=int(o.threads))

        def task(number):
            return sum(len(record(number + i)["name"]) for i in range(50))
    forever = threading.Event()
    buffer = None
    next_second, next_thread, next_eviction, cycle_start = 1.0, o.every, o.period, 0.0
    steps = 0
    lookups = 0.0

    print("ready", flush=True)
    zero = time.monotonic()
    tick = 0.1
    while True:
        time.sleep(max(0.0, zero + tick - time.monotonic()))
        tick += 0.1
        t = time.monotonic() - zero
        if t >= o.stop:
            return
        if shape in ("leak", "noisy"):
            want = int(o.rate * 1024 * max(0.0, t - o.start) // RECORD)
            kept.extend(record(i) for i in range(len(kept), want))
        elif shape == "staircase":
            while steps < int(t / o.period):
                steps += 1
                kept.extend(records(o.step * mib, len(kept)))
        elif shape == "dictchurn":
            for _ in range(int(o.rate * 1024 * 0.1 // RECORD)):
                slot = rng.randrange(len(names))
                del churn[names[slot]]
                names[slot] = "key-%d" % next_key
                churn[names[slot]] = record(next_key)
                next_key += 1
        elif shape == "garbage":
            for i in range(int(o.rate * 1024 * 0.1 // RECORD)):
                record(i)
        elif shape == "sawtooth":
            if (len(kept) + 1) * RECORD > o.peak * mib:
                kept = []
                cycle_start = t
            want = int(o.rate * 1024 * (t - cycle_start) // RECORD)
            kept.extend(record(i) for i in range(len(kept), want))
        elif shape == "cache":
            if t >= next_eviction:
                churn.clear()
                cycle_start = t
                next_eviction += o.period
            want = int(min(o.rate * 1024 * (t - cycle_start), o.peak * mib) // RECORD)
            for i in range(len(churn), want):
                churn["entry-%d" % i] = record(i)
        elif shape == "warmup":
            want = int(min(o.rate * 1024 * t, o.peak * mib) // RECORD)
            kept.extend(record(i) for i in range(len(kept), want))
        elif shape == "ceiling":
            lookups += o.rate * 1024 * 0.1 / RECORD
            keys = int(o.peak * mib // RECORD)
            while lookups >= 1:
                lookups -= 1
                key = rng.randrange(keys)
                if key not in churn:
                    churn[key] = record(key)
        elif shape == "step":
            if t >= o.at and not kept:
                kept = records(o.step * mib)
        elif shape == "pool":
            for _ in range(int(o.threads) * 4):
                pool.submit(task, int(t))
        elif shape == "threadleak":
            while t >= next_thread:
                next_thread += o.every
                threading.Thread(target=forever.wait, daemon=True).start()
        else:
            sys.exit("shapes.py: unknown shape " + shape)
        if shape == "noisy" and t >= next_second:
            next_second += 1
            buffer = None
            if rng.random() < 0.5:
                buffer = b"\x77" * int(rng.random() * o.noise * mib + 4096)


if __name__ == "__main__":
    main()

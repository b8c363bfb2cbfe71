#!/usr/bin/env python3
"""The JUnit XML as the tools that read it take it.

Installs two readers of JUnit XML from the npm registry, at the versions that
testing/junit_consumers/package-lock.json pins (npm ci, into NODE_DIR, once): junit2json, which
parses the file as the XML it must be, and xunit-viewer, which makes a page of it as a CI
system shows a test report. Then writes the JUnit file of a log with perfwatch-report, on runs
that grow, stay flat, grow then stay flat and are too short to judge, under a hostile label and
file name, and of a comparison of a leak with its fix, both ways round; checks what junit2json
reads against the JSON of the same report; renders the page in headless Chromium and checks
that it shows each test with its outcome, and the hostile label as text.

Skips (exit code 77) only where the npm registry cannot be reached.

Usage: junit_export_consumer_test.py PERFWATCH_REPORT PACKAGE_DIR NODE_DIR WORK_DIR
The screenshot stays in WORK_DIR as junit-1280.png.
"""

import fcntl
import html
import json
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "testing"))
sys.path.insert(0, os.path.join(HERE, "html"))
import headless_chromium  # noqa: E402
from html_export_browser_test import pixels_near, read_png  # noqa: E402

SKIP = 77
# The bars of a failed and of a passed test in xunit-viewer's page.
FAILED = "#B32010"
PASSED = "#0DBF1F"
ATTEMPTS = 8
HOSTILE = "<script>alert(\"x\")</script> & 'q' ]]> \x01 end"
SHOWN = HOSTILE.replace("\x01", "\ufffd")
FILE = "a&b <c>.csv"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


def install(package_dir, node_dir):
    """The consumers, installed in node_dir as the lock file pins them, unless they already are."""
    os.makedirs(node_dir, exist_ok=True)
    lock = os.path.join(package_dir, "package-lock.json")
    installed = os.path.join(node_dir, "package-lock.json")
    with open(os.path.join(node_dir, ".lock"), "w") as held:
        fcntl.flock(held, fcntl.LOCK_EX)  # another build's run of this test installs too
        if (os.path.isdir(os.path.join(node_dir, "node_modules")) and os.path.isfile(installed)
                and open(installed).read() == open(lock).read()):
            return
        npm = shutil.which("npm")
        if npm is None:
            sys.exit("npm not found: install it (scripts/install-deps.sh linux)")
        for name in ("package.json", "package-lock.json"):
            shutil.copyfile(os.path.join(package_dir, name), os.path.join(node_dir, name))
        command = [npm, "ci", "--no-audit", "--no-fund", "--ignore-scripts", "--prefer-offline"]
        result = subprocess.run(command, cwd=node_dir, capture_output=True, text=True, timeout=600)
        if result.returncode == 0:
            return
        os.remove(installed)
        ping = subprocess.run([npm, "ping"], cwd=node_dir, capture_output=True, text=True,
                              timeout=120)
        if ping.returncode != 0:
            said = [line for line in ping.stderr.splitlines()
                    if line.strip() and "complete log" not in line]
            print("SKIP: the npm registry cannot be reached, so the JUnit consumers cannot be "
                  "installed: " + ("; ".join(said[:2]) or "no answer"))
            sys.exit(SKIP)
        sys.exit("npm ci failed (%d): %s" % (result.returncode, result.stderr[-3000:]))


def write_log(path, runs):
    """runs: (label, [(mem, vmem, threads)]), one sample a second, each run after the last."""
    second = 9 * 3600
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write("TIME,MEM,VMEM,TREADS,COMMENTS\r\n")
        for label, samples in runs:
            second += 600
            for i, (mem, vmem, threads) in enumerate(samples):
                t = second + i
                out.write("%02d:%02d:%02d AM,%d,%d,%d,%s\r\n" % (
                    t // 3600, t // 60 % 60, t % 60, mem, vmem, threads, label if i == 0 else ""))


MIB = 1 << 20


def shape(count, vmem):
    """count samples of 50 MiB of MEM, VMEM as vmem(i) with 8 KiB of noise, and 4 threads."""
    return [(50 * MIB, vmem(i) + (i * 7 % 3) * 4096, 4) for i in range(count)]


LEAK = ("leak", shape(120, lambda i: 100 * MIB + i * 256 * 1024))
STEADY = ("steady", shape(120, lambda i: 100 * MIB))
STEP = ("step", shape(120, lambda i: 100 * MIB + (64 * MIB if i >= 30 else 0)))
SHORT = (HOSTILE, shape(5, lambda i: 100 * MIB))


def report(binary, work, arguments):
    """Runs perfwatch-report in work with --check, the JUnit file and the JSON; returns the exit
    code, what junit2json reads of the file, and the JSON."""
    result = subprocess.run([binary, "--check", "--export-junit", "report.xml", "--export-json",
                             "report.json", *arguments], cwd=work, capture_output=True,
                            timeout=120)
    check(result.returncode in (0, 1, 3), "perfwatch-report %s exited with %d: %s" % (
        arguments, result.returncode, result.stderr.decode(errors="replace")))
    return result.returncode, json.load(open(os.path.join(work, "report.json"), encoding="utf-8"))


def junit2json(node_dir, work):
    """What junit2json reads of report.xml in work: its strict XML parser fails on a file that
    is not well-formed."""
    cli = os.path.join(node_dir, "node_modules", ".bin", "junit2json")
    result = subprocess.run([cli, os.path.join(work, "report.xml")], capture_output=True,
                            text=True, timeout=120)
    check(result.returncode == 0 and result.stdout.strip(),
          "junit2json failed (%d): %s" % (result.returncode, result.stderr[-2000:]))
    return json.loads(result.stdout or "{}")


def check_runs(binary, node_dir, work):
    write_log(os.path.join(work, FILE), [LEAK, STEADY, STEP, SHORT])
    code, summary = report(binary, work, [FILE])
    check(code == 1, "--check gave %d, not 1" % code)
    parsed = junit2json(node_dir, work)
    suite = (parsed.get("testsuite") or [{}])[0]
    cases = suite.get("testcase", [])
    check((parsed.get("tests"), parsed.get("failures"), parsed.get("skipped")) == (4, 1, 1),
          "the root's counts: %s" % {k: parsed.get(k) for k in ("tests", "failures", "skipped")})
    check((suite.get("tests"), suite.get("failures"), suite.get("skipped")) == (4, 1, 1),
          "the suite's counts: %s" % {k: suite.get(k) for k in ("tests", "failures", "skipped")})
    runs = summary["runs"]
    check([run["verdict"] for run in runs] == ["grows", "flat", "grew then flat", "inconclusive"],
          "the runs' verdicts: %s" % [run["verdict"] for run in runs])
    check(len(cases) == len(runs), "%d tests for %d runs" % (len(cases), len(runs)))
    for case, run in zip(cases, runs):
        check(case.get("name") == run["label"] and case.get("classname") == FILE,
              "a test is named %r of %r, not %r of %r" % (case.get("name"), case.get("classname"),
                                                        run["label"], FILE))
        check(abs(case.get("time", -1) - run["span_s"]) < 0.001,
              "%s: time %s, span %s" % (run["label"], case.get("time"), run["span_s"]))
        if run["verdict"] == "grows":
            failure = (case.get("failure") or [{}])[0]
            check(failure.get("message") == run["evidence"] and failure.get("type") == "grows",
                  "the failure: %s" % failure)
            check("vmem: grows (%s)" % run["vmem"]["evidence"] in failure.get("inner", ""),
                  "the failure's text lacks VMEM's verdict: %s" % failure)
        elif run["verdict"] == "inconclusive":
            skipped = (case.get("skipped") or [{}])[0]
            check(skipped.get("message") == run["evidence"], "the skip: %s" % skipped)
        else:
            check("failure" not in case and "skipped" not in case, "%s did not pass" % case)
            out = "".join(case.get("system-out", []))
            check("vmem: %s (%s)" % (run["vmem"]["verdict"], run["vmem"]["evidence"]) in out,
                  "%s: the evidence is not in system-out: %r" % (run["label"], out))
    check(runs[3]["label"] == SHOWN, "the hostile label reads %r" % runs[3]["label"])


def check_comparison(binary, node_dir, work):
    write_log(os.path.join(work, "before.csv"), [LEAK])
    write_log(os.path.join(work, "after.csv"), [STEADY])
    for baseline, candidate, code, failed in (("before.csv", "after.csv", 0, []),
                                              ("after.csv", "before.csv", 1,
                                               ["VMEM level", "VMEM peak", "VMEM trend"])):
        found, summary = report(binary, work, ["--compare", baseline, candidate])
        check(found == code, "--compare %s %s: --check gave %d, not %d" %
              (baseline, candidate, found, code))
        cases = (junit2json(node_dir, work).get("testsuite") or [{}])[0].get("testcase", [])
        names = ["%s %s" % ({"mem": "MEM", "vmem": "VMEM"}.get(row["metric"], row["metric"]),
                            row["figure"]) for row in summary["comparison"]["rows"]]
        check([case.get("name") for case in cases] == names,
              "the comparison's tests: %s" % [case.get("name") for case in cases])
        check([case["name"] for case in cases if "failure" in case] == failed,
              "%s against %s: failed %s, not %s" % (baseline, candidate,
                                                    [c["name"] for c in cases if "failure" in c],
                                                    failed))


# The tests that the page shows, from its DOM once it has drawn them: each card's outcome and its
# title.
MEASURE = """
window.dialogs = 0;
for (const name of ["alert", "confirm", "prompt"]) window[name] = () => { window.dialogs++; };
addEventListener("load", () => {
  const started = Date.now();
  const look = () => {
    const cards = [...document.querySelectorAll(".test.card")];
    // The viewer draws a card once it has been seen, in a moment of its own.
    const drawn = cards.filter(card => card.querySelector(".card-header-title span:not(.icon)"));
    if ((cards.length < 4 || drawn.length < cards.length) && Date.now() - started < 4000) {
      return setTimeout(look, 100);
    }
    const tests = cards.map(card => ({
      outcome: ["is-failure", "is-passed", "is-skipped"].find(c => card.classList.contains(c)) ||
               card.className,
      name: card.querySelector(".card-header-title span:not(.icon)").textContent}));
    const out = document.createElement("pre");
    out.id = "measured";
    out.textContent = JSON.stringify({tests, dialogs: window.dialogs,
                                      images: document.querySelectorAll("main img").length});
    document.body.appendChild(out);
  };
  look();
});
"""


def check_page(binary, node_dir, work, browser):
    write_log(os.path.join(work, FILE), [LEAK, STEADY, STEP, SHORT])
    report(binary, work, [FILE])
    viewer = os.path.join(node_dir, "node_modules", ".bin", "xunit-viewer")
    result = subprocess.run([viewer, "--results", "report.xml", "--output", "junit.html",
                             "--title", "perfwatch-report"], cwd=work, capture_output=True,
                            text=True, timeout=120)
    check(result.returncode == 0, "xunit-viewer failed (%d): %s" %
          (result.returncode, result.stderr[-2000:]))
    # The page is 1280 px wide, as a browser on a desktop shows it, so it needs no frame (which
    # keeps it from drawing its tests): the script leaves what it finds in the page itself. The
    # viewer draws its cards once they are seen, which headless Chromium's virtual time misses
    # about once in four: each look is taken again, up to ATTEMPTS times, until the cards are
    # there.
    with open(os.path.join(work, "junit.html"), encoding="utf-8") as source:
        text = source.read()
    with open(os.path.join(work, "measure-junit.html"), "w", encoding="utf-8") as out:
        out.write(text.replace("<head>", "<head><script>" + MEASURE + "</script>", 1))
    measured = None
    for _ in range(ATTEMPTS):
        dom = headless_chromium.run(browser, ["--dump-dom", "--virtual-time-budget=5000",
                                              "file://" + os.path.join(work, "measure-junit.html")],
                                    1280, 800)
        found = re.search(r'<pre id="measured">(.*?)</pre>', dom, re.S)
        measured = json.loads(html.unescape(found.group(1))) if found else None
        if measured and len(measured["tests"]) == 4:
            break
    check(measured is not None, "the page was not measured")
    if measured is None:
        return
    print("junit.html, 1280 px: %s" % json.dumps(measured, ensure_ascii=False))
    check(measured["tests"] == [{"outcome": "is-failure", "name": "leak"},
                                {"outcome": "is-passed", "name": "steady"},
                                {"outcome": "is-passed", "name": "step"},
                                {"outcome": "is-skipped", "name": SHOWN}],
          "the page shows %s" % measured["tests"])
    check(measured["dialogs"] == 0, "a label opened a dialog")
    check(measured["images"] == 0, "a label added an image")

    # What a person sees: the failed test's red bar and the passed ones' green.
    shot = os.path.join(work, "junit-1280.png")
    for _ in range(ATTEMPTS):
        headless_chromium.run(browser, ["--screenshot=" + shot, "--virtual-time-budget=5000",
                                        "file://" + os.path.join(work, "junit.html")], 1280, 1800)
        png = read_png(shot)
        whole = {"x": 0, "y": 0, "width": png[0], "height": png[1]}
        red, green = pixels_near(png, whole, FAILED), pixels_near(png, whole, PASSED)
        if red >= 20000 and green >= 20000:
            break
    check(red >= 20000 and green >= 20000,
          "the screenshot shows %d pixels of the failed test's red, %d of the passed ones' green" %
          (red, green))


def main():
    binary, package_dir, node_dir, work = sys.argv[1:5]
    binary = os.path.abspath(binary)
    work = os.path.abspath(work)
    node_dir = os.path.abspath(node_dir)
    os.makedirs(work, exist_ok=True)
    install(package_dir, node_dir)
    browser = headless_chromium.find()
    check_runs(binary, node_dir, work)
    check_comparison(binary, node_dir, work)
    check_page(binary, node_dir, work, browser)
    if failures:
        sys.exit("%d checks failed" % len(failures))
    print("screenshot: " + os.path.join(work, "junit-1280.png"))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The Markdown export as GitHub renders a job's summary: through cmark-gfm, with the table and
autolink extensions (Debian's cmark-gfm, the renderer that GitHub's own is built on).

Writes the Markdown of a comparison of two logs with perfwatch-report: each run's label is
text that GitHub would make a link of by itself (a URL, a www. name, an e-mail address), a
formula, or other markup, and so are the files' names and a group's label. Renders it, raw HTML
let through as GitHub lets it through its sanitiser, and checks that nothing of the log's text
became a link or any other element, and that each label's cell reads as the label: its text is
the label's, but for word joiners (U+2060), which show as nothing. GitHub also takes $...$ for a
formula, which cmark-gfm does not render: a '$' of the text must come escaped.

Usage: markdown_export_gfm_test.py PERFWATCH_REPORT WORK_DIR
The rendered page stays in WORK_DIR as summary.html.
"""

import html
import os
import re
import shutil
import subprocess
import sys

LABELS = (
    "see https://evil.example/x",
    "HTTP://evil.example and ftp://evil.example",
    "www.evil.example",
    "(www.evil.example)",
    "*www.evil.example*",
    "a_www.evil.example/x",
    "a@evil.example",
    "mailto:a@evil.example",
    "xmpp:a@evil.example/x",
    "<https://evil.example>",
    "[x](https://evil.example) ![i](https://evil.example/i.png)",
    "https\\://evil.example",
    "$x^2$ and $$y$$",
    "build 1.2: nightly, 02:03:04 PM",
)
# The files' names, which the report shows too.
FILES = ("www.evil.example.csv", "b@evil.example.csv")
GROUP_LABEL = "candidate at www.evil.example/c"

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


def write_log(path, labels, start):
    """Runs of 30 samples a second apart, one per label, flat at 100 MiB with one thread."""
    with open(path, "w", encoding="utf-8", newline="") as out:
        out.write("TIME,MEM,VMEM,TREADS,COMMENTS\r\n")
        for number, label in enumerate(labels):
            for i in range(30):
                second = start + number * 100 + i
                value = 100 << 20
                out.write("%02d:%02d:%02d AM,%d,%d,1,%s\r\n" % (
                    second // 3600, second // 60 % 60, second % 60, value, value,
                    label if i == 0 else ""))


def text_of(cell):
    """What a browser shows of a cell: its text, without tags, with the references read."""
    return html.unescape(re.sub(r"<[^>]*>", "", cell))


def main():
    report, work = sys.argv[1:3]
    os.makedirs(work, exist_ok=True)
    renderer = shutil.which("cmark-gfm")
    if renderer is None:
        sys.exit("cmark-gfm not found: install it (scripts/install-deps.sh linux)")
    baseline, candidate = (os.path.join(work, name) for name in FILES)
    write_log(baseline, LABELS, 9 * 3600)
    write_log(candidate, [GROUP_LABEL], 11 * 3600)
    result = subprocess.run(
        [report, "--compare", "--baseline-runs", "1-%d" % len(LABELS), "--candidate-label",
         GROUP_LABEL, "--export-markdown", "-", FILES[0], FILES[1]],
        cwd=work, capture_output=True, timeout=120)
    check(result.returncode == 0, "perfwatch-report exited with %d: %s" %
          (result.returncode, result.stderr.decode(errors="replace")))
    markdown = result.stdout.decode("utf-8")
    page = subprocess.run([renderer, "--unsafe", "-e", "table", "-e", "autolink"],
                          input=result.stdout, capture_output=True, check=True,
                          timeout=60).stdout.decode("utf-8")
    with open(os.path.join(work, "summary.html"), "w", encoding="utf-8") as out:
        out.write(page)

    # The report's own markup is the table, its cells and bold; nothing else, and no link.
    elements = set(re.findall(r"<([a-z0-9]+)", page))
    check(elements <= {"h3", "table", "thead", "tbody", "tr", "th", "td", "p", "strong"},
          "elements beyond the report's own: %s" % sorted(elements))
    check("href" not in page, "a link in the page")
    cells = [text_of(cell) for cell in re.findall(r"<td[^>]*>(.*?)</td>", page, re.S)]
    shown = [cell.replace("\u2060", "") for cell in cells]
    for label in LABELS + FILES:
        check(label in shown, "no cell reads %r: %s" % (label, [c for c in shown if c][:40]))
    paragraphs = [text_of(p).replace("\u2060", "") for p in re.findall(r"<p>(.*?)</p>", page, re.S)]
    comparison = "Baseline: runs 1-%d (%d runs); candidate: label \"%s\" (1 run)." % (
        len(LABELS), len(LABELS), GROUP_LABEL)
    check(comparison in paragraphs, "no line reads %r: %s" % (comparison, paragraphs))
    # Only what stands for nothing is added: word joiners, after an '@'.
    for cell in cells:
        check(cell.count("\u2060") == cell.count("@\u2060"), "a word joiner elsewhere: %r" % cell)
    check(not re.search(r"(?<!\\)\$", markdown), "a '$' that GitHub may read as a formula")

    if failures:
        sys.exit("%d checks failed" % len(failures))
    print("rendered: " + os.path.join(work, "summary.html"))


if __name__ == "__main__":
    main()

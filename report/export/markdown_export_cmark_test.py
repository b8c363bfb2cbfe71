#!/usr/bin/env python3
"""The job summary (--export-markdown) as GitHub shows it.

Renders the Markdown of real before/after pairs (report/testdata/pairs/) with cmark-gfm, the
renderer of GitHub Flavored Markdown, in a page styled as a job's summary, and has headless
Chromium lay it out 1280 px wide. It checks what a person sees there: the comparison first, its
answer in bold above its table and each row's answer right after its metric and figure; then the
runs, each run's verdict and VMEM trend right after its label and within the 1280 px without
scrolling; a File column only for runs of several files; and a flat run's sparkline flat.

Usage: markdown_export_cmark_test.py PERFWATCH_REPORT PAIRS_DIR WORK_DIR
The screenshot stays in WORK_DIR as summary-1280.png.
"""

import html.parser
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing"))
import headless_chromium  # noqa: E402

# Close to the look of a job's summary on GitHub: its font, its width and its tables, which
# scroll sideways when they are wider than the page.
STYLE = """<!doctype html><html><head><meta charset="utf-8"><title>summary</title><style>
body { font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Helvetica, Arial, sans-serif;
       font-size: 14px; line-height: 1.5; color: #1f2328; max-width: 1012px; margin: 16px auto; }
table { border-collapse: collapse; display: block; width: max-content; max-width: 100%;
        overflow: auto; }
td, th { border: 1px solid #d1d9e0; padding: 6px 13px; }
tr:nth-child(2n) { background: #f6f8fa; }
</style></head>
"""

# The right edge of the runs table's Verdict and VMEM trend headings, in px of the window.
EDGES = """addEventListener("load", () => {
  const tables = document.querySelectorAll("table");
  const heads = [...tables[tables.length - 1].querySelectorAll("th")];
  const edge = (name) => heads.find((h) => h.textContent === name).getBoundingClientRect().right;
  parent.postMessage(String(edge("Verdict")) + " " + String(edge("VMEM trend")), "*");
});"""


class Page(html.parser.HTMLParser):
    """The headings, the bold paragraphs and the tables of a page, in order."""

    def __init__(self):
        super().__init__()
        self.items = []  # ("h3", text), ("strong", text) or ("table", [[cell, ...], ...])
        self.text = None
        self.row = None

    def handle_starttag(self, tag, attrs):
        if tag in ("h3", "strong", "th", "td") and self.row is None:
            self.text = ""
        elif tag in ("th", "td"):
            self.text = ""
        elif tag == "table":
            self.items.append(("table", []))
        elif tag == "tr":
            self.row = []

    def handle_endtag(self, tag):
        if tag in ("h3", "strong") and self.row is None:
            self.items.append((tag, self.text))
            self.text = None
        elif tag in ("th", "td"):
            self.row.append(self.text)
            self.text = None
        elif tag == "tr":
            self.items[-1][1].append(self.row)
        elif tag == "table":
            self.row = None

    def handle_data(self, data):
        if self.text is not None:
            self.text += data


def summary(report, pairs, work, name, arguments):
    """The page of the Markdown that perfwatch-report writes for arguments, and what it holds."""
    markdown = os.path.join(work, name + ".md")
    subprocess.run([report, "--compare", "--export-markdown", markdown] + arguments, cwd=pairs,
                   check=True, stdout=subprocess.DEVNULL)
    rendered = subprocess.run(["cmark-gfm", "--extension", "table", markdown], check=True,
                              capture_output=True, text=True).stdout
    page = name + ".html"
    with open(os.path.join(work, page), "w", encoding="utf-8") as out:
        out.write(STYLE + rendered)
    parsed = Page()
    parsed.feed(rendered)
    return page, parsed.items


def main():
    report, pairs, work = (os.path.abspath(argument) for argument in sys.argv[1:4])
    if shutil.which("cmark-gfm") is None:
        sys.exit("cmark-gfm is missing: scripts/install-deps.sh linux installs it")
    browser = headless_chromium.find()
    os.makedirs(work, exist_ok=True)
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)

    # The Node server's fix against its leak, one run a side: the reverse of a fix, worse.
    page, items = summary(report, pairs, work, "reversed",
                          ["--baseline-runs", "1", "--candidate-runs", "9", "js-fix.csv",
                           "js-leak.csv"])
    kinds = [kind for kind, _ in items]
    check(items[:2] == [("h3", "perfwatch-report"), ("h3", "Comparison")],
          "the comparison comes first: %s" % items[:2])
    check(kinds[2:4] == ["strong", "table"] and items[2][1].startswith("The candidate is worse: "),
          "the answer in bold above the comparison's table: %s" % items[2:4])
    comparison = items[3][1]
    check(comparison[0][:3] == ["Metric", "Figure", "Answer"],
          "each row's answer after its metric and figure: %s" % comparison[0])
    check(any(row[2] == "new growth" for row in comparison[1:]),
          "the reversed fix is new growth: %s" % comparison)
    runs = items[-1][1]
    check(runs[0][:5] == ["Run", "File", "Label", "Verdict", "VMEM trend"],
          "the verdict and the trend right after the label, and a File column for two files: %s"
          % runs[0])
    check([row[3] for row in runs[1:]] == ["grew then flat", "grows"],
          "each run's verdict: %s" % [row[3] for row in runs[1:]])
    png = os.path.join(work, "summary-1280.png")
    headless_chromium.screenshot(browser, work, page, png, 1280, 1400)
    edges = headless_chromium.measure(browser, work, page, 1280, EDGES)
    check(edges is not None and all(float(edge) <= 1280 for edge in edges.split()),
          "the verdict and the trend within 1280 px: right edges at %s" % edges)

    # The C server's fix twice, from one file: no File column, and flat runs drawn flat.
    _, items = summary(report, pairs, work, "same",
                       ["--baseline-runs", "1", "--candidate-runs", "2", "c-fix.csv"])
    check(items[2][1].startswith("The candidate is the same as the baseline: "),
          "the same build twice is the same: %s" % items[2][1])
    runs = items[-1][1]
    check(runs[0][:4] == ["Run", "Label", "Verdict", "VMEM trend"],
          "no File column for one file: %s" % runs[0])
    sparklines = [row[runs[0].index("VMEM over the run")] for row in runs[1:]]
    check(all(set(line) == {"\u2581"} for line in sparklines),
          "flat runs drawn flat: %s" % sparklines)

    for failure in failures:
        print("FAILED: " + failure)
    if failures:
        sys.exit(1)
    print("the job summary as GitHub shows it: %s" % png)


if __name__ == "__main__":
    main()

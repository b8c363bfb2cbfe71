#!/usr/bin/env python3
"""The charts page as a real browser shows it.

Writes the page for a fixture log with perfwatch-report, has headless Chromium render it 1280 and
390 px wide, and checks what it shows: each chart's area holds pixels in the colours of its
lines, a run has the same colour in every chart, no text is smaller than 12 px, nothing sticks
out sideways, and a hostile comment shows as text and runs nothing. Each SVG must parse as XML,
and the page must not change under a locale that writes decimal commas. On a page of its own,
labels in a right-to-left script or with bidirectional overrides must leave the text around
them in its order; on another, labels that read as a URL or an e-mail address stay text.

The page of a comparison (--compare, the fixture's first two runs against its last two) must
show the comparison's table above the charts, and draw the baseline in the palette's blues and
green and the candidate in its vermilion, orange and purple.

Usage: html_export_browser_test.py PERFWATCH_REPORT FIXTURE.csv WORK_DIR
The screenshots stay in WORK_DIR as page-1280.png, page-390.png, bidi-1280.png,
compare-1280.png and compare-390.png.
"""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "testing"))
import headless_chromium  # noqa: E402

WIDTHS = (1280, 390)
HOSTILE = '<script>alert(1)</script>"><img src=x onerror=alert(1)>'
MADE_AT = re.compile(r'<time class="made">[^<]*</time>')

# Counts the dialogs that anything on the page tries to open, and reports where the charts are
# laid out, the smallest text and the page's extent.
MEASURE = """
window.dialogs = 0;
for (const name of ["alert", "confirm", "prompt"]) window[name] = () => { window.dialogs++; };
addEventListener("load", () => {
  const root = document.documentElement;
  const charts = [...document.querySelectorAll("svg[role=img]")].map(svg => {
    const box = svg.getBoundingClientRect();
    return {x: box.left, y: box.top, width: box.width, height: box.height,
            colours: [...svg.querySelectorAll("path.line")].map(p => p.getAttribute("stroke"))};
  });
  let smallest = 1000;
  for (const element of document.body.querySelectorAll("*")) {
    const hasText = [...element.childNodes].some(n => n.nodeType === 3 && n.data.trim());
    if (hasText && element.getClientRects().length) {
      smallest = Math.min(smallest, parseFloat(getComputedStyle(element).fontSize));
    }
  }
  const table = document.querySelector("table.compare");
  const compare = table && {y: table.getBoundingClientRect().top,
                            height: table.getBoundingClientRect().height,
                            rows: table.tBodies[0].rows.length};
  parent.postMessage(JSON.stringify({
    dialogs: window.dialogs, scripts: document.scripts.length - 1, charts, smallest, compare,
    height: root.scrollHeight, width: root.scrollWidth, viewport: innerWidth}), "*");
});
"""

COMPARE = ["--compare", "--baseline-runs", "1-2", "--candidate-runs", "3-4"]
BASELINE_COLOURS = {"#0072B2", "#56B4E9", "#009E73"}
CANDIDATE_COLOURS = {"#D55E00", "#E69F00", "#CC79A7"}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message)


def read_png(path):
    """Width, height, channels and rows of bytes of an 8-bit, non-interlaced RGB(A) PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and interlace == 0 and colour in (2, 6), "unexpected PNG format"
            channels = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:  # Sub
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 0xFF
        elif kind == 2:  # Up
            line = bytearray((a + b) & 0xFF for a, b in zip(line, previous))
        elif kind == 3:  # Average
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:  # Paeth
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b, c = previous[i], previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(line)
        previous = line
    return width, height, channels, rows


def pixels_near(png, box, colour):
    """The pixels inside box whose colour is close to colour ("#RRGGBB")."""
    width, height, channels, rows = png
    target = tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))
    count = 0
    for y in range(max(0, int(box["y"])), min(height, int(box["y"] + box["height"]))):
        row = rows[y]
        for x in range(max(0, int(box["x"])), min(width, int(box["x"] + box["width"]))):
            at = x * channels
            if sum((row[at + i] - target[i]) ** 2 for i in range(3)) <= 40 ** 2:
                count += 1
    return count


def write_page(report, fixture, page, environment=None, options=()):
    directory, name = os.path.split(os.path.abspath(fixture))
    result = subprocess.run([report, "--export-html", page, *options, name], cwd=directory,
                            capture_output=True, env=environment, timeout=120)
    check(result.returncode == 0, "perfwatch-report exited with %d: %s" %
          (result.returncode, result.stderr.decode(errors="replace")))
    return open(page, encoding="utf-8").read()


def comma_locale(work):
    """An environment whose locale writes decimal commas, or None where none can be made."""
    locales = os.path.join(work, "locales")
    target = os.path.join(locales, "de_DE.UTF-8")
    os.makedirs(locales, exist_ok=True)
    if shutil.which("localedef"):
        subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", target], capture_output=True)
    if not os.path.isfile(os.path.join(target, "LC_NUMERIC")):
        return None
    return dict(os.environ, LOCPATH=locales, LC_ALL="de_DE.UTF-8", LANG="de_DE.UTF-8")


def check_markup(page):
    charts = 0
    for svg in re.findall(r"<svg\b.*?</svg>", page, re.S):
        try:
            element = ElementTree.fromstring(svg)
        except ElementTree.ParseError as error:
            check(False, "an SVG does not parse as XML: %s" % error)
            continue
        if element.get("role") == "img":
            charts += 1
            names = [child.tag.split("}")[-1] for child in element]
            check(names[:2] == ["title", "desc"] and all(t.text for t in element[:2]),
                  "a chart lacks its title or description")
    check(charts == 3, "%d charts, not 3" % charts)


def check_rendering(browser, work, width, page="page.html"):
    found = headless_chromium.measure(browser, work, page, width, MEASURE)
    if found is None:
        check(False, "%d px: the page was not measured" % width)
        return
    measured = json.loads(found)
    print("%s, %d px: %s" % (page, width,
                             json.dumps({k: v for k, v in measured.items() if k != "charts"})))
    check(measured["dialogs"] == 0 and measured["scripts"] == 0, "%d px: a label ran" % width)
    check(measured["smallest"] >= 12, "%d px: text of %s px" % (width, measured["smallest"]))
    check(measured["width"] <= measured["viewport"],
          "%d px: the page is %d px wide" % (width, measured["width"]))
    check(len(measured["charts"]) == 3, "%d px: not 3 charts" % width)
    colours = [chart["colours"] for chart in measured["charts"]]
    check(all(c == colours[0] for c in colours) and len(set(colours[0])) == len(colours[0]) == 4,
          "%d px: the runs' colours are not the same four in every chart: %s" % (width, colours))

    if page != "page.html":
        compare = measured["compare"]
        check(compare is not None and compare["rows"] == 9,
              "%d px: the comparison's table is missing or not 9 rows: %s" % (width, compare))
        check(compare is not None and measured["charts"] and
              compare["y"] + compare["height"] <= measured["charts"][0]["y"],
              "%d px: the comparison's table is not above the charts" % width)
        for chart in colours:
            check(set(chart[:2]) <= BASELINE_COLOURS and set(chart[2:]) <= CANDIDATE_COLOURS,
                  "%d px: the groups are not drawn in their colour families: %s" % (width, chart))
    shot = os.path.join(work, page.replace(".html", "-%d.png" % width))
    headless_chromium.screenshot(browser, work, page, shot, width,
                                 min(measured["height"] + 1, 8000))
    png = read_png(shot)
    for number, chart in enumerate(measured["charts"], 1):
        # A line across a third of the chart at least: more than its peak mark alone.
        least = int(chart["width"] / 3)
        for colour in chart["colours"]:
            count = pixels_near(png, chart, colour)
            check(count >= least, "%d px, chart %d: %d pixels of %s, fewer than %d" %
                  (width, number, count, colour, least))


# Labels that would turn the text around them: a right-to-left script, and the overrides of the
# bidirectional algorithm, which the reader shows as U+FFFD.
BIDI_LABELS = ("nightly \u202e", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd",
               "\u202eworg\u202c")
BIDI_CONTROLS = re.compile("[\u202a-\u202e\u2066\u2067]")

# Reports the text nodes that hold a label without isolating it (an element of their own in HTML,
# U+2068 ... U+2069 in the plain text of an SVG title or description), and, for each legend entry,
# whether its number, label and start time stand left to right.
MEASURE_DIRECTION = """
addEventListener("load", () => {
  const labels = LABELS;
  const unisolated = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node; (node = walker.nextNode());) {
    for (const label of labels) {
      if (!node.data.includes(label)) continue;
      const plain = node.parentElement.closest("title, desc");
      if (plain ? !node.data.includes("\\u2068" + label + "\\u2069")
                : !node.parentElement.closest("bdi, [dir=auto]")) {
        unisolated.push(node.data);
      }
    }
  }
  // Where the first match of pattern in the text of element is laid out.
  const box = (element, pattern) => {
    const texts = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node; (node = texts.nextNode());) {
      const found = node.data.match(pattern);
      if (!found) continue;
      const range = document.createRange();
      range.setStart(node, found.index);
      range.setEnd(node, found.index + found[0].length);
      return range.getBoundingClientRect();
    }
    return null;
  };
  const escape = text => text.replace(/[.*+?^${}()|[\\]\\\\]/g, "\\\\$&");
  const legends = [...document.querySelectorAll("ul.legend li")].map(li => {
    const number = box(li, /Run \\d+/);
    const label = labels.map(l => box(li, new RegExp(escape(l)))).find(b => b);
    const time = box(li, /\\d\\d:\\d\\d:\\d\\d/);
    return {text: li.textContent, inOrder: !!(number && label && time) &&
            number.right <= label.left + 0.5 && label.right <= time.left + 0.5};
  });
  parent.postMessage(JSON.stringify({unisolated, legends}), "*");
});
"""


def check_direction(report, browser, work):
    """Labels in a right-to-left script or with bidirectional overrides, on a page of their own:
    each stays in its place, and the figures after it stay after it."""
    log = os.path.join(work, "bidi.csv")
    with open(log, "w", encoding="utf-8", newline="") as out:
        out.write("TIME,MEM,VMEM,TREADS,COMMENTS\r\n")
        for number, label in enumerate(BIDI_LABELS):
            for i in range(20):
                second = 9 * 3600 + number * 600 + i
                out.write("%02d:%02d:%02d AM,%d,%d,4,%s\r\n" % (
                    second // 3600, second // 60 % 60, second % 60, (20 + number) << 20,
                    (10 + number) << 20, label if i == 0 else ""))
    page = write_page(report, log, os.path.join(work, "bidi.html"))
    check(not BIDI_CONTROLS.search(page), "a bidirectional control of a label reached the page")
    shown = [BIDI_CONTROLS.sub("\ufffd", label) for label in BIDI_LABELS]
    found = headless_chromium.measure(browser, work, "bidi.html", 1280,
                                      MEASURE_DIRECTION.replace("LABELS", json.dumps(shown)))
    if found is None:
        check(False, "the page of right-to-left labels was not measured")
        return
    measured = json.loads(found)
    check(not measured["unisolated"], "labels not isolated: %s" % measured["unisolated"])
    check(len(measured["legends"]) == 3 * len(BIDI_LABELS), "legends: %s" % measured["legends"])
    for legend in measured["legends"]:
        check(legend["inOrder"], "a legend reads out of order: %s" % legend["text"])
    headless_chromium.screenshot(browser, work, "bidi.html", os.path.join(work, "bidi-1280.png"),
                                 1280, 900)


# Labels that GitHub's Markdown would make links of by themselves.
LINK_LABELS = ("see https://evil.example/x", "www.evil.example", "a@evil.example")


def check_links(report, browser, work):
    """Labels that read as a URL, a www. name or an e-mail address stay text on the page."""
    log = os.path.join(work, "links.csv")
    with open(log, "w", encoding="utf-8", newline="") as out:
        out.write("TIME,MEM,VMEM,TREADS,COMMENTS\r\n")
        for number, label in enumerate(LINK_LABELS):
            for i in range(20):
                second = 9 * 3600 + number * 600 + i
                out.write("%02d:%02d:%02d AM,%d,%d,4,%s\r\n" % (
                    second // 3600, second // 60 % 60, second % 60, 20 << 20, 10 << 20,
                    label if i == 0 else ""))
    write_page(report, log, os.path.join(work, "links.html"))
    dom = headless_chromium.run(
        browser, ["--dump-dom", "file://" + os.path.abspath(os.path.join(work, "links.html"))],
        1280, 800)
    check("<a " not in dom and "href" not in dom, "a label became a link on the page")
    for label in LINK_LABELS:
        check(label in dom, "the label %r does not show as it is" % label)


def main():
    report, fixture, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    browser = headless_chromium.find()
    page = write_page(report, fixture, os.path.join(work, "page.html"))

    environment = comma_locale(work)
    if environment is None:
        print("note: no de_DE locale can be made here; the locale check is left out")
    else:
        localised = write_page(report, fixture, os.path.join(work, "page-de.html"), environment)
        check(MADE_AT.sub("", localised) == MADE_AT.sub("", page),
              "the page changes under a decimal-comma locale")

    check_markup(page)
    page_url = "file://" + os.path.abspath(os.path.join(work, "page.html"))
    dom = headless_chromium.run(browser, ["--dump-dom", page_url], 1280, 800)
    check("<script" not in dom and "<img" not in dom, "the browser made an element of a label")
    check(HOSTILE.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;") in dom,
          "the hostile label does not show as text")
    for width in WIDTHS:
        check_rendering(browser, work, width)
    check_direction(report, browser, work)
    check_links(report, browser, work)

    compared = write_page(report, fixture, os.path.join(work, "compare.html"), options=COMPARE)
    check_markup(compared)
    for width in WIDTHS:
        check_rendering(browser, work, width, "compare.html")

    if failures:
        sys.exit("%d checks failed" % len(failures))
    print("screenshots: " + ", ".join([os.path.join(work, "page-%d.png" % w) for w in WIDTHS] +
                                      [os.path.join(work, "bidi-1280.png")] +
                                      [os.path.join(work, "compare-%d.png" % w) for w in WIDTHS]))


if __name__ == "__main__":
    main()

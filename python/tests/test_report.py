"""wtresults report: the page of a measurement and of a campaign, rendered in headless Chromium."""

from __future__ import annotations

import csv
import json
import os
import re
import shutil
import subprocess
from pathlib import Path

import matplotlib.image
import pytest

from conftest import BOUNDARY_LAYER_ALPHA
from programs import run_wtresults
from wtresults.read import result_files

CHROMIUM_FLAGS = ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                  "--no-first-run", "--disable-background-networking",
                  "--disable-component-update", "--disable-sync", "--enable-logging=stderr",
                  "--v=0", "--window-size=1200,2400")
CHROMIUM_SECONDS = 180  # per run of the browser

# Appended to a copy of the page: the size and the drawn elements of every
# figure, and every resource the page fetched, into an element that
# --dump-dom shows.
MEASURE = """<script>(function () {
  var figures = [].map.call(document.querySelectorAll("figure > svg"), function (svg) {
    var box = svg.getBoundingClientRect();
    return [box.width, box.height, svg.querySelectorAll("path, use, text").length];
  });
  var out = document.createElement("pre");
  out.id = "wt-measure";
  out.textContent = JSON.stringify({figures: figures,
    resources: performance.getEntriesByType("resource").length});
  document.body.appendChild(out);
})();</script>"""


@pytest.fixture(scope="session")
def chromium() -> str:
    path = os.environ.get("CHROMIUM") or shutil.which("chromium") or \
        shutil.which("chromium-browser")
    if not path:
        pytest.skip("chromium is not installed (Debian package chromium): the report is not "
                    "rendered in a browser")
    return path


def render(chromium: str, page: Path, work: Path) -> tuple[dict, Path]:
    """Loads the page in headless Chromium: the measurements and a screenshot.

    Fails on a console message of the page, which a page without scripts
    never writes unless something went wrong (a resource or a parse error).
    """
    measured = work / "measured.html"
    text = page.read_text(encoding="utf-8")
    measured.write_text(text.replace("</body>", MEASURE + "</body>"), encoding="utf-8")
    screenshot = work / "page.png"
    runs = [("--dump-dom", measured), (f"--screenshot={screenshot}", page)]
    dom = ""
    for number, (action, target) in enumerate(runs):
        done = subprocess.run(
            [chromium, *CHROMIUM_FLAGS, f"--user-data-dir={work / f'profile{number}'}", action,
             target.resolve().as_uri()], capture_output=True, text=True,
            timeout=CHROMIUM_SECONDS, stdin=subprocess.DEVNULL)
        assert done.returncode == 0, done.stderr[-3000:]
        console = [line for line in done.stderr.splitlines() if ":CONSOLE" in line]
        assert not console, console
        if action == "--dump-dom":
            dom = done.stdout
    match = re.search(r'<pre id="wt-measure">(.*?)</pre>', dom, re.S)
    assert match, dom[-2000:]
    return json.loads(match.group(1).replace("&quot;", '"')), screenshot


def assert_self_contained(text: str) -> None:
    """No reference that a browser would fetch: only anchors within the page."""
    assert not re.search(r"<(script|link|img|iframe|object|embed)\b", text, re.I)
    references = re.findall(r'(?:href|src)\s*=\s*"([^"]*)"', text)
    assert references and all(reference.startswith("#") for reference in references)
    assert "@import" not in text and not re.search(r"url\((?!#)", text)
    ids = set(re.findall(r'\bid="([^"]+)"', text))
    assert len(re.findall(r'\bid="([^"]+)"', text)) == len(ids), "an id twice"
    missing = [r for r in references if r[1:] not in ids]
    assert not missing, missing[:5]


@pytest.fixture(scope="module")
def campaign_table(lda_measurement, boundary_layer, plume_measurement, puff_measurement,
                   tmp_path_factory) -> Path:
    out = tmp_path_factory.mktemp("campaign") / "campaign.csv"
    done = run_wtresults("collect", lda_measurement, boundary_layer, plume_measurement,
                         puff_measurement, "-o", out)
    assert done.returncode == 0, done.stderr
    return out


def test_measurement_report_holds_every_figure_and_the_summary(boundary_layer, tmp_path):
    page = tmp_path / "report.html"
    done = run_wtresults("report", boundary_layer, "-o", page)
    assert done.returncode == 0, done.stderr
    text = page.read_text(encoding="utf-8")
    assert_self_contained(text)
    files = result_files(boundary_layer)
    assert text.count("<figure") == len(files) == 1 + 3 * 10
    for path in files:
        assert path.name in text
    # One summary row per series; the fitted alpha is the generator's.
    summary = text[text.index('id="summary"'):text.index("</section>")]
    assert summary.count("<tr>") == 1 + 10
    alpha = float(re.search(r"power law α = ([0-9.]+)", summary).group(1))
    assert alpha == pytest.approx(BOUNDARY_LAYER_ALPHA, abs=0.01)
    assert "T_ux [s]" in summary and "V/U_ref" not in summary  # U/W: no V columns


def test_campaign_report_has_one_profile_per_location(campaign_table, tmp_path):
    page = tmp_path / "campaign.html"
    done = run_wtresults("report", campaign_table, "-o", page)
    assert done.returncode == 0, done.stderr
    text = page.read_text(encoding="utf-8")
    assert_self_contained(text)
    # The three heights at X 0 and the boundary layer at X 500 m.
    assert text.count("<figure") == 2
    assert "x = 500 m, y = 0 m, wind direction 270° (demo generated UW)" in text
    assert "PLUMEX (campaign_plumex.csv)" in text and text.count(">puff<") == 1


@pytest.mark.parametrize("column, words", [
    ("X_fs [m]", "x unknown, y = 0 m, wind direction 270°"),
    ("Y_fs [m]", "x = 500 m, y unknown, wind direction 270°"),
    ("wind_direction [\u00b0]", "x = 500 m, y = 0 m, wind direction unknown"),
])
def test_campaign_profile_with_a_missing_place_stays_one_location(
        campaign_table, boundary_layer, tmp_path, column, words):
    with campaign_table.open(encoding="utf-8", newline="") as stream:
        rows = list(csv.reader(stream))
    index = rows[0].index(column)
    for row in rows[1:]:
        if row[0] == str(boundary_layer):
            row[index] = ""
    table = tmp_path / "campaign.csv"
    with table.open("w", encoding="utf-8", newline="") as stream:
        csv.writer(stream, lineterminator="\n").writerows(rows)
    page = tmp_path / "campaign.html"
    done = run_wtresults("report", table, "-o", page)
    assert done.returncode == 0, done.stderr
    text = page.read_text(encoding="utf-8")
    assert "13 STAT rows at 2 measuring locations" in text
    assert text.count("<figure") == 2 and f"{words} (demo generated UW)" in text


def test_report_of_the_current_directory_goes_beside_it(boundary_layer, tmp_path):
    shutil.copytree(boundary_layer / "STAT", tmp_path / "m" / "STAT")
    done = run_wtresults("report", ".", directory=tmp_path / "m")
    assert done.returncode == 0, done.stderr
    assert [p.relative_to(tmp_path).as_posix() for p in tmp_path.rglob("*.html")] == \
        ["m_report.html"]


# Sources that are neither a measurement directory nor a campaign table: the
# file (None: a STAT file the programs wrote), and the error the report gives.
NO_TABLES = [
    ("other.csv", b"a,b\n1,2\n", "other.csv:1: no STAT table"),
    ("latin1.csv", b"a,b\n\xb0,2\n", "latin1.csv:2: no UTF-8 text"),
    ("STAT/x_ORVA.stat", None, "x_ORVA.stat: a result file; report takes its measurement"),
]


@pytest.mark.parametrize("name, content, words", NO_TABLES)
def test_report_of_a_source_that_is_no_campaign_table_fails_clearly(
        boundary_layer, tmp_path, name, content, words):
    table = tmp_path / name
    table.parent.mkdir(exist_ok=True)
    if content is None:
        (stat,) = (boundary_layer / "STAT").iterdir()
        content = stat.read_bytes()
    table.write_bytes(content)
    done = run_wtresults("report", table, "-o", tmp_path / "other.html")
    assert done.returncode == 1 and "Traceback" not in done.stderr
    assert done.stderr.startswith("wtresults: error: ") and words in done.stderr
    assert not (tmp_path / "other.html").exists()


@pytest.mark.parametrize("source", ["measurement", "campaign"])
def test_report_renders_in_chromium(chromium, source, boundary_layer, campaign_table, tmp_path):
    page = tmp_path / "report.html"
    target = boundary_layer if source == "measurement" else campaign_table
    done = run_wtresults("report", target, "-o", page)
    assert done.returncode == 0, done.stderr
    expected = page.read_text(encoding="utf-8").count("<figure")
    measured, screenshot = render(chromium, page, tmp_path)
    assert measured["resources"] == 0
    assert len(measured["figures"]) == expected > 0
    for width, height, elements in measured["figures"]:
        assert width > 300 and height > 200 and elements > 20
    pixels = matplotlib.image.imread(screenshot)
    assert pixels.shape[:2] == (2400, 1200)
    assert pixels[..., :3].std() > 0.05  # not a blank page


def test_report_lists_a_file_it_cannot_read_and_fails(boundary_layer, tmp_path):
    measurement = tmp_path / "measurement"
    shutil.copytree(boundary_layer / "STAT", measurement / "STAT")
    (measurement / "SPEC").mkdir()
    (measurement / "SPEC" / "broken_ORVA.spec").write_bytes(b"# cut off\n")
    page = tmp_path / "report.html"
    done = run_wtresults("report", measurement, "-o", page)
    assert done.returncode == 1
    assert "wtresults: error:" in done.stderr and "broken_ORVA.spec" in done.stderr
    text = page.read_text(encoding="utf-8")
    assert "Files that could not be read" in text and "broken_ORVA.spec" in text
    assert text.count("<figure") == 1  # the profile of the STAT file

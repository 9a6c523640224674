"""``wtresults report``: one self-contained HTML page of a measurement or a campaign.

For a measurement directory the page holds a table of contents, a summary
table (LDASTAT: one row per series with samples, data rate, height, mean
velocities, turbulence intensities, Reynolds stress, T_ux and L_ux;
PLUMEX: one row per result file with point, mode, releases, detected
puffs, mean C* of a plume and the ensemble means of the puffs), the
vertical profiles of the STAT files and the figure of every other result
file (those of ``wtresults plot``). For a campaign table (the CSV that
``wtresults collect`` writes) it holds the summary of every row and one
vertical profile per measuring location (X, Y and wind direction), project
and component pair; the
PLUMEX table beside it (NAME_plumex.csv), when present, is summarised too.

Figures are inline SVG and the style sheet is part of the page: the file
needs no network and no other file, and can be mailed or archived alone.
T_ux comes from the AUTOCORR file of the series when there is one, else
from L_ux / |U_mean| of the STAT row (L_ux = |U_mean| T_ux).
"""

from __future__ import annotations

import argparse
import csv
import html
import io
import math
import re
import sys
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable

import numpy as np

from wtresults.read import ResultFile, ResultFileError, kind_of, read, result_files

KIND_ORDER = ("STAT", "SPEC", "AUTOCORR", "FLUC_speed", "FLUC_direction", "TS", "TS_resamp",
              "OUTLIERS_deleted", "plume", "puff")
KIND_TITLES = {
    "STAT": "Vertical profiles", "SPEC": "Power spectra", "AUTOCORR": "Autocorrelations",
    "FLUC_speed": "Wind-speed distributions", "FLUC_direction": "Wind-direction distributions",
    "TS": "Time series (normalised)", "TS_resamp": "Time series (resampled)",
    "OUTLIERS_deleted": "Time series without outliers", "plume": "PLUMEX plumes",
    "puff": "PLUMEX puffs",
}
REPORT_MAX_POINTS = 1500  # points per line of a series figure in the page

STYLE = """
body { font-family: sans-serif; margin: 1.5em auto; max-width: 1100px; color: #222;
       padding: 0 1em; }
h1 { font-size: 1.5em; } h2 { border-bottom: 1px solid #ccc; margin-top: 2em; }
table { border-collapse: collapse; font-size: 0.85em; margin: 0.5em 0 1.5em; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.5em; text-align: right; }
th { background: #f0f0f0; } td.text { text-align: left; }
figure { margin: 1em 0 2em; } figcaption { font-size: 0.85em; color: #555; }
figure svg { max-width: 100%; height: auto; display: block; }
nav li { overflow-wrap: anywhere; font-size: 0.9em; } .error { color: #a00; }
"""


@dataclass
class Section:
    """One part of the page: a heading, its HTML and the sections below it."""

    anchor: str
    title: str
    body: str = ""
    children: list["Section"] = field(default_factory=list)


# ----------------------------------------------------------------------------
# Figures as inline SVG

_SVG_ID = re.compile(r'id="([^"]+)"')


def figure_svg(figure, prefix: str) -> str:
    """The figure as an ``<svg>`` element for an HTML page.

    The XML prolog goes, text stays text (smaller, searchable), and every id
    gets ``prefix`` so that the clip paths of several figures in one page
    never meet.
    """
    import matplotlib

    buffer = io.StringIO()
    with matplotlib.rc_context({"svg.fonttype": "none"}):
        figure.savefig(buffer, format="svg", metadata={"Date": None})
    text = buffer.getvalue()
    text = text[text.index("<svg"):]
    ids = set(_SVG_ID.findall(text))
    for old in sorted(ids, key=len, reverse=True):
        new = f"{prefix}-{old}"
        text = text.replace(f'id="{old}"', f'id="{new}"').replace(f"#{old})", f"#{new})") \
            .replace(f'"#{old}"', f'"#{new}"')
    return text


# ----------------------------------------------------------------------------
# Tables

def _number(value: object, digits: int = 5) -> str:
    if isinstance(value, (int, np.integer)):
        return str(int(value))
    if isinstance(value, (float, np.floating)):
        if not math.isfinite(value):
            return "–"
        if float(value).is_integer() and abs(value) < 1e9:
            return str(int(value))
        return f"{value:.{digits}g}"
    return html.escape(str(value))


def html_table(headings: list[str], rows: list[list], text_columns: int = 0) -> str:
    """An HTML table; the first ``text_columns`` cells of a row are left-aligned text."""
    parts = ["<table><thead><tr>"]
    parts += [f"<th>{html.escape(h)}</th>" for h in headings]
    parts.append("</tr></thead><tbody>")
    for row in rows:
        parts.append("<tr>")
        for index, value in enumerate(row):
            if index < text_columns:
                parts.append(f'<td class="text">{html.escape(str(value))}</td>')
            else:
                parts.append(f"<td>{_number(value)}</td>")
        parts.append("</tr>")
    parts.append("</tbody></table>")
    return "".join(parts)


SERIES_HEADINGS = ["series", "samples", "data rate [Hz]", "z full scale [m]", "U/U_ref [-]",
                   "V/U_ref [-]", "W/U_ref [-]", "I_u [-]", "I_v [-]", "I_w [-]",
                   "u'v'/U_ref² [-]", "u'w'/U_ref² [-]", "v'w'/U_ref² [-]", "T_ux [s]",
                   "L_ux full scale [m]", "position class"]


def series_rows(column: Callable[[str], np.ndarray | None], time_scales: dict[int, float]
                ) -> list[list]:
    """Summary rows of STAT rows given as a lookup of columns by plain name.

    Intensities are rms / |U_mean| (rms / U_ref when U is not measured).
    """
    def values(name: str, count: int) -> np.ndarray:
        found = column(name)
        return found if found is not None else np.full(count, np.nan)

    series = column("number of time series")
    if series is None:
        return []
    count = series.size
    u = values("U_mean/U_ref", count)
    scale = np.where(np.isfinite(u) & (u != 0), np.abs(u), 1.0)
    lux_model = values("L_uxm", count) / 1000.0  # m model scale
    u_dimensional = values("U_mean", count)
    rows = []
    for i in range(count):
        number = int(series[i]) if math.isfinite(series[i]) else -1
        time_scale = time_scales.get(number, math.nan)
        if not math.isfinite(time_scale) and u_dimensional[i] and \
                math.isfinite(u_dimensional[i]):
            time_scale = lux_model[i] / abs(u_dimensional[i])
        rows.append([
            number, values("number of samples", count)[i], values("data rate", count)[i],
            values("Z_fs", count)[i], u[i], values("V_mean/U_ref", count)[i],
            values("W_mean/U_ref", count)[i],
            values("U_rms/U_ref", count)[i] / scale[i], values("V_rms/U_ref", count)[i] / scale[i],
            values("W_rms/U_ref", count)[i] / scale[i],
            values("U'V'_mean/U_ref^2", count)[i], values("U'W'_mean/U_ref^2", count)[i],
            values("V'W'_mean/U_ref^2", count)[i], time_scale, values("L_uxfs", count)[i],
            values("quality flag", count)[i]])
    return rows


def _without_empty_columns(headings: list[str], rows: list[list], text_columns: int = 0
                           ) -> tuple[list[str], list[list]]:
    """Headings and rows without the number columns that hold no finite value."""
    keep = [index for index in range(len(headings))
            if index < text_columns or any(isinstance(row[index], (int, float, np.number))
                                           and math.isfinite(row[index]) for row in rows)]
    return [headings[i] for i in keep], [[row[i] for i in keep] for row in rows]


PLUMEX_HEADINGS = ["file", "mode", "point", "releases", "detected puffs", "mean C* [-]",
                   "mean arrival T* [-]", "mean peak T* [-]", "mean peak C* [-]",
                   "mean dosage [-]"]


def plumex_summary_row(result: ResultFile, name: str) -> list:
    """The PLUMEX summary row of a plume or puff file."""
    from wtresults.collect import PLUMEX_FIELDS, plumex_row
    from wtresults.puffs import ensemble_statistics, puff_table

    row = dict(zip(PLUMEX_FIELDS, plumex_row(result, "")))
    point, releases, detected, mean = (row["point"], row["releases"], row["puffs_detected"],
                                       row["mean_C* [-]"])
    ensemble = [math.nan] * 4
    if result.kind == "puff":
        mean_of = ensemble_statistics(puff_table(result))["mean"]
        ensemble = [mean_of["arrival_time"], mean_of["peak_time"],
                    mean_of["peak_concentration"], mean_of["dosage"]]
    return [name, result.kind, point, releases, detected, mean, *ensemble]


# ----------------------------------------------------------------------------
# A measurement directory

def _time_scales(autocorr_files: list[ResultFile]) -> dict[int, float]:
    """T_ux of each series number from its AUTOCORR file (the last block)."""
    from wtresults.fits import integral_time_scale
    from wtresults.plot import _deduplicated_lags

    scales = {}
    for result in autocorr_files:
        match = re.search(r"_(\d+)_autocorr\.tec\.ts$", result.path.name)
        if not match or not result.zones:
            continue
        data = _deduplicated_lags(result.zones[-1].data)
        if data.shape[0] >= 2:
            scales[int(match.group(1))] = integral_time_scale(data[:, 1], data[:, 2])
    return scales


class _FigureCounter:
    def __init__(self) -> None:
        self.count = 0

    def next(self) -> str:
        self.count += 1
        return f"fig{self.count}"


def _figure_html(figure, anchor: str, caption: str) -> str:
    svg = figure_svg(figure, anchor)
    return (f'<figure id="{anchor}">{svg}<figcaption>{html.escape(caption)}</figcaption>'
            "</figure>")


def directory_report(directory: Path, prandtl_layer: tuple[float, float] | None = None
                     ) -> tuple[str, list[Exception]]:
    """The page of a measurement directory and the errors of files it could not read."""
    from wtresults.plot import (figure_for, plot_statistics, profile_fits, profile_from_stat,
                                stat_columns)

    errors: list[Exception] = []
    results: list[ResultFile] = []
    for path in result_files(directory):
        try:
            results.append(read(path))
        except (ResultFileError, OSError) as error:
            errors.append(error)
    by_kind: dict[str, list[ResultFile]] = {}
    for result in results:
        by_kind.setdefault(result.kind, []).append(result)
    counter = _FigureCounter()

    summary = Section("summary", "Summary")
    time_scales = _time_scales(by_kind.get("AUTOCORR", []))
    parts = [f"<p>{len(results)} result files under <code>{html.escape(str(directory))}</code>"
             f"{_kind_counts(by_kind)}.</p>"]
    for result in by_kind.get("STAT", []):
        header = result.header
        parts.append(f"<h3>{html.escape(result.path.name)}</h3>")
        parts.append(_header_line(header))
        rows = series_rows(stat_columns(result), time_scales)
        parts.append(html_table(*_without_empty_columns(SERIES_HEADINGS, rows)))
        power, logarithmic = profile_fits(profile_from_stat(result), prandtl_layer)
        parts.append(_fit_text(power, logarithmic))
    plumex = by_kind.get("plume", []) + by_kind.get("puff", [])
    if plumex:
        parts.append("<h3>PLUMEX</h3>")
        parts.append(html_table(PLUMEX_HEADINGS, [
            plumex_summary_row(r, str(r.path.relative_to(directory))) for r in plumex],
            text_columns=2))
    if errors:
        parts.append('<h3 class="error">Files that could not be read</h3><ul>')
        parts += [f'<li class="error">{html.escape(str(error))}</li>' for error in errors]
        parts.append("</ul>")
    summary.body = "".join(parts)

    sections = [summary]
    for kind in KIND_ORDER:
        files = by_kind.get(kind, [])
        if not files:
            continue
        section = Section(f"kind-{kind}", KIND_TITLES[kind])
        for result in files:
            anchor = counter.next()
            if kind == "STAT":
                figure = plot_statistics(result, prandtl_layer)
            else:
                figure = figure_for(result, prandtl_layer, max_points=REPORT_MAX_POINTS)
            relative = str(result.path.relative_to(directory))
            section.children.append(Section(anchor, result.path.name,
                                            _figure_html(figure, anchor, relative)))
        sections.append(section)
    title = f"Measurement {directory.resolve().name}"
    return page(title, sections), errors


def _kind_counts(by_kind: dict[str, list]) -> str:
    if not by_kind:
        return ""
    counts = ", ".join(f"{len(by_kind[k])} {k}" for k in KIND_ORDER if k in by_kind)
    return f" ({counts})"


def _header_line(header: dict) -> str:
    items = [("project", "main_project_name"), ("sub-project", "sub_project_name"),
             ("tunnel", "wind_tunnel_facility"), ("model scale 1:", "model_scale"),
             ("z_ref full scale [m]", "zref_full_scale"), ("wind direction [°]", "wind_direction"),
             ("date", "date_of_measurement")]
    text = "; ".join(f"{name} {_number(header[key])}" for name, key in items if key in header)
    return f"<p>{text}</p>" if text else ""


def _fit_text(power, logarithmic) -> str:
    parts = []
    if power is not None:
        parts.append(f"power law α = {power.alpha:.4f} ({power.point_count} heights, "
                     f"U/U_ref = {power.coefficient:.4f} at z_ref = "
                     f"{power.reference_height:g} m)")
    if logarithmic is not None:
        parts.append(f"logarithmic law z0 = {logarithmic.roughness_length:.4g} m, "
                     f"u*/U_ref = {logarithmic.friction_velocity:.4f} "
                     f"({logarithmic.point_count} heights from {logarithmic.lowest:g} to "
                     f"{logarithmic.highest:g} m)")
    return f"<p>Fits of U/U_ref: {'; '.join(parts)}.</p>" if parts else ""


# ----------------------------------------------------------------------------
# A campaign table

def read_table_csv(path: Path) -> tuple[list[str], list[list[str]]]:
    """Headings and rows of a CSV table as text."""
    data = path.read_bytes()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise ResultFileError(path, data.count(b"\n", 0, error.start) + 1,
                              "no UTF-8 text; a campaign table is the CSV file of "
                              "'wtresults collect'") from None
    rows = list(csv.reader(io.StringIO(text, newline="")))
    if not rows:
        raise ResultFileError(path, 1, "the table is empty; a campaign table opens with "
                              "its heading row")
    return rows[0], rows[1:]


def _float(text: str) -> float:
    try:
        return float(text) if text != "" else math.nan
    except ValueError:
        return math.nan


def _table_lookup(headings: list[str], rows: list[list[str]]
                  ) -> Callable[[str], np.ndarray | None]:
    """Float columns of a campaign table by plain name (the heading without its unit)."""
    plain = [re.sub(r"\s*\[[^\[\]]*\]$", "", heading) for heading in headings]

    def column(name: str) -> np.ndarray | None:
        if name not in plain:
            return None
        index = plain.index(name)
        return np.array([_float(row[index]) if index < len(row) else math.nan for row in rows])
    return column


def _place_key(values: np.ndarray | None, count: int, digits: int) -> list[float | None]:
    """The values rounded to ``digits`` places, None where missing (or the column is)."""
    if values is None:
        return [None] * count
    return [None if math.isnan(value) else round(value, digits) for value in values.tolist()]


def campaign_report(table_path: Path, prandtl_layer: tuple[float, float] | None = None
                    ) -> tuple[str, list[Exception]]:
    """The page of a campaign table (the STAT table of ``wtresults collect``)."""
    from wtresults.collect import plumex_path
    from wtresults.plot import plot_profile, profile_fits, profile_from_columns

    headings, rows = read_table_csv(table_path)
    if "Z_fs [m]" not in headings or "number of time series" not in headings:
        raise ResultFileError(table_path, 1, "no STAT table of 'wtresults collect': the "
                              "columns 'Z_fs [m]' and 'number of time series' are missing")
    text_index = {name: headings.index(name) for name in ("directory", "file")
                  if name in headings}
    counter = _FigureCounter()

    # One profile per measuring location (X, Y, wind direction), project and
    # component pair.
    # A missing X, Y or direction is None in the key (NaN would equal nothing).
    lookup_all = _table_lookup(headings, rows)
    x, y, direction = (_place_key(lookup_all(name), len(rows), digits)
                       for name, digits in (("X_fs", 3), ("Y_fs", 3), ("wind_direction", 2)))
    project = [tuple(row[headings.index(name)] for name in ("project", "sub_project",
                                                            "components")
                     if name in headings) for row in rows]
    groups: dict[tuple, list[int]] = {}
    for index in range(len(rows)):
        key = (x[index], y[index], direction[index], project[index])
        groups.setdefault(key, []).append(index)

    summary = Section("summary", "Summary")
    parts = [f"<p>Campaign table <code>{html.escape(str(table_path))}</code>: {len(rows)} "
             f"STAT rows at {len(groups)} measuring locations.</p>"]
    profiles = Section("profiles", "Vertical profiles")
    for (gx, gy, gd, project_key), indices in groups.items():
        part = [rows[i] for i in sorted(indices, key=lambda i: _float(
            rows[i][headings.index("Z_fs [m]")]))]
        lookup = _table_lookup(headings, part)
        zref = lookup("zref_full_scale")
        reference = float(zref[0]) if zref is not None and zref.size else math.nan
        profile = profile_from_columns(lookup, reference)
        where = ", ".join((f"x = {gx:g} m" if gx is not None else "x unknown",
                           f"y = {gy:g} m" if gy is not None else "y unknown",
                           f"wind direction {gd:g}°" if gd is not None
                           else "wind direction unknown"))
        if project_key:
            where += f" ({' '.join(project_key)})"
        directories = sorted({row[text_index["directory"]] for row in part}) \
            if "directory" in text_index else []
        parts.append(f"<h3>{html.escape(where)}</h3>")
        if directories:
            parts.append(f"<p>{html.escape(', '.join(directories))}</p>")
        series = series_rows(lookup, {})
        labels = [[row[text_index["directory"]] if "directory" in text_index else ""]
                  for row in part]
        table_headings, table_rows = _without_empty_columns(
            ["directory"] + SERIES_HEADINGS,
            [label + values for label, values in zip(labels, series)], text_columns=1)
        parts.append(html_table(table_headings, table_rows, text_columns=1))
        parts.append(_fit_text(*profile_fits(profile, prandtl_layer)))
        anchor = counter.next()
        figure = plot_profile(profile, f"{table_path.name}: {where}", prandtl_layer)
        profiles.children.append(Section(anchor, where, _figure_html(figure, anchor, where)))

    second = plumex_path(table_path)
    if second.exists():
        plumex_headings, plumex_rows = read_table_csv(second)
        if plumex_rows:
            wanted = [h for h in ("directory", "file", "mode", "point", "releases",
                                  "puffs_detected", "mean_C* [-]") if h in plumex_headings]
            parts.append(f"<h3>PLUMEX ({html.escape(second.name)})</h3>")
            parts.append(html_table(wanted, [[row[plumex_headings.index(h)] for h in wanted]
                                             for row in plumex_rows], text_columns=len(wanted)))
    summary.body = "".join(parts)
    sections = [summary] + ([profiles] if profiles.children else [])
    return page(f"Campaign {table_path.stem}", sections), []


# ----------------------------------------------------------------------------
# The page

def page(title: str, sections: list[Section]) -> str:
    """The HTML text: title, table of contents, sections."""
    toc = ["<nav><h2>Contents</h2><ul>"]
    body = []
    for section in sections:
        toc.append(f'<li><a href="#{section.anchor}">{html.escape(section.title)}</a>')
        body.append(f'<section id="{section.anchor}"><h2>{html.escape(section.title)}</h2>'
                    f"{section.body}")
        if section.children:
            toc.append("<ul>")
            for child in section.children:
                toc.append(f'<li><a href="#{child.anchor}">{html.escape(child.title)}</a></li>')
                body.append(f"<h3>{html.escape(child.title)}</h3>{child.body}")
            toc.append("</ul>")
        toc.append("</li>")
        body.append("</section>")
    toc.append("</ul></nav>")
    from wtresults import __version__

    return ("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
            f"<title>{html.escape(title)}</title>"
            '<meta name="viewport" content="width=device-width, initial-scale=1">'
            f"<style>{STYLE}</style></head><body>"
            f"<h1>{html.escape(title)}</h1>"
            f"<p>Written by wtresults {__version__}.</p>"
            + "".join(toc) + "".join(body) + "</body></html>\n")


def write_report(source: Path, out_path: Path,
                 prandtl_layer: tuple[float, float] | None = None) -> list[Exception]:
    """Writes the page of ``source`` (a directory or a campaign CSV) to ``out_path``."""
    if source.is_dir():
        text, errors = directory_report(source, prandtl_layer)
    elif source.exists() and kind_of(source) is not None:
        raise ResultFileError(source, 0, "a result file; report takes its measurement "
                              "directory or the campaign table of 'wtresults collect'")
    elif source.exists():
        text, errors = campaign_report(source, prandtl_layer)
    else:
        raise FileNotFoundError(f"no measurement directory or campaign table {source}")
    out_path.parent.mkdir(parents=True, exist_ok=True)
    out_path.write_text(text, encoding="utf-8")
    return errors


def run_report(arguments: argparse.Namespace) -> int:
    from wtresults.cli import beside, report_error

    source = Path(arguments.source)
    if arguments.output:
        out = Path(arguments.output)
    elif source.is_dir():
        out = beside(source, "_report.html")
    else:
        out = source.with_suffix(".html")
    layer = tuple(arguments.prandtl_layer) if arguments.prandtl_layer else None
    errors = write_report(source, out, layer)
    for error in errors:
        report_error(error)
    print(f"wrote {out}", file=sys.stderr)
    return 1 if errors else 0


def register(subparsers: argparse._SubParsersAction) -> None:
    from wtresults.plot import add_prandtl_layer_option

    parser = subparsers.add_parser(
        "report", help="one self-contained HTML page of a measurement or a campaign",
        description=__doc__.split("\n\n", 1)[1].replace("``", "'"),
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("source", metavar="DIR|TABLE.csv",
                        help="measurement directory, or the campaign table of 'collect'")
    parser.add_argument("-o", "--output", metavar="report.html",
                        help="the page [DIR_report.html beside DIR, or TABLE.html beside "
                        "the table]")
    add_prandtl_layer_option(parser)
    parser.set_defaults(run=run_report)

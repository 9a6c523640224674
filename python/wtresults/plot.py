"""``wtresults plot``: one figure per result file, made for reading.

- SPEC: f S / sigma^2 over f z / U on log-log axes, the measured spectrum
  with the Kaimal, Simiu-Scanlan and von Karman columns and a -2/3 guide
  line through the measured inertial range.
- AUTOCORR: R(tau) of every run with exp(-tau / T_ux) of the same integral
  time scale, T_ux marked.
- FLUC_direction: direction (I) and deviation distributions, and the
  direction (II) in the tunnel frame.
- FLUC_speed: the histograms of both components with the Gaussian of the
  same mean and deviation.
- TS, TS_resamp, OUTLIERS_deleted: the series, one panel per component,
  decimated for display to at most 20,000 points per line (1,500 in a
  report; the smallest and largest value of each stretch kept); mean and
  deviation in the legend come from every sample.
- STAT: vertical profiles over the full-scale height: mean velocities with
  the power-law fit (alpha) and, inside the Prandtl layer, the logarithmic
  fit (z0, u* / U_ref); turbulence intensities; Reynolds stress; Lux.
- PLUMEX plume: C* over T* with the mean and the 5, 50, 95 % percentiles.
- PLUMEX puff: every zone as one thin line coloured by its quality flag,
  the ensemble mean and the 10-90 % band of the detected puffs.

One function per file kind turns a ``ResultFile`` into a matplotlib
``Figure`` (``PLOTTERS``; ``figure_for`` picks the function). The figures
are built without pyplot, so that they carry no global state and render
with any backend that ``Figure.savefig`` finds (Agg for PNG).
"""

from __future__ import annotations

import argparse
import math
import os
import sys
from dataclasses import dataclass, field
from pathlib import Path
from typing import TYPE_CHECKING, Callable

import numpy as np

from wtresults.fits import (LogLawFit, PowerLawFit, exponential_correlation, fit_log_law,
                            fit_power_law, gaussian_occurrence, integral_time_scale)
from wtresults.read import ResultFile, ResultFileError, read, result_files

if TYPE_CHECKING:  # matplotlib is imported when the first figure is made
    from matplotlib.figure import Figure

FORMATS = ("png", "svg", "pdf")
MAX_POINTS = 20000  # points per line of a series plot
FLAG_COLOURS = {0: "tab:blue", 1: "tab:grey"}
OTHER_FLAG_COLOUR = "tab:red"


def _figure(width: float = 7.0, height: float = 4.5) -> Figure:
    from matplotlib.figure import Figure

    return Figure(figsize=(width, height), layout="constrained")


def _location(result: ResultFile) -> str:
    """``"z = 75 m (150 mm)"`` from the header, or ``""``."""
    header = result.header
    full = header.get("measurement_location_z_full_scale")
    model = header.get("measurement_location_z_model_scale")
    if isinstance(full, (int, float)) and not math.isnan(full):
        text = f"z = {full:g} m full scale"
        if isinstance(model, (int, float)) and not math.isnan(model):
            text += f" ({model:g} mm)"
        return text
    return ""


def _title(figure: Figure, result: ResultFile, subject: str) -> None:
    details = [subject]
    location = _location(result)
    if location:
        details.append(location)
    figure.suptitle(f"{result.path.name}\n" + ", ".join(details), fontsize=9)


def _axis_label(column) -> str:
    return column.heading


def decimate(x: np.ndarray, y: np.ndarray, max_points: int) -> tuple[np.ndarray, np.ndarray]:
    """At most ``max_points`` points of a line, for display only.

    The first and the last point stay; the points between are cut into
    stretches of equal count, and each stretch keeps its smallest and its
    largest value, in their order, so that peaks stay visible. Lines of at
    most ``max_points`` points come back unchanged.
    """
    count = x.size
    if count <= max_points or max_points < 4:
        return x, y
    buckets = (max_points - 2) // 2
    edges = np.linspace(1, count - 1, buckets + 1).astype(np.int64)
    keep = [0]
    for number in range(buckets):
        start, end = edges[number], edges[number + 1]
        stretch = y[start:end]
        if end <= start or not np.isfinite(stretch).any():
            continue
        low = start + int(np.nanargmin(stretch))
        high = start + int(np.nanargmax(stretch))
        keep += [low, high] if low <= high else [high, low]
    keep.append(count - 1)
    return x[keep], y[keep]


# ----------------------------------------------------------------------------
# LDASTAT per-series files

def plot_spectrum(result: ResultFile) -> Figure:
    """SPEC: normalised spectrum and the three model spectra over f z / U, log-log."""
    figure = _figure()
    axes = figure.add_subplot()
    columns = result.columns
    model_styles = (("Kaimal", "tab:orange", "--"), ("Simiu-Scanlan", "tab:green", "-."),
                    ("von Kármán", "tab:red", ":"))
    for number, zone in enumerate(result.zones):
        data = zone.data
        x, y = data[:, 2], data[:, 3]
        keep = np.isfinite(x) & np.isfinite(y) & (x > 0) & (y > 0)
        label = "measured" if len(result.zones) == 1 else f"measured, zone {number + 1}"
        axes.plot(x[keep], y[keep], "o-", color="tab:blue", markersize=3, linewidth=1,
                  label=label)
        if number == 0:
            for column, (name, colour, style) in zip((4, 5, 6), model_styles):
                model = data[:, column]
                good = keep & np.isfinite(model) & (model > 0)
                axes.plot(x[good], model[good], style, color=colour, linewidth=1.2, label=name)
            _guide_line(axes, x[keep], y[keep])
    axes.set_xscale("log")
    axes.set_yscale("log")
    axes.set_xlabel(f"reduced frequency {_axis_label(columns[2])}")
    axes.set_ylabel(f"normalised spectrum {_axis_label(columns[3])}")
    axes.grid(True, which="both", linewidth=0.3)
    axes.legend(fontsize=8)
    _title(figure, result, "power spectrum of the first component")
    return figure


def _guide_line(axes, x: np.ndarray, y: np.ndarray) -> None:
    """A line of slope -2/3 through the upper decade of the measured points."""
    if x.size < 4:
        return
    upper = x >= x.max() / 10.0
    if upper.sum() < 2:
        return
    log_x, log_y = np.log10(x[upper]), np.log10(y[upper])
    centre_x = log_x.mean()
    centre_y = (log_y + 2.0 / 3.0 * (log_x - centre_x)).mean()
    ends = np.array([log_x.min(), log_x.max()])
    axes.plot(10 ** ends, 10 ** (centre_y - 2.0 / 3.0 * (ends - centre_x)), color="black",
              linewidth=1.5, alpha=0.6, label="slope −2/3 (inertial range)")


def _deduplicated_lags(data: np.ndarray) -> np.ndarray:
    """The rows of an AUTOCORR block with each lag once (a repeated lag keeps its last row)."""
    if data.shape[0] == 0:
        return data
    lags = data[:, 0]
    last = np.ones(lags.size, dtype=bool)
    last[:-1] = lags[1:] != lags[:-1]
    return data[last]


def plot_autocorrelation(result: ResultFile) -> Figure:
    """AUTOCORR: R(tau) of every block with exp(-tau / T_ux); T_ux marked."""
    figure = _figure()
    axes = figure.add_subplot()
    colours = ["tab:blue", "tab:orange", "tab:green", "tab:red", "tab:purple", "tab:brown"]
    for number, zone in enumerate(result.zones):
        data = _deduplicated_lags(zone.data)
        if data.shape[0] == 0:
            continue
        colour = colours[number % len(colours)]
        lag, correlation = data[:, 1], data[:, 2]
        time_scale = integral_time_scale(lag, correlation)
        prefix = f"run {number + 1}: " if len(result.zones) > 1 else ""
        axes.plot(lag, correlation, "-", color=colour, linewidth=1.5,
                  label=f"{prefix}measured {result.columns[2].name}")
        if time_scale > 0:
            axes.plot(lag, exponential_correlation(lag, time_scale), "--", color=colour,
                      linewidth=1, label=f"{prefix}exp(−τ/T_ux)")
            axes.axvline(time_scale, color=colour, linestyle=":", linewidth=1)
            axes.annotate(f"T_ux = {time_scale:.4g} s", (time_scale, 0.5 + 0.1 * number),
                          xytext=(4, 0), textcoords="offset points", color=colour, fontsize=8)
    axes.set_xlabel("lag time τ [s]")
    axes.set_ylabel(f"autocorrelation {result.columns[2].name} [-]" if result.columns
                    else "autocorrelation [-]")
    axes.grid(True, linewidth=0.3)
    if axes.lines:
        axes.legend(fontsize=8)
    _title(figure, result, "autocorrelation of the first component")
    return figure


def _occupied(occurrence: np.ndarray) -> slice:
    """The classes from the first to the last occupied one, one class of margin."""
    occupied = np.flatnonzero(np.nan_to_num(occurrence) > 0)
    if occupied.size == 0:
        return slice(0, occurrence.size)
    return slice(max(occupied[0] - 1, 0), min(occupied[-1] + 2, occurrence.size))


def plot_direction(result: ResultFile) -> Figure:
    """FLUC_direction: direction (I) and deviation distributions; direction (II)."""
    figure = _figure(9.0, 4.0)
    left, right = figure.subplots(1, 2)
    columns = result.columns
    for zone in result.zones[:1]:
        data = zone.data
        for axes, pairs in ((left, ((1, 5, "tab:blue"), (2, 7, "tab:orange"))),
                            (right, ((3, 9, "tab:green"),))):
            span = slice(min(_occupied(data[:, o]).start for _, o, _ in pairs),
                         max(_occupied(data[:, o]).stop for _, o, _ in pairs))
            for centre, occurrence, colour in pairs:
                axes.step(data[span, centre], data[span, occurrence], where="mid",
                          color=colour, label=columns[centre].name)
            axes.set_xlabel(" / ".join(_axis_label(columns[c]) for c, _, _ in pairs))
            axes.set_ylabel("normalised occurrence [-]")
            axes.grid(True, linewidth=0.3)
            axes.legend(fontsize=8)
    _title(figure, result, "wind-direction distributions")
    return figure


def plot_speed(result: ResultFile) -> Figure:
    """FLUC_speed: the histograms of both components with the Gaussian of their moments."""
    figure = _figure(9.0, 4.0)
    panels = figure.subplots(1, 2)
    columns = result.columns
    for zone in result.zones[:1]:
        data = zone.data
        for axes, centre_column, occurrence_column, colour in (
                (panels[0], 1, 5, "tab:blue"), (panels[1], 2, 6, "tab:orange")):
            centre, occurrence = data[:, centre_column], data[:, occurrence_column]
            good = np.isfinite(centre) & np.isfinite(occurrence)
            centre, occurrence = centre[good], occurrence[good]
            if centre.size == 0:
                continue
            width = (centre[-1] - centre[0]) / (centre.size - 1) if centre.size > 1 else 0.0
            axes.bar(centre, occurrence, width=width if width > 0 else 0.01, color=colour,
                     alpha=0.6, label="measured")
            total = occurrence.sum()
            if total > 0 and width > 0:
                mean = float((occurrence * centre).sum() / total)
                deviation = math.sqrt(float((occurrence * (centre - mean) ** 2).sum() / total))
                fine = np.linspace(centre[0], centre[-1], 400)
                axes.plot(fine, gaussian_occurrence(fine, mean, deviation, width) * total,
                          color="black", linewidth=1.2,
                          label=f"Gaussian, mean {mean:.4f}, σ {deviation:.4f}")
            axes.set_xlabel(_axis_label(columns[centre_column]))
            axes.set_ylabel("normalised occurrence [-]")
            axes.grid(True, linewidth=0.3)
            axes.legend(fontsize=8)
    _title(figure, result, "wind-speed distributions")
    return figure


def plot_series(result: ResultFile, max_points: int = MAX_POINTS) -> Figure:
    """TS, TS_resamp, OUTLIERS_deleted: one panel per measured component over time."""
    columns = result.columns
    zones = [zone for zone in result.zones if zone.data.shape[0]]
    data = np.concatenate([zone.data for zone in zones]) if zones else \
        np.empty((0, len(columns)))
    measured = [index for index in range(2, len(columns))
                if data.shape[0] and np.isfinite(data[:, index]).any()]
    figure = _figure(9.0, 2.0 + 2.0 * max(len(measured), 1))
    panels = figure.subplots(max(len(measured), 1), 1, sharex=True, squeeze=False)[:, 0]
    colours = ["tab:blue", "tab:orange", "tab:green"]
    time = data[:, 1] if data.shape[0] else np.empty(0)
    for axes, index, colour in zip(panels, measured, colours):
        values = data[:, index]
        finite = np.isfinite(values)
        mean, deviation = float(values[finite].mean()), float(values[finite].std())
        shown_time, shown = decimate(time[finite], values[finite], max_points)
        note = "" if shown.size == values[finite].size else f", {shown.size} of " \
            f"{values[finite].size} points shown"
        axes.plot(shown_time, shown, color=colour, linewidth=0.5,
                  label=f"mean {mean:.4g}, σ {deviation:.4g}{note}")
        axes.axhline(mean, color="black", linewidth=0.8, linestyle="--")
        axes.set_ylabel(_axis_label(columns[index]))
        axes.grid(True, linewidth=0.3)
        axes.legend(fontsize=8, loc="upper right")
    if len(columns) > 1:
        panels[-1].set_xlabel(_axis_label(columns[1]))
    subject = {"TS": "series normalised by U_ref", "TS_resamp": "resampled series",
               "OUTLIERS_deleted": "series without outliers"}.get(result.kind, result.kind)
    _title(figure, result, subject)
    return figure


# ----------------------------------------------------------------------------
# Vertical profiles (STAT files and campaign tables)

@dataclass
class Profile:
    """A vertical profile: one entry per series, heights in m full scale.

    ``means``, ``deviations`` and ``stresses`` hold only what was measured
    (columns that are not all NaN); their values are normalised by U_ref.
    """

    height: np.ndarray  # Z_fs, m
    means: dict[str, np.ndarray] = field(default_factory=dict)  # "U" -> U_mean / U_ref
    deviations: dict[str, np.ndarray] = field(default_factory=dict)  # "U" -> U_rms / U_ref
    stresses: dict[str, np.ndarray] = field(default_factory=dict)  # "u'w'" -> / U_ref^2
    length_scale: np.ndarray | None = None  # Lux full scale, m
    quality_flag: np.ndarray | None = None  # position class 0 ... 3
    reference_height: float = math.nan  # z_ref full scale, m


STAT_COLUMNS = {
    "height": "Z_fs", "series": "number of time series", "flag": "quality flag",
    "length_scale": "L_uxfs",
    "means": {"U": "U_mean/U_ref", "V": "V_mean/U_ref", "W": "W_mean/U_ref"},
    "deviations": {"U": "U_rms/U_ref", "V": "V_rms/U_ref", "W": "W_rms/U_ref"},
    "stresses": {"u'v'": "U'V'_mean/U_ref^2", "u'w'": "U'W'_mean/U_ref^2",
                 "v'w'": "V'W'_mean/U_ref^2"},
}


def profile_from_columns(column: Callable[[str], np.ndarray | None],
                         reference_height: float) -> Profile:
    """A profile from a lookup of STAT column values by plain column name.

    ``column(name)`` returns the float values of the column (one per
    series, in profile order) or None when there is no such column.
    """
    height = column(STAT_COLUMNS["height"])
    profile = Profile(height=height if height is not None else np.empty(0),
                      reference_height=reference_height)
    for group in ("means", "deviations", "stresses"):
        target = getattr(profile, group)
        for key, name in STAT_COLUMNS[group].items():
            values = column(name)
            if values is not None and np.isfinite(values).any():
                target[key] = values
    lux = column(STAT_COLUMNS["length_scale"])
    if lux is not None and np.isfinite(lux).any():
        profile.length_scale = lux
    profile.quality_flag = column(STAT_COLUMNS["flag"])
    return profile


def stat_columns(result: ResultFile) -> Callable[[str], np.ndarray | None]:
    """Column lookup by plain name over the latest row of every series of a STAT file.

    A file that several runs appended to holds one zone per run; a series
    evaluated again replaces its earlier row, and series of different runs
    (e.g. ``ts_stn`` 1 and 6) stand together. Rows are sorted by height.
    """
    names = [c.name for c in result.columns]
    rows: dict[float, np.ndarray] = {}
    for zone in result.zones:
        for row in zone.data:
            rows[float(row[names.index(STAT_COLUMNS["series"])])] = row
    table = np.array(list(rows.values())) if rows else np.empty((0, len(names)))
    if table.shape[0]:
        table = table[np.argsort(table[:, names.index(STAT_COLUMNS["height"])], kind="stable")]

    def column(name: str) -> np.ndarray | None:
        return table[:, names.index(name)] if name in names else None

    return column


def profile_from_stat(result: ResultFile) -> Profile:
    """The profile of a STAT file (rows as ``stat_columns`` gives them)."""
    zref = result.header.get("zref_full_scale", math.nan)
    return profile_from_columns(stat_columns(result), float(zref)
                                if isinstance(zref, (int, float)) else math.nan)


def profile_fits(profile: Profile, prandtl_layer: tuple[float, float] | None = None
                 ) -> tuple[PowerLawFit | None, LogLawFit | None]:
    """The power-law and the logarithmic fit of the mean U / U_ref profile.

    The power law takes every height but those below 1.5 roughness heights
    (position class 1). The logarithmic law takes the heights inside the
    Prandtl layer: by default those of position class 0 (above 1.5
    roughness heights, not above the lower Prandtl-layer limit that LDASTAT
    was given), or those from ``prandtl_layer[0]`` to ``prandtl_layer[1]``
    (m full scale). Both None when U is not measured.
    """
    mean = profile.means.get("U")
    if mean is None or profile.height.size == 0:
        return None, None
    flag = profile.quality_flag if profile.quality_flag is not None else \
        np.zeros(profile.height.size)
    outside_roughness = flag != 1
    reference = profile.reference_height
    if not (isinstance(reference, float) and reference > 0):
        finite = profile.height[np.isfinite(profile.height) & (profile.height > 0)]
        reference = float(np.median(finite)) if finite.size else 1.0
    power = fit_power_law(profile.height[outside_roughness], mean[outside_roughness], reference)
    if prandtl_layer is None:
        inside = flag == 0
    else:
        inside = (profile.height >= prandtl_layer[0]) & (profile.height <= prandtl_layer[1])
    logarithmic = fit_log_law(profile.height[inside], mean[inside])
    return power, logarithmic


def plot_profile(profile: Profile, title: str,
                 prandtl_layer: tuple[float, float] | None = None) -> Figure:
    """Four panels over the full-scale height: means with fits, intensities, stresses, Lux."""
    figure = _figure(10.0, 7.5)
    (mean_axes, intensity_axes), (stress_axes, lux_axes) = figure.subplots(2, 2, sharey=True)
    z = profile.height
    markers = {"U": ("o", "tab:blue"), "V": ("s", "tab:orange"), "W": ("^", "tab:green")}

    # V and W are near zero beside U: the panel shows U when it is measured.
    shown_means = {"U": profile.means["U"]} if "U" in profile.means else profile.means
    for letter, values in shown_means.items():
        marker, colour = markers[letter]
        mean_axes.plot(values, z, marker, color=colour, label=f"{letter}/U_ref measured")
    power, logarithmic = profile_fits(profile, prandtl_layer)
    if power is not None:
        fine = np.geomspace(max(np.nanmin(z[z > 0]), 1e-9), np.nanmax(z), 200)
        mean_axes.plot(power.velocity(fine), fine, "-", color="black", linewidth=1,
                       label=f"power law α = {power.alpha:.3f}")
    if logarithmic is not None:
        fine = np.geomspace(logarithmic.lowest, logarithmic.highest, 100)
        mean_axes.plot(logarithmic.velocity(fine), fine, "--", color="tab:red", linewidth=1.5,
                       label=f"log law z0 = {logarithmic.roughness_length:.3g} m, "
                       f"u*/U_ref = {logarithmic.friction_velocity:.4f}")
    mean_axes.set_xlabel("mean velocity / U_ref [-]")
    _finish_panel(mean_axes, "not measured")

    # Intensities: deviations over the local mean of U when U is measured.
    reference = profile.means.get("U")
    for letter, values in profile.deviations.items():
        marker, colour = markers[letter]
        if reference is not None:
            with np.errstate(divide="ignore", invalid="ignore"):
                intensity = values / np.abs(reference)
            label = f"I_{letter.lower()} = {letter}_rms/U"
        else:
            intensity = values
            label = f"{letter}_rms/U_ref"
        intensity_axes.plot(intensity, z, marker, color=colour, label=label)
    intensity_axes.set_xlabel("turbulence intensity [-]" if reference is not None
                              else "rms / U_ref [-]")
    _finish_panel(intensity_axes, "not measured")

    for (name, values), colour in zip(profile.stresses.items(), ("tab:purple", "tab:brown",
                                                                 "tab:pink")):
        stress_axes.plot(values, z, "D", color=colour, label=f"{name}/U_ref²")
    stress_axes.set_xlabel("Reynolds stress / U_ref² [-]")
    _finish_panel(stress_axes, "no component pair")

    if profile.length_scale is not None:
        lux_axes.plot(profile.length_scale, z, "o", color="tab:olive", label="L_ux full scale")
    lux_axes.set_xlabel("integral length scale L_ux [m] (full scale)")
    _finish_panel(lux_axes, "not measured (first component not U)")

    for axes in (mean_axes, stress_axes):
        axes.set_ylabel("height z [m] (full scale)")
    figure.suptitle(title, fontsize=9)
    return figure


def _finish_panel(axes, empty_note: str) -> None:
    axes.grid(True, linewidth=0.3)
    if axes.lines:
        axes.legend(fontsize=7)
    else:
        axes.text(0.5, 0.5, empty_note, transform=axes.transAxes, ha="center", va="center",
                  color="grey")


def plot_statistics(result: ResultFile,
                    prandtl_layer: tuple[float, float] | None = None) -> Figure:
    """STAT: vertical profiles of the series of the file (see ``plot_profile``)."""
    profile = profile_from_stat(result)
    header = result.header
    project = " / ".join(str(header[key]) for key in ("main_project_name", "sub_project_name")
                         if key in header)
    title = f"{result.path.name}\nvertical profiles ({project}, {profile.height.size} series)"
    return plot_profile(profile, title, prandtl_layer)


# ----------------------------------------------------------------------------
# PLUMEX

def plot_plume(result: ResultFile, max_points: int = MAX_POINTS) -> Figure:
    """PLUMEX plume: C* over T* with the mean and the 5, 50, 95 % percentiles."""
    figure = _figure(9.0, 4.5)
    axes = figure.add_subplot()
    data = np.concatenate([zone.data for zone in result.zones]) if result.zones else \
        np.empty((0, 2))
    time, concentration = data[:, 0], data[:, 1]
    finite = np.isfinite(time) & np.isfinite(concentration)
    time, concentration = time[finite], concentration[finite]
    shown_time, shown = decimate(time, concentration, max_points)
    axes.plot(shown_time, shown, color="tab:blue", linewidth=0.6, label="C*")
    if concentration.size:
        levels = [("mean", float(concentration.mean()), "black", "-")]
        for percent, style in ((5, ":"), (50, "--"), (95, ":")):
            levels.append((f"{percent} %", float(np.percentile(concentration, percent)),
                           "tab:red", style))
        for name, value, colour, style in levels:
            axes.axhline(value, color=colour, linestyle=style, linewidth=1.2,
                         label=f"{name}: {value:.4g}")
    axes.set_xlabel(_axis_label(result.columns[0]))
    axes.set_ylabel(_axis_label(result.columns[1]))
    axes.grid(True, linewidth=0.3)
    axes.legend(fontsize=8, loc="upper right")
    _title(figure, result, "continuous release")
    return figure


def plot_puffs(result: ResultFile) -> Figure:
    """PLUMEX puff: every release thin by flag; mean and 10-90 % band of the detected puffs."""
    from matplotlib.lines import Line2D
    from matplotlib.patches import Patch

    from wtresults.puffs import zone_flag

    figure = _figure(9.0, 5.0)
    axes = figure.add_subplot()
    detected = []
    flags_seen = set()
    for zone in result.zones:
        data = zone.data
        if data.shape[0] == 0:
            continue
        flag = zone_flag(zone)
        flags_seen.add(flag)
        colour = FLAG_COLOURS.get(flag, OTHER_FLAG_COLOUR)
        axes.plot(data[:, 0], data[:, 1], color=colour, linewidth=0.5, alpha=0.6, zorder=2)
        if flag == 0:
            detected.append(data[:, :2])
    handles = [Line2D([], [], color=FLAG_COLOURS.get(flag, OTHER_FLAG_COLOUR), linewidth=0.8,
                      label=f"release, quality flag {flag}"
                      + (" (detected)" if flag == 0 else " (below threshold)" if flag == 1
                         else ""))
               for flag in sorted(flags_seen)]
    if detected:
        longest = max(detected, key=lambda block: block.shape[0])
        stack = np.full((len(detected), longest.shape[0]), np.nan)
        for number, block in enumerate(detected):
            stack[number, :block.shape[0]] = block[:, 1]
        with np.errstate(all="ignore"):
            mean = np.nanmean(stack, axis=0)
            low, high = np.nanpercentile(stack, [10, 90], axis=0)
        time = longest[:, 0]
        axes.fill_between(time, low, high, color="tab:orange", alpha=0.35, linewidth=0,
                          zorder=1)
        axes.plot(time, mean, color="black", linewidth=1.5, zorder=3)
        handles += [Line2D([], [], color="black", linewidth=1.5,
                           label=f"ensemble mean of {len(detected)} detected puffs"),
                    Patch(color="tab:orange", alpha=0.35, label="10–90 % of the detected puffs")]
    axes.set_xlabel(_axis_label(result.columns[0]))
    axes.set_ylabel(_axis_label(result.columns[1]))
    axes.grid(True, linewidth=0.3)
    if handles:
        axes.legend(handles=handles, fontsize=8, loc="upper right")
    _title(figure, result, f"{len(result.zones)} releases")
    return figure


PLOTTERS: dict[str, Callable[[ResultFile], Figure]] = {
    "SPEC": plot_spectrum,
    "AUTOCORR": plot_autocorrelation,
    "FLUC_direction": plot_direction,
    "FLUC_speed": plot_speed,
    "TS": plot_series,
    "TS_resamp": plot_series,
    "OUTLIERS_deleted": plot_series,
    "STAT": plot_statistics,
    "plume": plot_plume,
    "puff": plot_puffs,
}


def figure_for(result: ResultFile, prandtl_layer: tuple[float, float] | None = None,
               max_points: int = MAX_POINTS) -> Figure:
    """The figure of a result file, by its kind."""
    if result.kind == "STAT":
        return plot_statistics(result, prandtl_layer)
    if result.kind in ("TS", "TS_resamp", "OUTLIERS_deleted"):
        return plot_series(result, max_points)
    if result.kind == "plume":
        return plot_plume(result, max_points)
    return PLOTTERS[result.kind](result)


def plot_file(path: os.PathLike | str, out_path: Path, fmt: str,
              prandtl_layer: tuple[float, float] | None = None) -> Path:
    """Reads one result file and writes its figure to ``out_path`` in ``fmt``."""
    figure = figure_for(read(path), prandtl_layer)
    out_path.parent.mkdir(parents=True, exist_ok=True)
    figure.savefig(out_path, format=fmt, dpi=110, metadata=_metadata(fmt))
    return out_path


def _metadata(fmt: str) -> dict:
    """No creation date in the files, so that the same input gives the same bytes."""
    return {"svg": {"Date": None}, "pdf": {"CreationDate": None}}.get(fmt, {})


def image_name(path: Path, fmt: str) -> str:
    """The figure file of a result file: its name with the format's ending appended."""
    return f"{path.name}.{fmt}"


def run_plot(arguments: argparse.Namespace) -> int:
    from wtresults.cli import beside, report_error

    source = Path(arguments.source)
    layer = tuple(arguments.prandtl_layer) if arguments.prandtl_layer else None
    if not source.is_dir():
        out = Path(arguments.output) if arguments.output else Path(".")
        written = plot_file(source, out / image_name(source, arguments.format),
                            arguments.format, layer)
        print(f"wrote {written}", file=sys.stderr)
        return 0
    out = Path(arguments.output) if arguments.output else beside(source, "_plots")
    count, failed = 0, False
    for path in result_files(source):  # images are no result files: OUT may lie inside
        relative = path.relative_to(source)
        try:
            plot_file(path, out / relative.parent / image_name(path, arguments.format),
                      arguments.format, layer)
            count += 1
        except (ResultFileError, OSError) as error:
            report_error(error)
            failed = True
    print(f"wrote {count} figures into {out}", file=sys.stderr)
    return 1 if failed else 0


def add_prandtl_layer_option(parser: argparse.ArgumentParser) -> None:
    """The ``--prandtl-layer ZMIN ZMAX`` option of the commands that fit profiles."""
    parser.add_argument("--prandtl-layer", nargs=2, type=float, metavar=("ZMIN", "ZMAX"),
                        help="heights (m full scale) of the logarithmic fit of a STAT profile "
                        "[the series of position class 0]")


def register(subparsers: argparse._SubParsersAction) -> None:
    parser = subparsers.add_parser(
        "plot", help="one figure per result file (PNG, SVG or PDF)",
        description="One figure per result file:\n\n" +
        __doc__.split("\n\n")[1].replace("``", "'"),
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("source", metavar="FILE|DIR", help="result file or measurement directory")
    parser.add_argument("-o", "--output", metavar="OUTDIR",
                        help="directory of the figures (FILE: the current directory; DIR: "
                        "DIR_plots beside DIR, keeping the sub-directories); each figure is "
                        "named after its file with the format's ending appended")
    parser.add_argument("--format", choices=FORMATS, default="png", help="image format [png]")
    add_prandtl_layer_option(parser)
    parser.set_defaults(run=run_plot)

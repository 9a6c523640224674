"""wtresults plot and the profile fits, on files the real programs wrote in this session."""

from __future__ import annotations

import math
import shutil
from pathlib import Path

import matplotlib.colors
import matplotlib.image
import numpy as np
import pytest

from conftest import BOUNDARY_LAYER_ALPHA, BOUNDARY_LAYER_HEIGHTS
from programs import run_wtresults
from wtresults.fits import fit_log_law, fit_power_law, integral_time_scale
from wtresults.plot import decimate, figure_for, profile_fits, profile_from_stat
from wtresults.read import read, result_files

# fixture, directory of the result files, kind
KIND_CASES = [
    ("lda_measurement", "STAT", "STAT"),
    ("lda_measurement", "TS", "TS"),
    ("lda_measurement", "TS_resamp", "TS_resamp"),
    ("lda_measurement", "OUTLIERS_deleted", "OUTLIERS_deleted"),
    ("lda_measurement", "SPEC", "SPEC"),
    ("lda_measurement", "AUTOCORR", "AUTOCORR"),
    ("lda_measurement", "FLUC_direction", "FLUC_direction"),
    ("lda_measurement", "FLUC_speed", "FLUC_speed"),
    ("lda_measurement_twice", "AUTOCORR", "AUTOCORR"),  # two blocks in one file
    ("lda_measurement_twice", "STAT", "STAT"),  # two zones
    ("plume_measurement", "TS", "plume"),
    ("puff_measurement", "TS", "puff"),
    ("boundary_layer", "STAT", "STAT"),
    ("boundary_layer", "SPEC", "SPEC"),
]


def _limits(low: float, high: float, scale: str) -> tuple[float, float]:
    return (math.log10(low), math.log10(high)) if scale == "log" else (low, high)


def assert_axes_span_the_data(figure) -> int:
    """Every panel with data: labelled with units, its view holding its data snugly.

    The data of a panel (lines, bars, bands) must lie inside its view
    limits and fill at least half of them along each axis, so that nothing
    is cut off and nothing is lost in an empty corner. Returns the number
    of panels with data.
    """
    checked = 0
    for axes in figure.axes:
        if not (axes.lines or axes.patches or axes.collections):
            continue
        checked += 1
        data = axes.dataLim
        for (low, high), (first, last), scale in (
                (axes.get_xlim(), (data.x0, data.x1), axes.get_xscale()),
                (axes.get_ylim(), (data.y0, data.y1), axes.get_yscale())):
            low, high = _limits(min(low, high), max(low, high), scale)
            first, last = _limits(first, last, scale)
            span = high - low
            assert low - 1e-9 * span <= first and last <= high + 1e-9 * span
            assert last - first >= 0.5 * span, (axes.get_xlabel(), axes.get_ylabel())
        if axes.get_subplotspec().is_last_row():
            assert "[" in axes.get_xlabel() and "]" in axes.get_xlabel(), axes.get_xlabel()
        if axes.get_subplotspec().is_first_col():
            assert "[" in axes.get_ylabel() and "]" in axes.get_ylabel(), axes.get_ylabel()
    return checked


@pytest.mark.parametrize("fixture, directory, kind", KIND_CASES)
def test_figure_of_every_kind_spans_its_data(request, fixture, directory, kind):
    paths = sorted((request.getfixturevalue(fixture) / directory).iterdir())
    assert paths
    for path in paths[:2]:
        result = read(path)
        assert result.kind == kind
        figure = figure_for(result)
        assert assert_axes_span_the_data(figure) >= 1
        assert any(text.get_text().startswith(path.name) for text in figure.texts)


def _assert_image_drawn(path: Path) -> None:
    assert path.stat().st_size > 5000, path
    pixels = matplotlib.image.imread(path)
    assert pixels.ndim == 3 and pixels.shape[0] > 200 and pixels.shape[1] > 200
    assert pixels[..., :3].std() > 0.05, f"{path} is blank"


def test_plot_of_a_directory_writes_one_image_per_result_file(lda_measurement, tmp_path):
    out = tmp_path / "plots"
    done = run_wtresults("plot", lda_measurement, "-o", out)
    assert done.returncode == 0, done.stderr
    expected = {str(p.relative_to(lda_measurement)) + ".png"
                for p in result_files(lda_measurement)}
    written = {str(p.relative_to(out)) for p in out.rglob("*") if p.is_file()}
    assert written == expected
    assert len(expected) == 1 + 7 * 3  # STAT, and seven kinds for each of three series
    for name in sorted(written):
        _assert_image_drawn(out / name)


# plot run inside measurement m (its STAT folder): the -o words and where the images go.
PLOT_HERE = [([], "m_plots"), (["-o", "."], "m"), (["-o", "STAT"], "m/STAT")]


@pytest.mark.parametrize("output, place", PLOT_HERE)
def test_plot_of_the_current_directory_writes_where_asked(lda_measurement, tmp_path, output,
                                                          place):
    shutil.copytree(lda_measurement / "STAT", tmp_path / "m" / "STAT")
    done = run_wtresults("plot", ".", *output, directory=tmp_path / "m")
    assert done.returncode == 0, done.stderr
    (stat,) = (lda_measurement / "STAT").iterdir()
    images = sorted(p.relative_to(tmp_path).as_posix() for p in tmp_path.rglob("*.png"))
    assert images == [f"{place}/STAT/{stat.name}.png"]


@pytest.mark.parametrize("fmt, signature", [("png", b"\x89PNG"), ("svg", b"<?xml"),
                                            ("pdf", b"%PDF")])
def test_plot_of_one_file_in_each_format(puff_measurement, tmp_path, fmt, signature):
    (path,) = (puff_measurement / "TS").glob("*.dts")
    done = run_wtresults("plot", path, "-o", tmp_path, "--format", fmt)
    assert done.returncode == 0, done.stderr
    image = tmp_path / f"{path.name}.{fmt}"
    content = image.read_bytes()
    assert content.startswith(signature) and len(content) > 5000
    if fmt == "svg":
        assert b"<svg" in content and b"</svg>" in content


def test_plot_of_a_file_that_is_no_result_file_fails_clearly(tmp_path):
    bad = tmp_path / "notes.spec"
    bad.write_text("hello\n")
    done = run_wtresults("plot", bad, "-o", tmp_path)
    assert done.returncode == 1
    assert done.stderr.startswith("wtresults: error:") and "notes.spec" in done.stderr
    assert not list(tmp_path.glob("*.png"))


# ----------------------------------------------------------------------------
# Fits

# alpha, z_ref [m], coefficient a of U/U_ref = a (z/z_ref)^alpha
POWER_LAWS = [(0.22, 100.0, 1.0), (0.12, 10.0, 0.8), (0.35, 300.0, 1.1)]


@pytest.mark.parametrize("alpha, reference, coefficient", POWER_LAWS)
def test_power_law_fit_of_an_exact_profile(alpha, reference, coefficient):
    z = np.array([5.0, 12.0, 30.0, 55.0, 120.0, np.nan, -3.0])  # the last two are left out
    with np.errstate(invalid="ignore"):
        u = coefficient * (z / reference) ** alpha
    fit = fit_power_law(z, u, reference)
    assert fit.point_count == 5
    assert fit.alpha == pytest.approx(alpha, abs=1e-12)
    assert fit.coefficient == pytest.approx(coefficient, rel=1e-12)


# z0 [m], u*/U_ref
LOG_LAWS = [(0.05, 0.05), (0.5, 0.08), (1.2, 0.1)]


@pytest.mark.parametrize("z0, friction", LOG_LAWS)
def test_log_law_fit_of_an_exact_profile(z0, friction):
    z = np.array([10.0, 20.0, 40.0, 80.0])
    u = friction / 0.4 * np.log(z / z0)
    fit = fit_log_law(z, u)
    assert fit.roughness_length == pytest.approx(z0, rel=1e-10)
    assert fit.friction_velocity == pytest.approx(friction, rel=1e-10)
    assert (fit.lowest, fit.highest, fit.point_count) == (10.0, 80.0, 4)


@pytest.mark.parametrize("z, u", [([10.0], [1.0]), ([10.0, 10.0], [1.0, 1.1]),
                                  ([10.0, 20.0], [1.0, 0.9])])
def test_log_law_fit_needs_two_heights_and_a_growing_velocity(z, u):
    assert fit_log_law(np.array(z), np.array(u)) is None


def test_boundary_layer_profile_gives_back_alpha_and_the_roughness_length(boundary_layer):
    (path,) = (boundary_layer / "STAT").iterdir()
    profile = profile_from_stat(read(path))
    np.testing.assert_allclose(profile.height, np.array(BOUNDARY_LAYER_HEIGHTS) * 0.5)
    power, logarithmic = profile_fits(profile)
    assert power.point_count == 10
    assert power.alpha == pytest.approx(BOUNDARY_LAYER_ALPHA, abs=0.01)
    # The generator's mean profile is U/U_ref = (z/z_ref)^alpha (U_ref is the
    # mean at z_ref). A logarithmic law U/U_ref = A ln z + B through it at the
    # heights of position class 0 (up to the 100 m of pl_min) by least squares
    # has z0 = exp(-B/A) and u*/U_ref = 0.4 A.
    z = np.array([h for h in BOUNDARY_LAYER_HEIGHTS if h <= 200.0]) * 0.5  # m full scale
    u = (z / 100.0) ** BOUNDARY_LAYER_ALPHA
    x = np.log(z)
    slope = ((x - x.mean()) * (u - u.mean())).sum() / ((x - x.mean()) ** 2).sum()
    expected_z0 = math.exp(-(u.mean() - slope * x.mean()) / slope)
    assert logarithmic.point_count == 7
    assert logarithmic.roughness_length == pytest.approx(expected_z0, rel=0.2)
    assert logarithmic.friction_velocity == pytest.approx(0.4 * slope, rel=0.05)
    # An explicit layer takes the heights inside it.
    _, upper = profile_fits(profile, prandtl_layer=(40.0, 200.0))
    assert (upper.point_count, upper.lowest, upper.highest) == (8, 40.0, 200.0)


def test_boundary_layer_spectra_fall_with_minus_two_thirds(boundary_layer):
    """f S / sigma^2 of LDASTAT falls like f^(-2/3) where its von Karman column does."""
    slopes, model_slopes = [], []
    for path in sorted((boundary_layer / "SPEC").iterdir()):
        data = read(path).zones[0].data
        frequency, reduced, measured, karman = data[:, 1], data[:, 2], data[:, 3], data[:, 6]
        local = np.gradient(np.log(karman), np.log(reduced))
        # Inertial range of the model, below a fifth of the resampled Nyquist frequency.
        inside = (local < -0.6) & (frequency < 100.0)
        assert inside.sum() >= 5, path.name
        slopes.append(np.polyfit(np.log(reduced[inside]), np.log(measured[inside]), 1)[0])
        model_slopes.append(np.polyfit(np.log(reduced[inside]), np.log(karman[inside]), 1)[0])
    assert len(slopes) == 10
    assert np.mean(slopes) == pytest.approx(np.mean(model_slopes), abs=0.05)
    assert np.mean(slopes) == pytest.approx(-2.0 / 3.0, abs=0.08)
    assert max(abs(s + 2.0 / 3.0) for s in slopes) < 0.2


def test_autocorrelation_figure_marks_the_integral_time_scale(boundary_layer):
    """T_ux of the figure is L_ux / |U_mean| of the STAT row of the same series."""
    (stat_path,) = (boundary_layer / "STAT").iterdir()
    stat = read(stat_path)
    lux = stat.zones[0].data[:, stat.column_index("L_uxm")] / 1000.0
    mean = stat.zones[0].data[:, stat.column_index("U_mean")]
    for number, path in enumerate(sorted((boundary_layer / "AUTOCORR").iterdir())):
        data = read(path).zones[0].data
        time_scale = integral_time_scale(data[:, 1], data[:, 2])
        # L_ux is printed with 0.1 mm, U_mean with 0.01 m/s.
        assert time_scale == pytest.approx(lux[number] / abs(mean[number]), rel=0.01)
        figure = figure_for(read(path))
        (axes,) = figure.axes
        marks = [line for line in axes.lines if line.get_linestyle() == ":"]
        assert [line.get_xdata()[0] for line in marks] == [time_scale]


def test_puff_figure_colours_releases_by_flag_and_draws_the_ensemble(puff_measurement):
    (path,) = (puff_measurement / "TS").glob("*.dts")
    result = read(path)
    flags = [int(zone.title.rsplit(":", 1)[1]) for zone in result.zones]
    assert 0 in flags
    figure = figure_for(result)
    (axes,) = figure.axes
    thin = [line for line in axes.lines if line.get_linewidth() == 0.5]
    colours = [matplotlib.colors.to_hex(line.get_color()) for line in thin]
    assert colours.count(matplotlib.colors.to_hex("tab:blue")) == flags.count(0)
    assert colours.count(matplotlib.colors.to_hex("tab:grey")) == flags.count(1)
    detected = [zone.data[:, 1] for zone, flag in zip(result.zones, flags) if flag == 0]
    length = max(len(values) for values in detected)
    stack = np.full((len(detected), length), np.nan)
    for number, values in enumerate(detected):
        stack[number, :len(values)] = values
    (mean_line,) = [line for line in axes.lines if line.get_linewidth() == 1.5]
    np.testing.assert_allclose(mean_line.get_ydata(), np.nanmean(stack, axis=0))
    assert len(axes.collections) == 1  # the 10-90 % band


def test_decimation_keeps_the_extremes_of_every_stretch():
    rng = np.random.default_rng(3)
    y = rng.normal(size=100_001)
    y[7777] = 50.0
    y[60000] = -50.0
    x = np.arange(y.size) * 0.001
    shown_x, shown_y = decimate(x, y, 1000)
    assert shown_x.size <= 1000
    assert np.all(np.diff(shown_x) >= 0)
    assert 50.0 in shown_y and -50.0 in shown_y
    assert shown_x[0] == 0.0 and shown_x[-1] > 99.9
    same_x, same_y = decimate(x[:500], y[:500], 1000)
    assert same_x.size == 500

"""wtresults.read on files that LDASTAT and PLUMEX wrote in this session."""

from __future__ import annotations

import math
from pathlib import Path

import numpy as np
import pytest

import wtresults
from wtresults.read import ResultFileError, plain_label, read


def naive_rows(path: Path, marker: str, axis_columns: int) -> list[list[float]]:
    """Every row of numbers of a file, read line by line with float(); markers as NaN."""
    rows = []
    for line in path.read_bytes().decode("latin-1").splitlines():
        words = line.split()
        if not words or not (words[0][0].isdigit() or words[0][0] in "-."):
            continue
        rows.append([math.nan if index >= axis_columns and float(word) == float(marker)
                     else float(word) for index, word in enumerate(words)])
    return rows


# kind, directory, files of the U/W measurement (3 series), columns, first
# and last plain column names, zone lines.
LDA_KINDS = [
    ("STAT", "STAT", 1, 50, "number of time series", "quality flag", True),
    ("TS", "TS", 3, 5, "I", "W/U_ref", False),
    ("TS_resamp", "TS_resamp", 3, 4, "i", "W", False),
    ("OUTLIERS_deleted", "OUTLIERS_deleted", 3, 5, "i", "W", False),
    ("SPEC", "SPEC", 3, 7, "n", "von Karman", True),
    ("AUTOCORR", "AUTOCORR", 3, 3, "k", "RUU", False),
    ("FLUC_direction", "FLUC_direction", 3, 10, "classnumber", "occurrence normalized (II)", True),
    ("FLUC_speed", "FLUC_speed", 3, 7, "classnumber", "occurrence W/U_ref (norm)", True),
]


@pytest.mark.parametrize("kind, directory, file_count, column_count, first, last, has_zone_line",
                         LDA_KINDS)
def test_every_ldastat_kind_reads_with_its_columns_and_rows(
        lda_measurement, kind, directory, file_count, column_count, first, last, has_zone_line):
    paths = sorted((lda_measurement / directory).iterdir())
    assert len(paths) == file_count
    for path in paths:
        result = read(path)
        assert result.kind == kind
        assert len(result.columns) == column_count
        assert (result.columns[0].name, result.columns[-1].name) == (first, last)
        assert len(result.zones) == 1
        zone = result.zones[0]
        assert bool(zone.title) == has_zone_line
        expected = np.array(naive_rows(path, "999.999", result.file_kind.axis_columns))
        assert zone.data.dtype == np.float64
        np.testing.assert_array_equal(zone.data, expected)


def test_stat_markers_are_nan_exactly_in_the_columns_a_uw_pair_lacks(lda_measurement):
    (path,) = (lda_measurement / "STAT").iterdir()
    data = read(path).zones[0].data
    assert data.shape == (3, 50)
    # V columns and pairs with V, then the concentration and flag columns (1-based).
    missing = {12, 15, 17, 19, 21, 24, 27, 29, 31, 33, 37, 38, 43, 44, 45, 46, 47, 48, 49}
    for column in range(1, 51):
        assert np.isnan(data[:, column - 1]).all() == (column in missing), column
        assert np.isnan(data[:, column - 1]).any() == (column in missing), column
    np.testing.assert_array_equal(data[:, 0], [1, 2, 3])
    np.testing.assert_array_equal(data[:, 8], [40.0, 150.0, 250.0])  # Zm [mm]
    np.testing.assert_array_equal(data[:, 5], [20.0, 75.0, 125.0])  # Zfs [m] at 1:500
    np.testing.assert_array_equal(data[:, 49], [0, 2, 3])  # position classes of the heights


def test_time_series_marker_column_is_nan_and_the_others_are_not(lda_measurement):
    for path in sorted((lda_measurement / "TS").iterdir()):
        data = read(path).zones[0].data
        assert np.isnan(data[:, 3]).all()  # V/Uref of a U/W series
        assert not np.isnan(np.delete(data, 3, axis=1)).any()
        np.testing.assert_array_equal(data[:, 0], np.arange(data.shape[0]))


def test_header_fields_are_named_numbers_and_the_raw_lines_are_kept(lda_measurement):
    path = sorted((lda_measurement / "TS").iterdir())[0]
    result = read(path)
    header = result.header
    assert header["title"] == "ORVA post-processed LDA time series"
    assert header["main_project_name"] == "demo"
    assert header["wind_tunnel_facility"] == "KESTREL"
    assert header["model_scale"] == 500
    assert header["zref_full_scale"] == 100.0 and result.header_units["zref_full_scale"] == "m"
    assert header["zref_model_scale"] == 200.0 and result.header_units["zref_model_scale"] == "mm"
    assert header["approach_flow_direction"] == 270.0
    assert result.header_units["approach_flow_direction"] == "\u00b0"
    assert header["measured_components"] == "UW"
    assert header["measurement_type"] == "FL (LDA)"
    assert header["measurement_location_z_model_scale"] == 40.0
    assert header["measurement_location_z_full_scale"] == 20.0
    assert header["confidence_intervall_uref"] == (0.18, 0.15)
    assert header["labels"] == ["I", "T*", "U/Uref", "V/Uref", "W/Uref"]
    assert "ATTENTION" not in header.get("note", "")
    raw = path.read_bytes().split(b"\n")[:91]
    assert [line.encode("latin-1") for line in result.raw_header] == raw
    assert b"\xb0" in b"".join(raw)  # the degree sign survives as its single byte


def test_position_note_lands_in_the_header(lda_measurement):
    # 150 mm at 1:500 is 75 m, inside the limits 50 and 100 m: handle with care;
    # 250 mm is 125 m, above them.
    spectra = sorted((lda_measurement / "SPEC").iterdir())
    assert "flow might be out of the prandtl layer" in read(spectra[1]).header["note"]
    assert "flow is out of the model area" in read(spectra[2]).header["note"]


def test_plume_file(plume_measurement):
    (path,) = (plume_measurement / "TS").glob("*.dts")
    result = read(path)
    assert result.kind == "plume"
    assert [c.name for c in result.columns] == ["t^*", "1E-6*c^*"]
    assert [zone.title for zone in result.zones] == ["plume-release"]
    assert result.header["measurement_type"] == "CC plume"
    assert result.header["release_duration"] == "continuous release"
    assert math.isnan(result.header["1e_6_confidence_intervall"])  # 999.99: none given
    np.testing.assert_array_equal(result.zones[0].data,
                                  np.array(naive_rows(path, "999.99", 1)))


def test_puff_file_has_one_zone_per_release_with_its_flag(puff_measurement):
    (path,) = (puff_measurement / "TS").glob("*.dts")
    result = read(path)
    assert result.kind == "puff"
    assert [c.heading for c in result.columns] == ["T^* [-]", "1E-6*C^* [-]", "quality-flag [-]"]
    releases = result.header["number_of_released_puffs"]
    assert releases == len(result.zones) > 5
    flags = []
    for number, zone in enumerate(result.zones):
        title, flag = zone.title.split("  quality-flag: ")
        assert title == f"puff-release {number}"
        assert zone.data.shape[0] > 0
        assert (zone.data[:, 2] == int(flag)).all()
        flags.append(int(flag))
    detected = result.header["number_of_detected_puffs_which_dosage_exceeds_the_dosage_threshold"]
    assert flags.count(0) == detected
    assert result.header["source_strength"] == 118.46
    assert result.header_units["lref_model_scale"] == "mm"
    everything = np.concatenate([zone.data for zone in result.zones])
    np.testing.assert_array_equal(everything, np.array(naive_rows(path, "999.99", 1)))


def test_twice_run_directory_reads_as_two_zones(lda_measurement_twice):
    (stat,) = (lda_measurement_twice / "STAT").iterdir()
    result = read(stat)
    assert len(result.zones) == 2
    assert result.zones[0].title == result.zones[1].title
    for zone in result.zones:
        assert zone.data.shape == (2, 50)
        assert len(zone.raw_header) == 33
        assert zone.header["model_scale"] == 500
    np.testing.assert_array_equal(result.zones[0].data, result.zones[1].data)
    for path in sorted((lda_measurement_twice / "AUTOCORR").iterdir()):
        blocks = read(path).zones
        assert len(blocks) == 2
        np.testing.assert_array_equal(blocks[0].data, blocks[1].data)
        assert blocks[0].data[0].tolist() == [0.0, 0.0, 1.0]


# Label -> plain name and unit.
LABELS = [
    ("fS<sub>UU</sub>(f,z)/<greek>s</greek><sub>U</sub><sup>2</sup> [-]",
     "fS_UU(f,z)/sigma_U^2", "-"),
    ("U'W'<sub>mean</sub> [m<sup>2</sup>/s<sup>2</sup>]", "U'W'_mean", "m^2/s^2"),
    ("U<sub>mean-conf-95%</sub>/U<sub>ref</sub> [-]", "U_mean-conf-95%/U_ref", "-"),
    ("1E-6<math>W</math>C<sup>*</sup>[-]", "1E-6*C^*", "-"),
    ("time[s]", "time", "s"),
    ("RUU", "RUU", ""),
    ("occurrence (II)", "occurrence (II)", ""),
    ("UW-wind direction (I) [\u00b0]", "UW-wind direction (I)", "\u00b0"),
    ("C<sup>*</sup><sub>skewness</sub>", "C^*_skewness", ""),
]


@pytest.mark.parametrize("label, name, unit", LABELS)
def test_plain_label(label, name, unit):
    assert plain_label(label) == (name, unit)


def _spoil_copy(source: Path, target_directory: Path, spoil) -> Path:
    target_directory.mkdir(parents=True, exist_ok=True)
    target = target_directory / source.name
    target.write_bytes(spoil(source.read_bytes()))
    return target


def _cut_in_row(data: bytes) -> bytes:
    return data[:data.rindex(b"\n", 0, len(data) - 1) + 4]


def _cut_in_header(data: bytes) -> bytes:
    return b"\n".join(data.split(b"\n")[:40]) + b"\n"


def _drop_value(data: bytes) -> bytes:
    lines = data.split(b"\n")
    lines[95] = lines[95].rsplit(b" ", 1)[0]
    return b"\n".join(lines)


def _letter_in_row(data: bytes) -> bytes:
    lines = data.split(b"\n")
    lines[96] = lines[96].replace(b".", b"x", 1)
    return b"\n".join(lines)


def _control_byte(data: bytes) -> bytes:
    lines = data.split(b"\n")
    lines[97] = b"\x1f".join(lines[97].rsplit(b" ", 1))
    return b"\n".join(lines)


def _infinity(data: bytes) -> bytes:
    lines = data.split(b"\n")
    lines[98] = lines[98].rsplit(b" ", 1)[0] + b" inf"
    return b"\n".join(lines)


def _foreign_text(data: bytes) -> bytes:
    return b"time;velocity\n0.0;1.0\n"


def _six_columns(data: bytes) -> bytes:
    lines = data.split(b"\n")
    lines[91] += b' "extra [-]"'
    return b"\n".join(lines)


# How a TS file (91 header lines, column line 92, rows from 93 on) is
# spoiled, and the line and words the error must name.
SPOILED = [
    ("cut in a row", _cut_in_row, -1, "truncated"),
    ("cut in the header", _cut_in_header, 41, "header block of 40 lines"),
    ("a value missing", _drop_value, 96, "row of 4 numbers"),
    ("a letter in a number", _letter_in_row, 97, "is not a number"),
    ("a control byte between numbers", _control_byte, 98, "\\x1f"),
    ("inf for a number", _infinity, 99, "'inf' is not a number"),
    ("another program's table", _foreign_text, 1, "opens with its '#' header block"),
    ("six columns", _six_columns, 92, "column line with 6 columns"),
]


@pytest.mark.parametrize("case, spoil, line, words", SPOILED, ids=[row[0] for row in SPOILED])
def test_spoiled_file_raises_one_error_naming_file_and_line(
        lda_measurement, tmp_path, case, spoil, line, words):
    source = sorted((lda_measurement / "TS").iterdir())[0]
    path = _spoil_copy(source, tmp_path / "TS", spoil)
    if line == -1:
        line = path.read_bytes().count(b"\n") + 1
    with pytest.raises(ResultFileError) as caught:
        read(path)
    assert caught.value.path == path and caught.value.line == line
    assert str(caught.value).startswith(f"{path}:{line}: ")
    assert words in str(caught.value)


def test_file_name_of_no_kind_is_refused(tmp_path):
    path = tmp_path / "notes.txt"
    path.write_text("1 2 3\n")
    with pytest.raises(ResultFileError, match="not a result file name"):
        read(path)
    assert wtresults.kind_of(path) is None


def test_result_files_lists_every_kind_under_a_directory(lda_measurement):
    found = wtresults.result_files(lda_measurement)
    kinds = sorted({read(path).kind for path in found})
    assert kinds == sorted(row[0] for row in LDA_KINDS)
    assert len(found) == 1 + 3 * 7


def test_to_dataframe_has_plain_names_and_units(lda_measurement):
    pandas = pytest.importorskip("pandas")
    (path,) = (lda_measurement / "STAT").iterdir()
    frame = read(path).to_dataframe()
    assert isinstance(frame, pandas.DataFrame)
    assert frame.shape == (3, 50)
    assert frame.attrs["units"]["U_ref"] == "m/s"
    assert frame["Z_m"].tolist() == [40.0, 150.0, 250.0]

"""wtresults export: CSV and JSON of the files the programs wrote."""

from __future__ import annotations

import csv
import io
import json
import math
import shutil
from pathlib import Path

import numpy as np
import pytest

from programs import run_wtresults
from wtresults.read import read, result_files

# One file of each kind: measurement fixture, directory, index of the file.
EXPORTED = [
    ("lda_measurement", "STAT", 0), ("lda_measurement", "TS", 1),
    ("lda_measurement", "TS_resamp", 2), ("lda_measurement", "OUTLIERS_deleted", 0),
    ("lda_measurement", "SPEC", 0), ("lda_measurement", "AUTOCORR", 1),
    ("lda_measurement", "FLUC_direction", 0), ("lda_measurement", "FLUC_speed", 2),
    ("lda_measurement_twice", "STAT", 0), ("lda_measurement_twice", "AUTOCORR", 0),
    ("plume_measurement", "TS", 0), ("puff_measurement", "TS", 0),
]


def _file(request, fixture: str, directory: str, index: int) -> Path:
    return sorted((request.getfixturevalue(fixture) / directory).iterdir())[index]


def _cell_value(text: str) -> float:
    return math.nan if text == "" else float(text)


@pytest.mark.parametrize("fixture, directory, index", EXPORTED)
def test_csv_round_trips_the_values_of_every_zone(request, tmp_path, fixture, directory, index):
    path = _file(request, fixture, directory, index)
    result = read(path)
    out = tmp_path / "table.csv"
    done = run_wtresults("export", path, "--format", "csv", "-o", out)
    assert done.returncode == 0, done.stderr
    rows = list(csv.reader(io.StringIO(out.read_bytes().decode("utf-8"))))
    headings = [column.heading for column in result.columns]
    with_zone = len(result.zones) > 1 or bool(result.zones[0].title)
    assert rows[0] == (["zone"] + headings if with_zone else headings)
    expected = np.concatenate([zone.data for zone in result.zones])
    body = [row[1:] if with_zone else row for row in rows[1:]]
    values = np.array([[_cell_value(cell) for cell in row] for row in body])
    np.testing.assert_array_equal(values, expected)
    np.testing.assert_array_equal(np.signbit(values), np.signbit(expected))  # "-0.0000" too
    if with_zone:
        titles = [zone.title or str(number) for number, zone in enumerate(result.zones, 1)
                  for _ in range(zone.data.shape[0])]
        assert [row[0] for row in rows[1:]] == titles


@pytest.mark.parametrize("fixture, directory, index", EXPORTED[:1] + EXPORTED[-2:])
def test_json_has_header_columns_and_zones_with_null_for_missing(
        request, fixture, directory, index):
    path = _file(request, fixture, directory, index)
    result = read(path)
    done = run_wtresults("export", path, "--format", "json")
    assert done.returncode == 0, done.stderr
    document = json.loads(done.stdout)
    assert document["kind"] == result.kind and document["file"] == path.name
    assert [c["name"] for c in document["columns"]] == [c.name for c in result.columns]
    assert [z["title"] for z in document["zones"]] == [z.title for z in result.zones]
    for zone, exported in zip(result.zones, document["zones"]):
        values = np.array([[math.nan if v is None else v for v in row]
                           for row in exported["rows"]]).reshape(zone.data.shape)
        np.testing.assert_array_equal(values, zone.data)
    assert document["header"]["main_project_name"] == result.header["main_project_name"]


def test_csv_is_utf8_with_the_degree_sign(lda_measurement, tmp_path):
    path = sorted((lda_measurement / "FLUC_direction").iterdir())[0]
    out = tmp_path / "direction.csv"
    assert run_wtresults("export", path, "-o", out).returncode == 0
    first_line = out.read_bytes().split(b"\n")[0]
    assert b"UW-wind direction (I) [\xc2\xb0]" in first_line


def test_directory_export_writes_every_result_file_in_its_place(lda_measurement, tmp_path):
    out = tmp_path / "export"
    done = run_wtresults("export", lda_measurement, "--format", "json", "-o", out)
    assert done.returncode == 0, done.stderr
    expected = sorted(path.relative_to(lda_measurement).as_posix() + ".json"
                      for path in result_files(lda_measurement))
    written = sorted(path.relative_to(out).as_posix() for path in out.rglob("*") if path.is_file())
    assert written == expected and len(written) == 22


# Where a measurement copied to tmp_path/m is exported to (relative to tmp_path).
INTO_ITSELF = ["m", "m/TS"]


@pytest.mark.parametrize("out", INTO_ITSELF)
def test_directory_export_into_the_measurement_leaves_no_file_out(lda_measurement, tmp_path, out):
    measurement = tmp_path / "m"
    shutil.copytree(lda_measurement, measurement)
    before = {path: path.read_bytes() for path in result_files(measurement)}
    done = run_wtresults("export", "m", "-o", out, directory=tmp_path)
    assert done.returncode == 0, done.stderr
    written = sorted(path.relative_to(tmp_path / out).as_posix()
                     for path in (tmp_path / out).rglob("*.csv"))
    assert written == sorted(path.relative_to(measurement).as_posix() + ".csv" for path in before)
    assert len(written) == 22
    assert {path: path.read_bytes() for path in result_files(measurement)} == before


def test_export_of_the_current_directory_goes_beside_it(lda_measurement, tmp_path):
    shutil.copytree(lda_measurement / "STAT", tmp_path / "m" / "STAT")
    done = run_wtresults("export", ".", directory=tmp_path / "m")
    assert done.returncode == 0, done.stderr
    (stat,) = (lda_measurement / "STAT").iterdir()
    written = sorted(p.relative_to(tmp_path).as_posix() for p in tmp_path.rglob("*.csv"))
    assert written == [f"m_export/STAT/{stat.name}.csv"]


# -o naming the exported file itself, spelled in several ways (from tmp_path).
SAME_FILE = [("TS/{name}", "csv"), ("./TS/../TS/{name}", "json"), ("{absolute}", "csv")]


@pytest.mark.parametrize("out, fmt", SAME_FILE)
def test_export_refuses_to_overwrite_the_result_file(lda_measurement, tmp_path, out, fmt):
    source = sorted((lda_measurement / "TS").iterdir())[0]
    path = tmp_path / "TS" / source.name
    path.parent.mkdir()
    shutil.copyfile(source, path)
    done = run_wtresults("export", "TS/" + source.name, "--format", fmt, "-o",
                         out.format(name=source.name, absolute=path), directory=tmp_path)
    assert done.returncode == 1
    assert done.stderr.startswith("wtresults: error: ") and "would overwrite" in done.stderr
    assert "Traceback" not in done.stderr and done.stdout == ""
    assert path.read_bytes() == source.read_bytes()


def test_json_writes_a_value_it_cannot_hold_as_null(lda_measurement, tmp_path):
    (source,) = (lda_measurement / "STAT").iterdir()
    path = tmp_path / "STAT" / source.name
    path.parent.mkdir()
    data = source.read_bytes()
    assert data.count(b"\n# 270.00 [wind direction") == 1
    path.write_bytes(data.replace(b"\n# 270.00 [wind direction", b"\n# 1e999 [wind direction"))
    done = run_wtresults("export", path, "--format", "json")
    assert done.returncode == 0, done.stderr
    document = json.loads(done.stdout)
    assert document["header"]["wind_direction"] is None
    assert document["header"]["model_scale"] == 500


def test_unreadable_file_gives_status_1_and_the_reason(tmp_path):
    bad = tmp_path / "STAT" / "broken_ORVA.stat"
    bad.parent.mkdir()
    bad.write_bytes(b"# ORVA LDA time series statistics\n# \n")
    done = run_wtresults("export", bad)
    assert done.returncode == 1
    assert done.stderr.startswith(f"wtresults: error: {bad}:")
    assert done.stdout == ""

"""wtresults collect: the campaign tables of several measurement directories."""

from __future__ import annotations

import csv
import io
import math
import shutil

import numpy as np
import pytest

from programs import run_wtresults
from wtresults.collect import Table, collect_tables, write_table_csv
from wtresults.read import read


@pytest.fixture(scope="module")
def campaign(lda_measurement, lda_measurement_twice, plume_measurement, puff_measurement):
    return [lda_measurement, lda_measurement_twice, plume_measurement, puff_measurement]


def test_stat_table_has_every_row_of_every_run_with_its_file_fields(campaign):
    stat, _ = collect_tables(campaign)
    # Three series of one run, two series of each of two runs.
    assert len(stat.rows) == 3 + 2 * 2
    assert stat.column("directory") == [str(campaign[0])] * 3 + [str(campaign[1])] * 4
    assert stat.column("components") == ["UW"] * 3 + ["UV"] * 4
    assert set(stat.column("model_scale")) == {500}
    assert set(stat.column("wind_direction [\u00b0]")) == {270.0}
    assert set(stat.column("tunnel")) == {"KESTREL"}
    assert stat.column("number of time series") == [1, 2, 3, 1, 2, 1, 2]
    assert stat.column("position_class") == stat.column("quality flag")
    assert stat.column("position_class")[:3] == [0, 2, 3]
    for directory in campaign[:2]:
        (path,) = (directory / "STAT").iterdir()
        rows = np.concatenate([zone.data for zone in read(path).zones])
        mine = [row for row in stat.rows if row[0] == str(directory)]
        assert [row[stat.columns.index("Uref [m/s]")] for row in mine] == rows[:, 9].tolist()
        values = np.array([row[len(stat.columns) - 50:] for row in mine], dtype=float)
        np.testing.assert_array_equal(values, rows)


def test_plumex_table_has_one_row_per_result_file(campaign, plume_measurement, puff_measurement):
    _, plumex = collect_tables(campaign)
    assert plumex.column("mode") == ["plume", "puff"]
    assert plumex.column("point") == [7, 7]
    assert plumex.column("Z_model [mm]") == [50.0, 50.0]
    (plume_path,) = (plume_measurement / "TS").glob("*.dts")
    plume = read(plume_path)
    assert plumex.column("mean_C* [-]")[0] == pytest.approx(np.nanmean(plume.zones[0].data[:, 1]))
    assert math.isnan(plumex.column("mean_C* [-]")[1])
    (puff_path,) = (puff_measurement / "TS").glob("*.dts")
    puff = read(puff_path)
    flags = [zone.data[0, 2] for zone in puff.zones]
    assert plumex.column("releases")[1] == len(puff.zones)
    assert plumex.column("puffs_detected")[1] == flags.count(0)
    assert math.isnan(plumex.column("releases")[0])


def test_command_writes_both_tables(campaign, tmp_path):
    out = tmp_path / "campaign.csv"
    done = run_wtresults("collect", *campaign, "-o", out)
    assert done.returncode == 0, done.stderr
    stat_rows = list(csv.reader(out.open(encoding="utf-8")))
    plumex_rows = list(csv.reader((tmp_path / "campaign_plumex.csv").open(encoding="utf-8")))
    assert len(stat_rows) == 1 + 7 and len(plumex_rows) == 1 + 2
    assert stat_rows[0][:3] == ["directory", "file", "zone"]
    # A missing value (the V columns of a U/W pair) is an empty cell.
    column = stat_rows[0].index("V_mean/U_ref [-]")
    assert [row[column] for row in stat_rows[1:4]] == ["", "", ""]


# Measurement "outer" (3 STAT rows) with measurement "outer/inner" (4 rows)
# and a plain folder "outer/old" holding measurement "outer/old/plume" (one
# PLUMEX file) inside it, all under the folder "campaign". Directories given
# to collect, and the directory of every STAT and PLUMEX row in order.
NESTED = [
    (["outer", "outer/inner"], ["outer"] * 3 + ["outer/inner"] * 4, []),
    (["outer"], ["outer"] * 3, []),
    (["outer/inner", "outer"], ["outer/inner"] * 4 + ["outer"] * 3, []),
    (["campaign"], ["campaign"] * 7, ["campaign"]),
    (["campaign", "outer/inner"], ["campaign"] * 3 + ["outer/inner"] * 4, ["campaign"]),
    (["outer", "outer/old"], ["outer"] * 3, ["outer/old"]),
    (["outer", "outer"], ["outer"] * 3, []),
]


@pytest.mark.parametrize("given, stat_directories, plumex_directories", NESTED)
def test_nested_measurements_count_once(lda_measurement, lda_measurement_twice,
                                        plume_measurement, tmp_path, given, stat_directories,
                                        plumex_directories):
    outer = tmp_path / "campaign" / "outer"
    shutil.copytree(lda_measurement, outer)
    shutil.copytree(lda_measurement_twice, outer / "inner")
    shutil.copytree(plume_measurement, outer / "old" / "plume")
    places = {"campaign": tmp_path / "campaign", "outer": outer, "outer/inner": outer / "inner",
              "outer/old": outer / "old"}
    stat, plumex = collect_tables([places[name] for name in given])
    assert stat.column("directory") == [str(places[name]) for name in stat_directories]
    assert plumex.column("directory") == [str(places[name]) for name in plumex_directories]


def test_csv_cells_keep_the_value_and_its_sign():
    table = Table(["a", "b", "c", "d", "e", "f"], [[-0.0, 0.0, math.nan, -3.0, 0.25, "x,y"]])
    out = io.StringIO()
    write_table_csv(table, out)
    assert out.getvalue() == 'a,b,c,d,e,f\n-0,0,,-3,0.25,"x,y"\n'


def test_missing_directory_is_an_error(tmp_path):
    done = run_wtresults("collect", tmp_path / "nowhere", "-o", tmp_path / "c.csv")
    assert done.returncode == 1 and "no measurement directory" in done.stderr

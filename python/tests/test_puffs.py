"""wtresults puffs on a puff file that PLUMEX wrote from a series of known shape."""

from __future__ import annotations

import csv
import math
from pathlib import Path

import numpy as np
import pytest

from programs import run, run_plumex, run_wtresults
from wtresults.puffs import ensemble_statistics, puff_table
from wtresults.read import read

SAMPLE_RATE = 1000  # Hz
BLOCK = 10  # samples per block (BLCKSZ)
PERIOD = 2000  # samples from trigger to trigger: one release
FIRST_TRIGGER = 100
PULSE = 50  # trigger samples at 5 V
# Block values of every puff: zero, a ramp 1 ... 10 from block 40, down 9 ... 1.
SHAPE = np.zeros(PERIOD // BLOCK)
SHAPE[40:50] = np.arange(1, 11)
SHAPE[50:59] = np.arange(9, 0, -1)
# Amplitude of each release; the last one stays below the dosage threshold.
AMPLITUDES = [1.0, 2.0, 0.5, 0.001]
UNIT = 10.0  # ppmv of the block value 1
# Rows (blocks) where the cumulative block sum first reaches 5 % and 95 % of
# the total 100: 1 + 2 + 3 = 6 >= 5 at block 42; 55 + 9 + ... + 3 = 97 >= 95
# at block 56 (94 at block 55); the peak 10 is block 49.
ARRIVAL_ROW, PEAK_ROW, LEAVING_ROW = 42, 49, 56


def _write_series(path: Path) -> None:
    releases = len(AMPLITUDES)
    count = FIRST_TRIGGER + (releases + 1) * PERIOD  # one more trigger closes the last release
    concentration = np.zeros(count)
    trigger = np.zeros(count)
    for release in range(releases + 1):
        start = FIRST_TRIGGER + release * PERIOD
        trigger[start:start + PULSE] = 5.0
        if release < releases:
            concentration[start:start + PERIOD] = np.repeat(SHAPE, BLOCK) * \
                AMPLITUDES[release] * UNIT
    with open(path, "w") as out:
        for i in range(count):
            out.write(f"{i / SAMPLE_RATE:.3f} 5.0 0.0 {concentration[i]:.4f} {trigger[i]:.1f} 2.0\n")


@pytest.fixture(scope="module")
def known_puffs(programs, tmp_path_factory) -> Path:
    """The puff file PLUMEX writes for the series above."""
    directory = tmp_path_factory.mktemp("known_puffs") / "puffs"
    run([programs.cc_generator, "--mode", "puff", "--directory", directory, "--samples", "10"],
        directory.parent)  # only for its logbook-info_cc.txt
    _write_series(directory / "series.txt")
    run_plumex(programs, directory, "series.txt", f"SAMPLE:{SAMPLE_RATE}", f"BLCKSZ:{BLOCK}",
               "T_NDLE:0", "THRHLD:2", "REFLTH:0.5", "COEF_A:50", "COEF_B:10", "POINT_:3")
    (path,) = (directory / "TS").glob("*.dts")
    return path


def _rows(path: Path) -> list[np.ndarray]:
    """The zones of the file read line by line: T*, C*, flag."""
    zones = []
    for line in path.read_text(encoding="latin-1").splitlines():
        if line.startswith("ZONE"):
            zones.append([])
        elif zones and line.strip():
            zones[-1].append([float(word) for word in line.split()])
    return [np.array(zone) for zone in zones]


def test_times_are_the_rows_where_the_dosage_reaches_5_and_95_percent(known_puffs):
    zones = _rows(known_puffs)
    assert len(zones) == len(AMPLITUDES)
    puffs = puff_table(read(known_puffs))
    assert [puff.quality_flag for puff in puffs] == [0, 0, 0, 1]
    # The weak release is C* 0.00 or 0.01 on every row: no shape left to check.
    for zone, puff in zip(zones[:3], puffs[:3]):
        assert zone.shape[0] == PERIOD // BLOCK
        time = zone[:, 0]
        assert puff.arrival_time == time[ARRIVAL_ROW]
        assert puff.peak_time == time[PEAK_ROW]
        assert puff.leaving_time == time[LEAVING_ROW]
        assert puff.duration == time[LEAVING_ROW] - time[ARRIVAL_ROW]
        assert puff.peak_concentration == zone[PEAK_ROW, 1]
        spacing = (time[-1] - time[0]) / (time.size - 1)
        assert puff.dosage == pytest.approx(spacing * zone[:, 1].sum(), rel=1e-12)
    # C* is proportional to the concentration: the dosages scale with the amplitudes.
    ratios = [puff.dosage / puffs[0].dosage for puff in puffs[:3]]
    assert ratios == pytest.approx(AMPLITUDES[:3], rel=2e-3)


def test_ensemble_covers_the_detected_puffs_only(known_puffs):
    puffs = puff_table(read(known_puffs))
    statistics = ensemble_statistics(puffs)
    peaks = np.array([puff.peak_concentration for puff in puffs[:3]])
    assert statistics["mean"]["peak_concentration"] == pytest.approx(peaks.mean())
    assert statistics["std"]["peak_concentration"] == pytest.approx(peaks.std(ddof=1))
    assert statistics["p50"]["peak_concentration"] == np.sort(peaks)[1]
    # p5 lies a tenth of the way from the smallest to the middle value.
    assert statistics["p5"]["peak_concentration"] == pytest.approx(
        np.sort(peaks)[0] + 0.1 * (np.sort(peaks)[1] - np.sort(peaks)[0]))
    for name in ("mean", "p5", "p50", "p95"):
        assert statistics[name]["arrival_time"] == puffs[0].arrival_time
    assert statistics["std"]["arrival_time"] == 0.0


def test_command_writes_puff_rows_then_the_ensemble(known_puffs, tmp_path):
    out = tmp_path / "puffs.csv"
    done = run_wtresults("puffs", known_puffs, "-o", out)
    assert done.returncode == 0, done.stderr
    rows = list(csv.reader(out.open(encoding="utf-8")))
    assert rows[0][:3] == ["zone", "quality flag", "arrival T* [-]"]
    assert [row[0] for row in rows[1:]] == ["0", "1", "2", "3", "mean", "std", "p5", "p50", "p95"]
    assert [row[1] for row in rows[1:5]] == ["0", "0", "0", "1"]
    assert all(row[1] == "3" for row in rows[5:])  # detected puffs behind each statistic
    time = _rows(known_puffs)[0][:, 0]
    assert float(rows[1][2]) == time[ARRIVAL_ROW]
    printed = run_wtresults("puffs", known_puffs)
    assert printed.returncode == 0 and "ensemble of the 3 detected puffs" in printed.stdout


def test_puffs_of_a_plume_file_is_refused(plume_measurement):
    (path,) = (plume_measurement / "TS").glob("*.dts")
    done = run_wtresults("puffs", path)
    assert done.returncode == 1 and "not a PLUMEX puff file" in done.stderr


def test_generated_puff_train_gives_a_number_for_every_detected_puff(puff_measurement):
    (path,) = (puff_measurement / "TS").glob("*.dts")
    puffs = puff_table(read(path))
    for puff in puffs:
        if puff.quality_flag == 0:
            assert not math.isnan(puff.arrival_time)
            assert puff.arrival_time <= puff.peak_time <= puff.leaving_time

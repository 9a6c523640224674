"""``wtresults puffs``: arrival, peak and leaving of every puff of a PLUMEX puff file.

Definitions, for one zone (one release) with rows (T*_i, C*_i), i = 0 ... n-1,
in the dimensionless time and concentration of the file:

- the row spacing dT* = (T*_{n-1} - T*_0) / (n - 1), the duration of one block;
- the cumulative dosage D_i = dT* (C*_0 + ... + C*_i), the dosage D = D_{n-1};
- arrival time: T*_i of the first row with D_i >= 5 % of D;
- peak time: T*_i of the first row with the largest C*; peak C*: that C*;
- leaving time: T*_i of the first row with D_i >= 95 % of D;
- duration: leaving time - arrival time;
- quality flag: the flag of the zone (0 detected puff, 1 dosage below the
  threshold of the run).

The times are row times of the file, never interpolated. A zone without
rows, or whose dosage is not positive, has NaN for the times; a zone of
one row has NaN for the dosage. The ensemble statistics of each quantity
are taken over the detected puffs (flag 0) whose value is a number: mean,
sample standard deviation (n - 1 in the denominator; NaN for one puff) and
the 5, 50 and 95 % percentiles (linear between the sorted values, as
numpy.percentile computes them).
"""

from __future__ import annotations

import argparse
import math
import re
import sys
from dataclasses import dataclass, fields
from pathlib import Path
from typing import TextIO

import numpy as np

from wtresults.read import ResultFile, ResultFileError, Zone, read

ARRIVAL_FRACTION = 0.05
LEAVING_FRACTION = 0.95
STATISTICS = ("mean", "std", "p5", "p50", "p95")
_FLAG = re.compile(r"quality-flag:\s*(-?\d+)")


@dataclass(frozen=True)
class Puff:
    """The measures of one zone (see the module documentation); times are T*, dimensionless."""

    zone: int  # zone number, from 0 as in the zone titles
    quality_flag: int
    arrival_time: float
    peak_time: float
    leaving_time: float
    duration: float
    peak_concentration: float  # C*
    dosage: float  # integral of C* over T*


QUANTITIES = ("arrival_time", "peak_time", "leaving_time", "duration", "peak_concentration",
              "dosage")
HEADINGS = {
    "zone": "zone", "quality_flag": "quality flag",
    "arrival_time": "arrival T* [-]", "peak_time": "peak T* [-]",
    "leaving_time": "leaving T* [-]", "duration": "duration T* [-]",
    "peak_concentration": "peak C* [-]", "dosage": "dosage C*T* [-]",
}


def _first_reaching(cumulative: np.ndarray, level: float) -> int:
    return int(np.argmax(cumulative >= level))


def measure_puff(zone_number: int, quality_flag: int, time: np.ndarray,
                 concentration: np.ndarray) -> Puff:
    """The measures of one release from its T* and C* columns."""
    nan = math.nan
    rows = time.size
    if rows == 0:
        return Puff(zone_number, quality_flag, nan, nan, nan, nan, nan, nan)
    spacing = (time[-1] - time[0]) / (rows - 1) if rows > 1 else nan
    cumulative = np.cumsum(concentration)
    total = cumulative[-1]
    peak_index = int(np.argmax(concentration))
    peak_time, peak = float(time[peak_index]), float(concentration[peak_index])
    if not total > 0:
        return Puff(zone_number, quality_flag, nan, peak_time, nan, nan, peak,
                    float(total * spacing))
    arrival = float(time[_first_reaching(cumulative, ARRIVAL_FRACTION * total)])
    leaving = float(time[_first_reaching(cumulative, LEAVING_FRACTION * total)])
    return Puff(zone_number, quality_flag, arrival, peak_time, leaving, leaving - arrival, peak,
                float(total * spacing))


def zone_flag(zone: Zone) -> int:
    """The quality flag of a puff zone: from its title, else its first row; -1 if neither."""
    match = _FLAG.search(zone.title)
    if match:
        return int(match.group(1))
    if zone.data.shape[0]:
        return int(zone.data[0, 2])
    return -1


def puff_table(result: ResultFile) -> list[Puff]:
    """One ``Puff`` per zone of a PLUMEX puff file, in zone order."""
    if result.kind != "puff":
        raise ResultFileError(result.path, 0, f"a {result.kind} file, not a PLUMEX puff file")
    time_column = 0
    concentration_column = 1
    puffs = []
    for number, zone in enumerate(result.zones):
        puffs.append(measure_puff(number, zone_flag(zone), zone.data[:, time_column],
                                  zone.data[:, concentration_column]))
    return puffs


def ensemble_statistics(puffs: list[Puff]) -> dict[str, dict[str, float]]:
    """``{statistic: {quantity: value}}`` over the detected puffs (flag 0)."""
    detected = [puff for puff in puffs if puff.quality_flag == 0]
    table: dict[str, dict[str, float]] = {name: {} for name in STATISTICS}
    for quantity in QUANTITIES:
        values = np.array([getattr(puff, quantity) for puff in detected], dtype=np.float64)
        values = values[~np.isnan(values)]
        if values.size == 0:
            for name in STATISTICS:
                table[name][quantity] = math.nan
            continue
        table["mean"][quantity] = float(values.mean())
        table["std"][quantity] = float(values.std(ddof=1)) if values.size > 1 else math.nan
        for name, percent in (("p5", 5), ("p50", 50), ("p95", 95)):
            table[name][quantity] = float(np.percentile(values, percent))
    return table


def _text(value: float | int) -> str:
    if isinstance(value, float):
        return "" if math.isnan(value) else repr(value)
    return str(value)


def write_puffs_csv(puffs: list[Puff], out: TextIO) -> None:
    """The puff rows, then one row per ensemble statistic (named in the zone column).

    In the statistic rows the quality-flag column holds the number of
    detected puffs.
    """
    names = [field.name for field in fields(Puff)]
    out.write(",".join(HEADINGS[name] for name in names) + "\n")
    for puff in puffs:
        out.write(",".join(_text(getattr(puff, name)) for name in names) + "\n")
    detected_count = sum(1 for puff in puffs if puff.quality_flag == 0)
    for statistic, values in ensemble_statistics(puffs).items():
        cells = [statistic, str(detected_count)] + [_text(values[q]) for q in QUANTITIES]
        out.write(",".join(cells) + "\n")


def format_puffs(puffs: list[Puff]) -> str:
    """The text table that ``wtresults puffs`` prints without ``-o``."""
    names = [field.name for field in fields(Puff)]
    headings = [HEADINGS[name] for name in names]
    rows = [[_cell(getattr(puff, name)) for name in names] for puff in puffs]
    detected_count = sum(1 for puff in puffs if puff.quality_flag == 0)
    statistics = ensemble_statistics(puffs)
    summary = [[name, str(detected_count)] + [_cell(statistics[name][q]) for q in QUANTITIES]
               for name in STATISTICS]
    widths = [max(len(row[i]) for row in [headings] + rows + summary) for i in range(len(names))]

    def line(cells: list[str]) -> str:
        return "  ".join(cell.rjust(width) for cell, width in zip(cells, widths))

    text = [line(headings)] + [line(row) for row in rows]
    text.append(f"ensemble of the {detected_count} detected puffs (flag 0):")
    text += [line(row) for row in summary]
    return "\n".join(text) + "\n"


def _cell(value: float | int) -> str:
    if isinstance(value, float):
        return "-" if math.isnan(value) else f"{value:.4g}"
    return str(value)


def run_puffs(arguments: argparse.Namespace) -> int:
    puffs = puff_table(read(arguments.file))
    if arguments.output:
        with open(arguments.output, "w", encoding="utf-8", newline="") as out:
            write_puffs_csv(puffs, out)
        print(f"wrote {arguments.output}", file=sys.stderr)
    else:
        sys.stdout.write(format_puffs(puffs))
    return 0


def register(subparsers: argparse._SubParsersAction) -> None:
    text = __doc__.split("\n\n", 1)[1]
    parser = subparsers.add_parser(
        "puffs", help="arrival, peak, leaving, duration and dosage of every puff",
        description="Measures every puff (zone) of a PLUMEX puff file and the ensemble of "
        "the detected puffs.\n\n" + text, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("file", metavar="FILE", type=Path, help="PLUMEX puff file (TS/*.dts)")
    parser.add_argument("-o", "--output", metavar="puffs.csv",
                        help="write the table as CSV (puff rows, then the rows mean, std, p5, "
                        "p50, p95) instead of printing it")
    parser.set_defaults(run=run_puffs)

"""``wtresults collect``: the tables a campaign of measurements is analysed with.

``collect_tables(directories)`` reads every STAT file and every PLUMEX
result file under the given measurement directories and returns two
``Table`` records:

- the STAT table: one row per STAT row (every zone, that is every run, of
  every file), the fields of its file and zone first: ``directory``,
  ``file``, ``zone``, ``project``, ``sub_project``, ``tunnel``,
  ``components`` (the letters U, V, W whose mean is measured in the row),
  ``wind_direction [°]``, ``model_scale`` (the N of 1:N), ``zref_full_scale [m]``,
  ``date``, ``Uref [m/s]``, ``position_class`` (0 to 3, the quality flag of
  the row), then the 50 columns of the file with their units;
- the PLUMEX table: one row per ``.dts`` file: ``directory``, ``file``,
  ``source``, ``point`` and ``number`` (from the file name), ``mode``
  (plume or puff), ``project``, ``sub_project``, ``tunnel``,
  ``wind_direction [°]``, ``model_scale``, ``Uref [m/s]``, the measurement
  location X, Y, Z in model scale (mm) and full scale (m), ``gas``,
  ``source_strength [l/h]``, ``releases`` and ``puffs_detected`` (puff
  files), ``mean_C* [-]`` (plume files: the mean of C* over the rows).

``directory`` is the measurement directory as given. A measurement
directory (one holding "logbook-info.txt" or "logbook-info_cc.txt") has the
result files under it but those of the measurement directories below it; a
folder of measurements has every result file under it. A file under several
of the directories given counts once, for the innermost of them. Missing
values are NaN (empty in the CSV files).
"""

from __future__ import annotations

import argparse
import math
import os
import re
import sys
from dataclasses import dataclass, field
from pathlib import Path
from typing import Iterable, TextIO

import numpy as np

from wtresults.read import ResultFile, kind_of, read


@dataclass
class Table:
    """A table of named columns; each row is a list in column order."""

    columns: list[str]
    rows: list[list] = field(default_factory=list)

    def column(self, name: str) -> list:
        """The values of one column, in row order."""
        index = self.columns.index(name)
        return [row[index] for row in self.rows]

    def to_dataframe(self):
        """The table as a pandas DataFrame (needs pandas)."""
        import pandas

        return pandas.DataFrame(self.rows, columns=self.columns)


STAT_FIELDS = ["directory", "file", "zone", "project", "sub_project", "tunnel", "components",
               "wind_direction [\u00b0]", "model_scale", "zref_full_scale [m]", "date",
               "Uref [m/s]", "position_class"]
PLUMEX_FIELDS = ["directory", "file", "source", "point", "number", "mode", "project",
                 "sub_project", "tunnel", "wind_direction [\u00b0]", "model_scale", "Uref [m/s]",
                 "X_model [mm]", "Y_model [mm]", "Z_model [mm]", "X_full [m]", "Y_full [m]",
                 "Z_full [m]", "gas", "source_strength [l/h]", "releases", "puffs_detected",
                 "mean_C* [-]"]
_DTS_NAME = re.compile(r"^(?P<source>.*)_WD(?P<wd>-?\d+)_P(?P<point>-?\d+)_Z(?P<z>-?\d+)_"
                       r"(?P<number>.*)_nd\.dts$")
_COMPONENT_MEANS = (("U", "U_mean/U_ref"), ("V", "V_mean/U_ref"), ("W", "W_mean/U_ref"))


def _get(header: dict, key: str) -> object:
    return header.get(key, math.nan)


def stat_rows(result: ResultFile, directory: str) -> list[list]:
    """The STAT table rows of one STAT file (see the module documentation)."""
    uref = result.column_index("U_ref")
    position = result.column_index("quality flag")
    means = [(letter, result.column_index(name)) for letter, name in _COMPONENT_MEANS]
    rows = []
    for zone in result.zones:
        header = zone.header
        for values in zone.data:
            components = "".join(letter for letter, index in means if not np.isnan(values[index]))
            fixed = [directory, result.path.name, zone.title,
                     _get(header, "main_project_name"), _get(header, "sub_project_name"),
                     _get(header, "wind_tunnel_facility"), components,
                     _get(header, "wind_direction"), _get(header, "model_scale"),
                     _get(header, "zref_full_scale"), _get(header, "date_of_measurement"),
                     float(values[uref]), _whole(values[position])]
            rows.append(fixed + [_whole(value) if index < 2 else float(value)
                                 for index, value in enumerate(values)])
    return rows


def _whole(value: float) -> object:
    return int(value) if value == value else math.nan


def plumex_row(result: ResultFile, directory: str) -> list:
    """The PLUMEX table row of one plume or puff file."""
    header = result.header
    match = _DTS_NAME.match(result.path.name)
    source, point, number = (match.group("source"), int(match.group("point")),
                             match.group("number")) if match else (math.nan, math.nan, math.nan)
    is_puff = result.kind == "puff"
    mean_concentration = math.nan
    if not is_puff:
        values = np.concatenate([zone.data[:, 1] for zone in result.zones]) if result.zones \
            else np.empty(0)
        values = values[~np.isnan(values)]
        if values.size:
            mean_concentration = float(values.mean())
    location = [_get(header, f"measurement_location_{axis}_{scale}")
                for scale in ("model_scale", "full_scale") for axis in "xyz"]
    return [directory, result.path.name, source, point, number, result.kind,
            _get(header, "main_project_name"), _get(header, "sub_project_name"),
            _get(header, "wind_tunnel_facility"), _get(header, "wind_direction"),
            _get(header, "model_scale"), _get(header, "uref_model"), *location,
            _get(header, "released_gas"), _get(header, "source_strength"),
            _get(header, "number_of_released_puffs") if is_puff else math.nan,
            _get(header, "number_of_detected_puffs_which_dosage_exceeds_the_dosage_threshold")
            if is_puff else math.nan,
            mean_concentration]


MEASUREMENT_DESCRIPTIONS = ("logbook-info.txt", "logbook-info_cc.txt")


def is_measurement(directory: Path) -> bool:
    """True for a directory holding the description of an LDASTAT or PLUMEX measurement."""
    return any((directory / name).is_file() for name in MEASUREMENT_DESCRIPTIONS)


def measurement_result_files(directory: os.PathLike | str) -> list[Path]:
    """The result files of a measurement directory, sorted (see the module documentation).

    For a measurement directory, the walk does not enter the measurement
    directories below it; a folder that is no measurement gives every result
    file under it.
    """
    directory = Path(directory)
    own_only = is_measurement(directory)
    found = []
    for root, dirs, files in os.walk(directory):
        dirs.sort()
        if own_only:
            dirs[:] = [name for name in dirs if not is_measurement(Path(root) / name)]
        found.extend(Path(root) / name for name in sorted(files)
                     if kind_of(Path(root) / name) is not None)
    return found


def _files_by_directory(directories: list[Path]) -> list[list[Path]]:
    """The result files of each directory; a file under several belongs to the innermost."""
    files = [measurement_result_files(directory) for directory in directories]
    depth = [len(directory.resolve().parts) for directory in directories]
    owner: dict[Path, int] = {}
    for index, paths in enumerate(files):
        for path in paths:
            key = path.resolve()
            if key not in owner or depth[index] > depth[owner[key]]:
                owner[key] = index
    return [[path for path in paths if owner[path.resolve()] == index]
            for index, paths in enumerate(files)]


def collect_tables(directories: Iterable[os.PathLike | str]) -> tuple[Table, Table]:
    """``(stat_table, plumex_table)`` of every STAT and PLUMEX file of the directories.

    Raises ``ResultFileError`` for the first file that cannot be read, and
    ``FileNotFoundError`` for a directory that does not exist.
    """
    stat_table: Table | None = None
    plumex_table = Table(list(PLUMEX_FIELDS))
    directories = [Path(directory) for directory in directories]
    for directory in directories:
        if not directory.is_dir():
            raise FileNotFoundError(f"no measurement directory {directory}")
    for directory, paths in zip(directories, _files_by_directory(directories)):
        for path in paths:
            if path.suffix not in (".stat", ".dts"):
                continue
            result = read(path)
            if result.kind == "STAT":
                if stat_table is None:
                    stat_table = Table(STAT_FIELDS + [c.heading for c in result.columns])
                stat_table.rows.extend(stat_rows(result, str(directory)))
            elif result.kind in ("plume", "puff"):
                plumex_table.rows.append(plumex_row(result, str(directory)))
    if stat_table is None:
        stat_table = Table(list(STAT_FIELDS))
    return stat_table, plumex_table


def _cell(value: object) -> str:
    if isinstance(value, float):
        if math.isnan(value):
            return ""
        if value.is_integer() and abs(value) < 1e15:
            return "-0" if value == 0 and math.copysign(1.0, value) < 0 else str(int(value))
        return repr(value)
    text = str(value)
    if any(c in text for c in ',"\n\r'):
        return '"' + text.replace('"', '""') + '"'
    return text


def write_table_csv(table: Table, out: TextIO) -> None:
    """The table as CSV: a heading row, then the rows; NaN as an empty cell."""
    out.write(",".join(_cell(name) for name in table.columns) + "\n")
    for row in table.rows:
        out.write(",".join(_cell(value) for value in row) + "\n")


def plumex_path(stat_path: Path) -> Path:
    """Where the PLUMEX table goes beside the STAT table: NAME_plumex.csv."""
    return stat_path.with_name(stat_path.stem + "_plumex" + (stat_path.suffix or ".csv"))


def run_collect(arguments: argparse.Namespace) -> int:
    stat_table, plumex_table = collect_tables(arguments.directories)
    out = Path(arguments.output)
    out.parent.mkdir(parents=True, exist_ok=True)
    with open(out, "w", encoding="utf-8", newline="") as stream:
        write_table_csv(stat_table, stream)
    second = plumex_path(out)
    with open(second, "w", encoding="utf-8", newline="") as stream:
        write_table_csv(plumex_table, stream)
    print(f"wrote {out} ({len(stat_table.rows)} STAT rows) and {second} "
          f"({len(plumex_table.rows)} PLUMEX files)", file=sys.stderr)
    return 0


def register(subparsers: argparse._SubParsersAction) -> None:
    parser = subparsers.add_parser(
        "collect", help="one table of all STAT rows and one of all PLUMEX results",
        description=__doc__.split("\n\n", 1)[1].replace("``", "'"),
        formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("directories", nargs="+", metavar="DIR", help="measurement directory")
    parser.add_argument("-o", "--output", metavar="campaign.csv", default="campaign.csv",
                        help="the STAT table [campaign.csv]; the PLUMEX table goes beside it "
                        "as NAME_plumex.csv")
    parser.set_defaults(run=run_collect)

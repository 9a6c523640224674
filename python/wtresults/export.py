"""``wtresults export``: result files as UTF-8 CSV or JSON.

CSV: one table per file. The header row holds the plain column names with
their units (``U_mean/U_ref [-]``); when the file has zone lines or more
than one zone, a first column ``zone`` gives every row the title of its
zone (for a zone without a zone line its number, from 1). Values are
written with the shortest digits that read back as the same double
(whole numbers without a point); a missing value (the marker) is an empty
cell.

JSON: one object per file: ``kind``, ``file`` (the name), ``header``,
``header_units``, ``columns`` (list of ``{"name", "unit", "label"}``) and
``zones`` (list of ``{"title", "rows"}``, each row a list of numbers with
``null`` for a missing value). A value JSON cannot hold (infinite) is
``null`` too.
"""

from __future__ import annotations

import argparse
import io
import json
import math
import os
import sys
from pathlib import Path
from typing import TextIO

from wtresults.read import ResultFile, ResultFileError, read, result_files

FORMATS = ("csv", "json")


def _cell(value: float) -> str:
    if value != value:
        return ""
    if value.is_integer() and abs(value) < 1e15:
        if value == 0 and math.copysign(1.0, value) < 0:
            return "-0"  # "-0.0000" as written: the sign stays
        return str(int(value))
    return repr(value)


def _has_zone_column(result: ResultFile) -> bool:
    return len(result.zones) > 1 or any(zone.title for zone in result.zones)


def write_csv(result: ResultFile, out: TextIO) -> None:
    """Writes the CSV table of ``result`` (see the module documentation)."""
    with_zone = _has_zone_column(result)
    headings = [column.heading for column in result.columns]
    if with_zone:
        headings.insert(0, "zone")
    out.write(",".join(_csv_text(text) for text in headings) + "\n")
    for number, zone in enumerate(result.zones, start=1):
        prefix = _csv_text(zone.title or str(number)) + "," if with_zone else ""
        lines = [prefix + ",".join(map(_cell, row)) for row in zone.data.tolist()]
        if lines:
            out.write("\n".join(lines) + "\n")


def _csv_text(text: str) -> str:
    if any(c in text for c in ',"\n\r'):
        return '"' + text.replace('"', '""') + '"'
    return text


def _json_value(value: object) -> object:
    if isinstance(value, float):
        return value if math.isfinite(value) else None
    if isinstance(value, (tuple, list)):
        return [_json_value(item) for item in value]
    return value


def to_json_object(result: ResultFile) -> dict:
    """The JSON object of ``result`` (see the module documentation)."""
    isfinite = math.isfinite
    return {
        "kind": result.kind,
        "file": result.path.name,
        "header": {key: _json_value(value) for key, value in result.header.items()},
        "header_units": dict(result.header_units),
        "columns": [{"name": c.name, "unit": c.unit, "label": c.label} for c in result.columns],
        "zones": [{"title": zone.title,
                   "rows": [[v if isfinite(v) else None for v in row]
                            for row in zone.data.tolist()]}
                  for zone in result.zones],
    }


def write_json(result: ResultFile, out: TextIO) -> None:
    json.dump(to_json_object(result), out, ensure_ascii=False, allow_nan=False)
    out.write("\n")


WRITERS = {"csv": write_csv, "json": write_json}


def export_file(path: os.PathLike | str, fmt: str, out_path: Path | None) -> Path | None:
    """Exports one result file to ``out_path`` (standard output when None).

    The whole text is made before anything is written. Raises
    ``FileExistsError`` when ``out_path`` is the result file itself.
    """
    if out_path is not None and _same_file(Path(path), out_path):
        raise FileExistsError(f"{out_path}: the output would overwrite the result file; "
                              "give another name with -o")
    result = read(path)
    text = io.StringIO()
    WRITERS[fmt](result, text)
    if out_path is None:
        sys.stdout.write(text.getvalue())
        return None
    out_path.parent.mkdir(parents=True, exist_ok=True)
    out_path.write_text(text.getvalue(), encoding="utf-8")
    return out_path


def _same_file(first: Path, second: Path) -> bool:
    try:
        return os.path.samefile(first, second)
    except OSError:  # one of them does not exist
        return False


def export_directory(directory: Path, fmt: str, out_directory: Path) -> tuple[list[Path], list[Exception]]:
    """Exports every result file under ``directory`` into ``out_directory``.

    The files keep their place relative to ``directory``, with ``.csv`` or
    ``.json`` appended to the name (so ``out_directory`` may be
    ``directory`` itself or lie inside it: the names written are never those
    of result files). A file that cannot be read is left out and its error
    returned; the others are written.
    """
    written, errors = [], []
    for path in result_files(directory):
        target = out_directory / path.relative_to(directory)
        target = target.with_name(target.name + "." + fmt)
        try:
            export_file(path, fmt, target)
            written.append(target)
        except (ResultFileError, OSError) as error:
            errors.append(error)
    return written, errors


def run_export(arguments: argparse.Namespace) -> int:
    from wtresults.cli import beside, report_error

    source = Path(arguments.source)
    out = Path(arguments.output) if arguments.output else None
    if not source.is_dir():
        export_file(source, arguments.format, out)
        if out is not None:
            print(f"wrote {out}", file=sys.stderr)
        return 0
    if out is None:
        out = beside(source, "_export")
    written, errors = export_directory(source, arguments.format, out)
    for error in errors:
        report_error(error)
    print(f"wrote {len(written)} files into {out}", file=sys.stderr)
    return 1 if errors else 0


def register(subparsers: argparse._SubParsersAction) -> None:
    parser = subparsers.add_parser(
        "export", help="result files as CSV or JSON (UTF-8)",
        description="Writes a result file as CSV or JSON in UTF-8: plain column names "
        "with units, missing values (999.999 / 999.99) as empty cells (CSV) or null "
        "(JSON), every zone with its title (CSV: a first column 'zone' when the file has "
        "zone lines or several zones; JSON: a list of zones). A directory exports every "
        "result file under it into OUT, keeping the sub-directories.")
    parser.add_argument("source", metavar="FILE|DIR", help="result file or measurement directory")
    parser.add_argument("--format", choices=FORMATS, default="csv", help="output format [csv]")
    parser.add_argument("-o", "--output", metavar="OUT",
                        help="output file (default: standard output) or, for a directory, "
                        "output directory (default: DIR_export beside DIR)")
    parser.set_defaults(run=run_export)

"""The command line ``wtresults COMMAND ...`` (also ``python3 -m wtresults``).

Each command lives in its own module with a function
``register(subparsers)`` that adds its sub-parser and sets ``run`` (a
function of the parsed arguments returning the exit status) as default.
A new command is one more line in ``COMMAND_MODULES``. Modules are imported
only when the command line is built, so ``show`` needs no matplotlib.

Exit statuses: 0 done, 1 a file could not be read or written (the message
goes to standard error as ``wtresults: error: ...``), 2 a wrong command
line (argparse).
"""

from __future__ import annotations

import argparse
import importlib
import math
import sys
from pathlib import Path
from typing import Sequence

from wtresults.read import KIND_BY_NAME, ResultFile, ResultFileError, read

# One line per command module; each module has register(subparsers).
COMMAND_MODULES: tuple[str, ...] = (
    "wtresults.export",
    "wtresults.collect",
    "wtresults.puffs",
    "wtresults.plot",
    "wtresults.report",
    "wtresults.campaign",
)


def format_value(value: object) -> str:
    """A header value as ``show`` prints it: NaN as "-" , lists quoted."""
    if isinstance(value, float):
        return "-" if math.isnan(value) else repr(value)
    if isinstance(value, tuple):
        return " ".join(format_value(item) for item in value)
    if isinstance(value, list):
        return " ".join(f'"{item}"' for item in value)
    return str(value)


def describe(result: ResultFile) -> str:
    """The text of ``wtresults show``: kind, header fields, columns, zones."""
    kind = KIND_BY_NAME[result.kind]
    lines = [f"{result.path}", f"kind: {result.kind} ({kind.description})"]
    lines.append(f"header: {len(result.header)} fields from {len(result.raw_header)} lines")
    width = max((len(key) for key in result.header), default=0)
    for key, value in result.header.items():
        unit = result.header_units.get(key)
        suffix = f" [{unit}]" if unit else ""
        lines.append(f"  {key:<{width}}  {format_value(value)}{suffix}")
    lines.append(f"columns: {len(result.columns)}")
    width = max((len(column.heading) for column in result.columns), default=0)
    for index, column in enumerate(result.columns, start=1):
        lines.append(f"  {index:3d}  {column.heading:<{width}}  {column.label}")
    lines.append(f"zones: {len(result.zones)}")
    for index, zone in enumerate(result.zones, start=1):
        nan_count = int((zone.data != zone.data).sum())
        marker_note = f", {nan_count} missing values" if nan_count else ""
        title = f'"{zone.title}"' if zone.title else "(no zone line)"
        lines.append(f"  {index:3d}  {title}  {zone.data.shape[0]} rows{marker_note}"
                     f"  (line {zone.line})")
    return "\n".join(lines) + "\n"


def run_show(arguments: argparse.Namespace) -> int:
    for path in arguments.files:
        sys.stdout.write(describe(read(path, kind=arguments.kind)))
    return 0


def register_show(subparsers: argparse._SubParsersAction) -> None:
    parser = subparsers.add_parser(
        "show", help="kind, header fields, columns and zones of result files",
        description="Prints the kind of each result file, the fields of its header block "
        "(with units), its columns (plain name, unit, original label) and its zones with "
        "their row counts. Missing values (999.999 in LDASTAT files, 999.99 in PLUMEX "
        "files) are counted per zone.")
    parser.add_argument("files", nargs="+", metavar="FILE", help="result file")
    add_kind_option(parser)
    parser.set_defaults(run=run_show)


def add_kind_option(parser: argparse.ArgumentParser) -> None:
    """The ``--kind`` option shared by the commands that read single files."""
    parser.add_argument("--kind", choices=sorted(KIND_BY_NAME), default=None,
                        help="read as this kind instead of recognising it from the name")


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="wtresults",
        description="Read, export, tabulate, plot and report the result files of LDASTAT "
        "and PLUMEX.")
    parser.add_argument("--version", action="version",
                        version=f"%(prog)s {importlib.import_module('wtresults').__version__}")
    subparsers = parser.add_subparsers(dest="command", metavar="COMMAND", required=True)
    register_show(subparsers)
    for name in COMMAND_MODULES:
        importlib.import_module(name).register(subparsers)
    return parser


def main(argv: Sequence[str] | None = None) -> int:
    """Runs one command; returns the exit status."""
    arguments = build_parser().parse_args(argv)
    try:
        return arguments.run(arguments)
    except BrokenPipeError:  # pragma: no cover - e.g. piped into head
        return 0
    except (ResultFileError, OSError) as error:
        report_error(error)
        return 1


def report_error(error: Exception) -> None:
    """Prints ``wtresults: error: ...`` to standard error."""
    sys.stdout.flush()
    print(f"wtresults: error: {error}", file=sys.stderr)


def beside(directory: Path, suffix: str) -> Path:
    """The default output of a command on ``directory``: NAME``suffix`` beside it
    ("." is resolved first, so that the output does not land inside it)."""
    resolved = directory.resolve()
    return resolved.parent / (resolved.name + suffix)

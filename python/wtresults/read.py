"""Reading every result file of LDASTAT and PLUMEX into numbers.

Public API
----------
``read(path, kind=None, *, threads=None) -> ResultFile``
    Reads one result file. The kind is recognised from the file's ending
    and, where two kinds share an ending, from its directory and its
    number of columns (the two PLUMEX kinds); ``kind`` names it instead.
    Raises ``ResultFileError`` (file and line in the message) for a file
    that is truncated, of another kind, or not a result file at all.

``ResultFile`` (one record per file; nothing is computed later)
    ``kind``
        ``"STAT"``, ``"TS"``, ``"TS_resamp"``, ``"OUTLIERS_deleted"``,
        ``"SPEC"``, ``"AUTOCORR"``, ``"FLUC_direction"``, ``"FLUC_speed"``,
        ``"plume"`` or ``"puff"`` (the two PLUMEX ``.dts`` files).
    ``path``
        ``pathlib.Path`` of the file.
    ``header``
        The named fields of the first ``#`` block, ``dict[str, object]``.
        A line ``# VALUE [name [unit]]`` gives the key: the name in lower
        case, every run of other characters than letters and digits
        replaced by ``_``, a ``{...}`` group left out (``"zref - full scale
        [m]"`` -> ``"zref_full_scale"``, ``"confidence intervall
        {U,W}/Uref[-]"`` -> ``"confidence_intervall_uref"``). The unit goes to
        ``header_units``. Values: numbers as ``int`` or ``float``, ``1:N``
        as the ``int`` N, several numbers as a ``tuple``, the quoted labels
        as a ``list[str]``, the project names, tunnel, type, components,
        gas and date as ``str``. The marker of a missing value (999.999 in
        LDASTAT files, 999.99 in PLUMEX files) reads as NaN. Placeholder
        lines (``# # [name]``) give no field. Besides: ``"title"`` (the
        first line without ``"# "``), ``"note"`` (the ATTENTION or PLEASE
        NOTE lines joined by blanks, when present) and ``"labels"`` (the
        quoted labels line; in a STAT file the label line after the block).
        Frequent keys: ``main_project_name``, ``sub_project_name``,
        ``wind_tunnel_facility``, ``model_scale``, ``zref_full_scale`` (m),
        ``zref_model_scale`` (mm), ``uref_model`` (m/s),
        ``approach_flow_direction`` or (STAT, PLUMEX) ``wind_direction``
        (degrees), ``measurement_type``, ``measured_components`` (``"UW"``),
        ``measurement_location_x_model_scale`` (mm) ... ``_z_full_scale``
        (m), ``confidence_intervall_uref`` (two floats), ``date_of_measurement``;
        PLUMEX: ``released_gas``, ``source_strength`` (l/h),
        ``release_duration`` (s), ``number_of_released_puffs``,
        ``number_of_detected_puffs_which_dosage_exceeds_the_dosage_threshold``,
        ``dosage_threshold_model_scale`` (ppmv s), ``source_location_x_model_scale``,
        ``lref_model_scale``, ``lref_full_scale``, ``1e_6_confidence_intervall``.
    ``header_units``
        ``dict[str, str]``: the unit of each header key that has one (``"m"``,
        ``"mm"``, ``"m/s"``, ``"°"``, ...).
    ``raw_header``
        ``list[str]``: every line of the first ``#`` block exactly as in the
        file (Latin-1, so every byte is kept), without its line end.
    ``columns``
        ``list[Column]`` of the first column line (``VARIABLES=``,
        ``Variables =`` or ``VARIABLES =``).
    ``zones``
        ``list[Zone]``, in file order. A ``ZONE T =`` line opens a zone; in
        the files without zone lines (TS, TS_resamp, OUTLIERS_deleted,
        AUTOCORR) each column line opens one, so that an AUTOCORR file
        appended to by two runs reads as two zones, and so does a STAT file
        (one zone, with its own header block, per run).

``Column(name, unit, label)``
    ``label`` is the original Tecplot label; ``name`` has the markup
    replaced (``<sub>x</sub>`` -> ``_x``, ``<sup>x</sup>`` -> ``^x``,
    ``<greek>s</greek>`` -> ``sigma``, ``<math>W</math>`` -> ``*``) and the
    unit taken off: ``fS<sub>UU</sub>(f,z)/<greek>s</greek><sub>U</sub><sup>2</sup> [-]``
    gives name ``fS_UU(f,z)/sigma_U^2`` and unit ``-``. A label without a
    trailing ``[...]`` has the unit ``""``.

``Zone(title, data, header, raw_header, line)``
    ``title``: the text of ``ZONE T = "..."``, ``""`` for a zone without a
    zone line. ``data``: ``numpy.ndarray`` of float64, shape (rows,
    columns); the marker values (999.999 in LDASTAT files, 999.99 in
    PLUMEX files) are NaN in every column but the leading counter and time
    columns (``FileKind.axis_columns``), whose values are always real.
    ``header`` and ``raw_header``: the ``#`` block in force for the zone
    (the file's first block, or the block of a later run). ``line``: the
    1-based line of the zone line or of the zone's column line.

``ResultFile.to_dataframe(zone=None)``
    A pandas DataFrame (pandas is an optional dependency): the rows of one
    zone, or with ``zone=None`` of every zone, with a leading column
    ``"zone"`` holding the zone index when the file has several. Columns
    are the plain names; ``DataFrame.attrs["units"]`` maps them to units.

``ResultFileError(path, line, message)``
    ``ValueError`` with ``path`` and ``line`` (1-based, 0 when the fault is
    not on one line) as attributes; ``str()`` reads ``PATH:LINE: message``.

``KINDS``, ``kind_of(path)``, ``result_files(directory)``
    The table of file kinds, the kind a file name belongs to (``None`` for
    other files), and every result file under a directory, sorted.
"""

from __future__ import annotations

import math
import os
import re
from dataclasses import dataclass, field
from pathlib import Path
from typing import Iterator, Sequence

import numpy as np

from wtresults._numbers import parse_rows

LDASTAT_MARKER = 999.999
PLUMEX_MARKER = 999.99


@dataclass(frozen=True)
class FileKind:
    """One kind of result file, as its writer lays it out.

    ``header_lines`` are the lengths the first ``#`` block can have (the
    confidence line is missing for a component pair outside U/V, U/W and
    V/W; a STAT file of such a pair has no label block); ``column_line`` is
    the spelling that opens the column line; ``axis_columns`` counts the
    leading counter and time columns, which never hold the marker.
    """

    name: str
    directory: str
    ending: str
    header_lines: tuple[int, ...]
    column_line: str
    column_count: int
    marker: float
    marker_text: str
    axis_columns: int
    description: str


KINDS: tuple[FileKind, ...] = (
    FileKind("STAT", "STAT", ".stat", (33, 31), "VARIABLES=", 50,
             LDASTAT_MARKER, "999.999", 0, "statistics, one row per series, one zone per run"),
    FileKind("TS", "TS", ".ts", (91, 90), "VARIABLES=", 5,
             LDASTAT_MARKER, "999.999", 2, "outlier-cleaned series, normalised by Uref"),
    FileKind("TS_resamp", "TS_resamp", "_resamp_ORVA.ts", (0,), "VARIABLES=", 4,
             LDASTAT_MARKER, "999.999", 2, "equidistantly resampled series, m/s"),
    FileKind("OUTLIERS_deleted", "OUTLIERS_deleted", ".out_del", (0,), "Variables =", 5,
             LDASTAT_MARKER, "999.999", 2, "outlier-cleaned raw series, m/s"),
    FileKind("SPEC", "SPEC", ".spec", (91, 90), "Variables =", 7,
             LDASTAT_MARKER, "999.999", 2, "power spectrum of the first component with model spectra"),
    FileKind("AUTOCORR", "AUTOCORR", "_autocorr.tec.ts", (0,), "Variables =", 3,
             LDASTAT_MARKER, "999.999", 2, "autocorrelation of the first component"),
    FileKind("FLUC_direction", "FLUC_direction", ".fluc", (90, 89), "Variables =", 10,
             LDASTAT_MARKER, "999.999", 1, "wind-direction distributions"),
    FileKind("FLUC_speed", "FLUC_speed", ".hist", (91, 90), "Variables =", 7,
             LDASTAT_MARKER, "999.999", 1, "wind-speed distributions of both components"),
    FileKind("plume", "TS", ".dts", (90,), "VARIABLES =", 2,
             PLUMEX_MARKER, "999.99", 1, "PLUMEX continuous release: C* over T*"),
    FileKind("puff", "TS", ".dts", (90,), "VARIABLES =", 3,
             PLUMEX_MARKER, "999.99", 1, "PLUMEX puffs: one zone per release with its quality flag"),
)

KIND_NAMES: tuple[str, ...] = tuple(kind.name for kind in KINDS)


class ResultFileError(ValueError):
    """A file that is not a complete result file of its kind."""

    def __init__(self, path: os.PathLike | str, line: int, message: str) -> None:
        self.path = Path(path)
        self.line = line
        self.message = message
        where = f"{self.path}:{line}" if line > 0 else f"{self.path}"
        super().__init__(f"{where}: {message}")


@dataclass(frozen=True)
class Column:
    """One column: plain name, unit (``""`` when none) and the original label."""

    name: str
    unit: str
    label: str

    @property
    def heading(self) -> str:
        """``"name [unit]"``, or the name alone when there is no unit."""
        return f"{self.name} [{self.unit}]" if self.unit else self.name


@dataclass
class Zone:
    """One table of a result file; ``data`` has shape (rows, columns)."""

    title: str
    data: np.ndarray
    header: dict = field(default_factory=dict, repr=False)
    raw_header: list = field(default_factory=list, repr=False)
    line: int = 0


@dataclass
class ResultFile:
    """A result file read completely; see the module documentation."""

    kind: str
    path: Path
    header: dict
    header_units: dict
    raw_header: list
    columns: list
    zones: list

    @property
    def file_kind(self) -> FileKind:
        return KIND_BY_NAME[self.kind]

    def column_index(self, name: str) -> int:
        """Index of the column whose plain name (or label) is ``name``."""
        for index, column in enumerate(self.columns):
            if name in (column.name, column.label):
                return index
        raise KeyError(f"{self.path.name} has no column {name!r}")

    def to_dataframe(self, zone: int | None = None):
        """The rows as a pandas DataFrame (needs pandas); see the module text."""
        try:
            import pandas
        except ImportError as error:  # pragma: no cover - depends on the machine
            raise ImportError("to_dataframe() needs pandas: pip install 'wtresults[pandas]'") \
                from error
        names = [column.name for column in self.columns]
        if zone is not None:
            frame = pandas.DataFrame(self.zones[zone].data, columns=names)
        elif len(self.zones) == 1:
            frame = pandas.DataFrame(self.zones[0].data, columns=names)
        else:
            parts = []
            for index, one in enumerate(self.zones):
                part = pandas.DataFrame(one.data, columns=names)
                part.insert(0, "zone", index)
                parts.append(part)
            if parts:
                frame = pandas.concat(parts, ignore_index=True)
            else:
                frame = pandas.DataFrame(columns=["zone"] + names)
        frame.attrs["units"] = {column.name: column.unit for column in self.columns}
        frame.attrs["kind"] = self.kind
        return frame


KIND_BY_NAME = {kind.name: kind for kind in KINDS}


def kind_of(path: os.PathLike | str) -> str | None:
    """The kind a file name belongs to by its ending, ``None`` for other files.

    For the ending ``.dts`` (plume and puff) this gives ``"plume"``; only
    reading tells the two apart.
    """
    candidates = _candidates(Path(path))
    return candidates[0].name if candidates else None


def result_files(directory: os.PathLike | str) -> list[Path]:
    """Every file under ``directory`` whose ending is that of a result kind, sorted."""
    found = []
    for root, dirs, files in os.walk(directory):
        dirs.sort()
        for name in sorted(files):
            path = Path(root) / name
            if _candidates(path):
                found.append(path)
    return found


def _candidates(path: Path) -> list[FileKind]:
    """The kinds with the longest ending that ``path`` has; by directory first."""
    name = path.name
    matching = [kind for kind in KINDS if name.endswith(kind.ending) and len(name) > len(kind.ending)]
    if not matching:
        return []
    longest = max(len(kind.ending) for kind in matching)
    matching = [kind for kind in matching if len(kind.ending) == longest]
    in_directory = [kind for kind in matching if kind.directory == path.parent.name]
    return in_directory or matching


# ----------------------------------------------------------------------------
# Labels and header lines

_MARKUP = re.compile(r"<(sub|sup|greek|math)>(.*?)</\1>", re.IGNORECASE)
_GREEK = {
    "a": "alpha", "b": "beta", "c": "chi", "d": "delta", "e": "epsilon", "f": "phi",
    "g": "gamma", "h": "eta", "i": "iota", "j": "phi", "k": "kappa", "l": "lambda",
    "m": "mu", "n": "nu", "o": "omicron", "p": "pi", "q": "theta", "r": "rho",
    "s": "sigma", "t": "tau", "u": "upsilon", "v": "varpi", "w": "omega", "x": "xi",
    "y": "psi", "z": "zeta",
}
# The math font's W is the multiplication sign between the factor and C*.
_MATH = {"W": "*"}
_TRAILING_UNIT = re.compile(r"^(.*?)\s*\[([^\[\]]*)\]\s*$")


def _replace_markup(match: re.Match) -> str:
    tag, text = match.group(1).lower(), match.group(2)
    if tag == "sub":
        return "_" + text
    if tag == "sup":
        return "^" + text
    if tag == "greek":
        return "".join(
            _GREEK.get(c.lower(), c).capitalize() if c.isupper() else _GREEK.get(c, c)
            for c in text)
    return "".join(_MATH.get(c, c) for c in text)


def plain_label(label: str) -> tuple[str, str]:
    """``(name, unit)`` of a Tecplot label: markup replaced, trailing ``[unit]`` split off."""
    text = label
    while True:
        replaced = _MARKUP.sub(_replace_markup, text)
        if replaced == text:
            break
        text = replaced
    match = _TRAILING_UNIT.match(text)
    if match and match.group(1):
        return match.group(1).strip(), match.group(2).strip()
    return text.strip(), ""


def parse_columns(line: str) -> list[Column]:
    """The columns of a column line: every double-quoted label after the ``=``."""
    labels = re.findall(r'"([^"]*)"', line.partition("=")[2])
    columns = []
    for label in labels:
        name, unit = plain_label(label)
        columns.append(Column(name, unit, label))
    return columns


_TEXT_FIELDS = frozenset({
    "main_project_name", "sub_project_name", "wind_tunnel_facility", "measurement_type",
    "measured_components", "released_gas", "date_of_measurement", "utm_zone",
})
_INT = re.compile(r"[-+]?\d+$")
_FLOAT = re.compile(r"[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$")
_SCALE = re.compile(r"1:(\d+)$")


def header_key(name: str) -> str:
    """The dictionary key of a header item name (see the module documentation)."""
    name = re.sub(r"\{[^{}]*\}", "", name)
    return re.sub(r"[^0-9a-z]+", "_", name.lower()).strip("_")


def _number(text: str, marker_text: str) -> float | int | None:
    if text == marker_text:
        return math.nan
    if _INT.match(text):
        return int(text)
    if _FLOAT.match(text):
        return float(text)
    return None


def header_value(key: str, text: str, marker_text: str) -> object:
    """The value of one header item: number, ``1:N`` as N, numbers as tuple, labels as list."""
    text = text.strip()
    if key in _TEXT_FIELDS:
        return text
    scale = _SCALE.match(text)
    if scale:
        return int(scale.group(1))
    if text.startswith('"'):
        items = re.findall(r'"([^"]*)"', text)
        return items[0] if len(items) == 1 and key != "labels" else items
    number = _number(text, marker_text)
    if number is not None:
        return number
    words = text.split()
    if len(words) > 1:
        numbers = [_number(word, marker_text) for word in words]
        if all(value is not None for value in numbers):
            return tuple(float(value) for value in numbers)
    return text


def _split_bracket(text: str) -> tuple[str, str] | None:
    """``(before, inside)`` of a trailing bracketed item, nested brackets allowed."""
    text = text.rstrip()
    if not text.endswith("]"):
        return None
    depth = 0
    for index in range(len(text) - 1, -1, -1):
        if text[index] == "]":
            depth += 1
        elif text[index] == "[":
            depth -= 1
            if depth == 0:
                return text[:index], text[index + 1:-1]
    return None


def parse_header(lines: Sequence[str], marker_text: str) -> tuple[dict, dict]:
    """``(fields, units)`` of a ``#`` block given as its lines (see the module text)."""
    fields: dict = {}
    units: dict = {}
    notes: list[str] = []
    for number, line in enumerate(lines):
        body = line[1:]
        if body.startswith(" "):
            body = body[1:]
        stripped = body.strip()
        if number == 0:
            fields["title"] = stripped
            continue
        if not stripped or stripped.startswith("**********"):
            continue
        split = _split_bracket(stripped)
        if split is None:
            if stripped.startswith('"'):
                fields.setdefault("labels", re.findall(r'"([^"]*)"', stripped))
            else:
                notes.append(stripped)
            continue
        value_text, item = split
        value_text = value_text.strip()
        if value_text == "#":
            continue  # a placeholder: the entry is not known to the program
        item = item.strip()
        unit = ""
        inner = _split_bracket(item)
        if inner is not None and inner[0].strip():
            item, unit = inner[0].strip(), inner[1].strip()
        key = header_key(item)
        if not key or key in fields:
            continue
        fields[key] = header_value(key, value_text, marker_text)
        if unit:
            units[key] = unit
    if notes:
        fields["note"] = " ".join(notes)
    return fields, units


# ----------------------------------------------------------------------------
# The file itself

_ZONE = re.compile(r'ZONE\s+T\s*=\s*"(.*)"\s*$')
_COLUMN_LINE = re.compile(r"variables\s*=", re.IGNORECASE)
# Lines that open with one of these bytes are not rows of numbers.
_CONTROL_BYTES = (b"#", b"V", b"v", b"Z")


def _control_lines(data: bytes) -> Iterator[tuple[int, int, int]]:
    """``(line number, start, end)`` of every line opening with '#', 'V', 'v' or 'Z'.

    Rows of numbers hold none of these four bytes, so each byte is looked
    for on its own (``bytes.find``, a memory scan far faster than a pattern
    over the rows) and a hit counts where it opens a line; the rest of a
    hit's line is passed over. ``end`` is the offset of the line's line feed
    (``data`` ends with one). Lines are numbered from 1.
    """
    line = 1
    counted_to = 0
    upcoming = {byte: data.find(byte) for byte in _CONTROL_BYTES}
    while True:
        hits = [at for at in upcoming.values() if at >= 0]
        if not hits:
            return
        start = min(hits)
        end = data.find(b"\n", start)
        if end < 0:
            end = len(data)
        if start == 0 or data[start - 1] == 0x0A:
            line += data.count(b"\n", counted_to, start)
            counted_to = start
            yield line, start, end
        for byte, at in upcoming.items():
            if 0 <= at <= end:
                upcoming[byte] = data.find(byte, end)


def _decode_line(data: bytes, start: int, end: int) -> str:
    line = data[start:end].decode("latin-1")
    return line[:-1] if line.endswith("\r") else line


def read(path: os.PathLike | str, kind: str | None = None, *,
         threads: int | None = None) -> ResultFile:
    """Reads one result file of LDASTAT or PLUMEX.

    Parameters
    ----------
    path : path-like
        The file.
    kind : str, optional
        One of ``KIND_NAMES``; recognised from the file name when omitted.
    threads : int, optional
        Threads that parse the rows of a long file (default: the processors
        available); the result does not depend on it.

    Returns
    -------
    ResultFile
        Header fields, columns and zones (see the module documentation).

    Raises
    ------
    ResultFileError
        The file name belongs to no kind, or the file is truncated, of
        another kind or no result file (the message names file and line).
    OSError
        The file cannot be read.
    """
    path = Path(path)
    if kind is not None:
        if kind not in KIND_BY_NAME:
            raise ValueError(f"unknown kind {kind!r}; the kinds are {', '.join(KIND_NAMES)}")
        candidates = [KIND_BY_NAME[kind]]
    else:
        candidates = _candidates(path)
        if not candidates:
            endings = ", ".join(sorted({k.ending for k in KINDS}))
            raise ResultFileError(path, 0, f"not a result file name (endings: {endings})")
    data = path.read_bytes()
    if data and not data.endswith(b"\n"):
        raise ResultFileError(path, data.count(b"\n") + 1,
                              "the last line has no line end: the file is truncated")

    # The structure: '#' blocks, column lines and zone lines, rows between.
    blocks: list[tuple[int, list[str]]] = []  # (first line, lines) of each '#' block
    events: list[tuple[str, int, object]] = []  # ("header"|"columns"|"zone"|"rows", line, payload)
    previous_end = 0  # offset after the last control line
    previous_line = 0
    for line, start, end in _control_lines(data):
        if start > previous_end:
            events.append(("rows", previous_line + 1, (previous_end, start)))
        text = _decode_line(data, start, end)
        if text.startswith("#"):
            if blocks and events and events[-1][0] == "header":
                blocks[-1][1].append(text)
            else:
                blocks.append((line, [text]))
                events.append(("header", line, len(blocks) - 1))
        elif _COLUMN_LINE.match(text):
            events.append(("columns", line, text))
        elif text.startswith("ZONE"):
            match = _ZONE.match(text)
            if not match:
                raise ResultFileError(path, line, f"zone line without a quoted title: {text!r}")
            events.append(("zone", line, match.group(1)))
        else:
            raise ResultFileError(path, line, f"neither a header, column, zone nor number line: "
                                  f"{text[:60]!r}")
        previous_end = end + 1
        previous_line = line
    if previous_end < len(data):
        events.append(("rows", previous_line + 1, (previous_end, len(data))))

    if not events:
        if all(0 in k.header_lines for k in candidates):
            chosen = candidates[0]
            return ResultFile(chosen.name, path, {}, {}, [], [], [])
        raise ResultFileError(path, 0, f"the file is empty; a {candidates[0].name} file "
                              "opens with its header block")

    # The first column line decides between kinds that share an ending.
    first_columns = next((payload for name, _, payload in events if name == "columns"), None)
    first_column_line = next((line for name, line, _ in events if name == "columns"), 0)
    columns = parse_columns(first_columns) if first_columns is not None else []
    chosen = candidates[0]
    if first_columns is not None:
        fitting = [k for k in candidates if k.column_count == len(columns)]
        if not fitting:
            counts = " or ".join(str(k.column_count) for k in candidates)
            raise ResultFileError(path, first_column_line,
                                  f"column line with {len(columns)} columns; a "
                                  f"{candidates[0].name} file has {counts}")
        chosen = fitting[0]
        if not first_columns.startswith(chosen.column_line):
            raise ResultFileError(path, first_column_line,
                                  f"column line opens with {first_columns[:12]!r}; a "
                                  f"{chosen.name} file's opens with {chosen.column_line!r}")

    first_header_length = len(blocks[0][1]) if blocks and events[0][0] == "header" else 0
    if events[0][0] != "header" and 0 not in chosen.header_lines:
        raise ResultFileError(path, 1, f"a {chosen.name} file opens with its '#' header block")
    if first_header_length not in chosen.header_lines:
        expected = " or ".join(str(n) for n in chosen.header_lines)
        raise ResultFileError(path, 1 + first_header_length,
                              f"header block of {first_header_length} lines; a {chosen.name} "
                              f"file has {expected}")
    if blocks and not any("END OF HEADER" in text for text in blocks[0][1]):
        raise ResultFileError(path, blocks[0][0] + len(blocks[0][1]),
                              "the header block has no END OF HEADER line: truncated")

    parsed_headers = [parse_header(lines, chosen.marker_text) for _, lines in blocks]
    header, units = parsed_headers[0] if parsed_headers else ({}, {})
    raw_header = list(blocks[0][1]) if blocks else []

    zones: list[Zone] = []
    current: Zone | None = None  # the zone that rows go to
    current_rows: list[np.ndarray] = []
    has_columns = False
    awaiting_title = False
    zone_header, zone_raw = header, raw_header

    def close() -> None:
        nonlocal current, current_rows
        if current is not None:
            if current_rows:
                current.data = current_rows[0] if len(current_rows) == 1 else \
                    np.concatenate(current_rows)
            zones.append(current)
        current, current_rows = None, []

    empty = np.empty((0, len(columns)), dtype=np.float64)
    for name, line, payload in events:
        if name == "header":
            close()
            has_columns = awaiting_title = False
            zone_header, _ = parsed_headers[payload]
            zone_raw = blocks[payload][1]
        elif name == "columns":
            close()
            count = len(parse_columns(payload))
            if count != len(columns):
                raise ResultFileError(path, line, f"column line with {count} columns; the "
                                      f"first one has {len(columns)}")
            has_columns = True
            current = Zone("", empty.copy(), zone_header, zone_raw, line)
            awaiting_title = True  # a zone line right after the column line names this zone
        elif name == "zone":
            if not has_columns:
                raise ResultFileError(path, line, "zone line before the column line")
            if current is not None and awaiting_title:
                current.title = payload
                current.line = line
            else:
                close()
                current = Zone(payload, empty.copy(), zone_header, zone_raw, line)
            awaiting_title = False
        else:  # rows
            start, end = payload
            if end - start < 4096 and not data[start:end].strip():
                continue  # blank lines between the blocks
            if current is None:
                raise ResultFileError(path, line, "rows of numbers before the column line")
            awaiting_title = False
            rows = parse_rows(path, data, start, end, line, len(columns), threads,
                              marker=chosen.marker, first_marker_column=chosen.axis_columns)
            current_rows.append(rows)
    close()
    return ResultFile(chosen.name, path, header, units, raw_header, columns, zones)

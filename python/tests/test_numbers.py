"""The vectorised number parser against float(), token by token."""

from __future__ import annotations

from pathlib import Path

import numpy as np
import pytest

import wtresults._numbers as numbers_module
from wtresults._numbers import parse_rows
from wtresults.read import ResultFileError

# printf formats of the writers, and forms they never write (exponents,
# 16 and more digits), which go through float().
FORMATS = ["%i", "%lf", "%5.4lf", "%6.3lf", "%6.8lf", "%5.2lf", "%5.5lf", "%6.0lf", "%2.1lf",
           "%.15g", "%.3e", "%.17g", "%g", "%.12lf"]


def _table(rows: int, seed: int) -> tuple[bytes, list[list[float]]]:
    rng = np.random.default_rng(seed)
    scale = 10.0 ** rng.integers(-9, 12, size=(rows, len(FORMATS)))
    values = rng.normal(0.0, 1.0, size=(rows, len(FORMATS))) * scale
    lines = []
    for row in values:
        words = [fmt % (int(v) if fmt == "%i" else v) for fmt, v in zip(FORMATS, row)]
        lines.append("   ".join(words))
    expected = [[float(word) for word in line.split()] for line in lines]
    return ("\n".join(lines) + "\n").encode(), expected


def test_every_format_reads_as_float_reads_it():
    data, expected = _table(4000, seed=3)
    values = parse_rows(Path("x"), data, 0, len(data), 1, len(FORMATS))
    expected = np.array(expected)
    np.testing.assert_array_equal(values, expected)
    np.testing.assert_array_equal(np.signbit(values), np.signbit(expected))


# Edge forms of single columns: text of the rows and the values float() gives.
EDGES = [
    (b" .5\n-.25\n1.\n-0\n", [0.5, -0.25, 1.0, -0.0]),
    (b"0.0000\n-0.0000\n999.999\n", [0.0, -0.0, 999.999]),
    (b"12345678.1234567\n1234567890123456\n0.000000000000001\n",
     [12345678.1234567, 1234567890123456.0, 1e-15]),
    (b"-99999999.99999999\n123456789.123456\n", [-99999999.99999999, 123456789.123456]),
    (b"1\r\n\r\n2\r\n", [1.0, 2.0]),  # CR LF line ends and a blank line
    (b"\t1\x0b\x0c\r\n+2.5e1\n-1E-2\n", [1.0, 25.0, -0.01]),  # white space, sign, exponent
]


@pytest.mark.parametrize("text, expected", EDGES)
def test_edge_forms(text, expected):
    values = parse_rows(Path("x"), text, 0, len(text), 1, 1)
    assert values[:, 0].tolist() == expected
    assert np.signbit(values[:, 0]).tolist() == np.signbit(expected).tolist()


def test_threads_give_the_same_rows_bit_for_bit(monkeypatch):
    monkeypatch.setattr(numbers_module, "_BLOCK_BYTES", 1 << 19)  # several blocks per thread
    data, _ = _table(30000, seed=8)
    assert len(data) > 3 * numbers_module._BLOCK_BYTES
    one = parse_rows(Path("x"), data, 0, len(data), 1, len(FORMATS), threads=1)
    two = parse_rows(Path("x"), data, 0, len(data), 1, len(FORMATS), threads=2)
    assert one.tobytes() == two.tobytes()


# Faulty rows (two columns, numbered from line 10) and the line and words of the error.
FAULTS = [
    (b"1 2\n3 x\n", 11, "'x' is not a number"),
    (b"1 2\n3\n", 11, "row of 1 numbers"),
    (b"1 2\n3 -\n", 11, "'-' is not a number"),
    (b"1 2\n3 1.2.3\n", 11, "'1.2.3' is not a number"),
    (b"1 2\n3 \x004\n", 11, "is not a number"),
    (b"1 2\n3 4 5\n6 7\n", 11, "row of 3 numbers"),
    # Forms float() reads that are no written number.
    (b"1 2\n3 1_0\n", 11, "'1_0' is not a number"),
    (b"1 2\n3 inf\n", 11, "'inf' is not a number"),
    (b"1 2\n-infinity 4\n", 11, "'-infinity' is not a number"),
    (b"1 2\n3 nan\n", 11, "'nan' is not a number"),
    (b"1 2\n3 0x10\n", 11, "'0x10' is not a number"),
    (b"1 2\n3 1e400\n", 11, "'1e400' is too large a number"),
    (b"1 2\n3 4\n-1e999 5 6\n", 12, "'-1e999' is too large a number"),
    # Control bytes other than white space are no blanks.
    (b"1 2\n3\x014\n", 11, "'3\\x014' is not a number"),
    (b"1 2\n3 4\x1f\n", 11, "'4\\x1f' is not a number"),
    (b"1 2\n\x08\n3 4\n", 11, "'\\x08' is not a number"),
    (b"1.5 2.5\n3.5\x1b4.5\n", 11, "'3.5\\x1b4.5' is not a number"),
]


@pytest.mark.parametrize("text, line, words", FAULTS)
def test_faulty_rows_name_their_line(text, line, words):
    with pytest.raises(ResultFileError) as caught:
        parse_rows(Path("file.ts"), text, 0, len(text), 10, 2)
    assert caught.value.line == line and words in str(caught.value)
    assert str(caught.value).startswith(f"file.ts:{line}: ")


def test_fault_in_a_late_block_names_its_line():
    data, _ = _table(30000, seed=9)
    lines = data.split(b"\n")
    lines[25000] = lines[25000].replace(b".", b",", 1)
    data = b"\n".join(lines)
    with pytest.raises(ResultFileError) as caught:
        parse_rows(Path("x"), data, 0, len(data), 100, len(FORMATS))
    assert caught.value.line == 100 + 25000

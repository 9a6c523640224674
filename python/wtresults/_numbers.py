"""Rows of decimal numbers to float64, vectorised with numpy alone.

The result files hold millions of rows of printf-written decimals
("%i", "%5.4lf", "%lf", ...). ``parse_rows`` reads them without a Python
call per number, a block of lines at a time:

1. Tokens. One pass marks the blank bytes; the changes between blank and
   not blank give every token's first and last byte. Each line must hold
   the column line's count of tokens (blank lines aside).
2. Values, column by column. A printf format gives every number of a
   column the same digits after the point, so the point stands at the same
   place before each token's end: read off the column's first token and
   checked in every token. The bytes up to a token's end are loaded as one
   64-bit word (two for more than 8 bytes: the part before the point and
   the part from it), the bytes before the token cleared, the point taken
   out, and the eight digits of a word turned into an integer with three
   multiply-shift steps (SIMD within a register). A token of at most 15
   digits is then the integer M over 10^k, and M / 10^k in double
   precision is exactly what ``float()`` gives (both are exact doubles and
   the quotient is correctly rounded).
3. Check. That the other bytes of these tokens are digits is not tested
   token by token: it holds exactly when the block holds as many digit
   bytes as the tokens have places for digits (their bytes but a leading
   minus and the point), one count over the block.

Columns of another form (points at varying places, longer numbers) and
blocks that fail the count are read by the general path, which finds the
point in each token and tests every byte; what even that does not read
(exponents, more than 15 digits) goes through ``float()`` once it has the
form of a decimal number (optional sign, digits with an optional point or
a point and digits, optional exponent), and a token of another form
("inf", "nan", "1_0", a control byte in it) or too large for a double
raises ``ResultFileError`` with its line. Only space, tab, line feed, vertical tab, form feed and
carriage return separate tokens.

Long regions are split into blocks parsed by a pool of threads (numpy
releases the interpreter lock in its loops); the blocks are joined in file
order, so the result does not depend on the number of threads.
"""

from __future__ import annotations

import contextlib
import itertools
import math
import os
import re
import threading
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import Callable

import numpy as np

_BLOCK_BYTES = 1 << 20  # bytes of lines handled together
# Bytes before a block in its view: the words that end in the block's
# first tokens start there (the bytes themselves count as blanks).
_MARGIN = 16

_ZEROS = np.uint64(0x3030303030303030)  # eight '0'
_POINTS = np.uint64(0x2E2E2E2E2E2E2E2E)  # eight '.'
_LOW7 = np.uint64(0x7F7F7F7F7F7F7F7F)
_HIGH = np.uint64(0x8080808080808080)
_NIBBLES = np.uint64(0xF0F0F0F0F0F0F0F0)
_SIXES = np.uint64(0x0606060606060606)
_MASK_8 = np.uint64(0x00FF00FF00FF00FF)
_MASK_16 = np.uint64(0x0000FFFF0000FFFF)
_LOW_NIBBLES = np.uint64(0x0F0F0F0F0F0F0F0F)
_EXACT_LIMIT = np.uint64(1 << 53)
_POW10_FLOAT = np.array([10.0**k for k in range(17)], dtype=np.float64)
_POW10_INT = [np.uint64(10**k) for k in range(8)]
_INVERSE_5 = np.uint64(0xCCCCCCCCCCCCCCCD)  # 5 * 0xCCCCCCCCCCCCCCCD = 1 modulo 2^64
_PLACES = np.uint64(0x0102030405060708)
# The decimal forms a number may take: sign, digits with or without a point
# (or a point and digits), exponent. float() reads more ("1_0", "inf",
# "nan", blanks of any kind around it); none of that is a written number.
_DECIMAL = re.compile(rb"[-+]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][-+]?[0-9]+)?")


def _byte_range(first: int, last: int, pattern: int = 0xFF) -> np.uint64:
    """The word with ``pattern`` in bytes first ... last (0 = the lowest), 0 elsewhere."""
    return np.uint64(sum(pattern << (8 * byte) for byte in range(first, last + 1)))


# For the point in byte k of a word (k = 7 - digits after it): the byte
# itself, and the nibbles of the digits before it and of those after it.
_POINT_BYTE = [_byte_range(k, k) for k in range(8)]
_POINT_HERE = [_byte_range(k, k, 0x2E) for k in range(8)]
_NIBBLES_BEFORE = [_byte_range(0, k - 1, 0x0F) for k in range(8)]
_NIBBLES_AFTER = [_byte_range(k + 1, 7, 0x0F) for k in range(8)]
# _DIGITS[f][n]: the nibbles of the digits of a token of n <= 8 bytes at the
# end of a word, f of them after a point (f = 0: no point).
_DIGITS = np.array([[_byte_range(8 - n, 7, 0x0F) & ~(_POINT_BYTE[7 - f] if f else np.uint64(0))
                     for n in range(9)] for f in range(8)], dtype=np.uint64)


def _words(region: np.ndarray) -> np.ndarray:
    """A view: element i is the eight bytes from ``region[i]`` as one little-endian word."""
    return np.ndarray((region.size - 7,), dtype="<u8", buffer=region, strides=(1,))


def _eight_digits(words: np.ndarray) -> np.ndarray:
    """The integer of eight ASCII digits per word, the first in memory most significant.

    Each step joins neighbouring lanes: x * (10 * 2^8 + 1) >> 8 adds ten
    times a byte to the next one, and so on for 16 and 32 bits.
    """
    v = words & _LOW_NIBBLES
    v = ((v * np.uint64(2561)) >> np.uint64(8)) & _MASK_8
    v = ((v * np.uint64(6553601)) >> np.uint64(16)) & _MASK_16
    return (v * np.uint64(42949672960001)) >> np.uint64(32)


def _join_digits(word: np.ndarray) -> None:
    """``word`` (a digit 0 to 9 per byte) = their integer, in place (as ``_eight_digits``).

    The first two steps work on the two 32-bit halves (numpy shifts 32-bit
    lanes several times faster than 64-bit ones); the last joins the halves
    with a product whose upper half is 10^4 times the lower half plus the
    upper one, taken off by a division.
    """
    halves = word.view("<u4")
    halves *= np.uint32(2561)
    halves >>= np.uint32(8)
    halves &= np.uint32(0x00FF00FF)
    halves *= np.uint32(6553601)
    halves >>= np.uint32(16)
    word *= np.uint64(10000 << 32 | 1)
    word //= np.uint64(1 << 32)


def _point_bytes(words: np.ndarray) -> np.ndarray:
    """0x80 in every byte of ``words`` that is '.', 0 elsewhere."""
    v = words ^ _POINTS
    return ~(((v & _LOW7) + _LOW7) | v) & _HIGH


def _point_place(point_bytes: np.ndarray) -> np.ndarray:
    """k + 1 for a word whose only point is byte k, 0 for a word without point.

    The product of the byte flag 1 << 8k with 0x0102030405060708 has k + 1
    in its top byte; the other partial products stay in lower bytes or
    leave the word.
    """
    return ((point_bytes >> np.uint64(7)) * _PLACES) >> np.uint64(56)


def _all_digits(words: np.ndarray) -> np.ndarray:
    """True where every byte of the word is an ASCII digit."""
    return ((words & _NIBBLES) == _ZEROS) & (((words + _SIXES) & _NIBBLES) == _ZEROS)


def _byte_masks(count: int, from_end: bool) -> np.ndarray:
    """Masks of the 16-byte window (low word, high word) keeping ``k`` bytes, k = 0 ... count."""
    masks = np.zeros((count + 1, 2), dtype=np.uint64)
    for k in range(count + 1):
        window = 0
        for byte in range(16):
            if (byte >= 16 - k) if from_end else (byte < k):
                window |= 0xFF << (8 * byte)
        # Window byte b is byte b - 8 of the low word and byte b of the high word.
        masks[k, 0] = (window >> 64) & 0xFFFFFFFFFFFFFFFF
        masks[k, 1] = window & 0xFFFFFFFFFFFFFFFF
    return masks


# The window holds the token's last 16 bytes: the high word first, then the
# low word. _KEEP[k] keeps the last k bytes of the window.
_KEEP = _byte_masks(16, from_end=True)
_KEEP_LOW = np.ascontiguousarray(_KEEP[:, 0])
_KEEP_HIGH = np.ascontiguousarray(_KEEP[:, 1])


def _block_region(data: bytes, start: int, end: int) -> np.ndarray:
    """``data[start - _MARGIN:end]`` as bytes (a view; a copy with blanks in front near offset 0)."""
    if start >= _MARGIN:
        return np.frombuffer(data, dtype=np.uint8, count=end - start + _MARGIN,
                             offset=start - _MARGIN)
    region = np.full(end - start + _MARGIN, 32, dtype=np.uint8)
    region[_MARGIN:] = np.frombuffer(data, dtype=np.uint8, count=end - start, offset=start)
    return region


class _Scratch:
    """Work arrays of one thread, grown to the largest block and reused.

    Fresh arrays of a block's size would cost a page fault per 4 KB on every
    block (the allocator gives large blocks back to the system when freed).
    """

    def __init__(self) -> None:
        self._arrays: dict[str, np.ndarray] = {}

    def array(self, name: str, size: int, dtype: type) -> np.ndarray:
        """Array ``name`` of ``size`` elements (contents undefined)."""
        array = self._arrays.get(name)
        if array is None or array.size < size:
            array = self._arrays[name] = np.empty(size + size // 4, dtype=dtype)
        return array[:size]


def _count_bytes(region: np.ndarray, low: int, high: int, scratch: _Scratch) -> int:
    """The bytes of ``region`` from ``low`` to ``high``."""
    flags = scratch.array("flags", region.size, bool)
    if low == high:
        np.equal(region, low, out=flags)
    else:
        shifted = np.subtract(region, np.uint8(low),
                              out=scratch.array("bytes", region.size, np.uint8))
        np.less_equal(shifted, high - low, out=flags)
    return int(np.count_nonzero(flags))


def _row_tokens(region: np.ndarray, column_count: int, lines: int,
                scratch: _Scratch) -> np.ndarray | None:
    """The tokens of a block's rows, or None if a line holds another count than ``column_count``.

    ``lines``: the line feeds of the block. Shape (2 columns, rows): row 2c
    holds for each token of column c the offset in ``region`` of the byte
    before it (a blank), row 2c + 1 that of its last byte. Every byte up
    to 0x20 counts as a blank here (the caller rejects control bytes other
    than white space); lines without tokens hold no row. The common case, a
    line feed right after every row's last token and no other line feeds,
    is checked at once; otherwise tokens are counted line by line.
    """
    blank = scratch.array("blank", region.size, bool)
    np.less_equal(region, 32, out=blank)
    blank[:_MARGIN] = True
    change = np.not_equal(blank[:-1], blank[1:], out=scratch.array("flags", region.size - 1, bool))
    bounds = np.flatnonzero(change)
    rows, rest = divmod(bounds.size // 2, column_count)
    if rest == 0 and rows == lines:
        tokens = scratch.array("tokens", bounds.size, np.int64).reshape(2 * column_count, rows)
        np.copyto(tokens, bounds.reshape(rows, 2 * column_count).T)
        if (region[tokens[-1] + 1] == 10).all():
            return tokens
    newlines = np.flatnonzero(region[_MARGIN:] == 10) + _MARGIN
    per_line = np.diff(np.searchsorted(bounds[0::2], newlines), prepend=0)
    if not ((per_line == column_count) | (per_line == 0)).all():
        return None
    return bounds.reshape(-1, 2 * column_count).T.copy()


def _fixed_point_values(words: np.ndarray, before: np.ndarray, last: np.ndarray,
                        negative: np.ndarray, fraction_digits: int,
                        values: np.ndarray) -> int | None:
    """Fills ``values`` for tokens with ``fraction_digits`` digits after the point.

    ``before`` and ``last`` are the offsets of the byte before each token
    and of its last byte in the region that ``words`` views. Returns the
    count of digits the tokens hold if they are numbers (their bytes but
    the minus and the point), or None (``values`` undefined) when they are
    not all of this form: a point elsewhere, fewer than ``fraction_digits``
    + 1 bytes, more than 8 bytes before the point or more than 7 after it
    in a token of more than 8 bytes. Only the point's place is tested;
    that all other bytes are digits is left to the caller (the count).
    """
    length = last - before  # bytes of the token without the minus
    length -= negative
    if int(length.min()) < fraction_digits + 1:
        return None
    longest = int(length.max())
    digits = int(length.sum()) - (length.size if fraction_digits else 0)
    point = 7 - fraction_digits  # the point's byte in the word that ends with the token
    if longest <= 8:
        mantissa = words[last - 7]
        if fraction_digits and not ((mantissa & _POINT_BYTE[point]) == _POINT_HERE[point]).all():
            return None
        mantissa &= _DIGITS[fraction_digits][length]
        if fraction_digits:  # the digits before the point move up into its byte
            before_point = mantissa & _NIBBLES_BEFORE[point]
            before_point *= np.uint64(255)
            mantissa += before_point
        _join_digits(mantissa)
    elif 0 < fraction_digits <= 7 and longest - fraction_digits - 1 <= 8:
        # The eight bytes before the point and the eight that end the token.
        halves = words[np.stack((last - 8 - fraction_digits, last - 7))]
        mantissa, fraction = halves
        if not ((fraction & _POINT_BYTE[point]) == _POINT_HERE[point]).all():
            return None
        fraction &= _NIBBLES_AFTER[point]
        length -= fraction_digits + 1
        mantissa &= _DIGITS[0][length]
        _join_digits(halves)
        mantissa *= _POW10_INT[fraction_digits]
        mantissa += fraction
    else:
        return None
    np.divide(mantissa, _POW10_FLOAT[fraction_digits], out=values)
    np.negative(values, out=values, where=negative)
    return digits


def _any_form_values(words: np.ndarray, before: np.ndarray, last: np.ndarray,
                     negative: np.ndarray) -> tuple[np.ndarray, np.ndarray, int]:
    """``(values, is_exact, digits)`` of tokens with the point anywhere.

    ``is_exact`` is False for the tokens this path does not read (longer than
    16 bytes after the minus, more than 15 digits, other characters than
    digits and one point, no digit at all); their values are left to
    ``float()``. ``digits``: the digits of the tokens read.
    """
    length = last - before - negative
    kept = np.minimum(length, 16)
    keep_low = _KEEP_LOW[kept]
    keep_high = _KEEP_HIGH[kept]
    # Bytes before the token (blanks, the minus, the previous token) become '0'.
    low = (words[last - 7] & keep_low) | (_ZEROS & ~keep_low)
    high = (words[last - 15] & keep_high) | (_ZEROS & ~keep_high)
    point_low = _point_bytes(low)
    point_high = _point_bytes(high)
    place_low = _point_place(point_low)
    place_high = _point_place(point_high)
    one_point = ((point_low & (point_low - np.uint64(1))) == 0) & \
        ((point_high & (point_high - np.uint64(1))) == 0) & ((place_low == 0) | (place_high == 0))
    has_point = (place_low | place_high) != 0
    # The point counts as the digit 0 (0x2E + 2 = 0x30) in the whole number A.
    low = low + (point_low >> np.uint64(6))
    high = high + (point_high >> np.uint64(6))
    is_exact = _all_digits(low) & _all_digits(high) & one_point & (length <= 16) & \
        (length - has_point >= 1)
    # Digits after the point: 8 - (k + 1) for byte k of the low word, 16 - (k + 1) in the high.
    fraction_digits = (np.where(place_low != 0, np.uint64(8) - place_low, np.uint64(0)) +
                       np.where(place_high != 0, np.uint64(16) - place_high, np.uint64(0)))
    fraction_digits = np.minimum(fraction_digits, np.uint64(15)).astype(np.intp)
    whole = _eight_digits(high) * np.uint64(100000000) + _eight_digits(low)
    keep_low = _KEEP_LOW[fraction_digits]
    keep_high = _KEEP_HIGH[fraction_digits]
    fraction = (_eight_digits((low & keep_low) | (_ZEROS & ~keep_low)) +
                _eight_digits((high & keep_high) | (_ZEROS & ~keep_high)) * np.uint64(100000000))
    # A = I 10^(f+1) + F with the point as a digit; the number without it is
    # M = I 10^f + F = (A + 9 F) / 10, an exact division by 2 and then by 5.
    mantissa = np.where(has_point,
                        ((whole + np.uint64(9) * fraction) >> np.uint64(1)) * _INVERSE_5, whole)
    is_exact &= mantissa < _EXACT_LIMIT
    values = mantissa.astype(np.float64) / _POW10_FLOAT[fraction_digits]
    np.negative(values, out=values, where=negative)
    digits = int((length - has_point)[is_exact].sum())
    return values, is_exact, digits


def _locate_fault(path: Path, data: bytes, start: int, end: int, first_line: int,
                  column_count: int) -> np.ndarray:
    """Reads the rows one by one: the rows when all are fine, else the fault."""
    from wtresults.read import ResultFileError

    rows = []
    for offset, line in enumerate(data[start:end].split(b"\n")[:-1]):
        words = line.split()
        if not words:
            continue
        row = [_decimal(path, first_line + offset, word) for word in words]
        if len(words) != column_count:
            raise ResultFileError(path, first_line + offset,
                                  f"row of {len(words)} numbers; the column line has "
                                  f"{column_count}")
        rows.append(row)
    return np.array(rows, dtype=np.float64).reshape(-1, column_count)


def _decimal(path: Path, line: int, word: bytes) -> float:
    """The value of a token of decimal form; ``ResultFileError`` for another form or overflow."""
    from wtresults.read import ResultFileError

    if not _DECIMAL.fullmatch(word):
        raise ResultFileError(path, line, f"{word.decode('latin-1')!r} is not a number")
    value = float(word)
    if not math.isfinite(value):
        raise ResultFileError(path, line, f"{word.decode('latin-1')!r} is too large a number")
    return value


def _parse_block(path: Path, data: bytes, start: int, end: int, lines: int,
                 values: np.ndarray, first_line: Callable[[], int], scratch: _Scratch,
                 give_up: bool) -> int | None:
    """Reads the rows of one block of whole lines into ``values``; returns their count.

    ``lines``: the block's line feeds; ``values``: shape (columns, lines),
    filled column by column from the start. ``first_line()`` gives the
    number of the block's first line (for messages). Returns None when
    ``give_up`` is set and a line holds another count of tokens than a row.
    """
    column_count = values.shape[0]
    region = _block_region(data, start, end)
    tokens = _row_tokens(region, column_count, lines, scratch)
    if tokens is None:
        if give_up:
            return None
        rows = _locate_fault(path, data, start, end, first_line(), column_count)
        values[:, :len(rows)] = rows.T
        return len(rows)
    rows = tokens.shape[1]
    if rows == 0:
        if _count_bytes(region[_MARGIN:], 0, 0x1F, scratch) != lines:
            _reject_control_bytes(path, data, start, end, region, first_line, column_count,
                                  scratch)
        return 0
    values = values[:, :rows]
    words = _words(region)
    negatives = region[tokens[0::2] + 1] == 45  # a minus opens the token

    def any_form(column: int) -> int:
        """Reads the column token by token; returns its digits."""
        before, last = tokens[2 * column], tokens[2 * column + 1]
        values[column], is_exact, digits = _any_form_values(words, before, last,
                                                            negatives[column])
        for row in np.flatnonzero(~is_exact):  # forms left to float()
            word = region[before[row] + 1:last[row] + 1].tobytes()
            if _DECIMAL.fullmatch(word) and math.isfinite(value := float(word)):
                values[column, row] = value
            else:
                line = first_line() + int(np.count_nonzero(region[_MARGIN:before[row] + 1] == 10))
                _decimal(path, line, word)  # raises the error
            digits += sum(0x30 <= byte <= 0x39 for byte in word)
        return digits

    digits = 0  # of the tokens read, if they are numbers
    fixed_point = []
    for column in range(column_count):
        before, last = tokens[2 * column], tokens[2 * column + 1]
        first = region[before[0] + 1:last[0] + 1].tobytes()
        point = first.rfind(b".")
        fraction_digits = len(first) - point - 1 if point >= 0 else 0
        counted = _fixed_point_values(words, before, last, negatives[column], fraction_digits,
                                      values[column])
        if counted is None:
            digits += any_form(column)
        else:
            digits += counted
            fixed_point.append(column)
    if digits + lines != _digits_and_controls(region[_MARGIN:], scratch):
        # A control byte other than the line feeds (taken for a blank so far),
        # or a token read by its point's place holds another byte than a digit.
        _reject_control_bytes(path, data, start, end, region, first_line, column_count,
                              scratch)
        if digits != _count_bytes(region[_MARGIN:], 0x30, 0x39, scratch):
            for column in fixed_point:
                any_form(column)
    return rows


def _digits_and_controls(region: np.ndarray, scratch: _Scratch) -> int:
    """The bytes of ``region`` that are digits or control bytes (0x00 to 0x1F), in one count.

    Flipping bit 4 keeps the control bytes in 0x00 to 0x1F and takes the
    digits (0x30 to 0x39) to 0x20 to 0x29, next to them; no other byte ends
    up below 0x2A.
    """
    flipped = np.bitwise_xor(region, np.uint8(0x10),
                             out=scratch.array("bytes", region.size, np.uint8))
    flags = np.less_equal(flipped, 0x29, out=scratch.array("flags", region.size, bool))
    return int(np.count_nonzero(flags))


def _reject_control_bytes(path: Path, data: bytes, start: int, end: int, region: np.ndarray,
                          first_line: Callable[[], int], column_count: int,
                          scratch: _Scratch) -> None:
    """Raises ``ResultFileError`` for the first line holding a control byte that is no blank.

    Tab, line feed, vertical tab, form feed and carriage return are blanks;
    the other bytes below 0x20 make their token no number.
    """
    blanks = _count_bytes(region[_MARGIN:], 0x09, 0x0D, scratch)
    if _count_bytes(region[_MARGIN:], 0x00, 0x1F, scratch) != blanks:
        _locate_fault(path, data, start, end, first_line(), column_count)
        raise AssertionError("a control byte that _locate_fault let pass")  # pragma: no cover


def available_threads() -> int:
    """The processors this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # pragma: no cover - platforms without affinity
        return os.cpu_count() or 1


def parse_rows(path: Path, data: bytes, start: int, end: int, first_line: int,
               column_count: int, threads: int | None = None, marker: float | None = None,
               first_marker_column: int = 0, give_up: bool = False) -> np.ndarray | None:
    """The rows of ``data[start:end]`` as float64, shape (rows, column_count).

    ``data[start:end]`` holds whole lines, each ending with a line feed;
    ``first_line`` is the line number of the first one (for messages).
    Blank lines are skipped. Raises ``ResultFileError`` for a row with
    another number of values or a value that is no number (the first such
    row of the region); with ``give_up`` set, returns None instead. The
    blocks of a long region are parsed by ``threads`` threads (default: the
    processors available; numpy works without the interpreter lock), each
    into its place in the result, so the result is the same for any number
    of threads. Values equal to ``marker`` in the columns from
    ``first_marker_column`` on become NaN.
    """
    bounds = []
    position = start
    while position < end:
        block_end = end
        if end - position > _BLOCK_BYTES:
            block_end = data.rfind(b"\n", position, position + _BLOCK_BYTES) + 1
            if block_end <= position:  # one line longer than a block
                block_end = data.find(b"\n", position + _BLOCK_BYTES, end) + 1
        bounds.append((position, block_end))
        position = block_end

    scratches = threading.local()

    def scratch() -> _Scratch:
        if not hasattr(scratches, "one"):
            scratches.one = _Scratch()
        return scratches.one

    def line_feeds(bound: tuple[int, int]) -> int:
        block_start, block_end = bound
        return _count_bytes(np.frombuffer(data, dtype=np.uint8, count=block_end - block_start,
                                          offset=block_start), 10, 10, scratch())

    stop = threading.Event()  # set by a block that failed: the others need not be read

    def parse(index: int) -> int | None:
        if stop.is_set():
            return None
        from wtresults.read import ResultFileError

        block_start, block_end = bounds[index]
        block = values[:, offsets[index]:offsets[index + 1]]
        try:
            rows = _parse_block(path, data, block_start, block_end, lines[index], block,
                                lambda: first_line + data.count(b"\n", start, block_start),
                                scratch(), give_up)
        except ResultFileError:
            stop.set()
            if give_up:
                return None
            raise
        if rows is None:
            stop.set()
        elif marker is not None:
            measured = block[first_marker_column:, :rows]
            np.copyto(measured, np.nan, where=measured == marker)
        return rows

    threads = available_threads() if threads is None else threads
    with (ThreadPoolExecutor(max_workers=min(threads, len(bounds)))
          if threads > 1 and len(bounds) > 2 else contextlib.nullcontext()) as pool:
        run = pool.map if pool is not None else map
        # A block's line feeds place its rows (a block with blank lines leaves a gap).
        lines = list(run(line_feeds, bounds))
        offsets = [0, *itertools.accumulate(lines)]
        values = np.empty((column_count, offsets[-1]), dtype=np.float64)
        rows = list(run(parse, range(len(bounds))))
    if None in rows:
        return None
    if rows != lines:
        values = np.concatenate([values[:, offset:offset + count]
                                 for offset, count in zip(offsets, rows)], axis=1)
    # The columns are contiguous: the rows come out as a Fortran-ordered array.
    return values.T

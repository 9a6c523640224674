"""Rows of decimal numbers to float64, vectorised with numpy alone.

The result files hold millions of rows of printf-written decimals
("%i", "%5.4lf", "%lf", ...). ``parse_rows`` reads them without a Python
call per number. For a block of lines it finds the tokens with a few
passes over the bytes and checks that every line has the row's count;
then, column by column, it loads the last 8 (or 16) bytes of every token
as 64-bit words, takes the point out (a printf format puts it at the same
place from the end in every number of a column; the place is checked),
and turns the eight digits of each word into an integer with three
multiply-shift steps (SIMD within a register). A token of at most 15
digits is then the integer M over 10^k, and M / 10^k in double precision
is exactly what ``float()`` gives (both are exact doubles and the quotient
is correctly rounded). Columns whose numbers do not share the place of the
point are read token by token with the point found in each word; forms
beyond both (exponents, more digits, "nan") go through ``float()``, and a
token that is no number raises ``ResultFileError`` with its line.

The arithmetic writes into work arrays reused from block to block
(``_Workspace``), and long regions are split into blocks parsed by a pool
of threads (numpy releases the interpreter lock in its loops); the blocks
are joined in file order.
"""

from __future__ import annotations

import os
import threading
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import Callable

import numpy as np

_BLOCK_BYTES = 1 << 21  # bytes of lines handled together: work arrays of a few MB each

_ZEROS = np.uint64(0x3030303030303030)  # eight '0'
_POINTS = np.uint64(0x2E2E2E2E2E2E2E2E)  # eight '.'
_LOW7 = np.uint64(0x7F7F7F7F7F7F7F7F)
_HIGH = np.uint64(0x8080808080808080)
_NIBBLES = np.uint64(0xF0F0F0F0F0F0F0F0)
_SIXES = np.uint64(0x0606060606060606)
_ALL = np.uint64(0xFFFFFFFFFFFFFFFF)
_MASK_8 = np.uint64(0x00FF00FF00FF00FF)
_MASK_16 = np.uint64(0x0000FFFF0000FFFF)
_LOW_NIBBLES = np.uint64(0x0F0F0F0F0F0F0F0F)
_EXACT_LIMIT = np.uint64(1 << 53)
_POW10_FLOAT = np.array([10.0**k for k in range(17)], dtype=np.float64)


def _eight_digits(words: np.ndarray) -> np.ndarray:
    """The integer of eight ASCII digits per word, the first in memory most significant.

    Each step joins neighbouring lanes: x * (10 * 2^8 + 1) >> 8 adds ten
    times a byte to the next one, and so on for 16 and 32 bits.
    """
    v = words & _LOW_NIBBLES
    v = ((v * np.uint64(2561)) >> np.uint64(8)) & _MASK_8
    v = ((v * np.uint64(6553601)) >> np.uint64(16)) & _MASK_16
    return (v * np.uint64(42949672960001)) >> np.uint64(32)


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


def _token_words(aligned: np.ndarray, end: np.ndarray) -> np.ndarray:
    """The eight bytes before offset ``end`` of the padded buffer, as little-endian words."""
    start = end - 8
    index = start >> 3
    shift = ((start & 7) * 8).astype(np.uint64)
    # Two shifts for the upper part, so that a shift of 0 gives 0 and not the word.
    return (aligned[index] >> shift) | \
        ((aligned[index + 1] << (np.uint64(63) - shift)) << np.uint64(1))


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
_PLACES = np.uint64(0x0102030405060708)


_INVERSE_5 = np.uint64(0xCCCCCCCCCCCCCCCD)  # 5 * 0xCCCCCCCCCCCCCCCD = 1 modulo 2^64


class _Workspace:
    """Work arrays of one thread, grown to the largest column seen and reused.

    The column arithmetic writes into these instead of new arrays: fresh
    arrays of a few hundred kilobytes would each cost their page faults.
    """

    def __init__(self) -> None:
        self.capacity = 0

    def arrays(self, count: int) -> tuple:
        if count > self.capacity:
            self.capacity = max(count, 2 * self.capacity)
            size = self.capacity
            self.words = [np.empty(size, dtype=np.uint64) for _ in range(4)]
            self.indices = [np.empty(size, dtype=np.int64) for _ in range(2)]
            self.flags = [np.empty(size, dtype=bool) for _ in range(3)]
            self.bytes = np.empty(size, dtype=np.uint8)
        return ([w[:count] for w in self.words], [i[:count] for i in self.indices],
                [f[:count] for f in self.flags], self.bytes[:count])


def _load_words(aligned: np.ndarray, end: np.ndarray, out: np.ndarray, spare: np.ndarray,
                shift: np.ndarray, index: np.ndarray) -> None:
    """``out`` = the eight bytes before offsets ``end`` (as ``_token_words``), in place."""
    np.subtract(end, 8, out=index)
    shift_view = shift.view(np.int64)
    np.bitwise_and(index, 7, out=shift_view)
    np.left_shift(shift_view, 3, out=shift_view)
    np.right_shift(index, 3, out=index)
    np.take(aligned, index, out=out)
    np.right_shift(out, shift, out=out)
    np.add(index, 1, out=index)
    np.take(aligned, index, out=spare)
    np.subtract(np.uint64(63), shift, out=shift)
    np.left_shift(spare, shift, out=spare)
    np.left_shift(spare, np.uint64(1), out=spare)
    np.bitwise_or(out, spare, out=out)


def _digit_flags(word: np.ndarray, spare: np.ndarray, flag: np.ndarray,
                 spare_flag: np.ndarray) -> None:
    """``flag`` &= every byte of ``word`` is an ASCII digit (as ``_all_digits``)."""
    np.bitwise_and(word, _NIBBLES, out=spare)
    np.equal(spare, _ZEROS, out=spare_flag)
    flag &= spare_flag
    np.add(word, _SIXES, out=spare)
    spare &= _NIBBLES
    np.equal(spare, _ZEROS, out=spare_flag)
    flag &= spare_flag


def _digits_in_place(word: np.ndarray) -> None:
    """``word`` = the integer of its eight ASCII digits (as ``_eight_digits``)."""
    word &= _LOW_NIBBLES
    word *= np.uint64(2561)
    word >>= np.uint64(8)
    word &= _MASK_8
    word *= np.uint64(6553601)
    word >>= np.uint64(16)
    word &= _MASK_16
    word *= np.uint64(42949672960001)
    word >>= np.uint64(32)


def _keep_last_bytes(word: np.ndarray, length: np.ndarray, skipped: int, spare: np.ndarray,
                     shift: np.ndarray) -> None:
    """Keeps the last ``length - skipped`` bytes of ``word`` (0 to 8), the others become '0'.

    The shift 64 - 8 k gives the mask of the k last bytes; numpy shifts a
    64-bit word by 64 or more to 0.
    """
    np.subtract(length, skipped, out=shift)
    np.clip(shift, 0, 8, out=shift)
    np.multiply(shift, -8, out=shift)
    np.add(shift, 64, out=shift)
    np.left_shift(_ALL, shift.view(np.uint64), out=spare)
    word &= spare
    np.invert(spare, out=spare)
    spare &= _ZEROS
    word |= spare


def _remove_point(word: np.ndarray, point_byte: int, spare: np.ndarray) -> None:
    """``word`` without its byte ``point_byte`` (as ``_without_point``), in place."""
    after = np.uint64((0xFFFFFFFFFFFFFFFF << (8 * (point_byte + 1))) & 0xFFFFFFFFFFFFFFFF)
    up_to = np.uint64((1 << (8 * (point_byte + 1))) - 1)
    np.left_shift(word, np.uint64(8), out=spare)
    spare &= up_to
    word &= after
    word |= spare
    word |= np.uint64(0x30)


def _fixed_point_values(aligned: np.ndarray, padded: np.ndarray, end: np.ndarray,
                        length: np.ndarray, negative: np.ndarray, fraction_digits: int,
                        workspace: _Workspace, values: np.ndarray) -> np.ndarray:
    """Fills ``values`` for a column whose numbers all have ``fraction_digits`` after the point.

    printf's "%.Nlf" gives every number of a column the same digits after
    the point, so its place is known and is only checked. Tokens of at
    most 8 bytes after the minus take one word, of at most 16 two. Returns
    ``is_exact`` as ``_values`` does (a view of the workspace).
    """
    (low, high, spare, shift), (index, kept), (is_exact, flag, _), point_bytes = \
        workspace.arrays(end.size)
    longest = int(length.max())
    _load_words(aligned, end, low, spare, shift, index)
    _keep_last_bytes(low, length, 0, spare, kept)
    if longest > 8:
        np.subtract(end, 8, out=kept)
        _load_words(aligned, kept, high, spare, shift, index)
        _keep_last_bytes(high, length, 8, spare, kept)
    np.less_equal(length, 16, out=is_exact)
    if fraction_digits:
        # The point must stand where the column's first number has it.
        word, point_byte = (low, 7 - fraction_digits) if fraction_digits <= 7 else \
            (high, 15 - fraction_digits)
        np.right_shift(word, np.uint64(8 * point_byte), out=spare)
        spare &= np.uint64(0xFF)
        np.equal(spare, np.uint64(0x2E), out=flag)
        is_exact &= flag
        if fraction_digits <= 7:
            if longest > 8:
                np.right_shift(high, np.uint64(56), out=shift)  # the digit moving over
            _remove_point(low, point_byte, spare)
            if longest > 8:
                low &= np.uint64(0xFFFFFFFFFFFFFF00)
                low |= shift
                high <<= np.uint64(8)
                high |= np.uint64(0x30)
        else:
            _remove_point(high, point_byte, spare)
    _digit_flags(low, spare, is_exact, flag)
    np.greater_equal(length, 1 + (fraction_digits > 0), out=flag)
    is_exact &= flag
    _digits_in_place(low)
    if longest > 8:
        _digit_flags(high, spare, is_exact, flag)
        _digits_in_place(high)
        high *= np.uint64(100000000)
        low += high
        np.less(low, _EXACT_LIMIT, out=flag)
        is_exact &= flag
    np.divide(low, _POW10_FLOAT[fraction_digits], out=values, casting="unsafe")
    np.negative(values, out=values, where=negative)
    return is_exact


def _values(aligned: np.ndarray, padded_start: np.ndarray, padded_end: np.ndarray,
            negative: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """``(values, is_exact)`` of tokens [start, end) of the padded buffer.

    ``is_exact`` is False for the tokens this path does not read (longer than
    16 bytes after the minus, more than 15 digits, other characters than
    digits and one point, no digit at all); their values are left to
    ``float()``.
    """
    length = padded_end - padded_start - negative
    kept = np.minimum(length, 16)
    keep_low = _KEEP_LOW[kept]
    keep_high = _KEEP_HIGH[kept]
    # Bytes before the token (blanks, the minus, the previous token) become '0'.
    low = (_token_words(aligned, padded_end) & keep_low) | (_ZEROS & ~keep_low)
    high = (_token_words(aligned, padded_end - 8) & keep_high) | (_ZEROS & ~keep_high)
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
    return values, is_exact


def _locate_fault(path: Path, data: bytes, start: int, end: int, first_line: int,
                  column_count: int) -> np.ndarray:
    """Reads the rows one by one: the rows when all are fine, else the fault."""
    from wtresults.read import ResultFileError

    rows = []
    for offset, line in enumerate(data[start:end].split(b"\n")[:-1]):
        words = line.split()
        if not words:
            continue
        if len(words) != column_count:
            raise ResultFileError(path, first_line + offset,
                                  f"row of {len(words)} numbers; the column line has "
                                  f"{column_count}")
        try:
            rows.append([float(word) for word in words])
        except ValueError:
            bad = next(word for word in words if not _is_float(word))
            raise ResultFileError(path, first_line + offset,
                                  f"{bad.decode('latin-1')!r} is not a number") from None
    return np.array(rows, dtype=np.float64).reshape(-1, column_count)


def _is_float(word: bytes) -> bool:
    try:
        float(word)
    except ValueError:
        return False
    return True


def _parse_block(path: Path, data: bytes, start: int, end: int, column_count: int,
                 first_line: Callable[[], int], workspace: _Workspace) -> np.ndarray:
    """The rows of one block of whole lines, column by column: shape (columns, rows).

    ``first_line()`` gives the number of the block's first line (for messages).
    """
    raw = np.frombuffer(data, dtype=np.uint8, count=end - start, offset=start)
    size = raw.size
    # 16 bytes of padding in front, the rest so that the words cover the end.
    padded = np.full(16 + size + 16 - (size % 8), 32, dtype=np.uint8)
    padded[16:16 + size] = raw
    aligned = padded.view(np.uint64)
    is_blank = (padded - np.uint8(1)) < 32  # blank, tab, CR, LF and other controls, not NUL
    change = np.flatnonzero(is_blank[1:16 + size + 1] != is_blank[:16 + size]) + 1
    token_start = change[0::2]
    token_end = change[1::2]
    newlines = np.flatnonzero(raw == 10) + 16
    line_count = newlines.size
    if token_start.size != line_count * column_count or token_end.size != token_start.size or (
            line_count and not np.array_equal(
                np.searchsorted(token_start, newlines),
                np.arange(1, line_count + 1) * column_count)):
        return _locate_fault(path, data, start, end, first_line(), column_count).T
    # Column by column: a printf format gives all numbers of a column the
    # same digits after the point (read off the first token here).
    starts = token_start.reshape(line_count, column_count).T.copy()
    ends = token_end.reshape(line_count, column_count).T.copy()
    values = np.empty((column_count, line_count), dtype=np.float64)
    for column in range(column_count):
        start_of = starts[column]
        end_of = ends[column]
        if start_of.size == 0:
            continue
        negative = padded[start_of] == 45
        first = padded[start_of[0]:end_of[0]].tobytes()
        point = first.rfind(b".")
        fraction_digits = len(first) - point - 1 if point >= 0 else 0
        length = end_of - start_of - negative
        if fraction_digits <= 15:
            is_exact = _fixed_point_values(aligned, padded, end_of, length, negative,
                                           fraction_digits, workspace, values[column])
            if is_exact.all():
                continue
        values[column], is_exact = _values(aligned, start_of, end_of, negative)
        for row in np.flatnonzero(~is_exact):  # forms left to float()
            word = data[start + start_of[row] - 16:start + end_of[row] - 16]
            try:
                values[column, row] = float(word)
            except ValueError:
                line = first_line() + int(np.searchsorted(newlines, start_of[row]))
                from wtresults.read import ResultFileError

                raise ResultFileError(path, line,
                                      f"{word.decode('latin-1')!r} is not a number") from None
    return values


def available_threads() -> int:
    """The processors this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:  # pragma: no cover - platforms without affinity
        return os.cpu_count() or 1


def parse_rows(path: Path, data: bytes, start: int, end: int, first_line: int,
               column_count: int, threads: int | None = None, marker: float | None = None,
               first_marker_column: int = 0) -> np.ndarray:
    """The rows of ``data[start:end]`` as float64, shape (rows, column_count).

    ``data[start:end]`` holds whole lines, each ending with a line feed;
    ``first_line`` is the line number of the first one (for messages).
    Blank lines are skipped. Raises ``ResultFileError`` for a row with
    another number of values or a value that is no number (the first such
    row of the region). The blocks of a long region are parsed by
    ``threads`` threads (default: the processors available; numpy works
    without the interpreter lock), the rows joined in file order, so the
    result is the same for any number of threads. Values equal to
    ``marker`` in the columns from ``first_marker_column`` on become NaN.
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
    if not bounds:
        return np.empty((0, column_count), dtype=np.float64)

    workspaces = threading.local()

    def parse(bound: tuple[int, int]) -> np.ndarray:
        block_start, block_end = bound
        if not hasattr(workspaces, "one"):
            workspaces.one = _Workspace()
        rows = _parse_block(path, data, block_start, block_end, column_count,
                            lambda: first_line + data.count(b"\n", start, block_start),
                            workspaces.one)
        if marker is not None:
            measured = rows[first_marker_column:]
            np.copyto(measured, np.nan, where=measured == marker)
        return rows

    threads = available_threads() if threads is None else threads
    if threads > 1 and len(bounds) > 2:
        with ThreadPoolExecutor(max_workers=min(threads, len(bounds))) as pool:
            blocks = list(pool.map(parse, bounds))
    else:
        blocks = [parse(bound) for bound in bounds]
    # Column-major blocks joined: the rows come out as a Fortran-ordered
    # (rows, columns) array, each column contiguous.
    return (blocks[0] if len(blocks) == 1 else np.concatenate(blocks, axis=1)).T

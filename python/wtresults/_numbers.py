"""Rows of decimal numbers to float64, vectorised with numpy alone.

The result files hold millions of rows of printf-written decimals
("%i", "%5.4lf", "%lf", ...). ``parse_rows`` reads them without a Python
call per number: it finds the tokens of a block of lines with a few passes
over its bytes, loads the last 16 bytes of every token as two 64-bit
words, and turns the digits of each word into an integer with the
SIMD-within-a-register steps 10, 100, 10000 (eight digits in three
multiplications). A token of at most 15 digits with one optional point
and an optional leading minus is then the integer M over 10^k, and M / 10^k
in double precision is exactly what ``float()`` gives (both are exact
doubles and the quotient is correctly rounded). Every other token
(exponents, more digits, "nan") goes through ``float()``; a token that is
no number raises ``ResultFileError`` with its line.
"""

from __future__ import annotations

from pathlib import Path

import numpy as np

_BLOCK_BYTES = 1 << 20  # bytes of lines handled together; keeps the work arrays in cache

_ZEROS = np.uint64(0x3030303030303030)  # eight '0'
_POINTS = np.uint64(0x2E2E2E2E2E2E2E2E)  # eight '.'
_LOW7 = np.uint64(0x7F7F7F7F7F7F7F7F)
_HIGH = np.uint64(0x8080808080808080)
_NIBBLES = np.uint64(0xF0F0F0F0F0F0F0F0)
_SIXES = np.uint64(0x0606060606060606)
_ALL = np.uint64(0xFFFFFFFFFFFFFFFF)
_MASK_8 = np.uint64(0x00FF00FF00FF00FF)
_MASK_16 = np.uint64(0x0000FFFF0000FFFF)
_MASK_32 = np.uint64(0x00000000FFFFFFFF)
_EXACT_LIMIT = np.uint64(1 << 53)
_POW10_FLOAT = np.array([10.0**k for k in range(17)], dtype=np.float64)


def _eight_digits(words: np.ndarray) -> np.ndarray:
    """The integer of eight ASCII digits per word, the first in memory most significant."""
    v = words - _ZEROS
    v = (v * np.uint64(10) + (v >> np.uint64(8))) & _MASK_8
    v = (v * np.uint64(100) + (v >> np.uint64(16))) & _MASK_16
    return (v * np.uint64(10000) + (v >> np.uint64(32))) & _MASK_32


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


def _parse_block(path: Path, data: bytes, start: int, end: int, first_line: int,
                 column_count: int) -> tuple[np.ndarray, int]:
    """The rows of one block of whole lines, and the number of its lines."""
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
        return _locate_fault(path, data, start, end, first_line, column_count), line_count
    negative = padded[token_start] == 45
    values, is_exact = _values(aligned, token_start, token_end, negative)
    if not is_exact.all():
        for index in np.flatnonzero(~is_exact):
            word = data[start + token_start[index] - 16:start + token_end[index] - 16]
            try:
                values[index] = float(word)
            except ValueError:
                line = first_line + int(np.searchsorted(newlines, token_start[index]))
                from wtresults.read import ResultFileError

                raise ResultFileError(path, line,
                                      f"{word.decode('latin-1')!r} is not a number") from None
    return values.reshape(line_count, column_count), line_count


def parse_rows(path: Path, data: bytes, start: int, end: int, first_line: int,
               column_count: int) -> np.ndarray:
    """The rows of ``data[start:end]`` as float64, shape (rows, column_count).

    ``data[start:end]`` holds whole lines, each ending with a line feed;
    ``first_line`` is the line number of the first one (for messages).
    Blank lines are skipped. Raises ``ResultFileError`` for a row with
    another number of values or a value that is no number.
    """
    blocks = []
    line = first_line
    position = start
    while position < end:
        block_end = end
        if end - position > _BLOCK_BYTES:
            block_end = data.rfind(b"\n", position, position + _BLOCK_BYTES) + 1
            if block_end <= position:  # one line longer than a block
                block_end = data.find(b"\n", position + _BLOCK_BYTES, end) + 1
        rows, line_count = _parse_block(path, data, position, block_end, line, column_count)
        blocks.append(rows)
        line += line_count
        position = block_end
    if not blocks:
        return np.empty((0, column_count), dtype=np.float64)
    return blocks[0] if len(blocks) == 1 else np.concatenate(blocks)

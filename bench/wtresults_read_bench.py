#!/usr/bin/python3
"""Reading a 1,500,000-row TS file with wtresults.read against numpy.loadtxt.

Generates a measurement of one 1,500,000-sample series, lets LDASTAT write
its TS file, writes the rows of that file without the header block and
column line as a plain file (the same numbers, the same text), and times
in one run, alternating and best of --repeat:

- numpy.loadtxt(plain file);
- wtresults.read(TS file) with the default threads and with one thread.

Prints wall and processor time of each. Uses the programs of the release
build, or those named by LDASTAT and LDA_GENERATOR. pandas is not used.

    bench/wtresults_read_bench.py [--repeat N] [--keep DIR]
"""

from __future__ import annotations

import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "python"))

import wtresults  # noqa: E402
from wtresults._numbers import available_threads  # noqa: E402

SAMPLES = 1_500_000


def program(variable: str, relative: str) -> Path:
    path = Path(os.environ.get(variable, ROOT / "build" / "release" / relative))
    if not os.access(path, os.X_OK):
        sys.exit(f"wtresults_read_bench: {path} is not built (cmake --build build/release)")
    return path


def make_ts_file(directory: Path) -> Path:
    generator = program("LDA_GENERATOR", "tools/lda_measurement_generator/lda_measurement_generator")
    ldastat = program("LDASTAT", "ldastat/ldastat")
    measurement = directory / "measurement"
    subprocess.run([generator, "--directory", measurement, "--name", "bench_run001", "--series",
                    "1", "--samples", str(SAMPLES), "--rate", "2000", "--pair", "UW",
                    "--time-scale", "0.01", "--seed", "3"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([ldastat, "meas_c:bench_run001", "ts_nbr:1", "o_tims:1", "o_stat:0",
                    "ml_scl:300"], cwd=measurement, check=True, stdout=subprocess.DEVNULL)
    (path,) = (measurement / "TS").glob("*.ts")
    return path


def timed(function):
    wall, processor = time.perf_counter(), time.process_time()
    result = function()
    return time.perf_counter() - wall, time.process_time() - processor, result


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeat", type=int, default=3, help="runs of each reader [3]")
    parser.add_argument("--keep", type=Path, help="generate into DIR and keep the files")
    arguments = parser.parse_args()
    directory = Path(arguments.keep or tempfile.mkdtemp(prefix="wtresults_bench_"))
    directory.mkdir(parents=True, exist_ok=True)
    ts_path = make_ts_file(directory)
    text = ts_path.read_bytes()
    rows_start = text.index(b"\nVARIABLES=")
    rows_start = text.index(b"\n", rows_start + 1) + 1
    plain_path = directory / "plain.txt"
    plain_path.write_bytes(text[rows_start:])
    row_count = text.count(b"\n", rows_start)
    print(f"TS file: {ts_path.name}, {row_count} rows, {len(text) / 1e6:.1f} MB; "
          f"plain file {len(text) - rows_start} bytes; {available_threads()} processors")

    readers = {
        "numpy.loadtxt(plain file)": lambda: np.loadtxt(plain_path),
        "wtresults.read(TS file)": lambda: wtresults.read(ts_path),
        "wtresults.read(TS file, threads=1)": lambda: wtresults.read(ts_path, threads=1),
    }
    best = {name: (float("inf"), float("inf")) for name in readers}
    results = {}
    for _ in range(arguments.repeat):
        for name, reader in readers.items():
            wall, processor, results[name] = timed(reader)
            best[name] = (min(best[name][0], wall), min(best[name][1], processor))
    loaded = results["numpy.loadtxt(plain file)"]
    for name in ("wtresults.read(TS file)", "wtresults.read(TS file, threads=1)"):
        data = results[name].zones[0].data
        same = np.array_equal(np.where(np.isnan(data), 999.999, data), loaded)
        if not same:
            print(f"{name}: numbers differ from numpy.loadtxt", file=sys.stderr)
            return 1
    reference = best["numpy.loadtxt(plain file)"]
    for name, (wall, processor) in best.items():
        print(f"{name:<36} wall {wall:6.3f} s ({reference[0] / wall:4.2f}x)   "
              f"processor {processor:6.3f} s ({reference[1] / processor:4.2f}x)")
    print("same numbers: yes (the marker 999.999 read as NaN)")
    return 0


if __name__ == "__main__":
    sys.exit(main())

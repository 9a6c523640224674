#!/usr/bin/python3
"""Wall time of a campaign of LDASTAT directories through the local engine, -j 1 against -j 2.

    bench/campaign_speed.py [--build build/release] [--directories 20] [--repeats 2]

Generates the measurements once (in a temporary folder), then runs the same
campaign in fresh copies, alternating -j 1 and -j 2 REPEATS times each, and
prints the best time of each and their ratio. Each job gets --threads= of the
cores divided by the jobs at once, as a campaign run gives it.
"""

from __future__ import annotations

import argparse
import contextlib
import io
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "python"))

from wtresults import campaign as wc  # noqa: E402

WORDS = ["ml_scl:500", "ref_ht:0.2", "o_tims:1", "o_auto:1", "o_spec:1", "o_fluc:1", "o_hist:1"]


def generate(root: Path, build: Path, count: int) -> Path:
    generator = build / "tools" / "lda_measurement_generator" / "lda_measurement_generator"
    lines = [f"[defaults.ldastat]\nwords = {WORDS!r}\n".replace("'", '"')]
    for k in range(count):
        name = f"bench_z{k:03d}"
        subprocess.run(
            [generator, "--directory", root / name, "--name", name, "--series", "2",
             "--samples", "150000", "--rate", "2000", "--seed", str(k + 1)],
            check=True, stdout=subprocess.DEVNULL,
        )
        lines.append(
            f'[[entry]]\ndir = "{name}"\nprogram = "ldastat"\n'
            f'words = ["meas_c:{name}", "ts_nbr:2"]\nlabels = {{ height = {10 * (k + 1)} }}\n'
        )
    campaign_file = root / "bench.toml"
    campaign_file.write_text("\n".join(lines), encoding="utf-8")
    return campaign_file


def timed_run(pristine: Path, work: Path, jobs: int) -> float:
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(pristine, work)
    campaign = wc.load_campaign(work / "bench.toml")
    indices = [entry.index for entry in campaign.entries]
    start = time.perf_counter()
    with contextlib.redirect_stderr(io.StringIO()):  # one line per job
        wc.run_local(campaign, indices, wc.EngineOptions(jobs=jobs))
    seconds = time.perf_counter() - start
    statuses = wc.campaign_status(campaign)
    if not all(s.is_done for s in statuses):
        sys.exit(f"campaign_speed: not every entry done: {wc.count_states(statuses)}")
    return seconds


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build" / "release"))
    parser.add_argument("--directories", type=int, default=20)
    parser.add_argument("--repeats", type=int, default=2)
    args = parser.parse_args()
    build = Path(args.build).resolve()
    os.environ["PATH"] = os.pathsep.join(
        [str(build / "ldastat"), str(build / "plumex"), os.environ["PATH"]]
    )
    with tempfile.TemporaryDirectory(prefix="campaign_speed.") as folder:
        pristine = Path(folder) / "pristine"
        generate(pristine, build, args.directories)
        best = {1: float("inf"), 2: float("inf")}
        for repeat in range(args.repeats):
            for jobs in (1, 2):
                seconds = timed_run(pristine, Path(folder) / "work", jobs)
                best[jobs] = min(best[jobs], seconds)
                print(f"run {repeat + 1}: -j {jobs}: {seconds:.2f} s", file=sys.stderr)
    cores = wc.available_cores()
    print(f"{args.directories} directories on {cores} cores (best of {args.repeats}):")
    print(f"  local -j 1: {best[1]:.2f} s")
    print(f"  local -j 2: {best[2]:.2f} s")
    print(f"  speed-up:   {best[1] / best[2]:.2f}x")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Wall time of a campaign of LDASTAT directories through the local engine, -j 1 against -j 2.

    bench/campaign_speed.py [--build build/release] [--directories 20] [--repeats 3]

Generates the measurements once (in a temporary folder), then runs the same
campaign in fresh copies, alternating -j 1 and -j 2, REPEATS times each, in
two ways: with the threads a campaign gives each job (the cores divided by
the jobs at once, so -j 1 runs each job with every core) and with
--threads=1 for every job (the speed-up of the engine alone; with the
campaign's threads, a program that puts its threads to good use makes -j 1
nearly as fast as -j 2, and that ratio tends to 1). It prints the
best wall time of each, their ratio, the CPU time of the jobs (when it is
much more than the wall time of -j 1, the threads are at work; when the
ratio of -j 2 falls short while the CPU time stays, other work on the
machine took the cores), the time the engine spends besides the jobs, and
the load average before and after. Run it on a quiet machine: with other
work running, Linux's autogroup scheduling gives each session a share of the
cores whatever the number of its processes, so that -j 2 gains little.
"""

from __future__ import annotations

import argparse
import contextlib
import io
import json
import os
import resource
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
    lines = [f"[defaults.ldastat]\nwords = {json.dumps(WORDS)}\n"]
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


def children_cpu() -> float:
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed_run(pristine: Path, work: Path, jobs: int, threads: int | None) -> tuple[float, float,
                                                                                   float]:
    """(wall time, CPU time of the jobs, wall time of the jobs summed) of one campaign run."""
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(pristine, work)
    campaign = wc.load_campaign(work / "bench.toml")
    indices = [entry.index for entry in campaign.entries]
    cpu = children_cpu()
    start = time.perf_counter()
    with contextlib.redirect_stderr(io.StringIO()):  # one line per job
        wc.run_local(campaign, indices, wc.EngineOptions(jobs=jobs, threads=threads))
    seconds = time.perf_counter() - start
    cpu = children_cpu() - cpu
    statuses = wc.campaign_status(campaign)
    if not all(s.is_done for s in statuses):
        sys.exit(f"campaign_speed: not every entry done: {wc.count_states(statuses)}")
    job_seconds = sum(s.seconds or 0.0 for s in statuses)
    return seconds, cpu, job_seconds


def load_average() -> str:
    return " ".join(f"{value:.2f}" for value in os.getloadavg())


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build" / "release"))
    parser.add_argument("--directories", type=int, default=20)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    build = Path(args.build).resolve()
    os.environ["PATH"] = os.pathsep.join(
        [str(build / "ldastat"), str(build / "plumex"), os.environ["PATH"]]
    )
    cores = wc.available_cores()
    modes = {"threads of the campaign": None, "--threads=1": 1}
    print(f"{args.directories} directories, local engine, {cores} cores, best of {args.repeats}")
    print(f"load average before: {load_average()}")
    with tempfile.TemporaryDirectory(prefix="campaign_speed.") as folder:
        pristine = Path(folder) / "pristine"
        generate(pristine, build, args.directories)
        best: dict[tuple[str, int], tuple[float, float, float]] = {}
        for repeat in range(args.repeats):
            for mode, threads in modes.items():
                for jobs in (1, 2):
                    measured = timed_run(pristine, Path(folder) / "work", jobs, threads)
                    key = (mode, jobs)
                    if key not in best or measured[0] < best[key][0]:
                        best[key] = measured
                    print(f"  run {repeat + 1}, {mode}, -j {jobs}: {measured[0]:.2f} s",
                          file=sys.stderr)
    for mode, threads in modes.items():
        one, two = best[(mode, 1)], best[(mode, 2)]
        given = f"--threads={threads}" if threads else (
            f"--threads={wc.threads_per_job(1, cores)} at -j 1, "
            f"{wc.threads_per_job(2, cores)} at -j 2")
        print(f"{mode} ({given}):")
        for jobs, (wall, cpu, job_sum) in ((1, one), (2, two)):
            overhead = (wall * jobs - job_sum) / args.directories
            print(f"  -j {jobs}: {wall:6.2f} s wall, {cpu:6.2f} s CPU of the jobs, "
                  f"{1000 * overhead:5.1f} ms per job outside the program")
        print(f"  speed-up of -j 2: {one[0] / two[0]:.2f}x")
    print(f"load average after:  {load_average()}")


if __name__ == "__main__":
    main()

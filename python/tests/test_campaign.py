"""Campaigns through the local, parallel and Slurm engines on generated measurements.

The measurements are written by the project's generators and evaluated by
the real programs. Every campaign run is compared with plain runs of the
same programs and words in copies of the same directories: the result files
must be byte-identical, and the campaign must write nothing else there.
"""

from __future__ import annotations

import csv
import fcntl
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

from programs import REPOSITORY, Programs
from wtresults import campaign as wc


# LDASTAT measurements: directory, name (shorter and longer than the three
# characters of the result-file suffix), series count, digits of the series
# numbers, first series number. "broken" gets a truncated second series file.
LDA_MEASUREMENTS = [
    ("profile/z040", "z4", 3, 6, 1),
    ("profile/z100", "prof_z100", 1, 2, 1),
    ("profile/z250", "profile_run_at_height_250mm_x1000", 4, 4, 3),
    ("broken", "brk_run01", 2, 3, 1),
]
CONCENTRATIONS = [("conc/plume", "plume"), ("conc/puff", "puff")]
LDASTAT_DEFAULTS = ["ml_scl:500", "ref_ht:0.2", "o_tims:1", "o_auto:1", "o_spec:1", "fft_nn:1024"]
PLUMEX_DEFAULTS = ["SCALE_:300", "REFLTH:0.5", "Z_MEAS:50", "COEF_A:50", "COEF_B:10"]


def generate_lda(programs: Programs, directory: Path, name: str, count: int, digits: int,
                 first: int) -> None:
    subprocess.run(
        [programs.lda_generator, "--directory", directory, "--name", name, "--series", str(count),
         "--digits", str(digits), "--first", str(first), "--samples", "4000", "--rate", "800",
         "--heights", "40,100,250,400", "--seed", str(len(name) + count)],
        check=True, stdout=subprocess.DEVNULL,
    )


def break_series(directory: Path) -> None:
    """Truncate the second series file of the broken measurement to half its length."""
    series = sorted(directory.glob("brk_run01.*.bin"))[1]
    series.write_bytes(series.read_bytes()[: series.stat().st_size // 2])


def generate_measurements(programs: Programs, root: Path) -> None:
    for dir_text, name, count, digits, first in LDA_MEASUREMENTS:
        generate_lda(programs, root / dir_text, name, count, digits, first)
    break_series(root / "broken")
    for dir_text, mode in CONCENTRATIONS:
        subprocess.run(
            [programs.cc_generator, "--mode", mode, "--directory", root / dir_text,
             "--samples", "20000"],
            check=True, stdout=subprocess.DEVNULL,
        )


def campaign_text() -> str:
    """The campaign file of the tests: defaults, one entry per measurement, labels."""
    lines = [
        f"[defaults.ldastat]\nwords = {json.dumps(LDASTAT_DEFAULTS)}\n",
        f"[defaults.plumex]\nwords = {json.dumps(PLUMEX_DEFAULTS)}\n",
    ]
    for dir_text, name, count, _, first in LDA_MEASUREMENTS:
        words = [f"meas_c:{name}", f"ts_stn:{first}", f"ts_nbr:{count}"]
        if dir_text == "profile/z100":
            words.append("ML_SCL:400")  # replaces the default ml_scl:500
        labels = f"{{ height = {int(dir_text[-3:])} }}" if dir_text[-1].isdigit() else "{}"
        lines.append(
            f'[[entry]]\ndir = "{dir_text}"\nprogram = "ldastat"\nwords = {json.dumps(words)}\n'
            f"labels = {labels}\n"
        )
    for point, (dir_text, mode) in enumerate(CONCENTRATIONS, 1):
        words = [f"INPUTF:concentration_{mode}.txt", f"POINT_:{point}"]
        if mode == "puff":
            words.append("THRHLD:50")
        lines.append(
            f'[[entry]]\ndir = "{dir_text}"\nprogram = "plumex"\nwords = {json.dumps(words)}\n'
            f'labels = {{ point = "P{point}", mode = "{mode}" }}\n'
        )
    return "\n".join(lines)


def tree_files(root: Path) -> dict[str, bytes]:
    """Every file under ROOT by its relative path, with its bytes."""
    files = sorted(p for p in root.rglob("*") if p.is_file())
    return {str(p.relative_to(root)): p.read_bytes() for p in files}


def assert_same_trees(actual: Path, expected: Path) -> None:
    actual_files, expected_files = tree_files(actual), tree_files(expected)
    assert sorted(actual_files) == sorted(expected_files)
    different = [name for name in expected_files if actual_files[name] != expected_files[name]]
    assert different == []


def plain_run(root: Path, dir_text: str, words: list[str], program: Path) -> int:
    return subprocess.run(
        [program, *words], cwd=root / dir_text, stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False,
    ).returncode


def run_plain_campaign(programs: Programs, root: Path, campaign: wc.Campaign) -> None:
    """What a shell loop over the directories does: each program with its words, nothing else."""
    for entry in campaign.entries:
        program = programs.ldastat if entry.program == "ldastat" else programs.plumex
        plain_run(root, entry.dir_text, list(entry.words), program)


@pytest.fixture(scope="session")
def wtresults(programs: Programs):
    """``wtresults campaign ARGS`` in a directory, with the programs on PATH."""

    def run(*args: str, cwd: Path, stdin=subprocess.DEVNULL) -> subprocess.CompletedProcess:
        environment = dict(os.environ)
        environment["PATH"] = os.pathsep.join(
            [str(programs.ldastat.parent), str(programs.plumex.parent), environment["PATH"]])
        environment["PYTHONPATH"] = os.pathsep.join(
            [str(REPOSITORY / "python"), *filter(None, [environment.get("PYTHONPATH")])])
        return subprocess.run(
            [sys.executable, "-m", "wtresults", "campaign", *args],
            cwd=cwd, env=environment, stdin=stdin, capture_output=True, text=True, check=False,
            timeout=600,
        )

    return run


@pytest.fixture(scope="session")
def pristine(programs, tmp_path_factory) -> Path:
    """The generated measurements and the campaign file, never run."""
    root = tmp_path_factory.mktemp("campaign_pristine")
    generate_measurements(programs, root)
    (root / "campaign.toml").write_text(campaign_text(), encoding="utf-8")
    return root


@pytest.fixture(scope="session")
def plain(programs, pristine, tmp_path_factory) -> Path:
    """Plain runs of every entry in a copy of the measurements."""
    root = tmp_path_factory.mktemp("campaign_plain") / "tree"
    shutil.copytree(pristine, root)
    run_plain_campaign(programs, root, wc.load_campaign(root / "campaign.toml"))
    return root


def measurement_copy(pristine: Path, tmp_path: Path) -> Path:
    root = tmp_path / "tree"
    shutil.copytree(pristine, root)
    return root


def without_output(root: Path, tmp_path: Path, name: str) -> Path:
    """ROOT copied without the campaign's output folder, to compare with a plain tree."""
    copy = tmp_path / name
    shutil.copytree(root, copy, ignore=shutil.ignore_patterns("campaign.out"))
    return copy


def status_rows(output: str) -> dict[str, tuple[list[str], str]]:
    """Status table rows by directory: the leading columns split on blanks, and the whole line."""
    known = [d for d, *_ in LDA_MEASUREMENTS + CONCENTRATIONS]
    rows = {}
    for line in output.splitlines()[1:]:
        fields = line.split()
        rows[next(d for d in known if d in fields)] = (fields, line)
    return rows


def engines():
    """The engines of this machine: local, and parallel when GNU parallel is installed."""
    return ["local", pytest.param("parallel", marks=pytest.mark.skipif(
        shutil.which("parallel") is None, reason="GNU parallel is not installed"))]


def test_init_finds_every_measurement(wtresults, pristine, tmp_path):
    output = tmp_path / "sub" / "found.toml"
    # A directory inside another one named is searched once.
    result = wtresults("init", str(pristine), str(pristine / "profile"), "-o", str(output),
                       cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    found = wc.load_campaign(output)
    by_dir = {entry.directory: entry for entry in found.entries}
    assert len(found.entries) == len(LDA_MEASUREMENTS) + len(CONCENTRATIONS)
    for dir_text, name, count, _, first in LDA_MEASUREMENTS:
        entry = by_dir[(pristine / dir_text).resolve()]
        start = [f"ts_stn:{first}"] if first != 1 else []
        expected = [f"meas_c:{name}", *start, f"ts_nbr:{count}"]
        assert (entry.program, list(entry.words)) == ("ldastat", expected)
        assert entry.labels == {"wind_direction": 270.0}
    for dir_text, mode in CONCENTRATIONS:
        entry = by_dir[(pristine / dir_text).resolve()]
        expected = [f"INPUTF:concentration_{mode}.txt"]
        assert (entry.program, list(entry.words)) == ("plumex", expected)
    # A second init does not replace the file without --force.
    assert wtresults("init", str(pristine), "-o", str(output), cwd=tmp_path).returncode == 2
    again = wtresults("init", str(pristine), "-o", str(output), "--force", cwd=tmp_path)
    assert again.returncode == 0


@pytest.mark.parametrize("engine", engines())
def test_run_status_resume(engine, programs, wtresults, pristine, plain, tmp_path):
    root = measurement_copy(pristine, tmp_path)
    campaign_file = root / "campaign.toml"

    run = wtresults("run", str(campaign_file), "--engine", engine, "-j", "2", cwd=root)
    assert run.returncode == 1, run.stderr  # the broken entry fails
    assert_same_trees(without_output(root, tmp_path, "after_run"), plain)

    status = wtresults("status", str(campaign_file), cwd=root)
    assert status.returncode == 1
    rows = status_rows(status.stdout)
    assert sorted(rows) == sorted(d for d, *_ in LDA_MEASUREMENTS + CONCENTRATIONS)
    assert {d: fields[1] for d, (fields, _) in rows.items()} == {
        d: "failed" if d == "broken" else "done" for d in rows
    }
    broken_fields, broken_line = rows["broken"]
    assert broken_fields[2] == "2"  # exit status of a series file shorter than its blocks
    assert "brk_run01.002.bin" in broken_line  # the first diagnostic names the file
    # Series processed: every series of a measurement, one for PLUMEX.
    assert [rows[d][0][3] for d in ("profile/z040", "profile/z250", "conc/puff")] == ["3", "4", "1"]

    # The output folder keeps the merged words and the program versions.
    record = json.loads((root / "campaign.out" / "campaign.json").read_text())
    assert record["entries"][1]["words"] == ["ML_SCL:400", *LDASTAT_DEFAULTS[1:],
                                             "meas_c:prof_z100", "ts_stn:1", "ts_nbr:1"]
    (first_run,) = record["runs"]
    assert (first_run["engine"], first_run["entries"]) == (engine, list(range(6)))
    assert {p: v["version"] for p, v in first_run["programs"].items()} == {
        "ldastat": "LDASTAT 1.0.0", "plumex": "PLUMEX 1.0.0"}
    # Six jobs, two at once: each job gets half the cores as its threads.
    threads = max(1, len(os.sched_getaffinity(0)) // 2)
    for entry, job in enumerate(sorted((root / "campaign.out" / "jobs").iterdir())):
        job_record = json.loads(job.read_text())
        assert job_record["words"] == record["entries"][entry]["words"]
        assert job_record["command"][-1] == f"--threads={threads}"
        assert job_record["version"] == "1.0.0"

    # Repair the broken series; resume runs that entry only.
    jobs = root / "campaign.out" / "jobs"
    records_before = {p.name: p.read_bytes() for p in jobs.iterdir()}
    generate_lda(programs, root / "broken", *LDA_MEASUREMENTS[3][1:])
    resume = wtresults("resume", str(campaign_file), "--engine", engine, "-j", "2", cwd=root)
    assert resume.returncode == 0, resume.stderr
    records_after = {p.name: p.read_bytes() for p in jobs.iterdir()}
    changed = [name for name in records_before if records_before[name] != records_after[name]]
    assert changed == ["003.json"]
    assert wtresults("status", str(campaign_file), cwd=root).returncode == 0
    runs = json.loads((root / "campaign.out" / "campaign.json").read_text())["runs"]
    assert [run["entries"] for run in runs] == [list(range(6)), [3]]

    # The plain loop would have done the same: broken run, repair, second run.
    repaired_plain = tmp_path / "plain_repaired"
    shutil.copytree(plain, repaired_plain)
    generate_lda(programs, repaired_plain / "broken", *LDA_MEASUREMENTS[3][1:])
    broken_words = list(wc.load_campaign(campaign_file).entries[3].words)
    plain_run(repaired_plain, "broken", broken_words, programs.ldastat)
    assert_same_trees(without_output(root, tmp_path, "after_resume"), repaired_plain)

    # The campaign table: the collect tables with entry, state and labels in front.
    collect = wtresults("collect", str(campaign_file), cwd=root)
    assert collect.returncode == 0, collect.stderr
    with open(root / "campaign.out" / "campaign.csv", encoding="utf-8") as stream:
        stat_rows = list(csv.DictReader(stream))
    heights = [(row["entry"], row["state"], row["height"], row["directory"]) for row in stat_rows]
    # z040: 3 series, z100: 1, z250: 4, broken: series 1 of the failed run, then both series.
    assert heights == ([("0", "done", "40", "profile/z040")] * 3
                       + [("1", "done", "100", "profile/z100")]
                       + [("2", "done", "250", "profile/z250")] * 4
                       + [("3", "done", "", "broken")] * 3)
    with open(root / "campaign.out" / "campaign_plumex.csv", encoding="utf-8") as stream:
        plumex_rows = list(csv.DictReader(stream))
    # Labels named like a column of the table ("point", "mode") get the prefix label_.
    assert [(row["entry"], row["point"], row["label_point"], row["mode"], row["label_mode"])
            for row in plumex_rows] == [("4", "1", "P1", "plume", "plume"),
                                        ("5", "2", "P2", "puff", "puff")]


needs_slurm = pytest.mark.skipif(
    os.environ.get("WT_SLURM_TESTS") != "1",
    reason="needs a running Slurm: tools/run_tests.sh starts one with tools/slurm_single_node.sh",
)


def job_records(root: Path) -> dict[str, dict]:
    return {p.name: json.loads(p.read_text()) for p in (root / "campaign.out" / "jobs").iterdir()}


@needs_slurm
def test_slurm_array_gives_the_results_of_the_local_run(programs, wtresults, pristine, plain,
                                                        tmp_path):
    local = measurement_copy(pristine, tmp_path / "local")
    run = wtresults("run", str(local / "campaign.toml"), "-j", "2", cwd=local)
    assert run.returncode == 1, run.stderr
    root = measurement_copy(pristine, tmp_path / "with blanks")  # quoted in the batch script
    campaign_file = root / "campaign.toml"
    slurm_options = ["--engine", "slurm", "--wait", "--throttle", "2", "--time", "10",
                     "--mem", "500M"]
    run = wtresults("run", str(campaign_file), *slurm_options, cwd=root)
    assert run.returncode == 1, run.stderr  # the broken entry fails
    after_slurm = without_output(root, tmp_path, "after_slurm")
    assert_same_trees(after_slurm, without_output(local, tmp_path, "after_local"))
    assert_same_trees(after_slurm, plain)

    status = wtresults("status", str(campaign_file), cwd=root)
    assert status.returncode == 1
    rows = status_rows(status.stdout)
    assert {d: fields[1] for d, (fields, _) in rows.items()} == {
        d: "failed" if d == "broken" else "done" for d in rows}
    assert "brk_run01.002.bin" in rows["broken"][1]
    script = (root / "campaign.out" / "slurm" / "campaign.sbatch").read_text()
    assert "#SBATCH --array=0-5%2" in script and "#SBATCH --mem=500M" in script
    assert "#SBATCH --time=10" in script and "#SBATCH --cpus-per-task=1" in script
    # Every entry ran as its own array task, with the threads of one core.
    records = job_records(root)
    (job_id,) = {record["slurm_job"].split("_")[0] for record in records.values()}
    assert sorted(record["slurm_job"] for record in records.values()) == [
        f"{job_id}_{index}" for index in range(6)]
    assert {record["command"][-1] for record in records.values()} == {"--threads=1"}

    # Repaired, the broken entry is the one array task of the resume.
    generate_lda(programs, root / "broken", *LDA_MEASUREMENTS[3][1:])
    resume = wtresults("resume", str(campaign_file), *slurm_options, cwd=root)
    assert resume.returncode == 0, resume.stderr
    resumed = job_records(root)
    assert [name for name in records if records[name] != resumed[name]] == ["003.json"]
    script = (root / "campaign.out" / "slurm" / "campaign.sbatch").read_text()
    assert "#SBATCH --array=3%2" in script
    assert wtresults("status", str(campaign_file), cwd=root).returncode == 0


def entry_states(status_output: str) -> list[str]:
    """The state of every entry in a status table."""
    states = ("done", "failed", "timed out", "running", "queued", "not run")
    return [next(s for s in states if line.split(None, 1)[1].startswith(s))
            for line in status_output.splitlines()[1:]]


@needs_slurm
def test_slurm_status_follows_a_submitted_array(wtresults, tmp_path):
    """Without --wait: the tasks Slurm holds are queued or running, resume leaves them
    alone, and a task that Slurm stops at its time limit is reported as timed out."""
    program = tmp_path / "slow_ldastat"
    program.write_text(f"""#!{sys.executable}
import json, os, sys, time
if sys.argv[1:] == ["--version"]:
    sys.exit(print("SLOW 1.0"))
time.sleep(300 if os.path.basename(os.getcwd()) == "slow" else 1)
summary = next(w for w in sys.argv if w.startswith("--summary="))[len("--summary="):]
with open(summary, "w") as stream:
    json.dump({{"exit_status": 0, "version": "1.0", "series_processed": 1}}, stream)
""")
    program.chmod(0o755)
    directories = ["m0", "m1", "m2", "slow"]
    campaign_file = tmp_path / "c.toml"
    campaign_file.write_text('[programs]\nldastat = "./slow_ldastat"\n' + "".join(
        f'[[entry]]\ndir = "{d}"\nprogram = "ldastat"\n' for d in directories))
    for directory in directories:
        (tmp_path / directory).mkdir()
    run = wtresults("run", str(campaign_file), "--engine", "slurm", "--throttle", "1",
                    "--time", "1", cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    status = wtresults("status", str(campaign_file), cwd=tmp_path)
    assert status.returncode == 1
    states = entry_states(status.stdout)
    assert set(states) <= {"queued", "running", "done"} and "queued" in states, status.stdout
    resume = wtresults("resume", str(campaign_file), "--engine", "slurm", cwd=tmp_path)
    assert resume.returncode == 1 and "left alone" in resume.stderr
    submissions = json.loads((tmp_path / "c.out" / "slurm" / "submissions.json").read_text())
    assert len(submissions) == 1
    deadline = time.monotonic() + 600  # Slurm stops the slow task one to two minutes in
    while True:
        status = wtresults("status", str(campaign_file), cwd=tmp_path)
        if not {"queued", "running"} & set(entry_states(status.stdout)):
            break
        assert time.monotonic() < deadline, "the array did not end in 10 minutes"
        time.sleep(2)
    assert entry_states(status.stdout) == ["done", "done", "done", "timed out"]
    assert "time limit" in status.stdout.splitlines()[-1]


# A stand-in for LDASTAT that shows how a job is started: it takes the
# directory lock as the programs do (exit 11 when another run holds it),
# prints its directory, standard input and words, and writes a summary.
RECORDING_PROGRAM = f"""#!{sys.executable}
import fcntl, json, os, sys, time
if sys.argv[1:] == ["--version"]:
    sys.exit(print("RECORDER 9.9"))
directory = os.open(".", os.O_RDONLY)
try:
    fcntl.flock(directory, fcntl.LOCK_EX | fcntl.LOCK_NB)
except OSError:
    sys.exit(11)
print("cwd", os.getcwd())
print("stdin", os.readlink("/proc/self/fd/0"))
for word in sys.argv[1:]:
    print("word", word)
time.sleep(0.3)
summary = next(w for w in sys.argv if w.startswith("--summary="))[len("--summary="):]
with open(summary, "w") as stream:
    json.dump({{"program": "ldastat", "version": "9.9", "exit_status": 0, "warnings": [],
               "series_processed": 1}}, stream)
"""


@pytest.mark.parametrize("engine", engines())
@pytest.mark.parametrize("jobs, threads_option", [(1, None), (2, None), (2, 3)])
def test_how_jobs_are_started(wtresults, tmp_path, engine, jobs, threads_option):
    """Directory, standard input, words, --summary= and --threads= of every job.

    Two of the three entries share a directory: they must not run side by side.
    """
    program = tmp_path / "recording_ldastat"
    program.write_text(RECORDING_PROGRAM)
    program.chmod(0o755)
    for name in ("a b", "c"):
        (tmp_path / name).mkdir()
    entries = [("a b", "meas_c:one"), ("a b", "meas_c:two"), ("c", "ML_SCL:400")]
    campaign_file = tmp_path / "c.toml"
    campaign_file.write_text(
        '[programs]\nldastat = "./recording_ldastat"\n'
        '[defaults.ldastat]\nwords = ["ml_scl:500", "ref_ht:0.2"]\n'
        + "".join(f'[[entry]]\ndir = "{d}"\nprogram = "ldastat"\nwords = ["{w}"]\n'
                  for d, w in entries))
    options = ["--engine", engine, "-j", str(jobs)]
    if threads_option:
        options += ["--threads", str(threads_option)]
    with open(tmp_path / "keyboard", "w+") as keyboard:  # not /dev/null
        run = wtresults("run", str(campaign_file), *options, cwd=tmp_path, stdin=keyboard)
    assert run.returncode == 0, run.stderr
    # Two directories: at most two jobs at once, each with its share of the cores.
    threads = threads_option or max(1, len(os.sched_getaffinity(0)) // min(jobs, 2))
    out = tmp_path / "c.out"
    expected_words = {
        0: ["ml_scl:500", "ref_ht:0.2", "meas_c:one"],
        1: ["ml_scl:500", "ref_ht:0.2", "meas_c:two"],
        2: ["ML_SCL:400", "ref_ht:0.2"],
    }
    for index, (directory, _) in enumerate(entries):
        log = (out / "logs" / f"00{index}.log").read_text().splitlines()
        assert log == [f"cwd {tmp_path / directory}", "stdin /dev/null",
                       *[f"word {w}" for w in expected_words[index]],
                       f"word --summary={out / 'summaries' / f'00{index}.json'}",
                       f"word --threads={threads}"]
    # Nothing but the programs' own files in the measurement directories.
    assert list((tmp_path / "a b").iterdir()) + list((tmp_path / "c").iterdir()) == []
    assert wtresults("status", str(campaign_file), cwd=tmp_path).returncode == 0


# Entries that fail in different ways, and one that is done in the same
# directory: entry words, state, exit status, series processed, note.
FAILING_ENTRIES = [
    ("lda", "ldastat", ["meas_c:nosuch"], "failed", "0", "0", "no series processed"),
    ("empty", "ldastat", ["meas_c:wtr"], "failed", "8", "0", "no logbook-info.txt"),
    ("missing", "ldastat", ["meas_c:wtr"], "failed", "-", "-", "does not exist"),
    ("lda", "plumex", ["INPUTF:none.txt"], "failed", "1", "0", "logbook-info_cc.txt not found"),
    ("lda", "ldastat", ["meas_c:wtr"], "done", "0", "1", ""),
]


def test_status_tells_why_entries_failed(programs, wtresults, tmp_path):
    generate_lda(programs, tmp_path / "lda", "wtr", 1, 2, 1)
    (tmp_path / "empty").mkdir()
    campaign_file = tmp_path / "c.toml"
    campaign_file.write_text("".join(
        f'[[entry]]\ndir = "{d}"\nprogram = "{p}"\nwords = {json.dumps(w)}\n'
        for d, p, w, *_ in FAILING_ENTRIES))
    run = wtresults("run", str(campaign_file), "-j", "2", cwd=tmp_path)
    assert run.returncode == 1
    status = wtresults("status", str(campaign_file), cwd=tmp_path)
    assert status.returncode == 1
    lines = status.stdout.splitlines()[1:]
    assert len(lines) == len(FAILING_ENTRIES)
    for line, (_, program, _, state, exit_status, series, note) in zip(lines, FAILING_ENTRIES):
        assert line.split()[1:4] == [state, exit_status, series], line
        assert note in line and program in line


@pytest.mark.parametrize("engine", engines())
def test_job_past_its_time_limit_is_stopped(wtresults, tmp_path, engine):
    slow = tmp_path / "slow_ldastat"
    slow.write_text('#!/bin/sh\n[ "$1" = --version ] && exec echo SLOW 1.0\n'
                    "echo started\nexec sleep 60\n")
    slow.chmod(0o755)
    (tmp_path / "m").mkdir()
    campaign_file = tmp_path / "slow.toml"
    campaign_file.write_text(
        '[programs]\nldastat = "./slow_ldastat"\n\n'
        '[[entry]]\ndir = "m"\nprogram = "ldastat"\nwords = ["meas_c:abc"]\n'
    )
    run = wtresults("run", str(campaign_file), "--engine", engine, "--timeout", "0.5",
                    cwd=tmp_path)
    assert run.returncode == 1
    status = wtresults("status", str(campaign_file), cwd=tmp_path)
    assert status.returncode == 1
    (line,) = status.stdout.splitlines()[1:]
    assert line.split()[1:5] == ["timed", "out", "signal", "15"]
    assert "time limit of 0.5 s" in line
    assert (tmp_path / "slow.out" / "logs" / "000.log").read_text().startswith("started\n")


@pytest.mark.parametrize(
    "text, message",
    [
        ('[[entry]]\ndir = "a"\nprogram = "ldastat"\nwrods = []\n', "unknown key 'wrods'"),
        ('[[entry]]\nprogram = "ldastat"\n', "entry 0: dir must be"),
        ('[[entry]]\ndir = "a"\nprogram = "plumx"\n', "entry 0: program must be"),
        ('[[entry]]\ndir = "a"\nprogram = "plumex"\nwords = "INPUTF:x"\n', "list of non-empty"),
        ('[[entry]]\ndir = "a"\nprogram = "plumex"\nwords = ["--threads=4"]\n',
         "set by the campaign"),
        ('[defaults.ldastat]\nwords = ["--summary=x"]\n[[entry]]\ndir = "a"\nprogram = "ldastat"\n',
         "set by the campaign"),
        ('[defaults.ldastat]\nwords = []\n', "no [[entry]] tables"),
        ('[[entry]]\ndir = "a"\nprogram = "ldastat"\nlabels = { h = [1] }\n', "plain values"),
        ("[[entry]\n", "campaign.toml: "),  # a TOML error names the file
    ],
)
def test_campaign_file_errors_name_the_fault(tmp_path, text, message):
    (tmp_path / "campaign.toml").write_text(text)
    with pytest.raises(wc.CampaignError, match=re.escape(message)):
        wc.load_campaign(tmp_path / "campaign.toml")


@pytest.mark.parametrize(
    "defaults, words, merged",
    [
        (["ml_scl:500", "ref_ht:0.2"], ["REF_HT:0.3"], ["ml_scl:500", "REF_HT:0.3"]),  # in place
        (["ml_scl:500"], ["meas_c:abc", "ml_scl:400"], ["ml_scl:400", "meas_c:abc"]),
        (["--brief"], ["--brief", "ts_nbr:2"], ["--brief", "ts_nbr:2"]),  # a switch is its own key
        ([], ["x:1", "x:2"], ["x:2"]),  # a repeated key keeps its last value, as the programs do
    ],
)
def test_entry_words_replace_defaults_of_the_same_key(defaults, words, merged):
    assert list(wc.merge_words(defaults, words)) == merged


@pytest.mark.parametrize(
    "indices, text",
    [([0, 1, 2, 3], "0-3"), ([5], "5"), ([9, 1, 3, 4, 5], "1,3-5,9"), ([0, 2, 4], "0,2,4")],
)
def test_array_ranges(indices, text):
    assert wc.array_ranges(indices) == text


# A stand-in program: it counts its runs in runs.txt of its directory, fails
# where a file "fail" is, runs a minute where a file "slow" is, and writes a
# summary of one processed series otherwise.
STAND_IN = """#!/bin/sh
[ "$1" = --version ] && exec echo STAND-IN 1.0
echo run >> runs.txt
[ -e fail ] && exit 3
[ -e slow ] && { echo started; exec sleep 60; }
for w; do case $w in --summary=*) s=${w#--summary=};; esac; done
echo '{"exit_status": 0, "series_processed": 1, "version": "1.0", "warnings": []}' > "$s"
"""

needs_parallel = pytest.mark.skipif(shutil.which("parallel") is None,
                                    reason="GNU parallel is not installed")


def stand_in_campaign(folder: Path, directories: list[str], name: str = "c.toml") -> Path:
    """A campaign of the stand-in program, one entry per directory (created), in FOLDER."""
    folder.mkdir(parents=True, exist_ok=True)
    program = folder / "stand_in"
    program.write_text(STAND_IN)
    program.chmod(0o755)
    for directory in directories:
        (folder / directory).mkdir(exist_ok=True)
    campaign_file = folder / name
    campaign_file.write_text('[programs]\nldastat = "./stand_in"\n' + "".join(
        f'[[entry]]\ndir = "{d}"\nprogram = "ldastat"\n' for d in directories))
    return campaign_file


def runs_of(directory: Path) -> int:
    """How often the stand-in program ran in DIRECTORY."""
    runs = directory / "runs.txt"
    return len(runs.read_text().splitlines()) if runs.exists() else 0


@pytest.mark.parametrize("options, exit_status, note", [
    pytest.param(["--engine", "parallel", "--sshlogin", "nosuchhost.invalid"], 1,
                 "exit value 255 on nosuchhost.invalid", marks=needs_parallel, id="parallel"),
    pytest.param(["--engine", "slurm", "--wait", "--partition", "nosuchpartition"], 2,
                 "sbatch", marks=needs_slurm, id="slurm"),
])
def test_jobs_that_never_ran_fail_even_after_a_done_run(wtresults, tmp_path, options,
                                                        exit_status, note):
    campaign_file = stand_in_campaign(tmp_path, ["a", "b"])
    assert wtresults("run", str(campaign_file), cwd=tmp_path).returncode == 0
    rerun = wtresults("run", str(campaign_file), *options, cwd=tmp_path)
    assert rerun.returncode == exit_status, rerun.stderr
    status = wtresults("status", str(campaign_file), cwd=tmp_path)
    assert status.returncode == 1
    assert entry_states(status.stdout) == ["failed", "failed"]
    for line in status.stdout.splitlines()[1:]:
        assert note in line and line.split()[7] == "-", line  # no log of this run
    assert [runs_of(tmp_path / d) for d in "ab"] == [1, 1]
    # resume runs what the failed run did not
    assert wtresults("resume", str(campaign_file), cwd=tmp_path).returncode == 0
    assert [runs_of(tmp_path / d) for d in "ab"] == [2, 2]


def write_job_record(campaign_file: Path, index: int, **fields) -> None:
    """A job record of entry INDEX as another run would have left it (stand-in entries)."""
    campaign = wc.load_campaign(campaign_file)
    entry = campaign.entries[index]
    record = {"index": index, "dir": entry.dir_text, "directory": str(entry.directory),
              "program": "ldastat", "words": [], "run": "another-run",
              "host": os.uname().nodename, "pid": os.getpid(), "start_time": None,
              "end_time": None, **fields}
    path = campaign.output / "jobs" / f"{index:03d}.json"
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(json.dumps(record))


# Records of jobs that have not ended: who wrote them, the state that status
# gives, words of its note. This process stands for a live one; "pid_start"
# -1 is this process id used again by a process of another start time.
UNENDED_RECORDS = [
    ({"start_time": "2024-01-01T00:00:00Z"}, "running", "since 2024"),
    ({"start_time": "2024-01-01T00:00:00Z", "pid_start": -1}, "failed",
     "ended without recording the end"),
    ({"start_time": "2024-01-01T00:00:00Z", "host": "elsewhere.invalid"}, "running",
     "cannot be checked from this host"),
    ({"submitted": "2024-01-01T00:00:00Z", "engine": "local"}, "queued", "waiting in the run"),
    ({"submitted": "2024-01-01T00:00:00Z", "engine": "local", "pid_start": -1}, "failed",
     "not started"),
]


@pytest.mark.parametrize("fields, state, note", UNENDED_RECORDS)
def test_status_of_jobs_that_have_not_ended(wtresults, tmp_path, fields, state, note):
    campaign_file = stand_in_campaign(tmp_path, ["a"])
    write_job_record(campaign_file, 0, **fields)
    status = wtresults("status", str(campaign_file), cwd=tmp_path)
    assert entry_states(status.stdout) == [state]
    assert note in status.stdout


def lock_waiters(lock: Path) -> int:
    """Processes waiting for the flock of LOCK (the lines "->" of /proc/locks)."""
    inode = f":{lock.stat().st_ino} "
    return sum(1 for line in Path("/proc/locks").read_text().splitlines()
               if "->" in line and inode in line)


@pytest.mark.parametrize("fields", [f for f, state, _ in UNENDED_RECORDS
                                    if state in ("running", "queued")])
def test_task_unless_done_looks_again_once_it_holds_the_directory(wtresults, tmp_path, fields):
    """Another run takes the entry while the task waits for its directory: it is left alone."""
    campaign_file = stand_in_campaign(tmp_path, ["a"])
    campaign = wc.load_campaign(campaign_file)
    lock = wc.directory_lock_path(campaign, campaign.entries[0])
    lock.parent.mkdir(parents=True)
    with open(lock, "a") as held:
        fcntl.flock(held, fcntl.LOCK_EX)
        environment = dict(os.environ, PYTHONPATH=str(REPOSITORY / "python"))
        task = subprocess.Popen(
            [sys.executable, "-m", "wtresults", "campaign", "task", str(campaign_file), "0",
             "--unless-done", "--run-id", "this-run"],
            cwd=tmp_path, env=environment, stderr=subprocess.PIPE, text=True)
        while not lock_waiters(lock):
            assert task.poll() is None, task.stderr.read()
            time.sleep(0.05)
        write_job_record(campaign_file, 0, **fields)
    _, stderr = task.communicate(timeout=60)
    assert task.returncode == 0 and "left alone" in stderr, stderr
    assert runs_of(tmp_path / "a") == 0


@needs_parallel
def test_parallel_resume_runs_only_the_entries_it_names(wtresults, tmp_path):
    campaign_file = stand_in_campaign(tmp_path, ["a", "b", "c"])
    (tmp_path / "b" / "fail").touch()
    assert wtresults("run", str(campaign_file), cwd=tmp_path).returncode == 1
    (tmp_path / "b" / "fail").unlink()
    # Entry 0 runs in another run (this process stands for its task).
    write_job_record(campaign_file, 0, start_time="2024-01-01T00:00:00Z")
    resume = wtresults("resume", str(campaign_file), "--engine", "parallel", cwd=tmp_path)
    assert resume.returncode == 0, resume.stderr
    assert "left alone, still running or queued: 0" in resume.stderr
    assert "resuming 1 entries: 1" in resume.stderr
    assert [runs_of(tmp_path / d) for d in "abc"] == [1, 2, 1]


@pytest.mark.parametrize("engine", engines())
@pytest.mark.parametrize("name", ["c {} $HOME.toml", "c {.} {1} `x`.toml"])
def test_any_campaign_file_name_works(wtresults, tmp_path, engine, name):
    campaign_file = stand_in_campaign(tmp_path / "a {} $x", ["m"], name)
    (campaign_file.parent / "m" / "fail").touch()
    run = wtresults("run", str(campaign_file), "--engine", engine, cwd=tmp_path)
    assert run.returncode == 1, run.stderr
    (campaign_file.parent / "m" / "fail").unlink()
    resume = wtresults("resume", str(campaign_file), "--engine", engine, cwd=tmp_path)
    assert resume.returncode == 0, resume.stderr
    assert runs_of(campaign_file.parent / "m") == 2
    assert wtresults("status", str(campaign_file), cwd=tmp_path).returncode == 0


@pytest.mark.parametrize("engine", engines())
@pytest.mark.parametrize("whole_group, stop, name", [
    (True, signal.SIGINT, "Ctrl-C"),  # Ctrl-C on a terminal
    (False, signal.SIGINT, "Ctrl-C"),  # kill -INT
    (False, signal.SIGTERM, "SIGTERM"),  # kill
    (True, signal.SIGHUP, "SIGHUP"),  # the terminal closed
])
def test_ctrl_c_stops_the_campaign(tmp_path, engine, whole_group, stop, name):
    directories = ["a", "b", "c"]
    campaign_file = stand_in_campaign(tmp_path, directories)
    for directory in directories:
        (tmp_path / directory / "slow").touch()
    environment = dict(os.environ, PYTHONPATH=str(REPOSITORY / "python"))
    run = subprocess.Popen(
        [sys.executable, "-m", "wtresults", "campaign", "run", str(campaign_file),
         "--engine", engine, "-j", "1"],
        cwd=tmp_path, env=environment, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
        text=True, start_new_session=True)
    first_log = tmp_path / "c.out" / "logs" / "000.log"
    while not (first_log.exists() and first_log.read_text().startswith("started")):
        assert run.poll() is None, run.stderr.read()
        time.sleep(0.05)
    if whole_group:
        os.killpg(run.pid, stop)
    else:
        os.kill(run.pid, stop)
    _, stderr = run.communicate(timeout=60)
    assert run.returncode == 128 + stop, stderr
    assert f"interrupted ({name})" in stderr and "Traceback" not in stderr, stderr
    assert [runs_of(tmp_path / d) for d in directories] == [1, 0, 0]
    status = subprocess.run(
        [sys.executable, "-m", "wtresults", "campaign", "status", str(campaign_file)],
        cwd=tmp_path, env=environment, capture_output=True, text=True, check=False)
    assert entry_states(status.stdout) == ["failed"] * 3
    first, *others = status.stdout.splitlines()[1:]
    assert "stopped" in first and "signal" in first  # the program was stopped
    assert all(f"interrupted ({name})" in line for line in others)


@pytest.mark.parametrize("delay", [0.0, 0.0005, 0.002] * 3)
def test_program_stopped_with_its_task_is_recorded_with_its_signal(tmp_path, delay):
    """SIGTERM to the program and then to its task (scancel), nearly at once."""
    campaign_file = stand_in_campaign(tmp_path, ["a"])
    (tmp_path / "a" / "slow").touch()
    environment = dict(os.environ, PYTHONPATH=str(REPOSITORY / "python"))
    task = subprocess.Popen(
        [sys.executable, "-m", "wtresults", "campaign", "task", str(campaign_file), "0"],
        cwd=tmp_path, env=environment, stderr=subprocess.DEVNULL)
    log = tmp_path / "c.out" / "logs" / "000.log"
    while not (log.exists() and log.read_text().startswith("started")):
        assert task.poll() is None
        time.sleep(0.02)
    time.sleep(0.2)  # the task waits for its program
    (program,) = Path(f"/proc/{task.pid}/task/{task.pid}/children").read_text().split()
    os.kill(int(program), signal.SIGTERM)
    time.sleep(delay)
    task.send_signal(signal.SIGTERM)
    task.wait(timeout=60)
    record = json.loads((tmp_path / "c.out" / "jobs" / "000.json").read_text())
    assert (record["exit_status"], record["end_time"] is None) == (-signal.SIGTERM, False)


@pytest.mark.parametrize("directory, series, with_utf8_measurement, shown", [
    (b"caf\xe9", b"series.txt", True, "caf\\xe9"),
    (b"plume", b"s\xe9rie.txt", True, "INPUTF:s\\xe9rie.txt"),
    (b"caf\xe9", b"series.txt", False, "caf\\xe9"),
])
def test_init_leaves_out_names_that_are_not_utf8(wtresults, tmp_path, directory, series,
                                                 with_utf8_measurement, shown):
    root = tmp_path / "measurements"
    measurements = [(os.fsdecode(directory), os.fsdecode(series))]
    if with_utf8_measurement:
        measurements.append(("utf8", "series.txt"))
    for folder, name in measurements:
        (root / folder).mkdir(parents=True)
        (root / folder / "logbook-info_cc.txt").write_text("concentration\n")
        (root / folder / name).write_text("0.0 1.0 2.0 3.0 4.0 5.0\n")
    output = tmp_path / "c.toml"
    init = wtresults("init", str(root), "-o", str(output), cwd=tmp_path)
    assert f"{shown}: plumex measurement left out" in init.stderr
    if with_utf8_measurement:
        assert init.returncode == 0, init.stderr
        (entry,) = wc.load_campaign(output).entries
        assert (entry.dir_text, entry.words) == ("measurements/utf8", ("INPUTF:series.txt",))
    else:
        assert init.returncode == 2 and "no measurement directory found" in init.stderr
        assert list(tmp_path.iterdir()) == [root]  # no campaign file, not even an empty one

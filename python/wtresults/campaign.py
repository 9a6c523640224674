"""Campaigns: LDASTAT and PLUMEX over many measurement directories.

A campaign file (TOML) names the measurement directories of a campaign, the
program of each and its words::

    [defaults.ldastat]
    words = ["ml_scl:500", "ref_ht:0.2", "o_spec:1"]

    [[entry]]
    dir = "profile/z040"            # relative to the campaign file
    program = "ldastat"
    words = ["meas_c:run001", "ts_nbr:3"]
    labels = { height = 40.0, wind_direction = 270.0 }

The words of an entry are merged over the defaults of its program: a word
replaces the default word of the same key (the text before the first colon,
in any case) in place, the other words follow the defaults.

Everything a run writes goes to the output folder ``<campaign>.out/`` beside
the file: ``campaign.json`` (the merged words of every entry, and every run
with its engine, options and program versions), ``logs/NNN.log`` (the
console protocol and the diagnostics of entry NNN), ``summaries/NNN.json``
(the run summary the program writes with ``--summary=``), ``jobs/NNN.json``
(words, command, start, end, exit status, time limit and program version of
the job, written by the campaign task) and ``locks/`` (one lock per
measurement directory, so that its entries never run side by side). Nothing
is written into the measurement directories besides the programs' own
results.

Three engines start the jobs; each job is ``wtresults campaign task FILE
INDEX`` (or the same function in this process for ``local``):

- ``local``: a pool of processes on this machine;
- ``parallel``: GNU parallel, with a job log in the output folder;
- ``slurm``: one Slurm job array, one array task per entry; ``status`` asks
  squeue which tasks are still queued.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import datetime
import fcntl
import hashlib
import json
import math
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
from dataclasses import asdict, dataclass, field
from pathlib import Path
from typing import Any, Iterable, Sequence

try:
    import tomllib
except ImportError:  # Python before 3.11: campaign files cannot be read
    tomllib = None

PROGRAMS = ("ldastat", "plumex")
# Switch words the campaign gives every job itself.
RESERVED_SWITCHES = ("--summary=", "--threads=")
# Seconds between SIGTERM and SIGKILL for a job past its time limit.
KILL_GRACE_SECONDS = 5.0


class CampaignError(Exception):
    """A campaign file or an output folder that cannot be used; the message names the file."""


@dataclass(frozen=True)
class Entry:
    """One measurement directory of a campaign and how its program is run."""

    index: int  # zero-based position in the campaign file; names the output files
    dir_text: str  # the directory as the campaign file gives it
    directory: Path  # absolute directory
    program: str  # "ldastat" or "plumex"
    words: tuple[str, ...]  # entry words merged over the defaults of the program
    labels: dict[str, Any]  # labels of the campaign table (height, point, ...)


@dataclass(frozen=True)
class Campaign:
    """A campaign file read and checked, with its output folder."""

    path: Path  # absolute campaign file
    output: Path  # the output folder <campaign>.out
    entries: tuple[Entry, ...]
    programs: dict[str, str]  # program -> command: a path (absolute) or a name on PATH


# ----------------------------------------------------------------------------
# Campaign file


def word_key(word: str) -> str:
    """Key under which a word replaces a default: text before the first colon, lower case.

    A word without a colon (a switch such as ``--brief``) is its own key.
    """
    return word.split(":", 1)[0].lower() if ":" in word else word


def merge_words(defaults: Sequence[str], words: Sequence[str]) -> tuple[str, ...]:
    """Entry words over default words: same key replaces in place, new keys follow in order."""
    merged = list(defaults)
    position = {word_key(word): i for i, word in enumerate(merged)}
    for word in words:
        key = word_key(word)
        if key in position:
            merged[position[key]] = word
        else:
            position[key] = len(merged)
            merged.append(word)
    return tuple(merged)


def _word_list(value: Any, where: str, path: Path) -> list[str]:
    if not isinstance(value, list) or not all(isinstance(w, str) and w for w in value):
        raise CampaignError(f"{path}: {where}: words must be a list of non-empty strings")
    for word in value:
        if word.startswith(RESERVED_SWITCHES):
            raise CampaignError(
                f"{path}: {where}: {word!r}: --summary= and --threads= are set by the campaign"
            )
    return value


def _check_keys(table: dict, allowed: Iterable[str], where: str, path: Path) -> None:
    unknown = sorted(set(table) - set(allowed))
    if unknown:
        raise CampaignError(f"{path}: {where}: unknown key {unknown[0]!r}")


def output_folder(path: Path) -> Path:
    """The output folder of a campaign file: ``profile.toml`` -> ``profile.out``."""
    return path.parent / (path.stem + ".out")


def load_campaign(path: str | os.PathLike) -> Campaign:
    """Read and check a campaign file.

    Raises
    ------
    CampaignError
        On a file that cannot be read, TOML errors, unknown keys or programs,
        entries without a directory or program, and words that are not strings.
    """
    path = Path(path).resolve()
    if tomllib is None:
        raise CampaignError(f"{path}: campaign files need Python 3.11 or later (tomllib)")
    try:
        with open(path, "rb") as stream:
            document = tomllib.load(stream)
    except OSError as error:
        raise CampaignError(f"{path}: cannot read: {error.strerror}") from None
    except tomllib.TOMLDecodeError as error:
        raise CampaignError(f"{path}: {error}") from None
    _check_keys(document, ("defaults", "programs", "entry"), "top level", path)

    defaults_table = document.get("defaults", {})
    if not isinstance(defaults_table, dict):
        raise CampaignError(f"{path}: defaults must be a table")
    _check_keys(defaults_table, PROGRAMS, "defaults", path)
    defaults: dict[str, list[str]] = {}
    for program in PROGRAMS:
        table = defaults_table.get(program, {})
        if not isinstance(table, dict):
            raise CampaignError(f"{path}: defaults.{program} must be a table")
        _check_keys(table, ("words",), f"defaults.{program}", path)
        defaults[program] = _word_list(table.get("words", []), f"defaults.{program}", path)

    programs_table = document.get("programs", {})
    if not isinstance(programs_table, dict):
        raise CampaignError(f"{path}: programs must be a table")
    _check_keys(programs_table, PROGRAMS, "programs", path)
    programs = {}
    for program in PROGRAMS:
        command = programs_table.get(program, program)
        if not isinstance(command, str) or not command:
            raise CampaignError(f"{path}: programs.{program} must be a path or a program name")
        # A path is relative to the campaign file; a bare name is looked up on PATH.
        programs[program] = str(path.parent / command) if "/" in command else command

    entry_tables = document.get("entry", [])
    if not isinstance(entry_tables, list) or not entry_tables:
        raise CampaignError(f"{path}: no [[entry]] tables")
    entries = []
    for index, table in enumerate(entry_tables):
        where = f"entry {index}"
        _check_keys(table, ("dir", "program", "words", "labels"), where, path)
        dir_text = table.get("dir")
        if not isinstance(dir_text, str) or not dir_text:
            raise CampaignError(f"{path}: {where}: dir must be a directory name")
        program = table.get("program")
        if program not in PROGRAMS:
            raise CampaignError(f"{path}: {where}: program must be \"ldastat\" or \"plumex\"")
        labels = table.get("labels", {})
        if not isinstance(labels, dict) or not all(
            isinstance(v, (str, int, float, bool)) for v in labels.values()
        ):
            raise CampaignError(f"{path}: {where}: labels must be a table of plain values")
        words = _word_list(table.get("words", []), where, path)
        entries.append(
            Entry(
                index=index,
                dir_text=dir_text,
                directory=(path.parent / dir_text).resolve(),
                program=program,
                words=merge_words(defaults[program], words),
                labels=dict(labels),
            )
        )
    return Campaign(
        path=path, output=output_folder(path), entries=tuple(entries), programs=programs
    )


def entry_name(index: int) -> str:
    """File name stem of an entry's log, summary and job record: ``007``."""
    return f"{index:03d}"


def log_path(campaign: Campaign, index: int) -> Path:
    return campaign.output / "logs" / f"{entry_name(index)}.log"


def summary_path(campaign: Campaign, index: int) -> Path:
    return campaign.output / "summaries" / f"{entry_name(index)}.json"


def job_path(campaign: Campaign, index: int) -> Path:
    return campaign.output / "jobs" / f"{entry_name(index)}.json"


def _now() -> str:
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def _write_json(path: Path, document: Any) -> None:
    """Write JSON beside PATH and rename it onto PATH, so that a reader never sees half a file."""
    path.parent.mkdir(parents=True, exist_ok=True)
    temporary = path.with_name(f"{path.name}.tmp.{os.getpid()}")
    temporary.write_text(json.dumps(document, indent=2) + "\n", encoding="utf-8")
    os.replace(temporary, path)


def _read_json(path: Path) -> Any:
    """The JSON document in PATH, or None when it is missing or not valid JSON."""
    try:
        return json.loads(path.read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return None


def resolve_program(campaign: Campaign, program: str) -> str | None:
    """Absolute path of a program's executable, or None when it cannot be found."""
    command = campaign.programs[program]
    if "/" in command:
        return command if os.access(command, os.X_OK) else None
    return shutil.which(command)


def program_version(executable: str | None) -> str | None:
    """First line of ``PROGRAM --version``, or None when it cannot be run."""
    if executable is None:
        return None
    try:
        result = subprocess.run(
            [executable, "--version"],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=10,
            check=False,
        )
    except (OSError, subprocess.TimeoutExpired):
        return None
    lines = result.stdout.decode("latin-1").strip().splitlines()
    return lines[0] if lines else None


def job_command(executable: str, entry: Entry, summary: Path, threads: int) -> list[str]:
    """The command line of one job: the program, its merged words and the two switches."""
    return [executable, *entry.words, f"--summary={summary}", f"--threads={threads}"]


def write_campaign_record(
    campaign: Campaign, options: "EngineOptions", indices: Sequence[int]
) -> None:
    """Keep what makes the runs reproducible in ``campaign.json``.

    The record holds the merged words, directory, program and labels of every
    entry as the campaign file gives them now, and a list of every run and
    resume started so far (time, engine and its options, the entries, the
    path and ``--version`` of each program of the campaign). Each job record
    keeps the words it ran with and the version its program reported.
    """
    record_path = campaign.output / "campaign.json"
    earlier = _read_json(record_path)
    runs = earlier.get("runs", []) if isinstance(earlier, dict) else []
    programs = {}
    for program in sorted({entry.program for entry in campaign.entries}, key=PROGRAMS.index):
        executable = resolve_program(campaign, program)
        programs[program] = {
            "command": campaign.programs[program],
            "executable": executable,
            "version": program_version(executable),
        }
    runs.append(
        {
            "started": _now(),
            "engine": options.engine,
            "options": {
                name: value
                for name, value in asdict(options).items()
                if name != "engine" and value not in (None, [], False)
            },
            "entries": list(indices),
            "programs": programs,
        }
    )
    _write_json(
        record_path,
        {
            "campaign_file": str(campaign.path),
            "entries": [
                {
                    "index": entry.index,
                    "dir": entry.dir_text,
                    "directory": str(entry.directory),
                    "program": entry.program,
                    "words": list(entry.words),
                    "labels": entry.labels,
                }
                for entry in campaign.entries
            ],
            "runs": runs,
        },
    )


# ----------------------------------------------------------------------------
# One job


class _Terminated(BaseException):
    """SIGTERM reached a campaign task (Slurm time limit, scancel, parallel's --halt)."""


def _raise_terminated(signal_number: int, frame: Any) -> None:
    raise _Terminated()


def _stop_process(process: subprocess.Popen) -> None:
    """SIGTERM to the job, SIGKILL when it is still there after the grace time."""
    process.terminate()
    try:
        process.wait(KILL_GRACE_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def _slurm_job() -> str | None:
    """The Slurm job of this process as squeue names it: ``JOB_TASK`` for an array task."""
    array_job = os.environ.get("SLURM_ARRAY_JOB_ID")
    array_task = os.environ.get("SLURM_ARRAY_TASK_ID")
    if array_job and array_task:
        return f"{array_job}_{array_task}"
    return os.environ.get("SLURM_JOB_ID")


def directory_lock_path(campaign: Campaign, entry: Entry) -> Path:
    """Lock file of an entry's directory in the output folder (``locks/HASH.lock``)."""
    digest = hashlib.sha1(str(entry.directory).encode("utf-8", "surrogateescape")).hexdigest()
    return campaign.output / "locks" / f"{digest[:16]}.lock"


def run_task(
    campaign: Campaign,
    index: int,
    threads: int,
    timeout: float | None = None,
) -> "EntryStatus":
    """Run entry INDEX in its directory and record it; return its status afterwards.

    The program reads /dev/null as standard input; its standard output and
    error go to the entry's log, its summary to the entry's summary file. The
    job record ``jobs/NNN.json`` is written before the start (a job without an
    end is running) and after the end. A job running longer than TIMEOUT
    seconds is stopped and recorded as timed out.

    Entries of one directory never run side by side (LDASTAT and PLUMEX refuse
    a second run in a directory): the task waits for the directory's lock in
    the output folder before it starts the program.
    """
    entry = campaign.entries[index]
    lock_path = directory_lock_path(campaign, entry)
    lock_path.parent.mkdir(parents=True, exist_ok=True)
    with open(lock_path, "a", encoding="utf-8") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        _run_job(campaign, index, threads, timeout)
    return entry_status(campaign, entry)


def _run_job(campaign: Campaign, index: int, threads: int, timeout: float | None) -> None:
    entry = campaign.entries[index]
    log = log_path(campaign, index)
    summary = summary_path(campaign, index)
    record_path = job_path(campaign, index)
    for folder in (log.parent, summary.parent, record_path.parent):
        folder.mkdir(parents=True, exist_ok=True)
    summary.unlink(missing_ok=True)

    executable = resolve_program(campaign, entry.program)
    command = job_command(executable or campaign.programs[entry.program], entry, summary, threads)
    record: dict[str, Any] = {
        "index": index,
        "dir": entry.dir_text,
        "directory": str(entry.directory),
        "program": entry.program,
        "words": list(entry.words),
        "command": command,
        "host": socket.gethostname(),
        "pid": os.getpid(),
        "slurm_job": _slurm_job(),
        "timeout": timeout,
        "start_time": _now(),
        "end_time": None,
        "seconds": None,
        "exit_status": None,
        "timed_out": False,
        "terminated": False,
        "error": None,
        "version": None,
    }
    _write_json(record_path, record)
    started = time.monotonic()
    with open(log, "wb") as log_stream:
        if executable is None:
            record["error"] = f"{campaign.programs[entry.program]} not found (PATH or [programs])"
        elif not entry.directory.is_dir():
            record["error"] = f"directory {entry.directory} does not exist"
        else:
            try:
                process = subprocess.Popen(
                    command,
                    cwd=entry.directory,
                    stdin=subprocess.DEVNULL,
                    stdout=log_stream,
                    stderr=subprocess.STDOUT,
                )
            except OSError as error:
                record["error"] = f"cannot start {executable}: {error.strerror}"
            else:
                try:
                    record["exit_status"] = process.wait(timeout)
                except subprocess.TimeoutExpired:
                    _stop_process(process)
                    record["exit_status"] = process.returncode
                    record["timed_out"] = True
                    record["error"] = f"stopped after the time limit of {timeout:g} s"
                except _Terminated:
                    _stop_process(process)
                    record["exit_status"] = process.returncode
                    record["terminated"] = True
                    record["error"] = "the campaign task was stopped by SIGTERM" + (
                        " (Slurm time limit or scancel)" if record["slurm_job"] else ""
                    )
        if record["error"]:
            log_stream.write(f"campaign: {record['error']}\n".encode())
    record["end_time"] = _now()
    record["seconds"] = round(time.monotonic() - started, 3)
    summary_document = _read_json(summary)
    if isinstance(summary_document, dict):
        record["version"] = summary_document.get("version")
    _write_json(record_path, record)


# ----------------------------------------------------------------------------
# Status


@dataclass
class EntryStatus:
    """What the output folder says about one entry."""

    entry: Entry
    state: str  # "done", "failed", "timed out", "running", "queued" (Slurm) or "not run"
    exit_status: int | None = None  # exit status of the program (negative: killed by signal)
    series_processed: int | None = None
    seconds: float | None = None  # wall time of the job
    note: str = ""  # first diagnostic line, or why the state is what it is
    log: Path | None = None
    version: str | None = None  # program version from the summary

    @property
    def is_done(self) -> bool:
        return self.state == "done"


def _first_log_diagnostic(log: Path, program: str) -> str:
    """First diagnostic line of the program or the campaign in a log, else its last line."""
    try:
        lines = log.read_bytes().decode("latin-1").splitlines()
    except OSError:
        return ""
    lines = [line.strip() for line in lines if line.strip()]
    for line in lines:
        if line.startswith((f"{program}:", "campaign:")):
            return line
    return lines[-1] if lines else ""


def _process_alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _series_processed(summary: dict) -> int | None:
    count = summary.get("series_processed")
    if isinstance(count, int):
        return count
    series = summary.get("series")
    if isinstance(series, list):
        return sum(1 for s in series if isinstance(s, dict) and s.get("status") == "processed")
    return None


def slurm_submissions(campaign: Campaign) -> list[dict]:
    """The job arrays submitted for the campaign, oldest first (``slurm/submissions.json``)."""
    submissions = _read_json(campaign.output / "slurm" / "submissions.json")
    return submissions if isinstance(submissions, list) else []


def _record_slurm_submission(campaign: Campaign, job_id: str, indices: Sequence[int]) -> None:
    submissions = slurm_submissions(campaign)
    submissions.append({"job": job_id, "entries": list(indices), "submitted": _now()})
    _write_json(campaign.output / "slurm" / "submissions.json", submissions)


def slurm_queue() -> dict[str, str] | None:
    """The jobs of this user that Slurm still holds: ``JOB_TASK`` (array task) or ``JOB`` -> state.

    None when squeue cannot tell (not installed, no controller).
    """
    if shutil.which("squeue") is None:
        return None
    try:
        result = subprocess.run(
            ["squeue", f"--user={os.getuid()}", "--noheader", "--array", "--format=%i %T"],
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=60,
            check=False,
        )
    except (OSError, subprocess.TimeoutExpired):
        return None
    if result.returncode != 0:
        return None
    return dict(line.split(None, 1) for line in result.stdout.splitlines() if " " in line)


def _queued_task(
    entry: Entry, submissions: Sequence[dict], queue: dict[str, str] | None
) -> tuple[str, str] | None:
    """``(JOB_TASK, state)`` of the newest array task of ENTRY that Slurm still holds, else None."""
    if not queue:
        return None
    for submission in reversed(submissions):
        if entry.index in submission.get("entries", []):
            task = f"{submission.get('job')}_{entry.index}"
            if task in queue:
                return task, queue[task]
    return None


def _slurm_time_limit(campaign: Campaign, slurm_job: Any) -> bool:
    """True when the output of the Slurm task SLURM_JOB says Slurm ended it at its time limit."""
    if not isinstance(slurm_job, str):
        return False
    try:
        output = (campaign.output / "slurm" / f"{slurm_job}.out").read_bytes()
    except OSError:
        return False
    return b"DUE TO TIME LIMIT" in output


def entry_status(
    campaign: Campaign,
    entry: Entry,
    submissions: Sequence[dict] = (),
    queue: dict[str, str] | None = None,
) -> EntryStatus:
    """The state of one entry from its job record, its summary and its log.

    done: the job ended with exit status 0, its summary says exit status 0 and
    at least one series was processed (PLUMEX: its result file was written).
    A job record of other words, another directory or program than the entry
    has now counts as not run. SUBMISSIONS and QUEUE (``slurm_submissions``,
    ``slurm_queue``) tell the array tasks that Slurm holds: such an entry is
    queued (or running) until its task has recorded its start.
    """
    status = EntryStatus(entry=entry, state="not run")
    record = _read_json(job_path(campaign, entry.index))
    if not isinstance(record, dict):
        record = {}
    log = log_path(campaign, entry.index)
    queued = _queued_task(entry, submissions, queue)
    if queued and record.get("slurm_job") != queued[0]:
        task, slurm_state = queued
        status.state = "running" if slurm_state in ("RUNNING", "COMPLETING") else "queued"
        status.note = f"Slurm job {task} {slurm_state.lower()}"
        return status
    if not record:
        return status
    status.log = log
    status.exit_status = record.get("exit_status")
    status.seconds = record.get("seconds")
    if record.get("end_time") is None:
        pid = record.get("pid")
        here = record.get("host") == socket.gethostname()
        slurm_job = record.get("slurm_job")
        if here and isinstance(pid, int) and not _process_alive(pid):
            status.state = "failed"
            status.note = "the campaign task ended without recording the end (killed?)"
        elif slurm_job and queue is not None and slurm_job not in queue:
            status.state = "failed"
            status.note = (
                f"Slurm job {slurm_job} ended without recording the end (killed, node failure?)"
            )
        else:
            status.state = "running"
            status.note = f"since {record.get('start_time')} on {record.get('host')}"
        return status
    if (
        record.get("directory") != str(entry.directory)
        or record.get("program") != entry.program
        or record.get("words") != list(entry.words)
    ):
        status.log = None
        status.exit_status = status.seconds = None
        status.note = "the entry changed since its last run"
        return status
    if record.get("timed_out"):
        status.state = "timed out"
        status.note = record.get("error") or ""
        return status
    status.state = "failed"
    if record.get("error"):
        status.note = record["error"]
        if record.get("terminated") and _slurm_time_limit(campaign, record.get("slurm_job")):
            status.state = "timed out"
            status.note = "stopped by Slurm at the time limit of the task (--time)"
        return status
    summary = _read_json(summary_path(campaign, entry.index))
    if not isinstance(summary, dict):
        status.note = "no summary written; " + _first_log_diagnostic(log, entry.program)
        return status
    status.version = summary.get("version")
    warnings = [w for w in summary.get("warnings") or [] if isinstance(w, str)]
    if entry.program == "ldastat":
        status.series_processed = _series_processed(summary)
    else:
        status.series_processed = 1 if summary.get("result_file") else 0
    if status.exit_status != 0 or summary.get("exit_status") != 0:
        status.note = summary.get("message") or (warnings[0] if warnings else "")
        if not status.note:
            status.note = _first_log_diagnostic(log, entry.program)
        return status
    if not status.series_processed:
        what = "no series processed" if entry.program == "ldastat" else "no result file written"
        status.note = what + (f"; {warnings[0]}" if warnings else "")
        return status
    status.state = "done"
    if warnings:
        status.note = f"{len(warnings)} warning(s); {warnings[0]}"
    return status


def campaign_status(campaign: Campaign) -> list[EntryStatus]:
    """Status of every entry, in campaign order.

    Slurm is asked (once) which tasks it still holds when the campaign was
    submitted to it or a job record names a Slurm job that has not ended.
    """
    submissions = slurm_submissions(campaign)
    queue = None
    if submissions or any(_unended_slurm_record(campaign, e) for e in campaign.entries):
        queue = slurm_queue()
    return [entry_status(campaign, entry, submissions, queue) for entry in campaign.entries]


def _unended_slurm_record(campaign: Campaign, entry: Entry) -> bool:
    record = _read_json(job_path(campaign, entry.index))
    return isinstance(record, dict) and bool(record.get("slurm_job")) and not record.get("end_time")


def _display_path(path: Path | None) -> str:
    """PATH relative to the working directory when it lies below it, else absolute."""
    if path is None:
        return "-"
    try:
        return str(path.relative_to(Path.cwd()))
    except ValueError:
        return str(path)


def _format_exit(exit_status: int | None) -> str:
    if exit_status is None:
        return "-"
    return f"signal {-exit_status}" if exit_status < 0 else str(exit_status)


def format_status_table(statuses: Sequence[EntryStatus]) -> str:
    """The status table: one line per entry, columns aligned, the note last."""
    header = ("#", "state", "exit", "series", "time", "program", "dir", "log", "note")
    rows = [header]
    for s in statuses:
        rows.append(
            (
                str(s.entry.index),
                s.state,
                _format_exit(s.exit_status),
                "-" if s.series_processed is None else str(s.series_processed),
                "-" if s.seconds is None else f"{s.seconds:.1f} s",
                s.entry.program,
                s.entry.dir_text,
                _display_path(s.log),
                s.note,
            )
        )
    widths = [max(len(row[c]) for row in rows) for c in range(len(header) - 1)]
    lines = [
        "  ".join(row[c].ljust(widths[c]) for c in range(len(widths))) + "  " + row[-1]
        for row in rows
    ]
    return "\n".join(line.rstrip() for line in lines) + "\n"


def count_states(statuses: Sequence[EntryStatus]) -> str:
    """``18 done, 1 failed, 1 not run``: the states in a fixed order, zero counts left out."""
    order = ("done", "failed", "timed out", "running", "queued", "not run")
    counts = {state: sum(1 for s in statuses if s.state == state) for state in order}
    return ", ".join(f"{counts[state]} {state}" for state in order if counts[state])


# ----------------------------------------------------------------------------
# Engines


def available_cores() -> int:
    """Processors this process may run on."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def threads_per_job(jobs_at_once: int, cores: int | None = None) -> int:
    """Cores divided by the jobs running side by side, at least 1."""
    return max(1, (cores or available_cores()) // max(1, jobs_at_once))


@dataclass
class EngineOptions:
    """How the jobs of a run or resume are started."""

    engine: str = "local"
    jobs: int | None = None  # jobs at once (local, parallel); default the cores
    timeout: float | None = None  # seconds per job
    threads: int | None = None  # --threads= of every job; default cores // jobs
    sshlogin: list[str] = field(default_factory=list)  # parallel
    partition: str | None = None  # slurm
    time_limit: str | None = None  # slurm --time
    memory: str | None = None  # slurm --mem, per task
    cpus_per_task: int = 1  # slurm
    throttle: int | None = None  # slurm: array tasks at once
    wait: bool = False  # slurm: block until the array ends


def _package_parent() -> str:
    """Directory that holds the wtresults package, for PYTHONPATH of the tasks."""
    return str(Path(__file__).resolve().parent.parent)


def _task_environment() -> dict[str, str]:
    environment = dict(os.environ)
    parent = _package_parent()
    paths = [p for p in environment.get("PYTHONPATH", "").split(os.pathsep) if p]
    if parent not in paths:
        environment["PYTHONPATH"] = os.pathsep.join([parent, *paths])
    return environment


def _task_command(campaign: Campaign) -> list[str]:
    return [sys.executable, "-m", "wtresults", "campaign", "task", str(campaign.path)]


def by_directory(campaign: Campaign, indices: Sequence[int]) -> list[list[int]]:
    """INDICES grouped by measurement directory, in campaign order within and between groups."""
    groups: dict[Path, list[int]] = {}
    for index in indices:
        groups.setdefault(campaign.entries[index].directory, []).append(index)
    return list(groups.values())


def jobs_at_once(campaign: Campaign, indices: Sequence[int], jobs: int | None) -> int:
    """Jobs that run side by side: -j (default the cores), at most one per directory."""
    return max(1, min(jobs or available_cores(), len(by_directory(campaign, indices))))


def run_local(campaign: Campaign, indices: Sequence[int], options: EngineOptions) -> None:
    """Run the entries in a pool of -j processes on this machine, reporting each end on stderr.

    The entries of one directory run one after the other in campaign order, as
    a shell loop over the entries would run them.
    """
    at_once = jobs_at_once(campaign, indices, options.jobs)
    threads = options.threads or threads_per_job(at_once)
    ended = 0

    def run_group(group: list[int]) -> None:
        nonlocal ended
        for index in group:
            status = run_task(campaign, index, threads, options.timeout)
            with report_lock:
                ended += 1
                _report_end(status, f"[{ended}/{len(indices)}] ")

    report_lock = threading.Lock()
    with concurrent.futures.ThreadPoolExecutor(max_workers=at_once) as pool:
        for future in [pool.submit(run_group, g) for g in by_directory(campaign, indices)]:
            future.result()


def _report_end(status: EntryStatus, prefix: str = "") -> None:
    seconds = "" if status.seconds is None else f" ({status.seconds:.1f} s)"
    note = f": {status.note}" if status.note and not status.is_done else ""
    entry = status.entry
    print(
        f"campaign: {prefix}{entry.index} {entry.dir_text}: {status.state}{seconds}{note}",
        file=sys.stderr,
        flush=True,
    )


def _read_joblog(path: Path) -> dict[int, int]:
    """Exit value by sequence number from a GNU parallel job log (empty when there is none)."""
    exits: dict[int, int] = {}
    try:
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
    except OSError:
        return exits
    for line in lines[1:]:
        fields = line.split("\t")
        if len(fields) >= 7 and fields[0].isdigit() and fields[6].lstrip("-").isdigit():
            exits[int(fields[0])] = int(fields[6])
    return exits


def run_parallel(
    campaign: Campaign, indices: Sequence[int], options: EngineOptions, resume: bool
) -> None:
    """Run the entries with GNU parallel, one ``campaign task`` per entry.

    The job list is always every entry in order (sequence number = index + 1),
    so that the job log ``parallel.joblog`` stays valid across runs. A run
    starts a new job log; a resume passes ``--resume-failed``, so that parallel
    reruns the jobs it logged as failed and those it never started, and every
    task is started with ``--unless-done``. A job log that calls an entry a
    success that is not done now (its words changed, its summary removed) is
    dropped first.
    """
    if shutil.which("parallel") is None:
        raise CampaignError("GNU parallel is not installed (Debian package parallel)")
    joblog = campaign.output / "parallel.joblog"
    if not resume:
        joblog.unlink(missing_ok=True)
    else:
        pending = set(indices)
        logged = _read_joblog(joblog)
        if any(exit_value == 0 and seq - 1 in pending for seq, exit_value in logged.items()):
            joblog.unlink(missing_ok=True)
    jobs = options.jobs or available_cores()
    threads = options.threads or threads_per_job(jobs_at_once(campaign, indices, jobs))
    command = ["parallel", "--will-cite", "--quote", "--joblog", str(joblog), "-j", str(jobs)]
    if resume:
        command.append("--resume-failed")
    for login in options.sshlogin:
        command += ["--sshlogin", login]
    if options.sshlogin:  # other machines: the programs and the package at the same paths
        command += ["--env", "PATH", "--env", "PYTHONPATH"]
    command += _task_command(campaign) + ["{}", "--threads", str(threads)]
    if options.timeout is not None:
        command += ["--timeout", f"{options.timeout:g}"]
    if resume:
        command.append("--unless-done")
    all_indices = [str(entry.index) for entry in campaign.entries]
    command += [":::", *all_indices]
    subprocess.run(command, stdin=subprocess.DEVNULL, env=_task_environment(), check=False)


def array_ranges(indices: Sequence[int]) -> str:
    """Slurm array index list: ``[0, 1, 2, 5, 7, 8]`` -> ``0-2,5,7-8``."""
    parts = []
    ordered = sorted(set(indices))
    start = previous = ordered[0]
    for index in ordered[1:] + [None]:
        if index is not None and index == previous + 1:
            previous = index
            continue
        parts.append(str(start) if start == previous else f"{start}-{previous}")
        if index is not None:
            start = previous = index
    return ",".join(parts)


def _sbatch_value(value: Any) -> str:
    """VALUE as an #SBATCH line takes it: in double quotes when it holds blanks."""
    text = str(value)
    if '"' in text or "\n" in text:
        raise CampaignError(f"{text!r}: a double quote or a line end cannot go into a batch script")
    return f'"{text}"' if any(c.isspace() for c in text) else text


def slurm_batch_script(campaign: Campaign, indices: Sequence[int], options: EngineOptions) -> str:
    """The batch script of the job array: one array task per entry, each a ``campaign task``."""
    array = array_ranges(indices) + (f"%{options.throttle}" if options.throttle else "")
    # %A and %a are the array job and task in --output; a % of the folder is written %%.
    output_pattern = str(campaign.output / "slurm").replace("%", "%%") + "/%A_%a.out"
    lines = [
        "#!/bin/sh",
        f"# Job array of the campaign {_sbatch_value(campaign.path)}, written by wtresults "
        "campaign.",
        "# Array task K runs entry K of the campaign; resubmit with: sbatch THIS_FILE",
        f"#SBATCH --job-name={_sbatch_value(campaign.path.stem)}",
        f"#SBATCH --array={array}",
        f"#SBATCH --output={_sbatch_value(output_pattern)}",
        f"#SBATCH --chdir={_sbatch_value(campaign.output)}",
        f"#SBATCH --cpus-per-task={options.cpus_per_task}",
    ]
    for option, value in (("partition", options.partition), ("time", options.time_limit),
                          ("mem", options.memory)):
        if value:
            lines.append(f"#SBATCH --{option}={_sbatch_value(value)}")
    task = _task_command(campaign) + ['"$SLURM_ARRAY_TASK_ID"']
    quoted = [shlex.quote(word) for word in task[:-1]] + [task[-1]]
    if options.threads:
        quoted += ["--threads", str(options.threads)]
    if options.timeout is not None:
        quoted += ["--timeout", f"{options.timeout:g}"]
    lines += [
        f"PYTHONPATH={shlex.quote(_package_parent())}${{PYTHONPATH:+:$PYTHONPATH}}",
        "export PYTHONPATH",
        "exec " + " ".join(quoted),
        "",
    ]
    return "\n".join(lines)


def run_slurm(campaign: Campaign, indices: Sequence[int], options: EngineOptions) -> str:
    """Submit the entries as one Slurm job array; with ``wait`` block until it ends.

    The batch script is kept as ``slurm/campaign.sbatch`` in the output folder.
    Returns the job id that sbatch reports.
    """
    if shutil.which("sbatch") is None:
        raise CampaignError("sbatch is not installed (Debian package slurm-client)")
    slurm_folder = campaign.output / "slurm"
    slurm_folder.mkdir(parents=True, exist_ok=True)
    script = slurm_folder / "campaign.sbatch"
    script.write_text(slurm_batch_script(campaign, indices, options), encoding="utf-8")
    command = ["sbatch", "--parsable"] + (["--wait"] if options.wait else []) + [str(script)]
    # sbatch --parsable prints the job id as soon as the array is submitted
    # ("ID" or "ID;CLUSTER"); with --wait it then stays until the array ends.
    with subprocess.Popen(
        command,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        env=_task_environment(),
        text=True,
    ) as sbatch:
        job_id = sbatch.stdout.readline().strip().split(";")[0]
        if job_id:
            _record_slurm_submission(campaign, job_id, indices)
            print(
                f"campaign: submitted job array {job_id} ({len(indices)} tasks), script {script}",
                file=sys.stderr,
                flush=True,
            )
        sbatch.stdout.read()
        status = sbatch.wait()
    if not job_id:
        raise CampaignError(f"sbatch {script} failed with exit status {status}")
    return job_id


def start_jobs(
    campaign: Campaign, indices: Sequence[int], options: EngineOptions, resume: bool
) -> bool:
    """Run the entries INDICES with the engine of OPTIONS.

    Returns True when the jobs have ended (every engine but slurm without wait).
    """
    write_campaign_record(campaign, options, indices)
    if options.engine == "local":
        run_local(campaign, indices, options)
    elif options.engine == "parallel":
        run_parallel(campaign, indices, options, resume)
    elif options.engine == "slurm":
        run_slurm(campaign, indices, options)
        return options.wait
    else:
        raise CampaignError(f"unknown engine {options.engine!r}")
    return True


# ----------------------------------------------------------------------------
# init


SERIES_FILE = re.compile(r"^(?P<name>.+)\.(?P<number>\d{2,6})\.bin$")


def _description_word(path: Path, line_number: int) -> str | None:
    """First word of line LINE_NUMBER (from 1) of a description file, or None."""
    try:
        lines = path.read_bytes().decode("latin-1").splitlines()
    except OSError:
        return None
    if len(lines) < line_number or not lines[line_number - 1].split():
        return None
    return lines[line_number - 1].split()[0]


def _wind_direction(description: Path) -> float | None:
    """Wind direction in degrees from line 8 of a description (tenths of a degree)."""
    word = _description_word(description, 8)
    match = re.match(r"[+-]?\d+", word or "")
    return int(match.group()) / 10.0 if match else None


def _is_six_column_series(path: Path) -> bool:
    """True when the first line of PATH holds six numbers (a PLUMEX input series)."""
    try:
        with open(path, "rb") as stream:
            line = stream.readline(4096).decode("latin-1")
    except OSError:
        return False
    fields = line.split()
    if len(fields) != 6:
        return False
    try:
        [float(f) for f in fields]
    except ValueError:
        return False
    return True


def find_entries(directory: Path) -> list[dict[str, Any]]:
    """Entries for the measurements in one directory (not its sub-directories).

    LDASTAT: one entry per "NAME_wtref.txt" beside "logbook-info.txt", with
    ``meas_c:NAME`` and the series numbers of the files NAME.NN.bin …
    NAME.NNNNNN.bin present (``ts_stn`` the lowest, ``ts_nbr`` up to the
    highest). PLUMEX: one entry per six-column series beside
    "logbook-info_cc.txt", with ``INPUTF:`` naming it.
    """
    found: list[dict[str, Any]] = []
    names = sorted(p.name for p in directory.iterdir() if p.is_file())
    if "logbook-info.txt" in names:
        labels = {}
        direction = _wind_direction(directory / "logbook-info.txt")
        if direction is not None:
            labels["wind_direction"] = direction
        measurements = [n[: -len("_wtref.txt")] for n in names if n.endswith("_wtref.txt")]
        for name in measurements:
            numbers = sorted(
                {
                    int(m["number"])
                    for m in map(SERIES_FILE.match, names)
                    if m and m["name"] == name and 1 <= int(m["number"]) <= 45
                }
            )
            words = [f"meas_c:{name}"]
            note = None
            if numbers:
                if numbers[0] != 1:
                    words.append(f"ts_stn:{numbers[0]}")
                words.append(f"ts_nbr:{numbers[-1] - numbers[0] + 1}")
                missing = numbers[-1] - numbers[0] + 1 - len(numbers)
                if missing:
                    note = f"{missing} series missing between {numbers[0]} and {numbers[-1]}"
            else:
                note = f"no series files {name}.NN.bin found"
            found.append(
                {"dir": directory, "program": "ldastat", "words": words, "labels": labels,
                 "note": note}
            )
    if "logbook-info_cc.txt" in names:
        labels = {}
        direction = _wind_direction(directory / "logbook-info_cc.txt")
        if direction is not None:
            labels["wind_direction"] = direction
        series = [
            n for n in names
            if n != "logbook-info_cc.txt" and _is_six_column_series(directory / n)
        ]
        for name in series:
            found.append(
                {"dir": directory, "program": "plumex", "words": [f"INPUTF:{name}"],
                 "labels": labels, "note": None}
            )
        if not series:
            found.append(
                {
                    "dir": directory,
                    "program": "plumex",
                    "words": ["INPUTF:SERIES.txt"],
                    "labels": labels,
                    "note": "no six-column series found; set INPUTF",
                }
            )
    return found


def _toml_value(value: Any) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return repr(value)
    if isinstance(value, str):
        return json.dumps(value, ensure_ascii=False)
    if isinstance(value, list):
        return "[" + ", ".join(_toml_value(v) for v in value) + "]"
    if isinstance(value, dict):
        if not value:
            return "{}"
        return "{ " + ", ".join(f"{k} = {_toml_value(v)}" for k, v in value.items()) + " }"
    raise TypeError(f"no TOML form for {value!r}")


def _is_output_folder(folder: Path) -> bool:
    """True for the output folder of a campaign (``NAME.out`` with its ``campaign.json``)."""
    return folder.name.endswith(".out") and (folder / "campaign.json").exists()


def init_campaign(directories: Sequence[str | os.PathLike], output: Path) -> int:
    """Write a starting campaign file for the measurement directories under DIRECTORIES.

    Every directory is searched with its sub-directories. Returns the number of
    entries written. Raises CampaignError when no measurement is found.
    """
    output = output.resolve()
    found: list[dict[str, Any]] = []
    searched: set[Path] = set()  # a directory named twice, or inside another, is searched once
    for top in directories:
        top = Path(top).resolve()
        if not top.is_dir():
            raise CampaignError(f"{top}: not a directory")
        for folder, subfolders, _ in os.walk(top):
            folder = Path(folder)
            subfolders[:] = sorted(s for s in subfolders if not _is_output_folder(folder / s))
            if folder not in searched:
                searched.add(folder)
                found += find_entries(folder)
    if not found:
        raise CampaignError(
            "no measurement directory found (logbook-info.txt or logbook-info_cc.txt)"
        )
    programs = sorted({f["program"] for f in found}, key=PROGRAMS.index)
    lines = [
        f"# Campaign file written by wtresults campaign init on {_now()}.",
        "# The words of [defaults.PROGRAM] apply to every entry of that program; a word",
        "# of an entry replaces the default word of the same key. Directories are",
        "# relative to this file. Labels (height, point, wind_direction, ...) go into",
        "# the table of wtresults campaign collect.",
        "",
    ]
    examples = {
        "ldastat": '# for example words = ["ml_scl:500", "ref_ht:0.2", "o_spec:1", "o_auto:1"]',
        "plumex": '# for example words = ["SCALE_:300", "REFLTH:0.5", "COEF_A:50", "COEF_B:10"]',
    }
    for program in programs:
        lines += [f"[defaults.{program}]", examples[program], "words = []", ""]
    for item in found:
        relative = os.path.relpath(item["dir"], output.parent)
        if item["note"]:
            lines.append(f"# {item['note']}")
        lines += [
            "[[entry]]",
            f"dir = {_toml_value(relative)}",
            f"program = {_toml_value(item['program'])}",
            f"words = {_toml_value(item['words'])}",
            f"labels = {_toml_value(item['labels'])}",
            "",
        ]
    output.parent.mkdir(parents=True, exist_ok=True)
    output.write_text("\n".join(lines), encoding="utf-8")
    return len(found)


# ----------------------------------------------------------------------------
# Command line


def _add_engine_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("file", help="campaign file (TOML)")
    parser.add_argument("--engine", choices=("local", "parallel", "slurm"), default="local")
    parser.add_argument(
        "-j", "--jobs", type=int, help="jobs at once (local, parallel); default the cores"
    )
    parser.add_argument("--timeout", type=float, help="seconds a job may run before it is stopped")
    parser.add_argument(
        "--threads", type=int, help="--threads= of every job [cores divided by the jobs at once]"
    )
    parser.add_argument(
        "--sshlogin", action="append", default=[], help="parallel: passed on (repeatable)"
    )
    parser.add_argument("--partition", help="slurm: partition of the job array")
    parser.add_argument("--time", dest="time_limit", help="slurm: time limit per task (0:30:00)")
    parser.add_argument("--mem", dest="memory", help="slurm: memory per task (e.g. 2G)")
    parser.add_argument("--cpus-per-task", type=int, default=1, help="slurm: cores per task [1]")
    parser.add_argument("--throttle", type=int, help="slurm: array tasks running at once (%%M)")
    parser.add_argument("--wait", action="store_true", help="slurm: wait until the array ends")


def _options(args: argparse.Namespace) -> EngineOptions:
    for name in ("jobs", "threads", "cpus_per_task", "throttle"):
        value = getattr(args, name)
        if value is not None and value < 1:
            raise CampaignError(f"--{name.replace('_', '-')} must be at least 1")
    if args.timeout is not None and args.timeout <= 0:
        raise CampaignError("--timeout must be a positive number of seconds")
    return EngineOptions(
        engine=args.engine,
        jobs=args.jobs,
        timeout=args.timeout,
        threads=args.threads,
        sshlogin=args.sshlogin,
        partition=args.partition,
        time_limit=args.time_limit,
        memory=args.memory,
        cpus_per_task=args.cpus_per_task,
        throttle=args.throttle,
        wait=args.wait,
    )


def _finish_run(campaign: Campaign, indices: Sequence[int], ended: bool) -> int:
    if not ended:
        print(f"campaign: see wtresults campaign status {campaign.path}", file=sys.stderr)
        return 0
    statuses = [entry_status(campaign, campaign.entries[i]) for i in indices]
    print(f"campaign: {count_states(statuses)}", file=sys.stderr)
    return 0 if all(s.is_done for s in statuses) else 1


def _busy(statuses: Sequence[EntryStatus]) -> list[int]:
    return [s.entry.index for s in statuses if s.state in ("running", "queued")]


def _command_run(args: argparse.Namespace) -> int:
    campaign = load_campaign(args.file)
    options = _options(args)
    busy = _busy(campaign_status(campaign))
    if busy:
        listed = ", ".join(map(str, busy))
        print(
            f"campaign: warning: entries {listed} are still running or queued from an earlier "
            "run; a second run in the same directory is refused by the program",
            file=sys.stderr,
        )
    indices = [entry.index for entry in campaign.entries]
    ended = start_jobs(campaign, indices, options, resume=False)
    return _finish_run(campaign, indices, ended)


def _command_resume(args: argparse.Namespace) -> int:
    campaign = load_campaign(args.file)
    options = _options(args)
    statuses = campaign_status(campaign)
    busy = _busy(statuses)
    if busy:
        listed = ", ".join(map(str, busy))
        print(f"campaign: left alone, still running or queued: {listed}", file=sys.stderr)
    indices = [s.entry.index for s in statuses if not s.is_done and s.entry.index not in busy]
    if not indices:
        print("campaign: nothing to resume", file=sys.stderr)
        return 0 if not busy else 1
    listed = ", ".join(map(str, indices))
    print(f"campaign: resuming {len(indices)} entries: {listed}", file=sys.stderr)
    ended = start_jobs(campaign, indices, options, resume=True)
    return _finish_run(campaign, indices, ended)


def _command_task(args: argparse.Namespace) -> int:
    campaign = load_campaign(args.file)
    if not 0 <= args.index < len(campaign.entries):
        last = len(campaign.entries) - 1
        raise CampaignError(f"{campaign.path}: no entry {args.index} (0 to {last})")
    entry = campaign.entries[args.index]
    if args.unless_done and entry_status(campaign, entry).is_done:
        return 0
    threads = args.threads or int(os.environ.get("SLURM_CPUS_PER_TASK", "0")) or available_cores()
    signal.signal(signal.SIGTERM, _raise_terminated)
    try:
        status = run_task(campaign, args.index, threads, args.timeout)
    except _Terminated:  # while waiting for the directory; nothing was started
        return 128 + signal.SIGTERM
    _report_end(status)
    return 0 if status.is_done else 1


def _command_status(args: argparse.Namespace) -> int:
    campaign = load_campaign(args.file)
    statuses = campaign_status(campaign)
    sys.stdout.write(format_status_table(statuses))
    print(f"campaign: {count_states(statuses)}", file=sys.stderr)
    return 0 if all(s.is_done for s in statuses) else 1


def _command_init(args: argparse.Namespace) -> int:
    output = Path(args.output)
    if output.exists() and not args.force:
        raise CampaignError(f"{output}: exists (use --force to replace it)")
    count = init_campaign(args.directories, output)
    print(f"campaign: wrote {output} with {count} entries", file=sys.stderr)
    return 0


def _label_cells(entries: Sequence[Entry], names: Sequence[str]) -> list[Any]:
    """The label values of the entries of one directory: a value they all agree on, else NaN."""
    cells = []
    for name in names:
        values = {entry.labels.get(name, math.nan) for entry in entries}
        cells.append(values.pop() if len(values) == 1 else math.nan)
    return cells


def campaign_tables(campaign: Campaign) -> tuple[Any, Any]:
    """``(stat_table, plumex_table)`` of ``wtresults collect`` over the campaign's directories.

    Each row starts with the entry numbers of its directory and program
    (``3`` or ``3;4`` when several entries share the directory) and the
    entry's state, then one column per label (in the order of first use; a
    label whose name is a column of the table gets the prefix ``label_``),
    then the columns of ``collect``, with the directory as the campaign file
    gives it. Directories that do not exist are left out.
    """
    from wtresults.collect import Table, collect_tables

    by_directory: dict[str, list[Entry]] = {}
    for entry in campaign.entries:
        if entry.directory.is_dir():
            by_directory.setdefault(str(entry.directory), []).append(entry)
    states = {s.entry.index: s.state for s in campaign_status(campaign)}
    label_names = list(dict.fromkeys(name for e in campaign.entries for name in e.labels))
    tables = collect_tables(list(by_directory))
    combined = []
    for table, program in zip(tables, PROGRAMS):
        columns = [f"label_{n}" if n in table.columns else n for n in label_names]
        result = Table(["entry", "state", *columns, *table.columns])
        for row in table.rows:
            here = by_directory[row[0]]
            entries = [e for e in here if e.program == program] or here
            result.rows.append(
                [";".join(str(e.index) for e in entries),
                 ";".join(dict.fromkeys(states[e.index] for e in entries)),
                 *_label_cells(entries, label_names), entries[0].dir_text, *row[1:]]
            )
        combined.append(result)
    return combined[0], combined[1]


def _command_collect(args: argparse.Namespace) -> int:
    from wtresults.collect import plumex_path, write_table_csv

    campaign = load_campaign(args.file)
    stat_table, plumex_table = campaign_tables(campaign)
    out = Path(args.output) if args.output else campaign.output / "campaign.csv"
    out.parent.mkdir(parents=True, exist_ok=True)
    second = plumex_path(out)
    for table, path in ((stat_table, out), (plumex_table, second)):
        with open(path, "w", encoding="utf-8", newline="") as stream:
            write_table_csv(table, stream)
    print(f"campaign: wrote {out} ({len(stat_table.rows)} STAT rows) and {second} "
          f"({len(plumex_table.rows)} PLUMEX files)", file=sys.stderr)
    return 0


def _guarded(command: Any) -> Any:
    """COMMAND with a CampaignError printed as one error line and exit status 2."""

    def guarded(args: argparse.Namespace) -> int:
        try:
            return command(args)
        except CampaignError as error:
            print(f"wtresults: error: {error}", file=sys.stderr)
            return 2

    return guarded


def register(subparsers: Any) -> None:
    """Add ``campaign`` and its commands to the sub-parsers of the wtresults command line."""
    parser = subparsers.add_parser(
        "campaign",
        help="run LDASTAT and PLUMEX over many measurement directories",
        description="Runs LDASTAT and PLUMEX over the measurement directories of a campaign "
        "file (TOML) on this machine, with GNU parallel or as a Slurm job array, and keeps "
        "logs, run summaries and job records in the output folder NAME.out beside the file.",
    )
    commands = parser.add_subparsers(dest="campaign_command", required=True)

    init = commands.add_parser(
        "init",
        help="write a starting campaign file for directories",
        description="Searches the directories and their sub-directories for measurements: "
        "one LDASTAT entry per NAME_wtref.txt beside logbook-info.txt (meas_c, ts_stn and "
        "ts_nbr from the series files present), one PLUMEX entry per six-column series beside "
        "logbook-info_cc.txt (INPUTF). The defaults are left empty for your words.",
    )
    init.add_argument("directories", nargs="+", metavar="DIR")
    init.add_argument("-o", "--output", default="campaign.toml", help="[campaign.toml]")
    init.add_argument("--force", action="store_true", help="replace an existing campaign file")
    init.set_defaults(run=_guarded(_command_init))

    run = commands.add_parser(
        "run",
        help="run every entry",
        description="Runs every entry in its directory (standard input /dev/null, with "
        "--summary= and --threads= added). Exit status 0 when every entry is done.",
    )
    _add_engine_options(run)
    run.set_defaults(run=_guarded(_command_run))

    resume = commands.add_parser(
        "resume",
        help="run the entries that are not done",
        description="Runs the entries that are not done (failed, timed out, not run, changed); "
        "entries still running or queued are left alone.",
    )
    _add_engine_options(resume)
    resume.set_defaults(run=_guarded(_command_resume))

    task = commands.add_parser("task", help="run one entry (what every engine starts)")
    task.add_argument("file")
    task.add_argument("index", type=int)
    task.add_argument(
        "--threads", type=int, help="--threads= of the job [SLURM_CPUS_PER_TASK or the cores]"
    )
    task.add_argument("--timeout", type=float)
    task.add_argument("--unless-done", action="store_true", help="nothing when the entry is done")
    task.set_defaults(run=_guarded(_command_task))

    status = commands.add_parser("status", help="table of the entries; 0 only when all are done")
    status.add_argument("file")
    status.set_defaults(run=_guarded(_command_status))

    collect = commands.add_parser("collect", help="campaign table with the entry labels")
    collect.add_argument("file")
    collect.add_argument(
        "-o", "--output", metavar="campaign.csv",
        help="the STAT table [OUTPUT_FOLDER/campaign.csv]; the PLUMEX table goes beside it "
        "as NAME_plumex.csv",
    )
    collect.set_defaults(run=_guarded(_command_collect))

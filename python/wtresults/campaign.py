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
(the run, words, command, start, end, exit status, time limit and program
version of the job: claimed by the run before the job starts, then written
by the campaign task) and ``locks/`` (one lock per measurement directory, so
that its entries never run side by side). Nothing is written into the
measurement directories besides the programs' own results.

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
import contextlib
import datetime
import fcntl
import hashlib
import json
import math
import os
import re
import secrets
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
from typing import Any, Iterable, Iterator, Sequence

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


def new_run_id() -> str:
    """Name of a run or resume, stamped into its job records: ``20240131T120000-1a2b3c``."""
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y%m%dT%H%M%S")
    return f"{stamp}-{secrets.token_hex(3)}"


def write_campaign_record(
    campaign: Campaign, options: "EngineOptions", indices: Sequence[int], run_id: str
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
            "run": run_id,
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
    """SIGTERM or SIGINT reached a campaign task while it waited for its directory."""


class _Stop:
    """Why the jobs of this process must stop, if they must.

    A campaign task sets ``reason`` from its SIGTERM and SIGINT handler, the
    local engine on Ctrl-C. A job that is running notices it within a tenth of
    a second, stops its program and records the end. While a job is started
    and recorded (``deferred``) the handler only sets the reason, so that a
    signal never cuts a record short or loses the program's exit status.
    """

    def __init__(self) -> None:
        self.reason: str | None = None  # "SIGTERM", "SIGINT" or "interrupted"
        self.deferred = False
        # What interrupted a run or resume of this process: Ctrl-C (SIGINT),
        # or a SIGTERM or SIGHUP taken for it.
        self.interrupting_signal = signal.SIGINT

    def reset(self) -> None:
        self.reason = None
        self.deferred = False

    @property
    def interruption(self) -> str:
        """"Ctrl-C", "SIGTERM" or "SIGHUP"."""
        if self.interrupting_signal == signal.SIGINT:
            return "Ctrl-C"
        return signal.Signals(self.interrupting_signal).name

    @property
    def interrupted_status(self) -> int:
        return 128 + self.interrupting_signal


_STOP = _Stop()
# Seconds between two looks at _STOP while a job runs.
STOP_POLL_SECONDS = 0.1


def _on_stop_signal(signal_number: int, frame: Any) -> None:
    _STOP.reason = signal.Signals(signal_number).name
    if not _STOP.deferred:
        raise _Terminated()


def _stop_process(process: subprocess.Popen) -> None:
    """SIGTERM to the job, SIGKILL when it is still there after the grace time.

    A program that has ended already keeps its own exit status.
    """
    process.terminate()
    try:
        process.wait(KILL_GRACE_SECONDS)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def _wait_job(process: subprocess.Popen, timeout: float | None) -> str | None:
    """Wait for the program: None when it ended, "timeout" past TIMEOUT, "stop" on _STOP."""
    deadline = None if timeout is None else time.monotonic() + timeout
    while True:
        if _STOP.reason:
            return "stop"
        step = STOP_POLL_SECONDS
        if deadline is not None:
            left = deadline - time.monotonic()
            if left <= 0:
                return "timeout"
            step = min(step, left)
        try:
            process.wait(step)
            return None
        except subprocess.TimeoutExpired:
            pass


def _slurm_job() -> str | None:
    """The Slurm job of this process as squeue names it: ``JOB_TASK`` for an array task."""
    array_job = os.environ.get("SLURM_ARRAY_JOB_ID")
    array_task = os.environ.get("SLURM_ARRAY_TASK_ID")
    if array_job and array_task:
        return f"{array_job}_{array_task}"
    return os.environ.get("SLURM_JOB_ID")


def _process_start(pid: int) -> int | None:
    """Start time of process PID in clock ticks since boot, or None when it cannot be read.

    With the process id it names a process for good: a process id that is
    used again belongs to a process of another start time.
    """
    try:
        with open(f"/proc/{pid}/stat", "rb") as stream:
            text = stream.read().decode("latin-1")
        return int(text[text.rindex(")") + 2:].split()[19])
    except (OSError, ValueError, IndexError):
        return None


def directory_lock_path(campaign: Campaign, entry: Entry) -> Path:
    """Lock file of an entry's directory in the output folder (``locks/HASH.lock``)."""
    digest = hashlib.sha1(str(entry.directory).encode("utf-8", "surrogateescape")).hexdigest()
    return campaign.output / "locks" / f"{digest[:16]}.lock"


def _record_base(entry: Entry, run_id: str | None) -> dict[str, Any]:
    """The fields every job record starts with: the entry as it is run, the run, this process."""
    return {
        "index": entry.index,
        "dir": entry.dir_text,
        "directory": str(entry.directory),
        "program": entry.program,
        "words": list(entry.words),
        "run": run_id,
        "host": socket.gethostname(),
        "pid": os.getpid(),
        "pid_start": _process_start(os.getpid()),
    }


def claim_entries(
    campaign: Campaign, indices: Sequence[int], run_id: str, engine: str
) -> None:
    """Write the job record of each entry of a run before its job is started.

    The record names the run and the process that submits it (``start_time``
    still None): the entry is queued in this run, and whatever an earlier run
    recorded no longer counts. A job that never starts, or dies before it
    records its start, leaves this record behind, which ``close_run`` and
    ``entry_status`` report as failed.
    """
    for index in indices:
        record = _record_base(campaign.entries[index], run_id)
        record.update({"engine": engine, "submitted": _now(), "start_time": None,
                       "end_time": None})
        _write_json(job_path(campaign, index), record)


def leave_alone_reason(campaign: Campaign, entry: Entry, run_id: str | None) -> str | None:
    """Why a job of run RUN_ID started with ``--unless-done`` must not run ENTRY, else None.

    The entry is done, or another run is running or has queued it since this
    run claimed it.
    """
    record = _read_json(job_path(campaign, entry.index))
    if run_id is not None and isinstance(record, dict) and record.get("run") == run_id \
            and record.get("start_time") is None:
        return None  # queued by this very run
    status = entry_status(campaign, entry)
    if status.is_done:
        return "done"
    if status.state in ("running", "queued"):
        return f"{status.state}" + (f", {status.note}" if status.note else "")
    return None


def run_task(
    campaign: Campaign,
    index: int,
    threads: int,
    timeout: float | None = None,
    run_id: str | None = None,
    unless_done: bool = False,
    own_group: bool = False,
) -> "EntryStatus | str":
    """Run entry INDEX in its directory and record it; return its status afterwards.

    The program reads /dev/null as standard input; its standard output and
    error go to the entry's log, its summary to the entry's summary file. The
    job record ``jobs/NNN.json`` is written before the start (a job without an
    end is running) and after the end, stamped with RUN_ID. A job running
    longer than TIMEOUT seconds is stopped and recorded as timed out.

    Entries of one directory never run side by side (LDASTAT and PLUMEX refuse
    a second run in a directory): the task waits for the directory's lock in
    the output folder before it starts the program. With UNLESS_DONE an entry
    that is done, running or queued by another run (``leave_alone_reason``),
    looked at again once the lock is held, is left alone: the reason is
    returned instead of a status. With OWN_GROUP the program runs in a process
    group of its own, out of reach of the terminal's Ctrl-C, which the caller
    handles.
    """
    entry = campaign.entries[index]
    lock_path = directory_lock_path(campaign, entry)
    lock_path.parent.mkdir(parents=True, exist_ok=True)
    with open(lock_path, "a", encoding="utf-8") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        reason = leave_alone_reason(campaign, entry, run_id) if unless_done else None
        if reason is not None:
            return reason
        _STOP.deferred = True
        try:
            _run_job(campaign, index, threads, timeout, run_id, own_group)
        finally:
            _STOP.deferred = False
    return entry_status(campaign, entry)


@contextlib.contextmanager
def _stop_signals_interrupt() -> Iterator[None]:
    """SIGTERM and SIGHUP stop a run as Ctrl-C does (the programs run in process
    groups of their own, out of reach of a signal to the campaign's group)."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return

    def interrupt(signal_number: int, _frame: Any) -> None:
        _STOP.interrupting_signal = signal_number
        for number in (signal.SIGTERM, signal.SIGHUP):  # once: the stop is under way
            signal.signal(number, signal.SIG_IGN)
        raise KeyboardInterrupt

    previous = {number: signal.signal(number, interrupt)
                for number in (signal.SIGTERM, signal.SIGHUP)}
    try:
        yield
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)


def _stop_error(reason: str, slurm_job: str | None) -> str:
    if reason == "interrupted":
        return f"stopped: the campaign was interrupted ({_STOP.interruption})"
    return f"the campaign task was stopped by {reason}" + (
        " (Slurm time limit or scancel)" if slurm_job and reason == "SIGTERM" else ""
    )


def _run_job(
    campaign: Campaign,
    index: int,
    threads: int,
    timeout: float | None,
    run_id: str | None,
    own_group: bool,
) -> None:
    entry = campaign.entries[index]
    log = log_path(campaign, index)
    summary = summary_path(campaign, index)
    record_path = job_path(campaign, index)
    for folder in (log.parent, summary.parent, record_path.parent):
        folder.mkdir(parents=True, exist_ok=True)
    summary.unlink(missing_ok=True)

    executable = resolve_program(campaign, entry.program)
    command = job_command(executable or campaign.programs[entry.program], entry, summary, threads)
    record = _record_base(entry, run_id)
    record.update({
        "command": command,
        "slurm_job": _slurm_job(),
        "timeout": timeout,
        "start_time": _now(),
        "end_time": None,
        "seconds": None,
        "exit_status": None,
        "timed_out": False,
        "terminated": False,
        "interrupted": False,
        "error": None,
        "version": None,
    })
    _write_json(record_path, record)
    started = time.monotonic()
    with open(log, "wb") as log_stream:
        if executable is None:
            record["error"] = f"{campaign.programs[entry.program]} not found (PATH or [programs])"
        elif not entry.directory.is_dir():
            record["error"] = f"directory {entry.directory} does not exist"
        elif _STOP.reason:
            record["terminated"] = _STOP.reason != "interrupted"
            record["interrupted"] = _STOP.reason == "interrupted"
            record["error"] = _stop_error(_STOP.reason, record["slurm_job"]) + (
                " before the program started")
        else:
            try:
                process = subprocess.Popen(
                    command,
                    cwd=entry.directory,
                    stdin=subprocess.DEVNULL,
                    stdout=log_stream,
                    stderr=subprocess.STDOUT,
                    process_group=0 if own_group else None,
                )
            except OSError as error:
                record["error"] = f"cannot start {executable}: {error.strerror}"
            else:
                ended = _wait_job(process, timeout)
                if ended is not None:
                    _stop_process(process)
                record["exit_status"] = process.returncode
                if ended == "timeout":
                    record["timed_out"] = True
                    record["error"] = f"stopped after the time limit of {timeout:g} s"
                elif _STOP.reason and process.returncode != 0:
                    record["terminated"] = _STOP.reason != "interrupted"
                    record["interrupted"] = _STOP.reason == "interrupted"
                    record["error"] = _stop_error(_STOP.reason, record["slurm_job"])
        if record["error"]:
            log_stream.write(f"campaign: {record['error']}\n".encode())
    record["end_time"] = _now()
    record["seconds"] = round(time.monotonic() - started, 3)
    summary_document = _read_json(summary)
    if isinstance(summary_document, dict):
        record["version"] = summary_document.get("version")
    _write_json(record_path, record)


def close_run(
    campaign: Campaign, indices: Sequence[int], run_id: str, reasons: dict[int, str]
) -> None:
    """After the jobs of run RUN_ID have ended: record as failed each job that did not end.

    A record of this run without an end belongs to a job that never started
    or whose task died before it recorded the end; REASONS tells what the
    engine knows about it (GNU parallel's job log, an interrupt).
    """
    for index in indices:
        path = job_path(campaign, index)
        record = _read_json(path)
        if not isinstance(record, dict) or record.get("run") != run_id or record.get("end_time"):
            continue
        if record.get("start_time") is None:
            error = "the job did not start or did not record its start"
        else:
            error = "the campaign task ended without recording the end"
        reason = reasons.get(index)
        record["error"] = f"{error} ({reason})" if reason else error
        record["end_time"] = _now()
        _write_json(path, record)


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


def _process_alive(pid: int, start: Any = None) -> bool:
    """True while process PID runs here; with START (``_process_start``) the same process."""
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    if isinstance(start, int):
        now = _process_start(pid)
        return now is None or now == start
    return True


def _recorded_process(record: dict) -> str:
    """Whether the process of a record is "alive", "dead" or "elsewhere" (another host)."""
    pid = record.get("pid")
    if record.get("host") != socket.gethostname() or not isinstance(pid, int):
        return "elsewhere"
    return "alive" if _process_alive(pid, record.get("pid_start")) else "dead"


def _submission_of_run(submissions: Sequence[dict], run_id: Any) -> dict | None:
    for submission in reversed(submissions):
        if run_id is not None and submission.get("run") == run_id:
            return submission
    return None


def _pending_status(
    status: "EntryStatus", record: dict, submissions: Sequence[dict],
    queue: dict[str, str] | None,
) -> "EntryStatus":
    """State of an entry that a run has claimed and whose job has not recorded its start."""
    since = record.get("submitted")
    if record.get("engine") == "slurm":
        submission = _submission_of_run(submissions, record.get("run"))
        if submission is None:
            if _recorded_process(record) == "dead":
                status.state = "failed"
                status.note = "never submitted to Slurm (sbatch failed or was stopped)"
            else:
                status.state = "queued"
                status.note = f"being submitted to Slurm since {since}"
            return status
        task = f"{submission.get('job')}_{status.entry.index}"
        if queue is None:
            status.state = "queued"
            status.note = f"Slurm job {task}; squeue cannot tell whether Slurm still holds it"
        else:  # a task that Slurm holds was found by _queued_task already
            status.state = "failed"
            status.note = (f"Slurm job {task} ended before the campaign task recorded its start "
                           f"(see slurm/{task}.out)")
        return status
    process = _recorded_process(record)
    if process == "dead":
        status.state = "failed"
        status.note = f"not started: the run of {since} ended before this job started"
    elif process == "alive":
        status.state = "queued"
        status.note = f"waiting in the run of {since} (process {record.get('pid')})"
    else:
        status.state = "queued"
        status.note = (f"waiting in a run on {record.get('host')} since {since} "
                       "(cannot be checked from this host)")
    return status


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


def _record_slurm_submission(
    campaign: Campaign, job_id: str, indices: Sequence[int], run_id: str
) -> None:
    submissions = slurm_submissions(campaign)
    submissions.append({"job": job_id, "entries": list(indices), "submitted": _now(),
                        "run": run_id})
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
    if record.get("start_time") is None:  # the job never started: the log is of an earlier one
        status.log = None
        if record.get("end_time") is None:
            return _pending_status(status, record, submissions, queue)
    if record.get("end_time") is None:
        process = _recorded_process(record)
        slurm_job = record.get("slurm_job")
        if process == "dead":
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
            if process == "elsewhere" and not slurm_job:
                status.note += " (cannot be checked from this host)"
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


def _task_program() -> list[str]:
    """``wtresults campaign task`` through the Python of this process; file and index follow."""
    return [sys.executable, "-m", "wtresults", "campaign", "task"]


def by_directory(campaign: Campaign, indices: Sequence[int]) -> list[list[int]]:
    """INDICES grouped by measurement directory, in campaign order within and between groups."""
    groups: dict[Path, list[int]] = {}
    for index in indices:
        groups.setdefault(campaign.entries[index].directory, []).append(index)
    return list(groups.values())


def jobs_at_once(campaign: Campaign, indices: Sequence[int], jobs: int | None) -> int:
    """Jobs that run side by side: -j (default the cores), at most one per directory."""
    return max(1, min(jobs or available_cores(), len(by_directory(campaign, indices))))


def run_local(
    campaign: Campaign,
    indices: Sequence[int],
    options: EngineOptions,
    run_id: str | None = None,
    resume: bool = False,
) -> bool:
    """Run the entries in a pool of -j processes on this machine, reporting each end on stderr.

    The entries of one directory run one after the other in campaign order, as
    a shell loop over the entries would run them. Ctrl-C stops the run: no
    further job starts, the running programs are stopped and recorded as
    failed ("interrupted"). Returns True when the run was interrupted.
    """
    at_once = jobs_at_once(campaign, indices, options.jobs)
    threads = options.threads or threads_per_job(at_once)
    run_id = run_id or new_run_id()
    ended = 0
    _STOP.reset()

    def run_group(group: list[int]) -> None:
        nonlocal ended
        for index in group:
            if _STOP.reason:
                return
            status = run_task(campaign, index, threads, options.timeout, run_id, resume,
                              own_group=True)
            if isinstance(status, str):
                continue  # done or taken by another run meanwhile
            with report_lock:
                ended += 1
                _report_end(status, f"[{ended}/{len(indices)}] ")

    report_lock = threading.Lock()
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=at_once)
    try:
        futures = [pool.submit(run_group, g) for g in by_directory(campaign, indices)]
        for future in futures:
            future.result()
    except KeyboardInterrupt:
        handler = _ignore_interrupts()
        _STOP.reason = "interrupted"
        pool.shutdown(wait=True, cancel_futures=True)
        _restore_interrupts(handler)
        return True
    finally:
        pool.shutdown(wait=True)
    return False


def _ignore_interrupts() -> Any:
    """Ctrl-C again while the jobs are being stopped and recorded does not cut that short.

    Returns the handler to put back afterwards (None outside the main thread).
    """
    if threading.current_thread() is not threading.main_thread():
        return None
    return signal.signal(signal.SIGINT, signal.SIG_IGN)


def _restore_interrupts(handler: Any) -> None:
    if handler is not None:
        signal.signal(signal.SIGINT, handler)


def _report_end(status: EntryStatus, prefix: str = "") -> None:
    seconds = "" if status.seconds is None else f" ({status.seconds:.1f} s)"
    note = f": {status.note}" if status.note and not status.is_done else ""
    entry = status.entry
    print(
        f"campaign: {prefix}{entry.index} {entry.dir_text}: {status.state}{seconds}{note}",
        file=sys.stderr,
        flush=True,
    )


def _read_joblog(path: Path) -> dict[int, tuple[str, int, int]]:
    """``(host, exit value, signal)`` by sequence number from a GNU parallel job log."""
    jobs: dict[int, tuple[str, int, int]] = {}
    try:
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
    except OSError:
        return jobs
    number = re.compile(r"-?\d+$")
    for line in lines[1:]:
        fields = line.split("\t")
        if len(fields) >= 8 and fields[0].isdigit() and number.match(fields[6]) \
                and number.match(fields[7]):
            jobs[int(fields[0])] = (fields[1], int(fields[6]), int(fields[7]))
    return jobs


def _joblog_reasons(
    joblog: Path, indices: Sequence[int], parallel_status: int | None
) -> dict[int, str]:
    """What GNU parallel says about the job of each entry, for ``close_run``.

    PARALLEL_STATUS None: parallel was interrupted, an entry that it did not
    start gets no word.
    """
    logged = _read_joblog(joblog)
    reasons = {}
    for sequence, index in enumerate(indices, 1):
        if sequence not in logged and parallel_status is None:
            continue
        if sequence not in logged:
            reasons[index] = (f"GNU parallel did not start it; parallel ended with exit status "
                              f"{parallel_status}")
            continue
        host, exit_value, signal_number = logged[sequence]
        text = f"GNU parallel: exit value {exit_value}"
        if signal_number:
            text += f", signal {signal_number}"
        if host != ":":
            text += f" on {host}" + ("; ssh failed?" if exit_value == 255 else "")
        reasons[index] = text
    return reasons


def run_parallel(
    campaign: Campaign,
    indices: Sequence[int],
    options: EngineOptions,
    run_id: str,
    resume: bool,
) -> tuple[bool, dict[int, str]]:
    """Run the entries INDICES with GNU parallel, one ``campaign task`` per entry.

    Each run and resume starts a new job log ``parallel.joblog`` (sequence
    number K: the K-th entry of INDICES). The campaign file goes to parallel
    as data, never as command text, so that any file name works; a resume
    starts every task with ``--unless-done``. Returns whether the run was
    interrupted (Ctrl-C), and what the job log says of each entry.
    """
    if shutil.which("parallel") is None:
        raise CampaignError("GNU parallel is not installed (Debian package parallel)")
    joblog = campaign.output / "parallel.joblog"
    joblog.unlink(missing_ok=True)
    jobs = options.jobs or available_cores()
    threads = options.threads or threads_per_job(jobs_at_once(campaign, indices, jobs))
    command = ["parallel", "--will-cite", "--quote", "--joblog", str(joblog), "-j", str(jobs)]
    for login in options.sshlogin:
        command += ["--sshlogin", login]
    if options.sshlogin:  # other machines: the programs and the package at the same paths
        command += ["--env", "PATH", "--env", "PYTHONPATH"]
    command += _task_program() + ["{1}", "{2}", "--threads", str(threads), "--run-id", run_id]
    if options.timeout is not None:
        command += ["--timeout", f"{options.timeout:g}"]
    if resume:
        command.append("--unless-done")
    command += [":::", str(campaign.path), ":::", *map(str, indices)]
    interrupted = False
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, env=_task_environment())
    try:
        status = process.wait()
    except KeyboardInterrupt:
        # parallel stops its running tasks on SIGINT; they record themselves as stopped.
        interrupted = True
        handler = _ignore_interrupts()
        if process.poll() is None:
            process.send_signal(signal.SIGINT)
        process.wait()
        _restore_interrupts(handler)
        status = None
    return interrupted, _joblog_reasons(joblog, indices, status)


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


def slurm_batch_script(
    campaign: Campaign, indices: Sequence[int], options: EngineOptions, run_id: str
) -> str:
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
    task = _task_program() + [str(campaign.path)]
    quoted = [shlex.quote(word) for word in task] + ['"$SLURM_ARRAY_TASK_ID"']
    quoted += ["--run-id", shlex.quote(run_id)]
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


def run_slurm(
    campaign: Campaign, indices: Sequence[int], options: EngineOptions, run_id: str
) -> str:
    """Submit the entries as one Slurm job array; with ``wait`` block until it ends.

    The batch script is kept as ``slurm/campaign.sbatch`` in the output folder.
    Returns the job id that sbatch reports.
    """
    if shutil.which("sbatch") is None:
        raise CampaignError("sbatch is not installed (Debian package slurm-client)")
    slurm_folder = campaign.output / "slurm"
    slurm_folder.mkdir(parents=True, exist_ok=True)
    script = slurm_folder / "campaign.sbatch"
    script.write_text(slurm_batch_script(campaign, indices, options, run_id), encoding="utf-8")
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
            _record_slurm_submission(campaign, job_id, indices, run_id)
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


@dataclass
class RunOutcome:
    """How the jobs of a run or resume went, as far as the engine knows."""

    run_id: str
    ended: bool  # the jobs have ended (every engine but slurm without --wait)
    interrupted: bool = False  # Ctrl-C
    reasons: dict[int, str] = field(default_factory=dict)  # engine's word on unfinished jobs


def start_jobs(
    campaign: Campaign, indices: Sequence[int], options: EngineOptions, resume: bool
) -> RunOutcome:
    """Run the entries INDICES with the engine of OPTIONS as a new run.

    Every entry is claimed for the run first (``claim_entries``); once the
    jobs have ended, those that left no end are recorded as failed
    (``close_run``).
    """
    if options.engine not in ("local", "parallel", "slurm"):
        raise CampaignError(f"unknown engine {options.engine!r}")
    run_id = new_run_id()
    write_campaign_record(campaign, options, indices, run_id)
    claim_entries(campaign, indices, run_id, options.engine)
    outcome = RunOutcome(run_id=run_id, ended=True)
    try:
        if options.engine == "local":
            outcome.interrupted = run_local(campaign, indices, options, run_id, resume)
        elif options.engine == "parallel":
            outcome.interrupted, outcome.reasons = run_parallel(
                campaign, indices, options, run_id, resume)
        else:
            run_slurm(campaign, indices, options, run_id)
            outcome.ended = options.wait
    except CampaignError as error:
        close_run(campaign, indices, run_id, dict.fromkeys(indices, str(error)))
        raise
    if outcome.interrupted:
        for index in indices:
            outcome.reasons.setdefault(index,
                                       f"the campaign was interrupted ({_STOP.interruption})")
    if outcome.ended:
        close_run(campaign, indices, run_id, outcome.reasons)
    return outcome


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


def _shown_name(path: Path | str) -> str:
    """A file name for a message: bytes that are not UTF-8 as \\xNN."""
    return os.fsencode(path).decode("utf-8", "backslashreplace")


def _encodable(text: str) -> bool:
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return True


def init_campaign(directories: Sequence[str | os.PathLike], output: Path) -> int:
    """Write a starting campaign file for the measurement directories under DIRECTORIES.

    Every directory is searched with its sub-directories. A measurement whose
    directory or file name is not UTF-8 cannot be named in a campaign file: it
    is left out with a warning. The file is written whole or not at all.
    Returns the number of entries written. Raises CampaignError when no
    measurement is found.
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
    usable = []
    for item in found:
        relative = os.path.relpath(item["dir"], output.parent)
        if _encodable(relative) and all(map(_encodable, item["words"])):
            usable.append(dict(item, relative=relative))
            continue
        what = _shown_name(item["dir"])
        if _encodable(relative):
            what += ": " + next(w for w in item["words"] if not _encodable(w))
        print(f"campaign: warning: {_shown_name(what)}: {item['program']} measurement left out: "
              "the name is not UTF-8, which a campaign file cannot hold (rename it)",
              file=sys.stderr)
    found = usable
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
        relative = item["relative"]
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
    temporary = output.with_name(f".{output.name}.tmp.{os.getpid()}")
    try:
        temporary.write_text("\n".join(lines), encoding="utf-8")
        os.replace(temporary, output)
    finally:
        temporary.unlink(missing_ok=True)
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


def _finish_run(campaign: Campaign, indices: Sequence[int], outcome: RunOutcome) -> int:
    if not outcome.ended:
        print(f"campaign: see wtresults campaign status {campaign.path}", file=sys.stderr)
        return 0
    statuses = [entry_status(campaign, campaign.entries[i]) for i in indices]
    if outcome.interrupted:
        print(f"campaign: interrupted ({_STOP.interruption}): {count_states(statuses)}; "
              f"wtresults campaign resume {campaign.path} runs the rest", file=sys.stderr)
        return _STOP.interrupted_status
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
    with _stop_signals_interrupt():
        outcome = start_jobs(campaign, indices, options, resume=False)
    return _finish_run(campaign, indices, outcome)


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
    with _stop_signals_interrupt():
        outcome = start_jobs(campaign, indices, options, resume=True)
    return _finish_run(campaign, indices, outcome)


def _command_task(args: argparse.Namespace) -> int:
    campaign = load_campaign(args.file)
    if not 0 <= args.index < len(campaign.entries):
        last = len(campaign.entries) - 1
        raise CampaignError(f"{campaign.path}: no entry {args.index} (0 to {last})")
    entry = campaign.entries[args.index]
    threads = args.threads or int(os.environ.get("SLURM_CPUS_PER_TASK", "0")) or available_cores()
    _STOP.reset()
    for signal_number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signal_number, _on_stop_signal)
    try:
        status = leave_alone_reason(campaign, entry, args.run_id) if args.unless_done else None
        if status is None:
            status = run_task(campaign, args.index, threads, args.timeout, args.run_id,
                              args.unless_done)
    except _Terminated:  # while waiting for the directory; nothing was started
        return 128 + signal.Signals[_STOP.reason or "SIGTERM"]
    if isinstance(status, str):
        print(f"campaign: {entry.index} {entry.dir_text}: left alone ({status})",
              file=sys.stderr)
        return 0
    _report_end(status)
    if _STOP.reason:
        return 128 + signal.Signals[_STOP.reason]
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
    """COMMAND with a CampaignError printed as one error line and exit status 2, Ctrl-C 130."""

    def guarded(args: argparse.Namespace) -> int:
        try:
            return command(args)
        except CampaignError as error:
            print(f"wtresults: error: {error}", file=sys.stderr)
            return 2
        except KeyboardInterrupt:
            print(f"wtresults: interrupted ({_STOP.interruption})", file=sys.stderr)
            return _STOP.interrupted_status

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
    task.add_argument(
        "--unless-done", action="store_true",
        help="nothing when the entry is done, running or queued by another run",
    )
    task.add_argument("--run-id", help="the run the job belongs to (stamped into its record)")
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

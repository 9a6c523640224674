"""The built programs and generators, and runs of them into a directory.

The paths come from the environment variables LDASTAT, PLUMEX,
LDA_GENERATOR and CC_GENERATOR, by default the release build of the
repository (build/release/...). Nothing here builds anything.
"""

from __future__ import annotations

import os
import subprocess
from dataclasses import dataclass
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parents[2]
RELEASE = REPOSITORY / "build" / "release"


@dataclass(frozen=True)
class Programs:
    ldastat: Path
    plumex: Path
    lda_generator: Path
    cc_generator: Path


def find_programs() -> Programs:
    """The four executables; raises FileNotFoundError naming what is missing."""
    defaults = {
        "LDASTAT": RELEASE / "ldastat" / "ldastat",
        "PLUMEX": RELEASE / "plumex" / "plumex",
        "LDA_GENERATOR": RELEASE / "tools" / "lda_measurement_generator" / "lda_measurement_generator",
        "CC_GENERATOR": RELEASE / "tools" / "concentration_generator" / "concentration_generator",
    }
    paths = {name: Path(os.environ.get(name, default)) for name, default in defaults.items()}
    missing = [f"{name}={path}" for name, path in paths.items() if not os.access(path, os.X_OK)]
    if missing:
        raise FileNotFoundError("programs not built (cmake --build build/release) or not "
                                "executable: " + ", ".join(missing))
    return Programs(paths["LDASTAT"], paths["PLUMEX"], paths["LDA_GENERATOR"], paths["CC_GENERATOR"])


def run(command: list, directory: Path) -> subprocess.CompletedProcess:
    """Runs a program in ``directory``; fails with its output when the status is not 0."""
    done = subprocess.run([str(word) for word in command], cwd=directory, capture_output=True,
                          stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        raise AssertionError(f"{command[0]} ended with status {done.returncode}\n"
                             f"stdout:\n{done.stdout.decode('latin-1')[-3000:]}\n"
                             f"stderr:\n{done.stderr.decode('latin-1')[-3000:]}")
    return done


# Every LDASTAT result file switched on; small segments so that short series
# give a spectrum.
LDASTAT_ALL_FILES = ("o_stat:1", "o_tims:1", "o_tsrs:1", "o_spec:1", "o_auto:1", "o_osub:1",
                     "o_hist:1", "o_fluc:1", "fft_nn:1024")


def generate_lda(programs: Programs, directory: Path, *options: str, name: str = "wtr_run001",
                 series: int = 3) -> None:
    """Writes a measurement with ``series`` series of the generator into ``directory``."""
    run([programs.lda_generator, "--directory", directory, "--name", name, "--series",
         str(series), *options], directory.parent)


def run_ldastat(programs: Programs, directory: Path, *words: str, name: str = "wtr_run001",
                series: int = 3) -> None:
    run([programs.ldastat, f"meas_c:{name}", f"ts_nbr:{series}", *words], directory)


def run_plumex(programs: Programs, directory: Path, series_file: str, *words: str) -> None:
    run([programs.plumex, f"INPUTF:{series_file}", *words], directory)


def run_wtresults(*arguments, directory: Path | None = None) -> subprocess.CompletedProcess:
    """``python3 -m wtresults ARGUMENTS`` with the package of this tree; any exit status."""
    import sys

    environment = dict(os.environ)
    environment["PYTHONPATH"] = os.pathsep.join(
        [str(REPOSITORY / "python")] + [p for p in [environment.get("PYTHONPATH")] if p])
    return subprocess.run([sys.executable, "-m", "wtresults", *[str(a) for a in arguments]],
                          cwd=directory, capture_output=True, text=True, env=environment,
                          stdin=subprocess.DEVNULL)

"""Session fixtures: measurements generated and evaluated by the real programs.

Each fixture runs the built generators and programs once per test session
into its own directory of ``tmp_path_factory`` and returns that directory;
tests read the result files there and must not change them.
"""

from __future__ import annotations

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))  # wtresults from the tree

from programs import (LDASTAT_ALL_FILES, Programs, find_programs, generate_lda,  # noqa: E402
                      run, run_ldastat, run_plumex)

# LDASTAT words of the measurements below: scale 1:500, reference height
# 0.2 m, roughness 20 mm, prandtl layer 50 to 100 m full scale.
LDASTAT_WORDS = ("ml_scl:500", "ref_ht:0.2", "rel_ht:20.0", "pl_min:50.0", "pl_max:100.0",
                 "repro1:0.18", "repro2:0.15")
# PLUMEX words of the concentration measurements.
PLUMEX_WORDS = ("SCALE_:300", "REFLTH:0.5", "Z_MEAS:50", "POINT_:7", "COEF_A:50", "COEF_B:10")


@pytest.fixture(scope="session")
def programs() -> Programs:
    try:
        return find_programs()
    except FileNotFoundError as error:
        pytest.fail(str(error), pytrace=False)


@pytest.fixture(scope="session")
def lda_measurement(programs: Programs, tmp_path_factory) -> Path:
    """Three U/W series at 40, 150 and 250 mm with every LDASTAT result file, one run."""
    directory = tmp_path_factory.mktemp("lda") / "measurement"
    directory.mkdir()
    generate_lda(programs, directory, "--pair", "UW", "--samples", "6000", "--rate", "1000",
                 "--heights", "40,150,250", "--outliers", "2", "--seed", "11")
    run_ldastat(programs, directory, *LDASTAT_WORDS, *LDASTAT_ALL_FILES)
    return directory


@pytest.fixture(scope="session")
def lda_measurement_twice(programs: Programs, tmp_path_factory) -> Path:
    """Two U/V series evaluated by two LDASTAT runs in the same directory."""
    directory = tmp_path_factory.mktemp("lda_twice") / "measurement"
    directory.mkdir()
    generate_lda(programs, directory, "--pair", "UV", "--samples", "3000", "--rate", "800",
                 "--heights", "60,120", "--seed", "5", series=2)
    for _ in range(2):
        run_ldastat(programs, directory, *LDASTAT_WORDS, "o_auto:1", series=2)
    return directory


def _concentration_measurement(programs: Programs, directory: Path, mode: str,
                               *words: str) -> Path:
    run([programs.cc_generator, "--mode", mode, "--directory", directory, "--samples", "30000"],
        directory.parent)
    run_plumex(programs, directory, f"concentration_{mode}.txt", *PLUMEX_WORDS, *words)
    return directory


@pytest.fixture(scope="session")
def plume_measurement(programs: Programs, tmp_path_factory) -> Path:
    """A continuous release evaluated by PLUMEX (TS/*.dts)."""
    return _concentration_measurement(programs, tmp_path_factory.mktemp("plume") / "plume",
                                      "plume")


@pytest.fixture(scope="session")
def puff_measurement(programs: Programs, tmp_path_factory) -> Path:
    """A train of puffs evaluated by PLUMEX with a dosage threshold of 50 ppmv s."""
    return _concentration_measurement(programs, tmp_path_factory.mktemp("puff") / "puff",
                                      "puff", "THRHLD:50")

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


# The synthetic boundary layer: 1:500, z_ref 200 mm (100 m full scale),
# alpha 0.16, ten heights at X = 1000 mm (500 m full scale); roughness 20 mm
# (class 1 below 30 mm) and the Prandtl layer up to 100 m full scale (200 mm),
# so that the seven heights from 40 to 200 mm are of position class 0,
# 250 mm is class 2 and 320 and 400 mm are class 3.
BOUNDARY_LAYER_ALPHA = 0.16
BOUNDARY_LAYER_HEIGHTS = (40.0, 60.0, 80.0, 100.0, 130.0, 160.0, 200.0, 250.0, 320.0, 400.0)
BOUNDARY_LAYER_WORDS = ("ml_scl:500", "ref_ht:0.2", "rel_ht:20.0", "pl_min:100.0",
                        "pl_max:150.0", "o_spec:1", "o_auto:1", "o_hist:1", "fft_nn:4096")


@pytest.fixture(scope="session")
def boundary_layer(programs: Programs, tmp_path_factory) -> Path:
    """A vertical profile of the generator's boundary layer evaluated by LDASTAT."""
    directory = tmp_path_factory.mktemp("boundary_layer") / "profile"
    directory.mkdir()
    heights = ",".join(f"{z:g}" for z in BOUNDARY_LAYER_HEIGHTS)
    generate_lda(programs, directory, "--boundary-layer", "--alpha", str(BOUNDARY_LAYER_ALPHA),
                 "--z-ref", "200", "--length-scale", "0.15", "--pair", "UW", "--samples",
                 "40000", "--rate", "1000", "--mean-1", "5", "--intensity-1", "0.12",
                 "--intensity-2", "0.08", "--correlation", "-0.4", "--heights", heights,
                 "--x", "1000", "--seed", "4", series=len(BOUNDARY_LAYER_HEIGHTS))
    run_ldastat(programs, directory, *BOUNDARY_LAYER_WORDS, series=len(BOUNDARY_LAYER_HEIGHTS))
    return directory

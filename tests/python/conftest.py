"""Shared helpers of the Python module's tests: the batch program as a process
and the sets the tests run."""

import os
import subprocess

import numpy as np
import pytest

import klystron

BATCH = os.environ.get("KLYSTRON_BATCH", "")


def batch(*args, cwd=None):
    """Runs klystron-batch with args; returns the completed process (text)."""
    if not BATCH:
        pytest.skip("KLYSTRON_BATCH names no batch program")
    return subprocess.run([BATCH, "--quiet", *map(str, args)], cwd=cwd, capture_output=True,
                          text=True, check=False)


def batch_options(params):
    """The batch program's options that turn the defaults into params."""
    options = ["--particles", params.particles, "--resonators", params.resonators,
               "--harmonics", params.harmonics, "--points", params.points,
               "--plasma-freq", repr(params.plasma_freq),
               "--coulomb-decay", repr(params.coulomb_decay)]
    for name, option in (("am", "--am"), ("length", "--length"), ("phase", "--phase")):
        for k, value in enumerate(getattr(params, name)):
            options += [option, f"{k + 1}={float(value)!r}"]
    return options + ["--space-charge", params.space_charge]


def read_csv(path, params):
    """The batch program's CSV as arrays named as Results names them."""
    with open(path, encoding="ascii") as f:
        header = f.readline().strip().split(",")
        table = np.array([[float(v) for v in line.strip().split(",")] for line in f])
    n, h = params.particles, params.harmonics
    assert header[:3] == ["row", "z", "output_factor"]
    assert len(header) == 3 + h + 2 * n
    assert np.array_equal(table[:, 0], np.arange(len(table)))
    # Every value is the shortest text of a float: through float64 it is exact.
    as_float = table.astype(np.float32)
    return {"z": as_float[:, 1], "output_factor": as_float[:, 2],
            "current_harmonics": as_float[:, 3:3 + h], "particle_phase": as_float[:, 3 + h:3 + h + n],
            "velocity": as_float[:, 3 + h + n:]}


def three_tube_set():
    params = klystron.Params(particles=64, resonators=4, harmonics=5, points=40,
                             plasma_freq=0.45, coulomb_decay=2.5)
    params.am[:3] = [0.3, 0.15, 0.25]
    params.length[:3] = [3.0, 4.25, 2.5]
    params.phase[:3] = [0.0, 1.5, -0.7]
    return params


def train_set():
    """The three-tube set with the images of the neighbouring periods."""
    params = three_tube_set()
    params.space_charge = "train"
    return params


def stopping_set():
    """A set whose second resonator stops particles (rows after z = 5 are NaN)."""
    params = klystron.Params(resonators=4)
    params.am[:2] = [0.8, 1.0]
    params.phase[1] = 2.0
    return params


@pytest.fixture
def long_set():
    """A set whose run takes many seconds on one thread."""
    return klystron.Params(particles=500, resonators=10, points=2000)


@pytest.fixture
def english(monkeypatch):
    """The module's messages in English, as under KLYSTRON_LANG=en (the tests that match
    message texts; the test presets choose Russian). Processes started by the test
    inherit the choice."""
    monkeypatch.setenv("KLYSTRON_LANG", "en")
    before = klystron._core._language()
    klystron._core._set_language("en")
    yield
    klystron._core._set_language(before)

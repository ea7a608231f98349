"""The scripts of examples/ run as a user runs them, writing into a
temporary folder."""

import os
import pathlib
import subprocess
import sys

import pytest

import klystron

EXAMPLES = pathlib.Path(os.environ.get("KLYSTRON_EXAMPLES",
                                       pathlib.Path(__file__).parents[2] / "examples"))


def run_example(name, folder):
    result = subprocess.run([sys.executable, str(EXAMPLES / name), str(folder)],
                            capture_output=True, text=True, check=False, timeout=240)
    assert result.returncode == 0, result.stderr
    return result.stdout


def is_png(path):
    return path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_plot_defaults(tmp_path):
    out = run_example("plot_defaults.py", tmp_path / "plots")
    assert is_png(tmp_path / "plots" / "phase.png") and is_png(tmp_path / "plots" / "harmonics.png")
    results = klystron.run(klystron.Params())
    row = int(results.current_harmonics[:, 0].argmax())
    assert out == (f"largest I1/I0 = {results.current_harmonics[row, 0]:.6g} at z = "
                   f"{results.z[row]:.6g}\n")


def test_sweep_cluster(tmp_path):
    pytest.importorskip("distributed")
    out = run_example("sweep_cluster.py", tmp_path)
    assert is_png(tmp_path / "sweep.png")
    lines = (tmp_path / "sweep.csv").read_text(encoding="utf-8").splitlines()
    assert lines[0] == "length 1,phase 2,i1-max,z,feasible" and len(lines) == 1 + 11 * 12
    local = klystron.sweep(klystron.Params(resonators=3),
                           vary={"length 1": (2.0, 12.0, 11), "phase 2": (0.0, 6.2832, 12)})
    assert out.startswith(f"best i1-max = {local.figure[local.best]:.6g} at length 1 = ")

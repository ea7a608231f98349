"""klystron.Tube: the tube file from Python, its run in SI units, its errors.

The references are the batch program's own outputs for the same file
(klystron-batch --tube F --csv / --describe) and closed forms."""

import csv
import io
import math
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import klystron

TUBES = sorted((Path(os.environ["KLYSTRON_EXAMPLES"]) / "tubes").glob("*.toml"))
BATCH = os.environ["KLYSTRON_BATCH"]


def batch(*args):
    return subprocess.run([BATCH, "--quiet", *map(str, args)], check=True, capture_output=True,
                          text=True).stdout


@pytest.mark.parametrize("path", TUBES, ids=lambda p: p.stem)
def test_a_tube_file_reads_writes_and_reads_back_the_same(path, tmp_path):
    tube = klystron.Tube.read(path)
    assert klystron.Tube.from_text(tube.to_text()) == tube
    tube.write(tmp_path / "copy.toml")
    assert klystron.Tube.read(tmp_path / "copy.toml") == tube
    # A change made through the attributes is what the file then holds.
    tube.cavities[0].position -= 1e-3
    tube.beam_current *= 2.0
    tube.write(tmp_path / "copy.toml")
    again = klystron.Tube.read(tmp_path / "copy.toml")
    assert again.beam_current == tube.beam_current
    assert again.cavities[0].position == tube.cavities[0].position


@pytest.mark.parametrize("name", ["two_cavity", "three_cavity_loaded"])
def test_a_run_has_the_batch_programs_si_columns_and_efficiency(name, tmp_path):
    tube = klystron.Tube.read(Path(os.environ["KLYSTRON_EXAMPLES"]) / "tubes" / f"{name}.toml")
    for cavity in tube.cavities:  # z in metres starts at the first gap, not at 0
        cavity.position += 0.25
    path = tmp_path / "tube.toml"
    tube.write(path)
    out = klystron.run(tube)
    rows = list(csv.DictReader(io.StringIO(batch("--tube", path, "--csv", "-"))))
    assert len(rows) == out.rows
    z_m = np.array([float(r["z_m"]) for r in rows])
    np.testing.assert_allclose(out.z_m, z_m, rtol=1e-12, atol=1e-15)
    for n in range(out.current_harmonics_a.shape[1]):
        amperes = np.array([float(r[f"I{n + 1}_A"]) for r in rows])
        np.testing.assert_allclose(out.current_harmonics_a[:, n], amperes, rtol=1e-12,
                                   atol=1e-15)
    assert out.efficiency == pytest.approx(float(rows[-1]["efficiency"]), rel=1e-12)
    assert out.z_m[0] == pytest.approx(tube.cavities[0].position)
    frame = out.to_dataframe()
    np.testing.assert_array_equal(frame["z_m"].to_numpy(), out.z_m)
    np.testing.assert_array_equal(frame["I1_A"].to_numpy(), out.current_harmonics_a[:, 0])
    if name.endswith("loaded"):
        assert out.report["output_power"] == pytest.approx(
            float(rows[-1]["output_power_W"]), rel=1e-12)


@pytest.mark.parametrize("path", TUBES, ids=lambda p: p.stem)
def test_describe_text_is_the_batch_programs(path):
    assert klystron.Tube.read(path).describe_text() == batch("--tube", path, "--describe")


def test_describe_and_params_follow_the_closed_forms():
    tube = klystron.Tube.read(Path(os.environ["KLYSTRON_EXAMPLES"]) / "tubes" / "three_cavity.toml")
    derived = tube.describe()
    gamma0 = 1.0 + tube.beam_voltage / 510998.95  # m·c²/e in volts
    velocity = 299792458.0 * math.sqrt(1.0 - gamma0 ** -2)
    assert derived["gamma0"] == (pytest.approx(gamma0, rel=1e-9), "")
    assert derived["velocity"] == (pytest.approx(velocity, rel=1e-9), "m/s")
    assert derived["beta_e"] == (pytest.approx(2 * math.pi * tube.frequency / velocity,
                                               rel=1e-9), "rad/m")
    for k, drift in enumerate(derived["drifts"]):
        metres = tube.cavities[k + 1].position - tube.cavities[k].position
        assert drift["length"] == (pytest.approx(metres), "m")
        assert drift["z"][0] == pytest.approx(metres * derived["beta_e"][0])
    params = tube.params()
    assert params.resonators == len(tube.cavities)
    assert params.plasma_freq == pytest.approx(derived["plasma_freq"][0], rel=1e-6)
    for k, cavity in enumerate(derived["cavities"][:-1]):
        assert params.am[k] == pytest.approx(cavity["am"][0], rel=1e-6)


def test_the_classic_set_exists_only_where_the_batch_program_saves_one(tmp_path, english):
    tube = klystron.Tube.read(Path(os.environ["KLYSTRON_EXAMPLES"]) / "tubes" / "two_cavity.toml")
    with pytest.raises(ValueError, match="no equivalent classic set"):
        tube.classic_params()
    tube.relativistic, tube.space_charge, tube.cavities[-1].output = False, "period", False
    tube.write(tmp_path / "classic.toml")
    batch("--tube", tmp_path / "classic.toml", "--save-params", tmp_path / "classic.lwf")
    assert tube.classic_params() == klystron.Params.read(tmp_path / "classic.lwf")


def _text_with(old, new):
    text = klystron.Tube.example_text()
    assert old in text
    return text.replace(old, new, 1)


@pytest.mark.parametrize("text, line, key, value, unit, allowed", [
    (_text_with("current = 0.04", "current = -0.04"), 4, "beam.current", -0.04, "A", "≥ 0"),
    (_text_with("radius = 0.0012", "radius = 0.0004"), 7, "tunnel.radius", 0.0004, "m",
     "≥ beam.radius (0.0008 m)"),
    (_text_with("position = 0.035", "position = -0.01"), None, "cavity[2].position", None, None,
     None),
])
def test_a_bad_file_names_line_key_value_unit_and_range(text, line, key, value, unit, allowed):
    with pytest.raises(klystron.TubeError) as caught:
        klystron.Tube.from_text(text, "t.toml")
    error = caught.value
    assert isinstance(error, ValueError) and str(error).startswith("t.toml:")
    assert key in str(error)
    if line is not None:
        assert (error.line, error.key, error.value, error.unit, error.range) == (
            line, key, value, unit, allowed)


def test_a_bad_attribute_is_reported_when_the_tube_is_used(tmp_path):
    tube = klystron.Tube.from_text(klystron.Tube.example_text())
    tube.cavities[1].gap = -1e-3
    for use in (tube.check, tube.to_text, tube.describe, tube.params, lambda: klystron.run(tube),
                lambda: tube.write(tmp_path / "t.toml")):
        with pytest.raises(klystron.TubeError) as caught:
            use()
        assert (caught.value.key, caught.value.value, caught.value.unit) == (
            "cavity[2].gap", -1e-3, "m")
    assert not (tmp_path / "t.toml").exists()
    tube.cavities[1].gap = "1 mm"
    with pytest.raises(TypeError, match="gap"):
        tube.check()
    tube.cavities[1].gap = 1e-3
    tube.space_charge = "disc"
    with pytest.raises(ValueError, match="space_charge"):
        tube.check()


def test_unreadable_files_are_os_errors(tmp_path):
    with pytest.raises(OSError):
        klystron.Tube.read(tmp_path / "missing.toml")
    tube = klystron.Tube.from_text(klystron.Tube.example_text())
    with pytest.raises(OSError):
        tube.write(tmp_path / "no-such-folder" / "t.toml")


def test_a_loaded_tube_has_no_fixed_set(english):
    tube = klystron.Tube.read(Path(os.environ["KLYSTRON_EXAMPLES"]) / "tubes" /
                              "three_cavity_loaded.toml")
    assert tube.cavities[0].loaded and tube.cavities[0].voltage is None
    with pytest.raises(ValueError, match="impedance"):
        tube.params()


def test_the_output_gap_optimised_in_volts_reaches_the_ballistic_limit(english):
    # A ballistic two-cavity tube: X = θ0·M1·V1/(2·V0) = 1.8412 with a small
    # input voltage; the best output gap takes J1(1.8412) = 0.58 of the beam's
    # energy, and a gap that stops a particle is never the result.
    tube = klystron.Tube(3e9, 2000.0, 1e-6, 0.0008, 0.0012,
                         [klystron.Cavity(0.0, 0.0005, 20.0),
                          klystron.Cavity(1.0, 0.0005, 1000.0, 0.0, True)],
                         particles=96, points=50, space_charge="period", relativistic=False)
    derived = tube.describe()
    am1, m2 = derived["cavities"][0]["am"][0], derived["cavities"][1]["coupling"][0]
    tube.cavities[1].position = 2 * 1.8412 / am1 / derived["beta_e"][0]
    best, efficiency, count = klystron.optimise(
        tube, vary={"cavity_voltage_2": (0.0, 1.3 * 2000.0 / m2), "cavity-phase 2": None},
        objective="efficiency", evaluations=300)
    assert 0.57 <= efficiency <= 0.5819 + 1e-3 and count <= 300
    again = klystron.run(best)
    assert again.efficiency == efficiency and again.warning is None
    assert best.cavities[0] == tube.cavities[0]
    with pytest.raises(ValueError, match="no tube variable"):
        klystron.optimise(tube, vary={"am_1": (0.0, 1.0)})
    with pytest.raises(ValueError, match="bounds"):
        klystron.optimise(tube, vary={"cavity_voltage_2": None})

"""klystron.frequency_response: a tube's gain and output power against the
drive frequency as NumPy arrays, checked against the closed form of one
narrow cavity and against the batch program's table of the same sweep."""

import math
import os
import subprocess

import numpy as np
import pytest

import klystron


def narrow_tube(q_out):
    """A broad input cavity (Q 20) and a narrow output one (loaded Q q_out):
    near 3 GHz the small-signal gain is the output's Lorentzian
    |Z|² ∝ 1/(1 + (2Q·δ)²), whose −1 dB width is f0/Q·√(10^0.1 − 1)."""
    cavities = [
        klystron.Cavity(0.0, 0.001, r_over_q=100.0, q=20.0, q_ext=40.0, resonance=3.0e9,
                        drive_power=1e-8),
        klystron.Cavity(0.03, 0.001, output=True, r_over_q=100.0, q=q_out, q_ext=1.25 * q_out,
                        resonance=3.0e9),
    ]
    return klystron.Tube(3.0e9, 2000.0, 0.04, 0.0008, 0.0012, cavities, particles=32,
                         points=30)


@pytest.mark.parametrize("q_out", [500.0, 2000.0])
def test_the_band_of_one_narrow_cavity_is_its_lorentzian_width(q_out):
    f0 = 3.0e9
    half = 2 * f0 / q_out
    response = klystron.frequency_response(narrow_tube(q_out), f0 - half, f0 + half, 161)
    expected = f0 / q_out * math.sqrt(10 ** 0.1 - 1)
    assert response.band is not None and not response.band_open
    low, high = response.band
    assert response.bandwidth == pytest.approx(expected, rel=0.01)
    # Centred on the resonance within a twentieth of the cavity's width.
    assert 0.5 * (low + high) == pytest.approx(f0, abs=0.05 * f0 / q_out)
    # The whole curve is the Lorentzian (in dB, relative to its peak) near the centre.
    inside = np.abs(response.frequency - f0) < expected
    lorentz = -10 * np.log10(1 + (2 * q_out * (response.frequency - f0) / f0) ** 2)
    assert np.allclose(response.gain_db[inside] - response.peak_gain_db, lorentz[inside],
                       atol=0.02)


def test_arrays_follow_the_batch_programs_table(tmp_path):
    tube = narrow_tube(2000.0)
    path = tmp_path / "narrow.toml"
    tube.write(path)
    response = klystron.frequency_response(tube, 2.999e9, 3.001e9, 9)
    for name in ("frequency", "gain_db", "output_power", "efficiency", "electronic_efficiency",
                 "broken"):
        array = getattr(response, name)
        assert array.shape == (9,), name
        assert not array.flags.writeable, name
    assert response.frequency.dtype == np.float64 and response.broken.dtype == np.bool_
    assert np.array_equal(response.frequency, np.linspace(2.999e9, 3.001e9, 9))
    table = subprocess.run(
        [os.environ["KLYSTRON_BATCH"], "--tube", str(path), "--frequency-sweep",
         "2.999e9:3.001e9:9"], capture_output=True, text=True, check=True).stdout
    rows = [line.split(",") for line in table.splitlines()[1:] if not line.startswith("#")]
    assert len(rows) == 9
    batch = np.array(rows, dtype=float)
    ours = np.column_stack([response.frequency, response.gain_db, response.output_power,
                            response.efficiency, response.electronic_efficiency])
    assert np.allclose(ours, batch, rtol=1e-5, atol=0)
    # The efficiency is the output power over the beam's I0·V0.
    assert np.allclose(response.efficiency, response.output_power / (0.04 * 2000.0), rtol=1e-12)


def test_the_default_range_points_picture_and_dataset():
    response = klystron.frequency_response(narrow_tube(2000.0))
    assert len(response.frequency) == 101
    assert response.frequency[0] == 3.0e9 - 2 * 3.0e9 / 2000
    assert response.frequency[-1] == 3.0e9 + 2 * 3.0e9 / 2000
    png = klystron.render(response, size=(320, 200))
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    assert klystron.render(response, "frequency-response", fmt="bmp")[:2] == b"BM"
    data = response.to_xarray()
    assert data.gain_db.dims == ("frequency",)
    assert data.output_power.attrs["units"] == "W"
    assert data.attrs["bandwidth"] == response.bandwidth


def test_what_has_no_response_is_refused(english):
    plain = klystron.Tube.from_text(klystron.Tube.example_text())
    with pytest.raises(ValueError, match="no frequency response"):
        klystron.frequency_response(plain)
    tube = narrow_tube(2000.0)
    with pytest.raises(ValueError, match="stop must be above start"):
        klystron.frequency_response(tube, 3.0e9, 2.9e9, 11)
    with pytest.raises(ValueError, match="points"):
        klystron.frequency_response(tube, points=0)
    with pytest.raises(TypeError, match="tube must be a klystron.Tube"):
        klystron.frequency_response(plain.params())
    # A run's results are no response, nor a response another kind.
    with pytest.raises(ValueError, match="frequency_response"):
        klystron.render(klystron.run(klystron.Params()), "frequency-response")
    with pytest.raises(ValueError, match="'frequency-response'"):
        klystron.render(klystron.frequency_response(tube, points=3), "phase")

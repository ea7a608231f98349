"""The output gap from Python: the efficiency of ballistic bunching against
its closed form, a gap that stops particles, and a pickle that keeps it."""

import math
import pickle

import klystron
import pytest
from scipy import optimize, special

X_MAX = optimize.brentq(lambda x: special.jvp(1, x), 1.0, 3.0)


def ballistic(output_am):
    params = klystron.Params(particles=96, plasma_freq=0.0, output_gap=True,
                             output_am=output_am, output_phase=math.pi / 2)
    params.am[0] = 1e-3
    params.length[0] = 2 * X_MAX / 1e-3
    return params


@pytest.mark.parametrize("output_am", [0.3, 0.99])
def test_efficiency_is_the_gap_am_times_half_the_first_harmonic(output_am):
    results = klystron.run(ballistic(output_am))
    i1 = float(results.current_harmonics[-1, 0])
    assert results.efficiency == pytest.approx(output_am * i1 / 2, rel=1e-2)
    assert results.efficiency == pytest.approx(output_am * special.j1(X_MAX), abs=2e-3)
    again = pickle.loads(pickle.dumps(results))
    assert again.efficiency == results.efficiency


def test_a_gap_that_stops_particles_has_no_efficiency():
    with pytest.warns(klystron.BreakdownWarning):
        results = klystron.run(ballistic(1.05))
    assert results.efficiency is None
    assert "Выходной резонатор 2" in results.warning
    assert klystron.run(klystron.Params()).efficiency is None

"""What a notebook shows: progress bars, warnings, the renamed arrays, and the
HTML and PNG of the objects."""

import warnings

import numpy as np
import pytest

import klystron
from conftest import stopping_set


def test_progress_true_draws_a_bar_with_the_time_left(capsys):
    pytest.importorskip("tqdm")
    params = klystron.Params(particles=300, resonators=4, points=400)
    klystron.run(params, progress=True)
    klystron.sweep(klystron.Params(resonators=3), vary={"am_2": (0.0, 0.5, 6)}, progress=True)
    klystron.optimise(klystron.Params(), vary={"length_1": (1.0, 9.0)}, evaluations=12,
                      progress=True)
    bars = capsys.readouterr().err
    for label, total in (("run", 3 * 400), ("sweep", 6)):
        assert f"{label}: 100%" in bars and f"{total}/{total}" in bars, bars
    assert "optimise: " in bars and "<" in bars  # elapsed<remaining
    with pytest.raises(TypeError, match="progress"):
        klystron.run(params, progress="yes")


def test_stopped_particles_warn_with_the_programs_message():
    with pytest.warns(klystron.BreakdownWarning) as caught:
        results = klystron.run(stopping_set())
    assert issubclass(klystron.BreakdownWarning, RuntimeWarning)
    assert str(caught[0].message) == results.warning
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        klystron.run(klystron.Params())  # a clean run warns nothing


def test_the_old_array_names_warn_and_give_the_same_arrays():
    results = klystron.run(klystron.Params())
    for old, new in (("phase", "particle_phase"), ("harmonics", "current_harmonics")):
        with pytest.warns(DeprecationWarning, match=f"Results.{new}"):
            array = getattr(results, old)
        assert np.array_equal(array, getattr(results, new))
    # The fields of Params keep their names.
    assert klystron.Params().harmonics == 3 and klystron.Params().phase.shape == (9,)


def test_html_and_png_representations():
    params = klystron.Params(resonators=3)
    results = klystron.run(params)
    assert results._repr_png_() == klystron.render(results)
    grid = klystron.sweep(params, vary={"length_1": (2.0, 8.0, 4)})
    best = klystron.optimise(params, vary={"length_1": (2.0, 8.0)}, evaluations=10)
    for item, needles in ((params, ["klystron.Params", "resonators", "3"]),
                          (results, ["klystron.Results", "rows", str(results.rows)]),
                          (grid, ["klystron.Sweep", "length 1", "best"]),
                          (best, ["klystron.Optimum", "i1-end"])):
        html = item._repr_html_()
        assert html.startswith("<table>") and all(n in html for n in needles), html
    stopped = klystron.Params(resonators=4)
    stopped.am[:2] = [0.8, 1.0]
    with pytest.warns(klystron.BreakdownWarning):
        assert "breakdown" in klystron.run(stopped)._repr_html_()

"""klystron.sweep on local threads and klystron.optimise: the exploration
module's figures, checked against runs of the same sets."""

import types

import numpy as np
import pytest

import klystron
from conftest import three_tube_set

VARY = {"length 3": (1.0, 6.0, 5), "phase 2": (0.0, 6.0, 4)}


def last_tube_rows(params):
    points = params.points
    return slice((params.resonators - 2) * points, (params.resonators - 1) * points)


def test_sweep_is_in_grid_order_and_its_figures_are_those_of_runs():
    params = three_tube_set()
    sweep = klystron.sweep(params, vary=VARY, objective="i2-max", threads=3)
    assert sweep.names == ("length 3", "phase 2") and sweep.shape == (5, 4) and len(sweep) == 20
    lengths, phases = np.linspace(1.0, 6.0, 5), np.linspace(0.0, 6.0, 4)
    assert np.array_equal(sweep.values, [[l, p] for l in lengths for p in phases])
    for index in (0, 7, 19):
        run = klystron.run(sweep.params_at(index))
        harmonic = run.current_harmonics[last_tube_rows(params), 1]
        top = int(np.argmax(harmonic))
        assert sweep.figure[index] == harmonic[top]
        assert sweep.z_at[index] == run.z[last_tube_rows(params)][top]
        assert np.array_equal(sweep.max_harmonics[index],
                              run.current_harmonics[last_tube_rows(params)].max(axis=0))
    assert sweep.feasible.all()
    assert sweep.best == int(np.argmax(sweep.figure))
    # The thread count changes nothing.
    one = klystron.sweep(params, vary=VARY, objective="i2-max", threads=1)
    assert np.array_equal(one.figure, sweep.figure) and np.array_equal(one.z_at, sweep.z_at)


def test_vary_may_be_any_mapping():
    vary = types.MappingProxyType({"am 1": (0.0, 1.0, 3)})
    assert klystron.sweep(klystron.Params(), vary=vary).names == ("am 1",)
    vary = types.MappingProxyType({"am 1": None})
    assert klystron.optimise(klystron.Params(), vary=vary, evaluations=3).names == ("am 1",)


def test_sweep_marks_the_sets_whose_particles_stop_infeasible():
    params = klystron.Params(resonators=3)
    params.am[0] = 0.8
    sweep = klystron.sweep(params, vary={"am 2": (0.0, 1.0, 5)}, objective="output-end")
    stopped = [klystron.run(sweep.params_at(i)).breakdown is not None for i in range(5)]
    assert True in stopped and False in stopped
    assert sweep.feasible.tolist() == [not s for s in stopped]
    assert np.isnan(sweep.figure[stopped]).all()
    assert not stopped[sweep.best]


@pytest.mark.parametrize("vary, objective, message", [
    ({"length 9": (1.0, 2.0, 3)}, "i1-max", None),          # a tube the set does not use
    ({"lenght 1": (1.0, 2.0, 3)}, "i1-max", None),
    ({"am 1": (0.0, 1.5, 3)}, "i1-max", None),               # outside the limits
    ({"length 1": (1.0, 2.0, 0)}, "i1-max", None),
    ({"length 1": (1.0, 2.0)}, "i1-max", "start, stop, count"),
    ({"length 1": (1.0, 2.0, 3)}, "i4-max", r"\(Params.harmonics\)"),  # 3 harmonics computed
    ({"length 1": (1.0, 2.0, 3)}, "power", None),
    ({}, "i1-max", "one to three"),
    ({"length 1": (1, 2, 2), "am 1": (0, 1, 2), "phase 1": (0, 1, 2),
      "plasma-freq": (0, 1, 2)}, "i1-max", "one to three"),
])
def test_sweep_refusals(vary, objective, message, english):
    with pytest.raises(ValueError, match=message):
        klystron.sweep(klystron.Params(), vary=vary, objective=objective)


def test_sweep_refuses_a_base_set_outside_the_limits_and_too_many_sets():
    with pytest.raises(klystron.LimitError):
        klystron.sweep(klystron.Params(points=5), vary={"length 1": (1.0, 2.0, 3)})
    with pytest.raises(ValueError, match="force=True"):
        klystron.sweep(klystron.Params(), vary={"length 1": (1, 2, 2000), "phase 1": (0, 1, 1000)})


def test_optimise_finds_a_set_whose_run_gives_its_figure_and_repeats_itself():
    params = klystron.Params()
    best = klystron.optimise(params, vary={"length 1": (1.0, 20.0), "phase 1": None},
                             objective="i1-end", evaluations=80, threads=2)
    history = best.history
    assert 0 < len(history["figure"]) <= 80
    assert set(history["stage"].tolist()) <= {0, 1}
    assert best.figure == np.nanmax(history["figure"])
    assert best.params.length[0] == best.values[0]
    run = klystron.run(best.params)
    assert best.figure == run.current_harmonics[-1, 0]
    assert 1.0 <= best.values[0] <= 20.0
    again = klystron.optimise(params, vary={"length 1": (1.0, 20.0), "phase 1": None},
                              objective="i1-end", evaluations=80, threads=1)
    assert np.array_equal(again.history["values"], history["values"])
    assert again.params == best.params


@pytest.mark.parametrize("options", [
    {"algorithm": "newton"}, {"vary": {"length 1": (5.0, 1.0)}}, {"vary": {}},
    {"objective": "i9-end"}, {"evaluations": 0},
    {"vary": {"length 1": 5.0}}, {"vary": {"length 1": (1.0, 2.0, 3.0)}}, {"seed": -1},
])
def test_optimise_refusals(options):
    arguments = {"vary": {"length 1": (1.0, 20.0)}, "objective": "i1-end", "evaluations": 10}
    arguments.update(options)
    with pytest.raises(ValueError):
        klystron.optimise(klystron.Params(), **arguments)


def test_an_exception_in_progress_stops_a_local_sweep_and_an_optimisation():
    params = klystron.Params(particles=300, points=2000)  # 400 such sets take minutes
    calls = []

    def progress(done, total):
        calls.append((done, total))
        raise RuntimeError("stop")

    with pytest.raises(RuntimeError, match="stop"):
        klystron.sweep(params, vary={"length 1": (1.0, 9.0, 400)}, threads=2, progress=progress)
    assert len(calls) == 1 and calls[0][0] < 400
    calls.clear()
    with pytest.raises(RuntimeError, match="stop"):
        klystron.optimise(params, vary={"length 1": (1.0, 9.0)}, evaluations=400, threads=2,
                          progress=progress)
    assert len(calls) == 1 and calls[0][0] < 400


def test_each_real_property_is_the_sweep_variable_of_its_name():
    """Python's properties and the sweep's variables come from one table of
    fields: a real property is the variable of its name with dashes (a table's
    with its tube) and sets that very value; the counts are no variables."""
    base = klystron.Params(resonators=3)
    for name in klystron.Params.fields:
        current = getattr(base, name)
        variable = name.replace("_", "-")
        if isinstance(current, int):
            with pytest.raises(ValueError, match="неизвестная переменная"):
                klystron.sweep(base, vary={variable: (12, 12, 1)})
            continue
        table = isinstance(current, np.ndarray)
        variable += " 2" if table else ""
        swept = klystron.sweep(base, vary={variable: (0.125, 0.125, 1)}).params_at(0)
        expected = base.copy()
        if table:
            getattr(expected, name)[1] = 0.125
        else:
            setattr(expected, name, 0.125)
        assert swept == expected, variable

"""The data as xarray and pandas hold it: Results.to_xarray and
to_dataframe, Sweep.to_xarray and to_dataframe, sweeps over a list of sets,
and the optimiser's history, against run() and the batch program's tables."""

import json

import numpy as np
import pandas as pd
import pytest

import klystron
from conftest import batch, batch_options, stopping_set, three_tube_set

xr = pytest.importorskip("xarray")


def assert_batch_table(frame, expected, first_figure):
    """frame equals the batch program's table: the columns before first_figure
    (the variables) exactly, the figures as the float32 values the table writes
    in their shortest form."""
    figures = [c for c in frame.columns[first_figure:] if c != "feasible"]
    expected = expected.copy()
    expected["feasible"] = expected["feasible"].astype(bool)
    frame = frame.copy()
    for column in figures:
        frame[column] = frame[column].astype(np.float32)
        expected[column] = expected[column].astype(np.float32)
    pd.testing.assert_frame_equal(frame, expected, check_exact=True)


def save_npz(dataset, path):
    """A Dataset into a NumPy .npz: each variable's values and dimensions, the
    attributes as JSON."""
    arrays, layout = {}, {}
    for name, variable in dataset.variables.items():
        arrays[name] = variable.values
        layout[name] = {"dims": list(variable.dims), "attrs": variable.attrs,
                        "coord": name in dataset.coords}
    np.savez(path, **arrays, _layout=json.dumps({"vars": layout, "attrs": dataset.attrs}))


def load_npz(path):
    with np.load(path) as stored:
        layout = json.loads(str(stored["_layout"]))
        coords, data = {}, {}
        for name, entry in layout["vars"].items():
            target = coords if entry["coord"] else data
            target[name] = (entry["dims"], stored[name], entry["attrs"])
    return xr.Dataset(data, coords=coords, attrs=layout["attrs"])


@pytest.mark.parametrize("make", [three_tube_set, stopping_set], ids=["three-tubes", "stopped"])
def test_results_to_xarray_holds_the_run_and_round_trips_through_npz(make, tmp_path):
    params = make()
    results = klystron.run(params) if make is three_tube_set else None
    if results is None:
        with pytest.warns(klystron.BreakdownWarning):
            results = klystron.run(params)
    data = results.to_xarray()
    assert dict(data.sizes) == {"row": results.rows, "particle": params.particles,
                                "harmonic": params.harmonics}
    for name in ("particle_phase", "velocity", "current_harmonics", "output_factor"):
        assert data[name].dtype == np.float32
        assert np.array_equal(data[name].values, getattr(results, name), equal_nan=True), name
    assert np.array_equal(data.z.values, results.z)
    rows = np.arange(results.rows)
    assert np.array_equal(data.tube.values, rows // params.points + 1)
    assert np.array_equal(data.point.values, rows % params.points)
    assert data.harmonic.values.tolist() == list(range(1, params.harmonics + 1))
    # The point at the end of tube 1 and the start of tube 2 share their z.
    assert data.z.where((data.tube == 1) & (data.point == params.points - 1), drop=True).item() \
        == data.z.where((data.tube == 2) & (data.point == 0), drop=True).item()
    # The set and its settings come back from the attributes.
    fields = {name: data.attrs[name] for name in klystron.Params.fields}
    assert klystron.Params(**fields, space_charge=data.attrs["space_charge"]) == params
    assert data.particle_phase.attrs["units"] == "rad"
    assert data.attrs["breakdown"] == (results.breakdown or "")
    save_npz(data, tmp_path / "run.npz")
    xr.testing.assert_identical(load_npz(tmp_path / "run.npz"), data)


def test_results_to_dataframe_is_the_batch_programs_csv(tmp_path):
    params = stopping_set()
    result = batch(*batch_options(params), "--csv", tmp_path / "rows.csv")
    assert result.returncode == 0, result.stderr
    expected = pd.read_csv(tmp_path / "rows.csv", index_col="row", float_precision="round_trip").astype(np.float32)
    with pytest.warns(klystron.BreakdownWarning):
        frame = klystron.run(params).to_dataframe()
    assert list(frame.columns) == list(expected.columns)
    assert (frame.dtypes == np.float32).all()
    pd.testing.assert_frame_equal(frame, expected, check_exact=True, check_index_type=False)


def test_sweep_to_xarray_has_the_grids_axes_as_dimensions():
    params = three_tube_set()
    grid = klystron.sweep(params, vary={"length_3": (1.0, 6.0, 5), "phase 2": (0.0, 6.0, 4)},
                          objective="i2-max")
    data = grid.to_xarray()
    assert data.figure.dims == ("length_3", "phase_2")
    assert data.length_3.values.tolist() == np.linspace(1.0, 6.0, 5).tolist()
    assert data.phase_2.values.tolist() == np.linspace(0.0, 6.0, 4).tolist()
    assert data.phase_2.attrs["batch_name"] == "phase 2"
    assert np.array_equal(data.figure.values.ravel(), grid.figure)
    assert data.max_harmonics.dims == ("length_3", "phase_2", "harmonic")
    # A point picked by its coordinates is the set of that index.
    picked = data.sel(length_3=3.5, phase_2=4.0)
    index = int(np.flatnonzero((grid.values == [3.5, 4.0]).all(axis=1))[0])
    assert picked.figure.item() == grid.figure[index]
    assert grid.params_at(index).length[2] == 3.5
    assert data.attrs["objective"] == "i2-max" and data.attrs["resonators"] == params.resonators


def test_a_list_of_sets_gives_the_batch_programs_table(tmp_path):
    params = three_tube_set()
    sets = pd.DataFrame({"length 1": [2.0, 3.25, 8.0, 2.0], "am_2": [0.1, 0.9, 0.3, 1.0]})
    (tmp_path / "sets.csv").write_text("length 1,am 2\n" + "\n".join(
        f"{a!r},{b!r}" for a, b in zip(sets["length 1"], sets["am_2"])) + "\n")
    result = batch(*batch_options(params), "--sets", tmp_path / "sets.csv", "--objective",
                   "output-max", "--table", tmp_path / "table.csv")
    assert result.returncode == 0, result.stderr
    expected = pd.read_csv(tmp_path / "table.csv", float_precision="round_trip")
    listed = klystron.sweep(params, sets=sets, objective="output-max")
    assert listed.grid is False and listed.shape == (4,) and listed.names == ("length 1", "am 2")
    assert not listed.feasible.all()  # a strong second resonator stops particles
    assert_batch_table(listed.to_dataframe(), expected, 2)
    data = listed.to_xarray()
    assert data.figure.dims == ("set",) and data.am_2.values.tolist() == [0.1, 0.9, 0.3, 1.0]
    # A dict of lists is the same list.
    again = klystron.sweep(params, sets={"length_1": sets["length 1"].tolist(),
                                         "am 2": sets["am_2"].tolist()}, objective="output-max")
    assert np.array_equal(again.figure, listed.figure, equal_nan=True)


@pytest.mark.parametrize("options, error, message", [
    ({"sets": {"length_1": [1.0, 2.0], "am_1": [0.1]}}, ValueError, "different numbers"),
    ({"sets": {"length_1": [1.0, float("nan")]}}, ValueError, "length 1"),
    ({"sets": {"length_1": []}}, ValueError, None),
    ({"sets": {"am_1": [0.5, 1.5]}}, ValueError, "set 2 .am 1=1.5."),
    ({"sets": {"lenght_1": [1.0]}}, ValueError, None),
    ({"sets": [1.0, 2.0]}, TypeError, "sets must map"),
    ({"sets": {"length_1": ["a"]}}, ValueError, "real numbers"),
    ({"sets": {"length_1": [1.0]}, "vary": {"am_1": (0, 1, 2)}}, ValueError, "vary .* or sets"),
    ({}, ValueError, "vary .* or sets"),
])
def test_list_refusals(options, error, message, english):
    with pytest.raises(error, match=message):
        klystron.sweep(klystron.Params(), **options)


def test_the_optimisers_defaults_and_history_are_the_batch_programs(tmp_path):
    params = three_tube_set()
    result = batch(*batch_options(params), "--optimise", "--vary", "length 1=1:9", "--vary",
                   "phase 2", "--objective", "i1-max", "--history", tmp_path / "history.csv")
    assert result.returncode == 0, result.stderr
    expected = pd.read_csv(tmp_path / "history.csv", float_precision="round_trip")
    best = klystron.optimise(params, vary={"length_1": (1, 9), "phase_2": None},
                             objective="i1-max")
    frame = best.to_dataframe()
    assert_batch_table(frame, expected, 4)
    assert best.best == int(frame["i1-max"].where(frame["feasible"]).idxmax())

"""The klystron bunching calculator from Python.

Params, run, Results and render are the program's own parameter set,
calculation and renderer: the values equal the batch program's (klystron-batch)
value for value.  sweep and optimise run the exploration module with its
objectives ("i1-end", "i3-max", "output-end", "output-max") and algorithms
("hybrid+bobyqa", "direct-l+bobyqa", "crs2+sbplx", ...).  A sweep given a Dask
distributed.Client runs its sets on the cluster.

The variables of sweep and optimise are the fields of Params: "length_1" (the
column length[0], drift tube 1), "am_2", "phase_3", "plasma_freq",
"coulomb_decay"; the batch program's names ("length 1", "plasma-freq") are
taken too.  Results.to_xarray() and to_dataframe(), Sweep.to_xarray() and
Optimum.to_dataframe() give the data as xarray and pandas hold it.

Examples
--------
>>> import klystron
>>> params = klystron.Params(resonators=3)
>>> params.length[:2] = [4.0, 6.0]
>>> results = klystron.run(params)
>>> results.rows, results.particle_phase.shape
(60, (60, 48))
>>> png = klystron.render(results, "harmonics")
>>> grid = klystron.sweep(params, vary={"length_1": (2.0, 20.0, 5)}, objective="i1-max")
>>> grid.shape
(5,)
"""

import math
import os
import re
import threading
import time
import uuid
import warnings
from collections.abc import Mapping

import numpy as np

from . import _core

# The package's own messages are written in Russian inside _tr("…") and come in
# the program's language, as the native module's do (po/en.po holds their English).
_tr = _core._tr


def _size_refused(size):
    return _tr("render: size должно быть (width, height), два целых (int), а не {size!r}").format(size=size)
from ._core import LimitError, Params, Results, __version__

__all__ = ["BreakdownWarning", "Cavity", "FrequencyResponse", "LimitError", "Optimum", "Params",
           "Results", "Sweep", "Tube", "TubeError", "TubeResults", "frequency_response",
           "optimise", "render", "run", "sweep"]

for _item in (LimitError, Params, Results):
    _item.__module__ = __name__
del _item


class BreakdownWarning(RuntimeWarning):
    """Warned by run() when particles stop: the later rows of its Results are NaN.

    str() is the program's own message (Russian), as the batch program prints it;
    Results.breakdown, breakdown_tube and last_valid_z say the same in figures.

    Examples
    --------
    >>> import warnings
    >>> params = klystron.Params(resonators=4)
    >>> params.am[:2] = [0.8, 1.0]
    >>> with warnings.catch_warnings(record=True) as caught:
    ...     warnings.simplefilter("always")
    ...     results = klystron.run(params)
    >>> caught[0].category is klystron.BreakdownWarning, results.breakdown
    (True, 'resonator')
    """


# ---------------------------------------------------------------------------
# Arguments: a wrong type is a TypeError that names the call and the argument.

def _expect(function, name, value, types, description, none=False):
    """value as given, or TypeError "function: name must be description, not T"."""
    if value is None and none:
        return value
    wrong = isinstance(value, bool) and bool not in types
    if wrong or not isinstance(value, types):
        got = "None" if value is None else type(value).__name__
        raise TypeError(_tr("{function}: {name} должно быть {description}, а не {got}").format(
            function=function, name=name, description=description, got=got))
    return value


_INT = (int, np.integer)
_REAL = (int, float, np.integer, np.floating)


def _run_options(function, params, threads):
    _expect(function, "params", params, Params, _tr("объектом klystron.Params"))
    _expect(function, "threads", threads, _INT, _tr("целым (int) или None"), none=True)


# ---------------------------------------------------------------------------
# Names of the variables.

_TABLES = ("am", "length", "phase")
_SCALARS = {"plasma_freq": "plasma-freq", "coulomb_decay": "coulomb-decay",
            "output_am": "output-am", "output_phase": "output-phase"}


def _batch_name(name):
    """The exploration module's name of a variable given either way."""
    if not isinstance(name, str):
        raise TypeError(_tr("имя переменной должно быть строкой (str), а не {type}").format(
            type=type(name).__name__))
    match = re.fullmatch(r"(am|length|phase)_([0-9]+)", name)
    if match:
        return f"{match[1]} {match[2]}"
    return _SCALARS.get(name, name)


def _python_name(name):
    """The Pythonic name of a variable the exploration module names."""
    kind, _, tube = name.partition(" ")
    return f"{kind}_{tube}" if tube else kind.replace("-", "_")


def _set_variable(params, name, value):
    kind, _, tube = name.partition(" ")
    if tube:
        getattr(params, kind)[int(tube) - 1] = value
    else:
        setattr(params, kind.replace("-", "_"), value)


# ---------------------------------------------------------------------------
# Progress: a callable, or a tqdm bar.

def _progress_callback(progress, description, unit):
    """(callback, close) for a progress argument: None or False for none, True for a
    tqdm bar with the time left, or the user's callable(done, total)."""
    if progress is None or progress is False:
        return None, lambda: None
    if progress is True:
        from tqdm.auto import tqdm  # only a bar needs tqdm

        bar = tqdm(desc=description, unit=unit, total=None, leave=True)

        def update(done, total):
            if bar.total != total:
                bar.total = total
            bar.update(done - bar.n)

        return update, bar.close
    if not callable(progress):
        raise TypeError(_tr("progress должно быть True, False, None или вызываемым объектом "
                            "callable(done, total), а не {type}").format(type=type(progress).__name__))
    return progress, lambda: None


# ---------------------------------------------------------------------------
# run and Results.

def _with_settings(params, function, settings):
    """A copy of the set with the model settings given as keywords (None keeps its own)."""
    params = params.copy()
    for name, value in settings.items():
        if name not in Params.settings:
            raise TypeError(_tr("{function}() получил неизвестный именованный аргумент '{name}'").format(
                function=function, name=name))
        if value is not None:
            try:
                setattr(params, name, value)
            except TypeError as error:
                raise TypeError(f"{function}: {error}") from None
    return params


def run(params, *, threads=None, progress=None, **settings):
    """Runs the calculation for a parameter set and returns its Results.

    Parameters
    ----------
    params : Params or Tube
        The set; it is checked first (LimitError).  A Tube runs with its own
        model (TubeError when it is outside its ranges) and gives TubeResults,
        with z in metres and the harmonics in amperes beside the normalised
        columns; the keywords of settings are not taken then.
    threads : int, optional
        Calculation threads, 1 … 256; None lets the model choose.  The results
        do not depend on it.
    progress : bool or callable, optional
        True draws a tqdm bar with the time left; a callable is called as
        progress(done_rows, total_rows) from the calling thread, at most every
        few hundredths of a second and once at the end, and an exception it
        raises cancels the run and propagates.
    **settings
        Model settings of the set (Params.settings) for this run, e.g.
        space_charge='train' (with the images of the neighbouring periods) or
        'period' (the particles of one period, the program's model); None takes
        the set's own.

    Returns
    -------
    Results
        Warns BreakdownWarning when particles stop (the later rows are NaN).

    Notes
    -----
    The GIL is released while the run computes, so other Python threads (and
    other runs) go on; Ctrl-C cancels the run between two rows and raises
    KeyboardInterrupt.  MemoryError when the results cannot be stored.

    Examples
    --------
    >>> results = klystron.run(klystron.Params(), threads=2)
    >>> results.rows, float(results.current_harmonics[-1, 0]) > 0
    (30, True)
    """
    if isinstance(params, Tube):
        return _run_tube(params, threads, progress, settings)
    _run_options("run", params, threads)
    callback, close = _progress_callback(progress, "run", "row")
    try:
        results = _core.run(_with_settings(params, "run", settings), threads=threads,
                            progress=callback)
    finally:
        close()
    if results.warning is not None:
        warnings.warn(BreakdownWarning(results.warning), stacklevel=2)
    return results


def render(results, kind=None, size=None, fmt=None):
    if isinstance(results, FrequencyResponse):
        return results._render(kind, size, fmt)
    _expect("render", "results", results, Results,
            _tr("объектом klystron.Results или klystron.FrequencyResponse"))
    options = {}
    if kind is not None:
        options["kind"] = _expect("render", "kind", kind, str, _tr("названием графика"))
    if size is not None:
        if (not isinstance(size, (tuple, list)) or len(size) != 2
                or not all(isinstance(v, _INT) and not isinstance(v, bool) for v in size)):
            raise TypeError(_size_refused(size))
        options["size"] = (int(size[0]), int(size[1]))
    if fmt is not None:
        options["fmt"] = _expect("render", "fmt", fmt, str, _tr("названием формата рисунка"))
    return _core.render(results, **options)


render.__doc__ = _core.render.__doc__


def _row_coordinates(results):
    params = results.params
    rows = np.arange(results.rows)
    return rows // params.points + 1, rows % params.points


def _set_attributes(params):
    """The set and its settings as attributes that any format keeps (numbers,
    strings and lists of numbers)."""
    attrs = {}
    for name, value in params.to_dict().items():
        attrs[name] = list(value) if isinstance(value, list) else value
    return attrs


_UNITS = {"z": "relative units of z", "particle_phase": "rad", "velocity": "V/V0",
          "current_harmonics": "I_n/I_0", "output_factor": "1"}


def _results_to_xarray(self):
    """The run as an xarray Dataset.

    Dimensions row, particle and harmonic; coordinates z, tube (the drift
    tube, 1-based) and point (the point within its tube) along row, particle
    (0-based) and harmonic (1 … H); the data particle_phase, velocity,
    current_harmonics and output_factor with their units; the set and its
    model settings (Params.settings) as attributes of the Dataset, with the breakdown.

    Returns
    -------
    xarray.Dataset

    Examples
    --------
    >>> data = klystron.run(klystron.Params()).to_xarray()
    >>> dict(data.sizes)
    {'row': 30, 'particle': 48, 'harmonic': 3}
    >>> data.attrs["resonators"], data.particle_phase.attrs["units"]
    (2, 'rad')
    """
    import xarray as xr

    params = self.params
    tube, point = _row_coordinates(self)
    coords = {
        "row": ("row", np.arange(self.rows)),
        "z": ("row", self.z, {"units": _UNITS["z"]}),
        "tube": ("row", tube),
        "point": ("row", point),
        "particle": ("particle", np.arange(params.particles)),
        "harmonic": ("harmonic", np.arange(1, params.harmonics + 1)),
    }
    data = {
        "particle_phase": (("row", "particle"), self.particle_phase,
                           {"units": _UNITS["particle_phase"]}),
        "velocity": (("row", "particle"), self.velocity, {"units": _UNITS["velocity"]}),
        "current_harmonics": (("row", "harmonic"), self.current_harmonics,
                              {"units": _UNITS["current_harmonics"]}),
        "output_factor": ("row", self.output_factor, {"units": _UNITS["output_factor"]}),
    }
    attrs = _set_attributes(params)
    attrs["z_end"] = float(self.z_end)
    attrs["breakdown"] = self.breakdown or ""
    attrs["breakdown_tube"] = self.breakdown_tube or 0
    attrs["klystron_version"] = __version__
    return xr.Dataset(data, coords=coords, attrs=attrs)


def _results_to_dataframe(self):
    """The run as a pandas DataFrame with the batch program's CSV columns.

    One line per row (the index, named row): z, output_factor, I1 … IH,
    phase0 … phase{N-1}, velocity0 … velocity{N-1}, float32 as stored.

    Returns
    -------
    pandas.DataFrame

    Examples
    --------
    >>> frame = klystron.run(klystron.Params()).to_dataframe()
    >>> list(frame.columns[:5]), frame.shape
    (['z', 'output_factor', 'I1', 'I2', 'I3'], (30, 101))
    """
    import pandas as pd

    params = self.params
    columns = {"z": self.z, "output_factor": self.output_factor}
    for n in range(params.harmonics):
        columns[f"I{n + 1}"] = self.current_harmonics[:, n]
    for k in range(params.particles):
        columns[f"phase{k}"] = self.particle_phase[:, k]
    for k in range(params.particles):
        columns[f"velocity{k}"] = self.velocity[:, k]
    return pd.DataFrame(columns, index=pd.RangeIndex(self.rows, name="row"))


def _results_repr_png(self):
    """The phase trajectories, as the window draws them (a notebook shows them)."""
    return render(self, "phase")


def _results_repr_html(self):
    params = self.params
    rows = [("rows", self.rows), ("particles", params.particles),
            ("harmonics", params.harmonics), ("z_end", f"{self.z_end:.6g}")]
    rows += [(name, getattr(self, name)) for name in Params.settings]
    if self.breakdown is not None:
        rows += [("breakdown", self.breakdown), ("breakdown_tube", self.breakdown_tube),
                 ("last_valid_z", f"{self.last_valid_z:.6g}")]
    return _html_table("klystron.Results", rows)


def _deprecated_alias(old, new):
    def get(self):
        warnings.warn(_tr("Results.{old} теперь называется Results.{new} ({old} также называет "
                          "поле Params)").format(old=old, new=new), DeprecationWarning, stacklevel=2)
        return getattr(self, new)

    return property(get, doc=f"Deprecated: Results.{new}.")


Results.particle_phase = Results.phase
Results.current_harmonics = Results.harmonics
Results.phase = _deprecated_alias("phase", "particle_phase")
Results.harmonics = _deprecated_alias("harmonics", "current_harmonics")
Results.to_xarray = _results_to_xarray
Results.to_dataframe = _results_to_dataframe
Results._repr_png_ = _results_repr_png
Results._repr_html_ = _results_repr_html


def _html_table(title, rows):
    import html

    cells = "".join(f"<tr><th style='text-align:left'>{html.escape(str(k))}</th>"
                    f"<td style='text-align:left'>{html.escape(str(v))}</td></tr>"
                    for k, v in rows)
    return f"<table><caption>{html.escape(title)}</caption>{cells}</table>"


def _params_repr_html(self):
    used = self.resonators - 1
    rows = [(name, getattr(self, name)) for name in self.fields if name not in _TABLES]
    rows += [(name, getattr(self, name)) for name in self.settings]
    for name in _TABLES:
        rows.append((name, ", ".join(f"{v:.6g}" for v in getattr(self, name)[:used])))
    return _html_table("klystron.Params", rows)


Params._repr_html_ = _params_repr_html


# ---------------------------------------------------------------------------
# Sweeps.

class Sweep:
    """The figures of every set of a sweep, in the order of the sets.

    For a grid (vary) the first variable varies slowest (nested loops in the
    order given), and figure.reshape(shape) gives the grid as an array; for a
    list (sets) the sets are in the order given and shape is (count,).

    Attributes
    ----------
    names : tuple of str
        The variables, as the exploration module names them ("length 1").
    shape : tuple of int
        The number of values of each variable (a grid), or (sets,) (a list).
    grid : bool
        True for a grid, False for a list of sets.
    objective : str
        The objective's name.
    values : ndarray [sets, variables]
        The values of each set (float64).
    figure : ndarray [sets]
        The objective (NaN for a set whose particles stop).
    z_at : ndarray [sets]
        The z of the largest value ("-max" objectives) or of the last row
        ("-end"), relative units of z.
    feasible : ndarray [sets] of bool
        The run's particles did not stop.
    max_harmonics : ndarray [sets, harmonics]
        The largest I_n/I_0 along the last tube.
    max_output : ndarray [sets]
        The largest output factor along the last tube.
    best : int or None
        The index of the best feasible set.
    params : Params
        The base set, with the space-charge model the sweep used.

    Examples
    --------
    >>> grid = klystron.sweep(klystron.Params(resonators=3),
    ...                       vary={"length_1": (2.0, 8.0, 4), "phase_2": (0.0, 3.0, 3)})
    >>> grid.names, grid.shape, len(grid)
    (('length 1', 'phase 2'), (4, 3), 12)
    >>> grid.figure.reshape(grid.shape).shape
    (4, 3)
    """

    def __init__(self, params, plan, parts):
        self.params = params.copy()
        self.names = tuple(plan["names"])
        self.shape = tuple(plan["shape"])
        self.grid = bool(plan["grid"])
        self.objective = plan["objective"]
        self._columns = list(plan["columns"])
        parts = sorted(parts, key=lambda part: part["first"])
        for key in ("values", "figure", "z_at", "feasible", "max_harmonics", "max_output"):
            setattr(self, key, np.concatenate([part[key] for part in parts]))
        if len(self.figure) != plan["count"]:
            raise RuntimeError(_tr("части перебора не покрывают его наборы"))
        candidates = np.where(self.feasible, self.figure, -np.inf)
        self.best = int(np.argmax(candidates)) if self.feasible.any() else None

    def __len__(self):
        return len(self.figure)

    def params_at(self, index):
        """The base set with the values of set `index` applied.

        Examples
        --------
        >>> grid = klystron.sweep(klystron.Params(), vary={"am_1": (0.0, 0.5, 3)})
        >>> float(grid.params_at(2).am[0])
        0.5
        """
        params = self.params.copy()
        for name, value in zip(self.names, self.values[index]):
            _set_variable(params, name, float(value))
        return params

    def to_xarray(self):
        """The sweep as an xarray Dataset.

        A grid has one dimension per variable (its Pythonic name, "length_1")
        with the variable's values as coordinate; a list has the dimension set
        with each variable as a coordinate along it.  The data: figure (named
        by the attribute objective), z_at, feasible, max_harmonics (with the
        dimension harmonic, 1 … H) and max_output; the base set as attributes.

        Returns
        -------
        xarray.Dataset

        Examples
        --------
        >>> grid = klystron.sweep(klystron.Params(resonators=3),
        ...                       vary={"length_1": (2.0, 8.0, 4), "phase_2": (0.0, 3.0, 3)})
        >>> data = grid.to_xarray()
        >>> dict(data.figure.sizes), data.length_1.values.tolist()
        ({'length_1': 4, 'phase_2': 3}, [2.0, 4.0, 6.0, 8.0])
        """
        import xarray as xr

        dims = tuple(_python_name(n) for n in self.names)
        harmonics = np.arange(1, self.max_harmonics.shape[1] + 1)
        if self.grid:
            grid = self.values.reshape(self.shape + (len(dims),))
            coords = {}
            for a, dim in enumerate(dims):
                index = tuple(slice(None) if b == a else 0 for b in range(len(dims)))
                coords[dim] = (dim, grid[index + (a,)], {"batch_name": self.names[a]})
            shape, point_dims = self.shape, dims
        else:
            coords = {dim: ("set", self.values[:, a], {"batch_name": self.names[a]})
                      for a, dim in enumerate(dims)}
            coords["set"] = ("set", np.arange(len(self)))
            shape, point_dims = (len(self),), ("set",)
        coords["harmonic"] = ("harmonic", harmonics)
        data = {
            "figure": (point_dims, self.figure.reshape(shape), {"objective": self.objective}),
            "z_at": (point_dims, self.z_at.reshape(shape), {"units": _UNITS["z"]}),
            "feasible": (point_dims, self.feasible.reshape(shape)),
            "max_harmonics": (point_dims + ("harmonic",),
                              self.max_harmonics.reshape(shape + (len(harmonics),)),
                              {"units": _UNITS["current_harmonics"]}),
            "max_output": (point_dims, self.max_output.reshape(shape)),
        }
        attrs = _set_attributes(self.params)
        attrs["objective"] = self.objective
        attrs["klystron_version"] = __version__
        return xr.Dataset(data, coords=coords, attrs=attrs)

    def to_dataframe(self):
        """The sweep as a pandas DataFrame with the columns of the batch
        program's --table, one line per set in order.

        Examples
        --------
        >>> grid = klystron.sweep(klystron.Params(), vary={"length_1": (2.0, 8.0, 4)})
        >>> list(grid.to_dataframe().columns)
        ['length 1', 'i1-max', 'z', 'max I1', 'max I2', 'max I3', 'max output', 'feasible']
        """
        return _table_frame(self._columns, self.values, self.figure, self.z_at,
                            self.max_harmonics, self.max_output, self.feasible)

    def _repr_html_(self):
        rows = [("objective", self.objective), ("variables", ", ".join(self.names)),
                ("shape", self.shape), ("sets", len(self)),
                ("feasible", int(self.feasible.sum()))]
        if self.best is not None:
            rows.append(("best", f"{self.figure[self.best]:.6g} at " + ", ".join(
                f"{n} = {v:.6g}" for n, v in zip(self.names, self.values[self.best]))))
        return _html_table("klystron.Sweep", rows)

    def __repr__(self):
        best = "" if self.best is None else f" best={self.figure[self.best]:.6g} at {self.best}"
        return (f"<klystron.Sweep {self.objective} over {', '.join(self.names)} "
                f"shape={self.shape}{best}>")


def _table_frame(columns, values, figure, z_at, max_harmonics, max_output, feasible,
                 leading=None):
    """A DataFrame with the batch program's table columns (columns), in order."""
    import pandas as pd

    leading = leading or {}
    n_variables = values.shape[1]
    data = dict(leading)
    names = columns[len(leading):]
    for v in range(n_variables):
        data[names[v]] = values[:, v]
    rest = names[n_variables:]
    data[rest[0]] = figure
    rest = rest[1:]
    if rest[0] == "z":
        data["z"] = z_at
        rest = rest[1:]
    for h in range(max_harmonics.shape[1]):
        data[rest[h]] = max_harmonics[:, h]
    data[rest[-2]] = max_output
    data[rest[-1]] = feasible
    return pd.DataFrame(data)


def _axes(vary):
    if not isinstance(vary, Mapping) or not vary:
        raise ValueError(_tr("vary должен быть словарем (dict) от одной до трех переменных: "
                             "{'length_1': (start, stop, count), ...}"))
    axes = []
    for name, axis in vary.items():
        try:
            start, stop, count = axis
        except (TypeError, ValueError):
            raise ValueError(_tr("{name}: ожидается (start, stop, count), а не {axis!r}").format(
                name=name, axis=axis)) from None
        # As --sweep takes them: the ends real numbers, the count a whole one.
        for what, value, types, description in (("start", start, _REAL, _tr("вещественным числом")),
                                                ("stop", stop, _REAL, _tr("вещественным числом")),
                                                ("count", count, _INT, _tr("целым (int)"))):
            _expect("sweep", f"{name}: {what}", value, types, description)
        axes.append((_batch_name(name), float(start), float(stop), int(count)))
    return axes


def _force(function, force):
    return _expect(function, "force", force, (bool, np.bool_), _tr("True или False"))


def _sets_csv(sets):
    """A list of sets as the text of the batch program's --sets file: a mapping
    (a dict, a pandas DataFrame) of variables to equally long columns."""
    if not hasattr(sets, "keys"):
        raise TypeError(_tr("sets должен сопоставлять каждой переменной ее значения: "
                            "{'length_1': [...], ...} или быть таблицей pandas DataFrame"))
    names = [_batch_name(name) for name in sets.keys()]
    columns = [np.asarray(sets[name]) for name in sets.keys()]
    for name, column in zip(names, columns):
        if column.ndim != 1 or not (np.issubdtype(column.dtype, np.integer)
                                    or np.issubdtype(column.dtype, np.floating)) \
                or column.dtype == np.bool_:
            raise ValueError(_tr("sets: {name}: ожидается список вещественных чисел").format(name=name))
    if len({len(c) for c in columns}) > 1:
        raise ValueError(_tr("sets: у переменных разное число значений"))
    lines = [",".join(names)]
    for row in zip(*(c.astype(np.float64).tolist() for c in columns)):
        lines.append(",".join(repr(v) for v in row))
    return "\n".join(lines) + "\n"


def _sweep_batch(params, axes, objective, first, count, threads, force, sets, channel=None):
    """One batch of a distributed sweep, run on a Dask worker; with a channel it
    reports its sets to the client and stops when the client cancels."""
    report = stop = None
    if channel is not None:
        report = _WorkerChannel(channel, first)
        stop = report.poll
    try:
        return _core._sweep_range(params, axes, objective, first, count, threads=threads,
                                  force=force, progress=report, sets=sets, stop=stop)
    finally:
        if report is not None:
            report.queue.close()  # the scheduler drops the queue when its last user has


class _Cancelled(Exception):
    """Raised on a worker when the client has cancelled the sweep."""


class _WorkerChannel:
    """A running batch's line to its client: sets done into a Dask Queue, and a
    Dask Event the client sets when it cancels the sweep."""

    INTERVAL = 0.2  # seconds between two looks at the event (each asks the scheduler)

    def __init__(self, channel, first):
        from distributed import Event, Queue, get_client

        client = get_client()
        self.queue = Queue(channel, client=client)
        self.event = Event(channel, client=client)
        self.first = first
        self.checked = 0.0

    def __call__(self, done, total):
        self.queue.put((self.first, done))

    def poll(self):
        now = time.monotonic()
        if now - self.checked >= self.INTERVAL:
            self.checked = now
            if self.event.is_set():
                raise _Cancelled(_tr("перебор прерван"))


def sweep(params, vary=None, objective="i1-max", client=None, *, sets=None, threads=None,
          progress=None, batch=None, force=False, **settings):
    """Runs every set of a grid or of a list and returns a Sweep, in order.

    Parameters
    ----------
    params : Params
        The base set.
    vary : dict, optional
        A grid: {"length_1": (2.0, 20.0, 37), "phase_2": (0, 6.2832, 64)}, one
        to three variables, each from start to stop in count values (the ends
        exact); the first varies slowest.
    objective : str
        "i1-max", "i2-end", "output-max", ...
    client : distributed.Client, optional
        None runs the sets on local threads as the batch program does
        (threads in all, None for every core); a Dask distributed.Client sends batches of
        sets to its workers (each batch on `threads` threads of its worker,
        default 1) and reassembles them in order.  Dask reruns the batches of
        a worker that fails.  The package must be importable on the workers.
    sets : mapping, optional
        Instead of vary, a list of sets as the batch program's --sets takes
        it: each variable with its values, {"length_1": [2.0, 3.5], "phase_2":
        [0.0, 1.0]} or a pandas DataFrame with those columns.
    batch : int, optional
        Sets per Dask task (default: about four tasks per worker thread).
    **settings
        Model settings of the set (Params.settings), e.g. space_charge='train';
        None takes the set's own.
    progress : bool or callable, optional
        True draws a tqdm bar with the time left; a callable gets
        progress(sets_done, sets_total) from the calling thread.  On Dask the
        sets are counted as the workers finish them.
    force : bool
        Allow more than a million sets.

    Returns
    -------
    Sweep

    Notes
    -----
    The set and the grid are checked first (LimitError, ValueError); Ctrl-C
    or an exception of progress cancels the sweep: a local one between two
    rows, a distributed one's outstanding tasks, and its running batches stop
    within a fraction of a second.

    Examples
    --------
    >>> listed = klystron.sweep(klystron.Params(), sets={"length_1": [2.0, 5.0, 3.5]},
    ...                         objective="i1-end")
    >>> listed.shape, listed.values[:, 0].tolist()
    ((3,), [2.0, 5.0, 3.5])
    """
    _run_options("sweep", params, threads)
    _force("sweep", force)
    _expect("sweep", "objective", objective, str, _tr("названием цели, например 'i1-max'"))
    if (vary is None) == (sets is None):
        raise ValueError(_tr("задайте vary (сетку) или sets (список наборов)"))
    axes = _axes(vary) if vary is not None else []
    sets_csv = _sets_csv(sets) if sets is not None else None
    plan = _core._sweep_plan(params, axes, objective, force, sets=sets_csv)
    params = _with_settings(params, "sweep", settings)
    callback, close = _progress_callback(progress, "sweep", "set")
    try:
        if client is None:
            part = _core._sweep_range(params, axes, objective, 0, plan["count"],
                                      threads=threads, force=force, progress=callback,
                                      sets=sets_csv)
            return Sweep(params, plan, [part])
        return Sweep(params, plan, _distributed_parts(client, params, axes, sets_csv, objective,
                                                      plan, threads, callback, batch, force))
    finally:
        close()


def _distributed_parts(client, params, axes, sets_csv, objective, plan, threads, progress, batch,
                       force):
    from distributed import Event, Queue

    total = plan["count"]
    if batch is None:
        workers = sum(client.nthreads().values()) or 1
        batch = max(1, math.ceil(total / (4 * workers)))
    if isinstance(batch, bool) or not isinstance(batch, (int, np.integer)) or batch < 1:
        raise ValueError(_tr("batch должно быть целым числом наборов ≥ 1, а не {batch!r}").format(batch=batch))
    batch = int(batch)
    firsts = list(range(0, total, batch))
    counts = [min(batch, total - first) for first in firsts]
    per_batch_threads = 1 if threads is None else threads
    channel = f"klystron-sweep-{uuid.uuid4().hex}"
    queue = Queue(channel, client=client)
    cancel = Event(channel, client=client)
    n = len(firsts)
    futures = client.map(_sweep_batch, [params] * n, [axes] * n, [objective] * n, firsts, counts,
                         [per_batch_threads] * n, [force] * n, [sets_csv] * n, [channel] * n,
                         pure=False)
    done = {}  # sets done of each batch, by its first set
    parts = {}
    reported = -1
    try:
        while len(parts) < n:
            for future, first in zip(futures, firsts):
                if first not in parts and future.done():
                    parts[first] = future.result()  # raises the batch's error
                    done[first] = len(parts[first]["figure"])
            for first, count in queue.get(batch=True):
                if first not in parts:
                    done[first] = max(done.get(first, 0), count)
            now = sum(done.values())
            if progress is not None and now != reported:
                reported = now
                progress(now, total)
            if len(parts) < n:
                time.sleep(0.05)
    except BaseException:
        cancel.set()  # the running batches see it and stop
        client.cancel(futures)
        raise
    finally:
        queue.close()
    return list(parts.values())


# ---------------------------------------------------------------------------
# Optimisation.

_DEFAULTS = dict(_core._optimise_defaults)


class Optimum:
    """The outcome of an optimisation.

    Attributes
    ----------
    params : Params
        The best set (the base when no evaluation was feasible).
    figure : float
        The best objective value (NaN when none was feasible).
    z_at : float
        Its z, relative units of z.
    values : ndarray
        The variables' values of the best set.
    names : tuple of str
        The variables, as the exploration module names them.
    objective, algorithm : str
        Their names.
    history : dict of ndarray
        Every evaluation in the order run: values [n, variables], figure,
        z_at, feasible, stage (0 the global stage, 1 the local polish),
        max_harmonics [n, harmonics], max_output.
    best : int or None
        The index of the best evaluation in the history.

    Examples
    --------
    >>> best = klystron.optimise(klystron.Params(), vary={"length_1": (1.0, 10.0)},
    ...                          evaluations=20)
    >>> best.names, len(best.history["figure"]) <= 20
    (('length 1',), True)
    """

    def __init__(self, outcome):
        self.params = outcome["params"]
        self.names = tuple(outcome["names"])
        self.objective = outcome["objective"]
        self.algorithm = outcome["algorithm"]
        self.history = outcome["history"]
        self.best = outcome["best"]
        self._columns = list(outcome["columns"])
        if self.best is None:
            self.figure, self.z_at = math.nan, math.nan
            self.values = np.full(len(self.names), np.nan)
        else:
            self.figure = float(self.history["figure"][self.best])
            self.z_at = float(self.history["z_at"][self.best])
            self.values = self.history["values"][self.best].copy()

    def to_dataframe(self):
        """The history as a pandas DataFrame with the columns of the batch
        program's --history: evaluation (1-based), stage ('global' or
        'local'), the variables, the objective, z (for "-max" objectives),
        max I1 … max IH, max output, feasible.

        Examples
        --------
        >>> best = klystron.optimise(klystron.Params(), vary={"length_1": (1.0, 10.0)},
        ...                          objective="i1-max", evaluations=20)
        >>> list(best.to_dataframe().columns)[:5]
        ['evaluation', 'stage', 'length 1', 'i1-max', 'z']
        """
        history = self.history
        count = len(history["figure"])
        leading = {"evaluation": np.arange(1, count + 1),
                   "stage": np.where(history["stage"] == 0, "global", "local")}
        return _table_frame(self._columns, history["values"], history["figure"],
                            history["z_at"], history["max_harmonics"], history["max_output"],
                            history["feasible"], leading)

    def _repr_html_(self):
        rows = [("objective", self.objective), ("figure", f"{self.figure:.6g}"),
                ("algorithm", self.algorithm), ("evaluations", len(self.history["figure"]))]
        rows += [(n, f"{v:.6g}") for n, v in zip(self.names, self.values)]
        return _html_table("klystron.Optimum", rows)

    def __repr__(self):
        values = ", ".join(f"{n}={v:.6g}" for n, v in zip(self.names, self.values))
        return (f"<klystron.Optimum {self.objective}={self.figure:.6g} at {values} after "
                f"{len(self.history['figure'])} runs ({self.algorithm})>")


def _whole(name, value, low, high):
    """value as an int in low … high, refused as the batch program refuses it."""
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError(_tr("{name} должно быть целым (int), а не {type}").format(
            name=name, type=type(value).__name__))
    if not low <= value <= high:
        raise ValueError(_tr("{name} должно быть целым числом {low} … {high}, а не {value}").format(
            name=name, low=low, high=high, value=value))
    return int(value)


def optimise(params, vary, objective="i1-end", algorithm=_DEFAULTS["algorithm"],
             evaluations=_DEFAULTS["evaluations"], seed=_DEFAULTS["seed"], *,
             tolerance=_DEFAULTS["tolerance"], threads=None, progress=None, **settings):
    """Maximises the objective over the variables and returns an Optimum.

    The defaults are the batch program's (--algorithm, --evaluations, --seed,
    --tolerance), and so are the limits of each.

    Parameters
    ----------
    params : Params
        The base set.
    vary : dict
        {"length_1": (1, 400), "phase_2": None}: each variable with its bounds
        (low, high), or None for its defaults (the limits; lengths 0 … 100;
        phases one whole period, crossed freely).
    objective : str
        "i1-end", "output-max", ...
    algorithm : str
        The global stage, "+", the local polish: "hybrid+bobyqa",
        "direct-l+bobyqa", "crs2+sbplx", "mlsl+bobyqa", ...
    evaluations : int
        Runs in all, 1 … 2147483647 (the global stage takes 60 % for hybrid,
        three quarters for the others).
    seed : int
        For hybrid's sample and crs2, 0 … 2147483647.
    tolerance : float
        Relative tolerance of the polish, 0 < tolerance < 1.
    threads : int, optional
        Threads of each run (None: every core): the history is the same
        whatever the count.
    progress : bool or callable, optional
        True draws a tqdm bar; a callable gets progress(runs_done, evaluations).
    **settings
        Model settings of the set (Params.settings), e.g. space_charge='train';
        None takes the set's own.

    Returns
    -------
    Optimum

    Notes
    -----
    The GIL is released; Ctrl-C cancels.

    A Tube optimises in SI units instead: vary names cavity_voltage_K (V),
    cavity_phase_K (rad; None: 0 … 2π), cavity_position_K (m), and for a
    cavity given by its impedance cavity_frequency_K (Hz) and cavity_q_K
    (the batch names "cavity-voltage 2" are taken too); objective
    'efficiency' (the output gap's electronic efficiency; a set whose gap
    stops or reflects a particle is never the best), 'gain' (dB) or
    'output-power' (W).  It returns (best_tube, figure, evaluations).

    Examples
    --------
    >>> best = klystron.optimise(klystron.Params(resonators=3),
    ...                          vary={"length_1": (1.0, 10.0), "phase_2": None}, evaluations=30)
    >>> 1.0 <= best.values[0] <= 10.0, best.algorithm
    (True, 'hybrid+bobyqa')
    >>> tube = klystron.Tube.from_text(klystron.Tube.example_text())
    >>> found, efficiency, count = klystron.optimise(
    ...     tube, vary={"cavity_voltage_2": (0.0, 3000.0), "cavity_phase_2": None},
    ...     objective="efficiency", evaluations=60)
    >>> efficiency > klystron.run(tube).efficiency
    True
    """
    if isinstance(params, Tube):
        return _optimise_tube(params, vary, objective, evaluations, threads, progress, settings)
    _run_options("optimise", params, threads)
    _expect("optimise", "objective", objective, str, _tr("названием цели, например 'i1-end'"))
    _expect("optimise", "algorithm", algorithm, str,
            _tr("названием алгоритма, например 'direct-l+bobyqa'"))
    evaluations = _whole("evaluations", evaluations, 1, 2**31 - 1)
    seed = _whole("seed", seed, 0, 2**31 - 1)
    if isinstance(tolerance, bool) or not isinstance(tolerance, (int, float, np.floating,
                                                                 np.integer)):
        raise TypeError(_tr("tolerance должно быть вещественным числом, а не {type}").format(
            type=type(tolerance).__name__))
    if not 0.0 < float(tolerance) < 1.0:
        raise ValueError(_tr("tolerance должно быть больше 0 и меньше 1, а не {tolerance!r}").format(
            tolerance=tolerance))
    if not isinstance(vary, Mapping):
        raise ValueError(_tr("vary должен быть словарем (dict): {'length_1': (low, high), 'phase_2': None}"))
    vary = {_batch_name(name): bounds for name, bounds in vary.items()}
    callback, close = _progress_callback(progress, "optimise", "run")
    try:
        return Optimum(_core._optimise(_with_settings(params, "optimise", settings), vary,
                                       objective, algorithm, evaluations, seed, float(tolerance),
                                       threads, callback))
    finally:
        close()


# ---------------------------------------------------------------------------
# Tube: a klystron in SI units (the tube file of klystron-batch --tube).

class TubeError(ValueError):
    """A tube outside its ranges, or a tube file that cannot be parsed.

    str() is the message of the program's reader, in the program's language
    (Russian, or English under KLYSTRON_LANG=en or an English locale): the
    source and line (for a file), the key as the file names it, the value
    with its unit and the allowed range.  The attributes say the same in parts: key ('beam.radius',
    'cavity[2].gap'), value (float), unit ('m'), range ('> 0') and line (the
    file's line, 1-based); a part the error has not is None.

    Examples
    --------
    >>> tube = klystron.Tube.from_text(klystron.Tube.example_text())
    >>> tube.beam_radius = -0.001
    >>> try:
    ...     tube.check()
    ... except klystron.TubeError as error:
    ...     print(error.key, error.value, error.unit, error.range)
    beam.radius -0.001 m > 0
    """

    key = value = unit = range = line = None


_FILE_ERROR = re.compile(r":(\d+): (\S+) = (\S+)(?: (\S+))? is out of range: (.*)$")


def _file_error(error):
    """Fills key, value, unit and range of a reader's message that has them."""
    match = _FILE_ERROR.search(str(error))
    if match and error.key is None:
        error.key, value, error.unit, error.range = (match[2], match[3], match[4] or "",
                                                     match[5])
        try:
            error.value = float(value)
        except ValueError:
            error.value = value
    return error


class Cavity:
    """One gap of a Tube, in beam order.

    Attributes (SI units):

    position : float
        Centre of the gap along the beam, m.
    gap : float
        Gap length, m (≥ 0).
    voltage : float or None
        Amplitude of the gap voltage, V (≥ 0); None for a cavity given by its
        impedance (r_over_q), whose voltage the beam sets in the run.
    phase : float or None
        Phase ψ of the gap voltage, rad.
    output : bool
        The output gap (the last cavity only): it decelerates the particles
        and the run reports the electronic efficiency.
    r_over_q : float or None
        R/Q, Ω (P = V²/(2R)); with it the cavity is given by its impedance.
    q : float or None
        Loaded Q of such a cavity.
    q_ext : float or None
        External Q (the input and the output cavity are coupled out).
    resonance : float or None
        Resonant frequency, Hz (the file's cavity key ``frequency``).
    harmonic : int
        1, or 2 … 3: tuned near that multiple of the drive frequency.
    drive_power : float or None
        Available power of the matched generator, W (input cavity).

    Examples
    --------
    >>> gap = klystron.Cavity(position=0.035, gap=0.001, voltage=1600.0, phase=1.5708,
    ...                       output=True)
    >>> gap.voltage, gap.output, gap.loaded
    (1600.0, True, False)
    """

    _FIELDS = ("position", "gap", "voltage", "phase", "output", "r_over_q", "q", "q_ext",
               "resonance", "harmonic", "drive_power")

    def __init__(self, position=0.0, gap=0.0, voltage=0.0, phase=0.0, output=False, *,
                 r_over_q=None, q=None, q_ext=None, resonance=None, harmonic=1,
                 drive_power=None):
        self.position, self.gap, self.voltage, self.phase = position, gap, voltage, phase
        self.output, self.r_over_q, self.q, self.q_ext = output, r_over_q, q, q_ext
        self.resonance, self.harmonic, self.drive_power = resonance, harmonic, drive_power
        if r_over_q is not None and voltage == 0.0 and phase == 0.0:
            self.voltage = self.phase = None

    @property
    def loaded(self):
        """Whether the cavity is given by its impedance (r_over_q is set)."""
        return self.r_over_q is not None

    def _dict(self):
        return {name: getattr(self, name) for name in self._FIELDS}

    def __eq__(self, other):
        return isinstance(other, Cavity) and self._dict() == other._dict()

    def __repr__(self):
        shown = ", ".join(f"{name}={value!r}" for name, value in self._dict().items()
                          if value is not None and not (name == "harmonic" and value == 1))
        return f"klystron.Cavity({shown})"


_EXAMPLE_TUBE = """\
frequency = 3.0e9
[beam]
voltage = 2000.0
current = 0.04
radius = 0.0008
[tunnel]
radius = 0.0012
[[cavity]]
position = 0.0
gap = 0.001
voltage = 300.0
[[cavity]]
position = 0.035
gap = 0.001
voltage = 1600.0
phase = 1.5708
output = true
[model]
points = 50
"""


class Tube:
    """A klystron in SI units: the tube file of ``klystron-batch --tube``.

    Attributes (SI units; the file's keys in brackets):

    frequency : float
        Operating frequency, Hz (frequency).
    beam_voltage : float
        Beam (cathode) voltage V0, V (beam.voltage).
    beam_current : float
        Beam current I0, A (beam.current).
    beam_radius : float
        Beam radius a, m (beam.radius).
    tunnel_radius : float
        Drift-tunnel radius b, m, ≥ a (tunnel.radius).
    cavities : list of Cavity
        The gaps in beam order, 2 or more (cavity).
    particles : int
        Large particles per period, 12 … 500 (model.particles).
    points : int
        Calculation points per drift, 10 … 2000 (model.points).
    harmonics : int
        Current harmonics, 1 … 20 (model.harmonics).
    space_charge : str
        'disks' (charged disks in the tunnel, the default), 'train' or
        'period' (the exponential kernel) (model.space_charge).
    relativistic : bool
        The relativistic beam (model.relativistic).

    The attributes are checked when the tube is used (check, to_text, write,
    describe, params, run): TubeError names the key, value, unit and range.

    Examples
    --------
    >>> tube = klystron.Tube.from_text(klystron.Tube.example_text())
    >>> tube.frequency, tube.beam_voltage, len(tube.cavities)
    (3000000000.0, 2000.0, 2)
    >>> tube.cavities[1].voltage = 1500.0
    >>> klystron.Tube.from_text(tube.to_text()) == tube
    True
    """

    _FIELDS = ("frequency", "beam_voltage", "beam_current", "beam_radius", "tunnel_radius",
               "particles", "points", "harmonics", "space_charge", "relativistic")

    def __init__(self, frequency=0.0, beam_voltage=0.0, beam_current=0.0, beam_radius=0.0,
                 tunnel_radius=0.0, cavities=(), *, particles=48, points=30, harmonics=3,
                 space_charge="disks", relativistic=True):
        self.frequency, self.beam_voltage, self.beam_current = frequency, beam_voltage, beam_current
        self.beam_radius, self.tunnel_radius = beam_radius, tunnel_radius
        self.cavities = list(cavities)
        self.particles, self.points, self.harmonics = particles, points, harmonics
        self.space_charge, self.relativistic = space_charge, relativistic

    # -- conversion to and from the native half

    @classmethod
    def _from_dict(cls, d):
        tube = cls(**{name: d[name] for name in cls._FIELDS})
        for c in d["cavities"]:
            cavity = Cavity()
            for name in Cavity._FIELDS:
                setattr(cavity, name, c[name])
            tube.cavities.append(cavity)
        return tube

    def _dict(self):
        d = {name: getattr(self, name) for name in self._FIELDS}
        cavities = []
        for k, cavity in enumerate(self.cavities):
            if not isinstance(cavity, Cavity):
                raise TypeError(_tr("klystron.Tube: cavities[{k}] должно быть объектом klystron.Cavity, "
                                    "а не {type}").format(k=k, type=type(cavity).__name__))
            cavities.append(cavity._dict())
        d["cavities"] = cavities
        return d

    def _call(self, function, *args):
        try:
            return function(*args, self._dict())
        except TubeError as error:
            raise _file_error(error) from None

    # -- the file

    @staticmethod
    def example_text():
        """The text of a small two-cavity tube file (2 kV, 40 mA, 3 GHz, output gap).

        Examples
        --------
        >>> print(klystron.Tube.example_text().splitlines()[0])
        frequency = 3.0e9
        """
        return _EXAMPLE_TUBE

    @classmethod
    def from_text(cls, text, source="<text>"):
        """The tube of a tube file's text; source names it in messages.

        Raises TubeError (a ValueError) with the line, key, value, unit and
        range, as klystron-batch --tube reports it.

        Examples
        --------
        >>> text = klystron.Tube.example_text().replace("radius = 0.0008", "radius = -0.0008")
        >>> try:
        ...     klystron.Tube.from_text(text)
        ... except klystron.TubeError as error:
        ...     print(error.line, error.key, error.value, error.unit, error.range)
        5 beam.radius -0.0008 m > 0
        """
        _expect("Tube.from_text", "text", text, str, _tr("текстом файла лампы"))
        _expect("Tube.from_text", "source", source, str, _tr("именем для сообщений"))
        try:
            return cls._from_dict(_core._tube_parse(text, source))
        except TubeError as error:
            raise _file_error(error) from None

    @classmethod
    def read(cls, path):
        """Reads a tube file (TOML).

        OSError when it cannot be read, TubeError (a ValueError) with the file's
        line, key, value, unit and range when it is not a valid tube.

        Examples
        --------
        >>> _ = open("tube.toml", "w").write(klystron.Tube.example_text())
        >>> klystron.Tube.read("tube.toml").cavities[1].output
        True
        """
        try:
            return cls._from_dict(_core._tube_read(os.fspath(path)))
        except TubeError as error:
            raise _file_error(error) from None

    def to_text(self):
        """The tube as the text of a tube file, every key with its unit in a comment.

        Examples
        --------
        >>> tube = klystron.Tube.from_text(klystron.Tube.example_text())
        >>> "voltage = 2000.0  # V" in tube.to_text()
        True
        """
        return self._call(_core._tube_text)

    def write(self, path):
        """Writes the tube file through the program's writer: an existing file
        is replaced only once the new one is complete.

        Examples
        --------
        >>> klystron.Tube.from_text(klystron.Tube.example_text()).write("copy.toml")
        >>> klystron.Tube.read("copy.toml").beam_current
        0.04
        """
        self._call(_core._tube_write, os.fspath(path))

    def check(self):
        """Raises TubeError when the tube is outside its ranges or the model's.

        Examples
        --------
        >>> klystron.Tube.from_text(klystron.Tube.example_text()).check()
        """
        self._call(_core._tube_check)

    def describe(self):
        """The derived quantities, each as (value, unit); '' is dimensionless.

        Keys: omega, gamma0, beta0, velocity, beta_e (ω/v0, rad/m, relative
        units of z per metre), perveance, plasma_omega, plasma_freq (P),
        reduction (Branch–Mihran), coulomb_decay (Γ), disk_reduction,
        disk_tunnel, disk_fill, disk_terms, reduced_plasma_wavelength;
        cavities (per cavity z, coupling M and am = M·V/V0) and drifts (per
        drift its length in m and in relative units of z).  The text of
        ``klystron-batch --tube F --describe`` is describe_text().

        Examples
        --------
        >>> derived = klystron.Tube.from_text(klystron.Tube.example_text()).describe()
        >>> derived["beta_e"][1], round(derived["gamma0"][0], 6)
        ('rad/m', 1.003914)
        >>> derived["drifts"][0]["length"]
        (0.035, 'm')
        """
        return self._call(_core._tube_describe)[0]

    def describe_text(self):
        """The lines of ``klystron-batch --tube F --describe`` (Russian labels, SI units).

        Examples
        --------
        >>> text = klystron.Tube.from_text(klystron.Tube.example_text()).describe_text()
        >>> text.splitlines()[0]
        'Частота f = 3e+09 Гц, ω = 2πf = 1.88496e+10 рад/с'
        """
        return self._call(_core._tube_describe)[1]

    def params(self):
        """The normalised set of the tube's run, with its settings, as Params.

        ValueError when a cavity is given by its impedance (its voltage is
        found in the run).  classic_params() gives the classic set without
        settings, where one exists.

        Examples
        --------
        >>> params = klystron.Tube.from_text(klystron.Tube.example_text()).params()
        >>> params.resonators, params.output_gap, params.space_charge
        (2, True, 'disks')
        """
        return self._call(_core._tube_input)

    def classic_params(self):
        """The classic set that runs exactly as the tube (klystron-batch --save-params).

        Only for a tube that is not relativistic, uses the exponential kernel of
        one period ('period') and has no output gap; otherwise ValueError with
        the reason.

        Examples
        --------
        >>> tube = klystron.Tube.from_text(klystron.Tube.example_text())
        >>> tube.classic_params()
        Traceback (most recent call last):
        ...
        ValueError: ...
        >>> tube.relativistic, tube.space_charge = False, "period"
        >>> tube.cavities[1].output = False
        >>> tube.classic_params().resonators
        2
        """
        given = self._call(_core._tube_classic)
        if isinstance(given, str):
            raise ValueError(_tr("у клистрона нет равносильного классического набора: {reason}").format(reason=given))
        return given

    def __eq__(self, other):
        return isinstance(other, Tube) and self._dict() == other._dict()

    def __repr__(self):
        return (f"klystron.Tube(frequency={self.frequency!r}, beam_voltage={self.beam_voltage!r}, "
                f"beam_current={self.beam_current!r}, cavities={len(self.cavities)})")


class TubeResults:
    """The Results of a Tube's run, with the SI columns beside the normalised ones.

    z_m is z in metres from the tube's origin (the first gap's position plus
    z/βe), current_harmonics_a the harmonics in amperes (I_n/I_0 · I_0), as
    the columns z_m and I1_A … of ``klystron-batch --tube F --csv``.  Every
    attribute of Results (z, particle_phase, velocity, current_harmonics,
    efficiency, breakdown, ...) is there too, through results.

    report is None for a tube given by its gap voltages; for one with a
    cavity given by its impedance (r_over_q) it is a dict, as the summary of
    ``klystron-batch --tube F``: cavities (per cavity voltage in V, phase ψ in
    rad, am = M·V/V0 and induced_current M·|ĩ| in A), broken (particles were
    stopped or turned back: the powers and efficiencies are then NaN),
    beam_power I0·V0 in W; with a driven input cavity drive_power and
    input_power in W and gain_db in dB; with a loaded output cavity
    beam_loss (what the particles give up at the output gap), output_power
    (to the load) and wall_loss in W, electronic_efficiency,
    circuit_efficiency and total_efficiency as ratios.

    Examples
    --------
    >>> out = klystron.run(klystron.Tube.from_text(klystron.Tube.example_text()))
    >>> round(float(out.z_m[-1]), 9)
    0.035
    >>> out.current_harmonics_a.shape == out.current_harmonics.shape, 0.0 < out.efficiency < 1.0
    (True, True)
    """

    def __init__(self, tube, results, metres_per_z, z0, report):
        self.tube = tube
        self.results = results
        self.metres_per_z = metres_per_z
        self.z0 = z0
        self.report = report
        z_m = z0 + np.asarray(results.z, dtype=np.float64) * metres_per_z
        z_m.flags.writeable = False
        harmonics = np.asarray(results.current_harmonics, dtype=np.float64) * tube.beam_current
        harmonics.flags.writeable = False
        self.z_m, self.current_harmonics_a = z_m, harmonics

    def __getattr__(self, name):
        if name.startswith("__") or name == "results":
            raise AttributeError(name)
        return getattr(self.results, name)

    def to_dataframe(self):
        """The batch CSV's columns with z_m after z and I1_A … after the harmonics.

        Examples
        --------
        >>> out = klystron.run(klystron.Tube.from_text(klystron.Tube.example_text()))
        >>> list(out.to_dataframe().columns)[:3]
        ['z', 'z_m', 'output_factor']
        >>> "z_m" in out.to_dataframe().columns, "I1_A" in out.to_dataframe().columns
        (True, True)
        """
        frame = self.results.to_dataframe()
        frame.insert(list(frame.columns).index("z") + 1, "z_m", self.z_m)
        last = max(i for i, c in enumerate(frame.columns) if re.fullmatch(r"I\d+", str(c)))
        for n in range(self.current_harmonics_a.shape[1]):
            frame.insert(last + 1 + n, f"I{n + 1}_A", self.current_harmonics_a[:, n])
        return frame

    def __repr__(self):
        return f"klystron.TubeResults({self.results!r}, z_m 0 … {float(self.z_m[-1]):.6g} m)"


def _run_tube(tube, threads, progress, settings):
    if settings:
        raise TypeError(_tr("run(tube): модель задает сама лампа (tube.space_charge, "
                            "tube.relativistic, ...), а не именованные аргументы: {names}").format(
                                names=", ".join(sorted(settings))))
    if progress not in (None, False):
        raise TypeError(_tr("run(tube): progress для расчета лампы не поддерживается"))
    try:
        results, metres_per_z, z0, report = _core._tube_run(tube._dict(), threads)
    except TubeError as error:
        raise _file_error(error) from None
    if results.warning is not None:
        warnings.warn(BreakdownWarning(results.warning), stacklevel=3)
    return TubeResults(tube, results, metres_per_z, z0, report)


class FrequencyResponse:
    """The frequency response of a tube whose cavities are given by their impedance.

    Each point is a whole run of the tube at that drive frequency, every gap
    voltage from the beam (as klystron-batch --tube F --frequency-sweep).

    Attributes (arrays of one value per point, read-only):

    frequency : numpy.ndarray of float
        Drive frequency, Hz, evenly from start to stop.
    gain_db : numpy.ndarray of float
        Gain 10·lg(P_load/P_drive), dB; NaN where a particle was stopped or
        turned back (broken).
    output_power : numpy.ndarray of float
        Power delivered to the load, W.
    efficiency : numpy.ndarray of float
        Output power over the beam power I0·V0 (a ratio, not per cent).
    electronic_efficiency : numpy.ndarray of float
        Kinetic power the particles give up at the output gap over I0·V0.
    broken : numpy.ndarray of bool
        The one-pass solution broke down at that frequency.

    And the figures of the response (Hz, dB, W):

    peak_gain_db, peak_frequency, peak_output_power : float
        The largest gain, its frequency and the output power there.
    band : tuple of float or None
        (low, high) edges of the −1 dB band around the peak, Hz, each
        interpolated linearly between points; None without a finite gain.
    bandwidth : float
        high − low, Hz (NaN without a band).
    band_open : bool
        The band reaches the end of the sweep: the bandwidth is a lower bound.
    tube : Tube
        The tube swept.

    Examples
    --------
    >>> cavities = [klystron.Cavity(0.0, 0.001, r_over_q=100.0, q=20.0, q_ext=40.0,
    ...                             resonance=3.0e9, drive_power=1e-8),
    ...             klystron.Cavity(0.03, 0.001, output=True, r_over_q=100.0, q=2000.0,
    ...                             q_ext=2500.0, resonance=3.0e9)]
    >>> tube = klystron.Tube(3.0e9, 2000.0, 0.04, 0.0008, 0.0012, cavities, particles=32)
    >>> response = klystron.frequency_response(tube, points=11)
    >>> response.frequency.shape, response.gain_db.shape
    ((11,), (11,))
    >>> bool(response.peak_gain_db > 0), response.band is not None
    (True, True)
    """

    def __init__(self, tube, arrays, figures):
        self.tube = tube
        names = ("frequency", "gain_db", "output_power", "efficiency", "electronic_efficiency",
                 "broken")
        for name, array in zip(names, arrays):
            array = np.asarray(array)
            array.flags.writeable = False
            setattr(self, name, array)
        valid = figures["valid"]
        nan = float("nan")
        self.peak_gain_db = figures["peak_gain_db"] if valid else nan
        self.peak_frequency = figures["peak_frequency"] if valid else nan
        self.peak_output_power = figures["peak_output_power"] if valid else nan
        self.band = (figures["low_edge"], figures["high_edge"]) if valid else None
        self.bandwidth = figures["bandwidth"] if valid else nan
        self.band_open = bool(figures["band_open"]) if valid else False

    def to_xarray(self):
        """The response as an xarray Dataset over the coordinate frequency (Hz).

        Its variables gain_db (dB), output_power (W), efficiency,
        electronic_efficiency and broken carry their units in attrs; the
        figures are the Dataset's attrs.

        Examples
        --------
        >>> cavities = [klystron.Cavity(0.0, 0.001, r_over_q=100.0, q=20.0, q_ext=40.0,
        ...                             resonance=3.0e9, drive_power=1e-8),
        ...             klystron.Cavity(0.03, 0.001, output=True, r_over_q=100.0, q=2000.0,
        ...                             q_ext=2500.0, resonance=3.0e9)]
        >>> tube = klystron.Tube(3.0e9, 2000.0, 0.04, 0.0008, 0.0012, cavities, particles=32)
        >>> data = klystron.frequency_response(tube, points=5).to_xarray()
        >>> data.gain_db.attrs["units"], data.frequency.attrs["units"]
        ('dB', 'Hz')
        """
        import xarray as xr

        units = {"gain_db": "dB", "output_power": "W", "efficiency": "1",
                 "electronic_efficiency": "1", "broken": ""}
        variables = {name: ("frequency", np.array(getattr(self, name)), {"units": unit})
                     for name, unit in units.items()}
        attrs = {"peak_gain_db": self.peak_gain_db, "peak_frequency": self.peak_frequency,
                 "peak_output_power": self.peak_output_power, "bandwidth": self.bandwidth,
                 "band_open": int(self.band_open)}
        if self.band is not None:
            attrs["band_low"], attrs["band_high"] = self.band
        return xr.Dataset(variables,
                          coords={"frequency": ("frequency", np.array(self.frequency),
                                                {"units": "Hz"})},
                          attrs=attrs)

    def _render(self, kind, size, fmt):
        if kind is not None and kind != "frequency-response":
            raise ValueError(_tr("render: FrequencyResponse рисуется как 'frequency-response', "
                                 "а не {kind!r}").format(kind=kind))
        if size is None:
            size = (600, 414)
        if (not isinstance(size, (tuple, list)) or len(size) != 2
                or not all(isinstance(v, _INT) and not isinstance(v, bool) for v in size)):
            raise TypeError(_size_refused(size))
        band = self.band is not None
        low, high = self.band if band else (0.0, 0.0)
        return _core._render_response(
            [float(v) for v in self.frequency], [float(v) for v in self.gain_db],
            [float(v) for v in self.output_power], band, low, high,
            self.peak_gain_db if band else 0.0, (int(size[0]), int(size[1])),
            "png" if fmt is None else _expect("render", "fmt", fmt, str,
                                              _tr("названием формата рисунка")))

    def __repr__(self):
        return (f"klystron.FrequencyResponse({len(self.frequency)} points, "
                f"{float(self.frequency[0]):.6g} … {float(self.frequency[-1]):.6g} Hz, "
                f"peak {self.peak_gain_db:.4g} dB)")


def frequency_response(tube, start=None, stop=None, points=101, *, threads=None):
    """The tube's gain and output power against the drive frequency.

    Parameters
    ----------
    tube : Tube
        A tube whose first cavity is given by its impedance and driven
        (r_over_q, q_ext, drive_power) and whose last one is a loaded output
        gap (output = true, q_ext); ValueError otherwise.
    start, stop : float, optional
        The swept drive frequencies' range, Hz.  By default around the drive
        frequency and the resonances of the cavities tuned near it, widened
        on each side by twice the narrowest of their widths f_res/Q.
    points : int
        Points, evenly spaced from start to stop (1 … 100000; 101 by default).
    threads : int, optional
        Threads the points share (the default: every core).

    Returns
    -------
    FrequencyResponse
        frequency (Hz), gain_db (dB), output_power (W), efficiency and
        electronic_efficiency (ratios) as NumPy arrays, and the −1 dB band.

    Examples
    --------
    >>> cavities = [klystron.Cavity(0.0, 0.001, r_over_q=100.0, q=20.0, q_ext=40.0,
    ...                             resonance=3.0e9, drive_power=1e-8),
    ...             klystron.Cavity(0.03, 0.001, output=True, r_over_q=100.0, q=2000.0,
    ...                             q_ext=2500.0, resonance=3.0e9)]
    >>> tube = klystron.Tube(3.0e9, 2000.0, 0.04, 0.0008, 0.0012, cavities, particles=32)
    >>> response = klystron.frequency_response(tube)  # 3 GHz ± 2·f0/Q of the output
    >>> float(response.frequency[0]), float(response.frequency[-1]), len(response.frequency)
    (2997000000.0, 3003000000.0, 101)
    >>> low, high = response.band
    >>> round((high - low) / 1e6, 2)  # MHz: f0/Q·√(10^0.1 − 1) = 0.76
    0.76
    """
    _expect("frequency_response", "tube", tube, Tube, _tr("объектом klystron.Tube"))
    _expect("frequency_response", "start", start, _REAL, _tr("частотой в Гц или None"), none=True)
    _expect("frequency_response", "stop", stop, _REAL, _tr("частотой в Гц или None"), none=True)
    _expect("frequency_response", "points", points, _INT, _tr("целым (int)"))
    _expect("frequency_response", "threads", threads, _INT, _tr("целым (int) или None"), none=True)
    try:
        *arrays, figures = _core._tube_frequency_response(
            tube._dict(), None if start is None else float(start),
            None if stop is None else float(stop), int(points),
            None if threads is None else int(threads))
    except TubeError as error:
        raise _file_error(error) from None
    return FrequencyResponse(tube, arrays, figures)


# The variables of optimise(tube): (kind of explore/TubeOptimise.h, unit).
_TUBE_VARIABLES = {"frequency": 0, "q": 1, "position": 2, "voltage": 3, "phase": 4}
_TUBE_VARIABLE = re.compile(r"cavity[_ -](frequency|q|position|voltage|phase)[_ ](\d+)$")


def _optimise_tube(tube, vary, objective, evaluations, threads, progress, settings):
    if settings or threads is not None or progress not in (None, False):
        raise TypeError(_tr("optimise(tube): модель задает сама лампа; threads, progress и "
                            "настройки не принимаются"))
    if objective == "i1-end":  # the default of a parameter set
        objective = "efficiency"
    _expect("optimise", "objective", objective, str, _tr("'efficiency', 'gain' или 'output-power'"))
    evaluations = _whole("evaluations", evaluations, 1, 2**31 - 1)
    if not isinstance(vary, Mapping) or not vary:
        raise ValueError(_tr("vary должен быть словарем (dict): {'cavity_voltage_2': (low, high), "
                             "'cavity_phase_2': None}"))
    variables = []
    for name, bounds in vary.items():
        match = _TUBE_VARIABLE.match(str(name))
        if match is None:
            raise ValueError(_tr("optimise(tube): {name!r} не переменная лампы: cavity_voltage_K, "
                                 "cavity_phase_K, cavity_position_K, cavity_frequency_K, "
                                 "cavity_q_K").format(name=name))
        kind, cavity = match[1], int(match[2])
        if bounds is None and kind == "phase":
            bounds = (0.0, 2.0 * math.pi)
        if bounds is None or len(bounds) != 2:
            raise ValueError(_tr("optimise(tube): для {name} нужны границы (low, high)").format(name=name))
        variables.append((_TUBE_VARIABLES[kind], cavity - 1, float(bounds[0]),
                          float(bounds[1])))
    try:
        best, figure, count = _core._tube_optimise(tube._dict(), variables, objective,
                                                   evaluations)
    except TubeError as error:
        raise _file_error(error) from None
    return Tube._from_dict(best), figure, count

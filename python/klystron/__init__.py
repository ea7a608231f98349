"""The klystron bunching calculator from Python.

    import klystron
    params = klystron.Params(resonators=3)
    params.length[:2] = [4.0, 6.0]
    results = klystron.run(params)          # NumPy arrays: z, phase, velocity, harmonics, ...
    png = klystron.render(results, "harmonics")

    grid = klystron.sweep(params, vary={"length 1": (2.0, 20.0, 37)}, objective="i1-max")
    best = klystron.optimise(params, vary={"length 1": (1, 40), "phase 2": None},
                             objective="i1-end", evaluations=300)

Params, run, Results and render are the program's own parameter set,
calculation and renderer: the values equal the batch program's (klystron-batch)
value for value.  sweep and optimise run the exploration module with the names
of its variables ("length K", "am K", "phase K", "plasma-freq",
"coulomb-decay"), objectives ("i1-end", "i3-max", "output-end", "output-max")
and algorithms ("direct-l+bobyqa", "crs2+sbplx", "mlsl+bobyqa", ...).
A sweep given a Dask distributed.Client runs its sets on the cluster.
"""

import math
from collections.abc import Mapping

import numpy as np

from . import _core
from ._core import LimitError, Params, Results, __version__, render, run

__all__ = ["LimitError", "Optimum", "Params", "Results", "Sweep", "optimise", "render", "run",
           "sweep"]

for _item in (LimitError, Params, Results, render, run):
    _item.__module__ = __name__
del _item


class Sweep:
    """The figures of every set of a sweep's grid, in grid order.

    The first variable of vary varies slowest (nested loops in the order
    given); figure.reshape(shape) gives the grid as an array.

    Attributes:
      names          the variables, as the exploration module names them
      shape          the number of values of each variable
      objective      the objective's name
      values         [sets, variables] the values of each set (float64)
      figure         [sets] the objective (NaN for a set whose particles stop)
      z_at           [sets] the z of the largest value ("-max" objectives) or of
                     the last row ("-end"), relative units of z
      feasible       [sets] bool: the run's particles did not stop
      max_harmonics  [sets, harmonics] the largest I_n/I_0 along the last tube
      max_output     [sets] the largest output factor along the last tube
      best           the index of the best feasible set, or None
      params         the base set, with the space-charge model the sweep used
    """

    def __init__(self, params, plan, parts):
        self.params = params.copy()
        self.names = tuple(plan["names"])
        self.shape = tuple(plan["shape"])
        self.objective = plan["objective"]
        parts = sorted(parts, key=lambda part: part["first"])
        for key in ("values", "figure", "z_at", "feasible", "max_harmonics", "max_output"):
            setattr(self, key, np.concatenate([part[key] for part in parts]))
        if len(self.figure) != plan["count"]:
            raise RuntimeError("a sweep's parts do not cover its grid")
        candidates = np.where(self.feasible, self.figure, -np.inf)
        self.best = int(np.argmax(candidates)) if self.feasible.any() else None

    def __len__(self):
        return len(self.figure)

    def params_at(self, index):
        """The base set with the values of set index applied."""
        params = self.params.copy()
        for name, value in zip(self.names, self.values[index]):
            _set_variable(params, name, float(value))
        return params

    def __repr__(self):
        best = "" if self.best is None else f" best={self.figure[self.best]:.6g} at {self.best}"
        return (f"<klystron.Sweep {self.objective} over {', '.join(self.names)} "
                f"shape={self.shape}{best}>")


class Optimum:
    """The outcome of an optimisation.

    Attributes:
      params     the best set (the base when no evaluation was feasible)
      figure     the best objective value (NaN when none was feasible)
      z_at       its z, relative units of z
      values     the variables' values of the best set
      names      the variables, as the exploration module names them
      objective, algorithm   their names
      history    every evaluation in the order run: a dict of arrays
                 values [n, variables], figure, z_at, feasible, stage
                 (0 the global stage, 1 the local polish)
      best       the index of the best evaluation in the history, or None
    """

    def __init__(self, outcome):
        self.params = outcome["params"]
        self.names = tuple(outcome["names"])
        self.objective = outcome["objective"]
        self.algorithm = outcome["algorithm"]
        self.history = outcome["history"]
        self.best = outcome["best"]
        if self.best is None:
            self.figure, self.z_at = math.nan, math.nan
            self.values = np.full(len(self.names), np.nan)
        else:
            self.figure = float(self.history["figure"][self.best])
            self.z_at = float(self.history["z_at"][self.best])
            self.values = self.history["values"][self.best].copy()

    def __repr__(self):
        values = ", ".join(f"{n}={v:.6g}" for n, v in zip(self.names, self.values))
        return (f"<klystron.Optimum {self.objective}={self.figure:.6g} at {values} after "
                f"{len(self.history['figure'])} runs ({self.algorithm})>")


def _set_variable(params, name, value):
    kind, _, tube = name.partition(" ")
    if tube:
        getattr(params, kind)[int(tube) - 1] = value
    else:
        setattr(params, kind.replace("-", "_"), value)


def _axes(vary):
    if not isinstance(vary, Mapping) or not vary:
        raise ValueError("vary must be a dict of one to three variables: "
                         "{'length 1': (start, stop, count), ...}")
    axes = []
    for name, axis in vary.items():
        try:
            start, stop, count = axis
        except (TypeError, ValueError):
            raise ValueError(f"{name}: expected (start, stop, count), not {axis!r}") from None
        if isinstance(count, bool) or int(count) != count:
            raise ValueError(f"{name}: the number of values must be a whole number")
        axes.append((str(name), float(start), float(stop), int(count)))
    return axes


def _with_settings(params, function, settings):
    """A copy of the set with the model settings given as keywords (None keeps its own)."""
    params = params.copy()
    for name, value in settings.items():
        if name not in Params.settings:
            raise TypeError(f"{function}() got an unexpected keyword argument '{name}'")
        if value is not None:
            setattr(params, name, value)
    return params


def _sweep_batch(params, axes, objective, first, count, threads, force):
    """One batch of a distributed sweep, run on a Dask worker."""
    return _core._sweep_range(params, axes, objective, first, count, threads=threads,
                              force=force)


def sweep(params, vary, objective="i1-max", client=None, *, threads=None, progress=None,
          batch=None, force=False, **settings):
    """Runs every set of a grid and returns a Sweep, in grid order.

    vary: {"length 1": (2.0, 20.0, 37), "phase 2": (0, 6.2832, 64)}: one to
    three variables, each from start to stop in count values (the ends exact);
    the first varies slowest.
    objective: "i1-max", "i2-end", "output-max", ...
    client: None runs the sets on local threads as the batch program does
    (threads in all, None for every core); a Dask distributed.Client sends
    batches of sets to its workers (each batch on `threads` threads of its
    worker, default 1) and reassembles them in grid order.  Dask reruns the
    batches of a worker that fails.  The package must be importable on the
    workers (installed, or PYTHONPATH set for them).
    batch: sets per Dask task (default: about four tasks per worker thread).
    progress: progress(sets_done, sets_total), from the calling thread.
    force: allow more than a million sets.
    Model settings of the set (Params.settings, e.g. space_charge='train') may
    be given as keywords for this sweep; None takes the set's own.

    The set and the grid are checked first (LimitError, ValueError); Ctrl-C
    cancels a local sweep, and a distributed one's outstanding tasks.
    """
    axes = _axes(vary)
    plan = _core._sweep_plan(params, axes, objective, force)
    params = _with_settings(params, "sweep", settings)
    if client is None:
        part = _core._sweep_range(params, axes, objective, 0, plan["count"], threads=threads,
                                  force=force, progress=progress)
        return Sweep(params, plan, [part])
    return Sweep(params, plan, _distributed_parts(client, params, axes, objective, plan, threads,
                                                  progress, batch, force))


def _distributed_parts(client, params, axes, objective, plan, threads, progress, batch, force):
    from distributed import as_completed  # only a distributed sweep needs Dask

    total = plan["count"]
    if batch is None:
        workers = sum(client.nthreads().values()) or 1
        batch = max(1, math.ceil(total / (4 * workers)))
    if isinstance(batch, bool) or int(batch) != batch or batch < 1:
        raise ValueError("batch must be a whole number of sets ≥ 1")
    batch = int(batch)
    firsts = list(range(0, total, batch))
    counts = [min(batch, total - first) for first in firsts]
    per_batch_threads = 1 if threads is None else threads
    futures = client.map(_sweep_batch, [params] * len(firsts), [axes] * len(firsts),
                         [objective] * len(firsts), firsts, counts,
                         [per_batch_threads] * len(firsts), [force] * len(firsts), pure=False)
    parts = []
    try:
        for future in as_completed(futures):
            part = future.result()
            parts.append(part)
            if progress is not None:
                progress(sum(len(p["figure"]) for p in parts), total)
    except BaseException:
        client.cancel(futures)
        raise
    return parts


def optimise(params, vary, objective="i1-end", algorithm="direct-l+bobyqa", evaluations=2000,
             seed=0, *, tolerance=1e-6, threads=None, progress=None, **settings):
    """Maximises the objective over the variables and returns an Optimum.

    vary: {"length 1": (1, 400), "phase 2": None}: each variable with its
    bounds (low, high), or None for its defaults (the limits; lengths 0 … 100;
    phases one whole period, crossed freely).
    algorithm: the global stage, "+", the local polish: "direct-l+bobyqa",
    "crs2+sbplx", "mlsl+bobyqa", ...; evaluations: runs in all (the global
    stage takes three quarters); seed: for the stochastic algorithms.
    Each run uses `threads` threads (None: every core): the history is the same
    whatever the count.  progress: progress(runs_done, evaluations).
    Model settings of the set (Params.settings, e.g. space_charge='train') may
    be given as keywords; None takes the set's own.
    The GIL is released; Ctrl-C cancels.
    """
    if isinstance(evaluations, bool) or int(evaluations) != evaluations:
        raise ValueError("evaluations must be a whole number")
    if not isinstance(vary, Mapping):
        raise ValueError("vary must be a dict: {'length 1': (low, high), 'phase 2': None}")
    if isinstance(seed, bool) or int(seed) != seed or not 0 <= seed < 2**64:
        raise ValueError(f"seed must be a whole number 0 … 2**64 - 1, not {seed!r}")
    params = _with_settings(params, "optimise", settings)
    return Optimum(_core._optimise(params, dict(vary), objective, algorithm, int(evaluations),
                                   int(seed), float(tolerance), threads, progress))



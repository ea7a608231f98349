"""The klystron bunching calculator from Python.

    import klystron
    params = klystron.Params(resonators=3)
    params.length[:2] = [4.0, 6.0]
    results = klystron.run(params)          # NumPy arrays: z, phase, velocity, harmonics, ...
    png = klystron.render(results, "harmonics")

Params, run, Results and render are the program's own parameter set,
calculation and renderer; the values equal the batch program's (klystron-batch)
value for value.
"""

from ._core import LimitError, Params, Results, render, run

__all__ = ["LimitError", "Params", "Results", "render", "run"]

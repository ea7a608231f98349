"""Misuse that once crashed the interpreter or misled: each case runs in a
process of its own, so that a crash fails its case alone, and must end in the
exception named (or in nothing, for "ok")."""

import subprocess
import sys

import pytest

SETUP = """
import math, pickle, warnings
import numpy as np
import klystron
warnings.simplefilter("error", DeprecationWarning)
params = klystron.Params(resonators=3)
results = klystron.run(params)
"""

# (case, code, the exception it must raise, or "ok")
CASES = [
    # Pickles of every protocol, for every class, round-trip.
    ("pickle-protocols", """
sweep = klystron.sweep(params, vary={"length_1": (2.0, 4.0, 3)})
best = klystron.optimise(params, vary={"length_1": (2.0, 4.0)}, evaluations=5)
for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
    assert pickle.loads(pickle.dumps(params, protocol)) == params
    back = pickle.loads(pickle.dumps(results, protocol))
    assert np.array_equal(back.particle_phase, results.particle_phase)
    assert pickle.loads(pickle.dumps(sweep, protocol)).figure.tolist() == sweep.figure.tolist()
    assert pickle.loads(pickle.dumps(best, protocol)).params == best.params
""", "ok"),
    # Objects made without __init__ hold a valid value.
    ("results-new", """
empty = klystron.Results.__new__(klystron.Results)
assert empty.rows == 0 and empty.particle_phase.shape[0] == 0 and empty.breakdown is None
assert klystron.Params.__new__(klystron.Params) == klystron.Params()
""", "ok"),
    ("results-new-render", "klystron.render(klystron.Results.__new__(klystron.Results))",
     "ValueError"),
    # The arrays stay read-only.
    ("read-only", """
for array in (results.z, results.particle_phase, results.velocity, results.current_harmonics,
              results.output_factor):
    try:
        array.flags.writeable = True
    except ValueError:
        continue
    raise AssertionError("writeable again")
""", "ok"),
    ("nan-equal", """
a = klystron.Params(plasma_freq=math.nan)
assert a == a and a == a.copy() and a != klystron.Params()
""", "ok"),
    # Pickled state is checked.
    ("state-cause", """
r = klystron.Results.__new__(klystron.Results)
state = list(results.__getstate__()); state[9] = 77
r.__setstate__(tuple(state))
""", "ValueError"),
    ("state-tube", """
r = klystron.Results.__new__(klystron.Results)
state = list(results.__getstate__()); state[7], state[8], state[9] = 10, 1000, 1
r.__setstate__(tuple(state))
""", "ValueError"),
    ("state-row", """
r = klystron.Results.__new__(klystron.Results)
state = list(results.__getstate__()); state[7], state[8], state[9] = 10**6, 0, 1
r.__setstate__(tuple(state))
""", "ValueError"),
    ("state-params", "klystron.Params.__new__(klystron.Params).__setstate__({'particles': 'x'})",
     "TypeError"),
    # The batch program's rules.
    ("evaluations-huge", "klystron.optimise(params, vary={'length_1': None}, evaluations=2**40)",
     "ValueError"),
    ("tolerance-zero", "klystron.optimise(params, vary={'length_1': None}, tolerance=0)",
     "ValueError"),
    ("tolerance-two", "klystron.optimise(params, vary={'length_1': None}, tolerance=2)",
     "ValueError"),
    ("seed-huge", "klystron.optimise(params, vary={'length_1': None}, seed=2**40)", "ValueError"),
    ("batch-zero", "klystron._distributed_parts(None, params, [], None, 'i1-max', "
                   "{'count': 3}, None, None, 0, False)", "ValueError"),
    ("complex-table", "params.am = np.zeros(9, complex)", "TypeError"),
    ("complex-real", "params.plasma_freq = 1j", "TypeError"),
    ("complex-numpy", "params.plasma_freq = np.complex128(1)", "TypeError"),
    ("bool-real", "params.plasma_freq = True", "TypeError"),
    # Wrong types name the argument.
    ("render-params", "klystron.render(params)", "TypeError: render: results"),
    ("run-results", "klystron.run(results)", "TypeError: run: params"),
    ("run-threads", "klystron.run(params, threads='a')", "TypeError: run: threads"),
    ("run-threads-bool", "klystron.run(params, threads=True)", "TypeError: run: threads"),
    ("render-size", "klystron.render(results, size='big')", "TypeError: render: size"),
    ("render-kind", "klystron.render(results, kind=3)", "TypeError: render: kind"),
    ("sweep-count-real", "klystron.sweep(params, vary={'length_1': (1, 2, 3.0)})",
     "TypeError: sweep: length_1: count"),
    ("sweep-start-text", "klystron.sweep(params, vary={'length_1': ('1', 2, 3)})",
     "TypeError: sweep: length_1: start"),
    ("sweep-force", "klystron.sweep(params, vary={'length_1': (1, 2, 3)}, force='no')",
     "TypeError: sweep: force"),
    ("sweep-params", "klystron.sweep(None, vary={'length_1': (1, 2, 2)})",
     "TypeError: sweep: params"),
    ("optimise-params", "klystron.optimise(3, vary={'length_1': None})",
     "TypeError: optimise: params"),
    ("params-positional", "klystron.Params(5)", "TypeError: Params() takes its fields"),
    ("sweep-objective", "klystron.sweep(params, vary={'length_1': (1, 2, 3)}, objective=3)",
     "TypeError: sweep: objective"),
    ("optimise-algorithm", "klystron.optimise(params, vary={'length_1': None}, algorithm=3)",
     "TypeError: optimise: algorithm"),
    ("optimise-objective", "klystron.optimise(params, vary={'length_1': None}, objective=None)",
     "TypeError: optimise: objective"),
    ("space-charge-none", "klystron.Params(space_charge=None)", "TypeError: space_charge"),
    ("space-charge-set", "params.space_charge = 5", "TypeError: space_charge"),
    ("run-space-charge", "klystron.run(params, space_charge=5)", "TypeError: run: space_charge"),
    # Paths the file system takes but UTF-8 does not.
    ("path-bytes", "klystron.Params.read(b'/nonexistent/\\xff.lwf')", "FileNotFoundError"),
    ("path-surrogate", "klystron.Params.read('/nonexistent/\\udcff.lwf')", "FileNotFoundError"),
    ("path-write", "params.write(b'/nonexistent/\\xff.lwf')", "FileNotFoundError"),
    ("path-type", "klystron.Params.read(3)", "TypeError"),
]


@pytest.mark.parametrize("code, expected", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_misuse_raises_and_never_crashes(code, expected, tmp_path, english):
    done = subprocess.run([sys.executable, "-c", SETUP + code], capture_output=True, text=True,
                          check=False, cwd=tmp_path, timeout=120)
    if expected == "ok":
        assert done.returncode == 0, done.stderr
        return
    assert done.returncode == 1, f"exit {done.returncode}: {done.stderr}"
    last = done.stderr.strip().splitlines()[-1]
    assert last.startswith(expected), done.stderr
    assert "Invoked with" not in done.stderr and "incompatible function" not in done.stderr

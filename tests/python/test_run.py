"""klystron.run: the batch program's values, the breakdown, progress, the GIL
released while it runs, and Ctrl-C."""

import os
import signal
import threading

import numpy as np
import pytest

import klystron
from conftest import batch, batch_options, read_csv, stopping_set, three_tube_set, train_set


def space_charge_stop():
    """Forces that do not fall off with distance stop particles inside the tube."""
    return klystron.Params(coulomb_decay=0.0)


@pytest.mark.parametrize("make", [klystron.Params, three_tube_set, train_set, stopping_set,
                                  space_charge_stop],
                         ids=["defaults", "three-tubes", "train", "stopped", "space-charge-stop"])
def test_run_equals_the_batch_programs_csv(make, tmp_path):
    params = make()
    csv = tmp_path / "rows.csv"
    result = batch(*batch_options(params), "--csv", csv)
    assert result.returncode == 0, result.stderr
    expected = read_csv(csv, params)
    results = klystron.run(params)
    rows = (params.resonators - 1) * params.points
    assert results.rows == rows
    for name, table in expected.items():
        array = getattr(results, name)
        assert array.dtype == np.float32 and array.shape == table.shape, name
        assert np.array_equal(array, table, equal_nan=True), name
    assert results.params == params
    assert results.z_end == np.float32(sum(params.length[:params.resonators - 1]))
    # The warning is the batch program's.
    if results.warning is None:
        assert result.stderr == ""
    else:
        assert result.stderr == f"klystron-batch: внимание: {results.warning}\n"


def test_space_charge_model_comes_from_the_set_unless_given():
    period, train = three_tube_set(), train_set()
    by_set = klystron.run(train)
    assert by_set.space_charge == "train" and by_set.params == train
    assert np.array_equal(klystron.run(period, space_charge="train").particle_phase, by_set.particle_phase)
    plain = klystron.run(train, space_charge="period")
    assert plain.space_charge == "period" and plain.params == period
    assert np.array_equal(plain.particle_phase, klystron.run(period).particle_phase)
    assert not np.array_equal(plain.particle_phase, by_set.particle_phase)


def test_breakdown_attributes():
    results = klystron.run(stopping_set())
    assert results.breakdown == "resonator" and results.breakdown_tube == 2
    assert results.breakdown_resonator == 2
    first = results.first_invalid_row
    assert first == 30 and results.last_valid_z == pytest.approx(5.0)
    for array in (results.particle_phase, results.velocity, results.current_harmonics, results.output_factor):
        assert np.isfinite(array[:first]).all()
    # The resonator leaves the phases and stops the velocities.
    assert np.isnan(results.velocity[first]).any() and np.isnan(results.particle_phase[first + 1:]).all()
    assert results.warning.startswith("Резонатор 2 останавливает частицы")
    forces = klystron.run(space_charge_stop())
    assert (forces.breakdown, forces.breakdown_tube, forces.breakdown_resonator) == (
        "space-charge", 1, None)
    clean = klystron.run(klystron.Params())
    assert (clean.breakdown, clean.breakdown_tube, clean.breakdown_resonator, clean.last_valid_z,
            clean.warning) == (None, None, None, None, None)


def test_arrays_own_their_memory_and_are_read_only():
    results = klystron.run(three_tube_set())
    phase = results.particle_phase
    expected = phase.copy()
    del results
    klystron.run(klystron.Params(particles=500, points=200))  # reuses freed memory
    assert np.array_equal(phase, expected)
    with pytest.raises(ValueError):
        phase[0, 0] = 1.0


def test_threads_do_not_change_the_results_and_bad_options_are_refused():
    params = three_tube_set()
    one = klystron.run(params, threads=1)
    many = klystron.run(params, threads=7)
    assert np.array_equal(one.particle_phase, many.particle_phase) and np.array_equal(one.velocity, many.velocity)
    for options, error in (({"threads": 0}, ValueError), ({"threads": 257}, ValueError),
                           ({"space_charge": "pairs"}, ValueError),
                           ({"progress": 3}, TypeError)):
        with pytest.raises(error):
            klystron.run(params, **options)


def test_progress_reports_rows_in_order_and_ends_complete():
    seen = []
    params = klystron.Params(particles=300, resonators=4, points=400)
    klystron.run(params, threads=2, progress=lambda done, total: seen.append((done, total)))
    total = 3 * 400
    assert seen[-1] == (total, total)
    done = [d for d, _ in seen]
    assert all(t == total for _, t in seen) and done == sorted(set(done))


def test_an_exception_in_progress_cancels_the_run(long_set):
    calls = []

    def progress(done, total):
        calls.append(done)
        raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        klystron.run(long_set, threads=2, progress=progress)
    assert len(calls) == 1 and calls[0] < 9 * 2000


class StopRun(Exception):
    pass


def test_two_runs_in_two_threads_compute_at_the_same_time(long_set):
    # Each run's progress, called in the middle of its run, waits for the
    # other's: they meet only if both compute at once.  Were the GIL held
    # while a run computes, the other could not even start, and the barrier
    # would break at its timeout.
    meeting = threading.Barrier(2, timeout=120)
    met, errors = [], []

    def progress(done, total):
        if 0 < done < total:
            meeting.wait()
            met.append(done)
            raise StopRun  # both have shown it; no need to wait for the end

    def work():
        try:
            klystron.run(long_set, threads=1, progress=progress)
        except StopRun:
            pass
        except BaseException as error:  # a broken barrier, above all
            errors.append(error)

    workers = [threading.Thread(target=work) for _ in range(2)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert errors == [] and len(met) == 2


def test_keyboard_interrupt_cancels_a_long_run_within_a_row(long_set):
    # Ctrl-C as a terminal sends it, from another thread, once the run has
    # shown progress; the main thread then waits for the run in C++.
    assert threading.current_thread() is threading.main_thread()
    reported = []

    def progress(done, total):
        reported.append(done)
        if len(reported) == 1:
            threading.Thread(target=os.kill, args=(os.getpid(), signal.SIGINT)).start()

    with pytest.raises(KeyboardInterrupt):
        klystron.run(long_set, threads=2, progress=progress)
    # A run to the end reports 18000 rows and takes minutes.
    assert reported and reported[-1] < 9 * 2000
    # The module is usable afterwards.
    assert klystron.run(klystron.Params()).rows == 30


def test_results_pickle_with_their_arrays_and_breakdown():
    import pickle

    results = klystron.run(stopping_set())
    back = pickle.loads(pickle.dumps(results))
    for name in ("z", "particle_phase", "velocity", "current_harmonics", "output_factor"):
        array = getattr(back, name)
        assert np.array_equal(array, getattr(results, name), equal_nan=True), name
        assert not array.flags.writeable
    for name in ("params", "breakdown", "breakdown_tube", "breakdown_resonator",
                 "first_invalid_row", "last_valid_z",
                 "warning", "z_end", "space_charge"):
        assert getattr(back, name) == getattr(results, name), name
    assert klystron.render(back, "velocity", fmt="bmp") == klystron.render(results, "velocity",
                                                                           fmt="bmp")
    state = results.__getstate__()
    with pytest.raises(ValueError):  # an array that does not fit its set
        klystron.Results.__new__(klystron.Results).__setstate__(
            (state[0], state[1][:-1]) + state[2:])

"""klystron.sweep on a Dask LocalCluster of two worker processes."""

import os
import time

import numpy as np
import pytest

import klystron
from conftest import three_tube_set

distributed = pytest.importorskip("distributed")


def workers(client):
    """The scheduler's workers now (the client's own copy lags behind)."""
    return client.run_on_scheduler(lambda dask_scheduler: sorted(dask_scheduler.workers))


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address="127.0.0.1:0",
                                       scheduler_kwargs={"dashboard": False}, silence_logs=40)
    with distributed.Client(cluster) as dask_client:
        yield dask_client
    cluster.close()


def test_distributed_sweep_equals_the_local_one_value_for_value(client):
    params = three_tube_set()
    vary = {"am 2": (0.0, 0.6, 7), "phase 3": (0.0, 6.0, 5)}
    local = klystron.sweep(params, vary=vary, objective="output-max")
    remote = klystron.sweep(params, vary=vary, objective="output-max", client=client, batch=4)
    assert remote.names == local.names and remote.shape == local.shape
    for key in ("values", "figure", "z_at", "feasible", "max_harmonics", "max_output"):
        assert np.array_equal(getattr(remote, key), getattr(local, key), equal_nan=True), key
    assert remote.best == local.best



def test_a_list_of_sets_on_the_cluster_equals_the_local_one(client):
    params = three_tube_set()
    sets = {"am_2": [0.0, 0.6, 0.3, 0.95, 0.1], "phase_3": [0.0, 1.0, 6.0, 2.5, 4.0]}
    local = klystron.sweep(params, sets=sets, objective="i2-end")
    remote = klystron.sweep(params, sets=sets, objective="i2-end", client=client, batch=2)
    assert remote.grid is False and remote.names == local.names == ("am 2", "phase 3")
    for key in ("values", "figure", "z_at", "feasible", "max_harmonics", "max_output"):
        assert np.array_equal(getattr(remote, key), getattr(local, key), equal_nan=True), key


def test_progress_counts_the_sets_as_the_workers_finish_them(client):
    params = klystron.Params(particles=300, points=300)
    seen = []
    klystron.sweep(params, vary={"length 1": (2.0, 8.0, 16)}, client=client, batch=8,
                   progress=lambda done, total: seen.append((done, total)))
    done = [d for d, _ in seen]
    assert seen[-1] == (16, 16) and done == sorted(set(done))
    # Counts inside a batch, not only whole batches of 8.
    assert set(done) - {0, 8, 16}, seen


def executing(client):
    """The tasks each worker is running now (a cancelled task runs on until its
    function returns)."""
    return client.run(lambda dask_worker: len(dask_worker.state.executing))


def test_a_cancelled_sweep_stops_the_batches_running_on_the_workers(client):
    # Two batches of 20 long sets would keep both workers busy for minutes.
    params = klystron.Params(particles=500, resonators=10, points=2000)
    started = []

    def progress(done, total):
        if len(started) < 2 and sum(executing(client).values()) == 2:
            started.append(done)
        if started:
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        klystron.sweep(params, vary={"length 1": (2.0, 8.0, 40)}, client=client, batch=20,
                       progress=progress)
    assert started
    deadline = time.monotonic() + 60
    while any(executing(client).values()) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not any(executing(client).values())
    small = klystron.sweep(klystron.Params(), vary={"am 1": (0.0, 0.5, 3)}, client=client)
    assert small.feasible.all()


def test_a_worker_lost_in_the_middle_of_a_sweep_costs_nothing(client):
    # The first finished batch kills one worker process; Dask runs its
    # batches again elsewhere (its nanny starts a new worker).
    params = klystron.Params(particles=300, points=300)
    vary = {"length 1": (2.0, 8.0, 16)}
    local = klystron.sweep(params, vary=vary, objective="i1-max")
    victim = sorted(workers(client))[0]
    killed = []

    def progress(done, total):
        if not killed:
            killed.append(done)
            client.run(os._exit, 1, workers=[victim], on_error="ignore")

    remote = klystron.sweep(params, vary=vary, objective="i1-max", client=client, batch=1,
                            progress=progress)
    assert killed and killed[0] < 16
    assert np.array_equal(remote.figure, local.figure) and np.array_equal(remote.z_at, local.z_at)
    # The nanny has started a new worker in the victim's place.
    deadline = time.monotonic() + 120
    while (victim in workers(client) or len(workers(client)) < 2) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert victim not in workers(client) and len(workers(client)) == 2


def test_distributed_sweep_refuses_before_sending_anything(client):
    with pytest.raises(ValueError):
        klystron.sweep(klystron.Params(), vary={"length 5": (1, 2, 3)}, client=client)
    with pytest.raises(ValueError):
        klystron.sweep(klystron.Params(), vary={"length 1": (1, 2, 3)}, client=client, batch=0)

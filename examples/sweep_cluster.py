"""Sweeps the length of the first drift tube and the phase of the second
resonator on a Dask cluster, here a LocalCluster of two worker processes on
this machine; any other Dask deployment (SSH, Slurm, Kubernetes) is used the
same way through its Client.

    PYTHONPATH=build/python /usr/bin/python3 examples/sweep_cluster.py [OUTPUT_FOLDER]

The workers import klystron too: install it (cmake --install) or export
PYTHONPATH before starting them.  Writes sweep.csv and sweep.png into
OUTPUT_FOLDER (default: the current folder) and prints the best set.
"""

import csv
import pathlib
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from distributed import Client, LocalCluster  # noqa: E402

import klystron  # noqa: E402

# No dashboard: its web server (and the scheduler's other HTTP routes, on a free
# port of this machine only) would otherwise listen on port 8787, where anyone
# on the network could watch.  dashboard_address=None is not enough: the
# scheduler then serves its routes on the default port all the same.
CLUSTER = {"n_workers": 2, "threads_per_worker": 1, "dashboard_address": "127.0.0.1:0",
           "scheduler_kwargs": {"dashboard": False}, "silence_logs": 40}


def main(folder):
    folder.mkdir(parents=True, exist_ok=True)
    params = klystron.Params(resonators=3)
    vary = {"length 1": (2.0, 12.0, 11), "phase 2": (0.0, 6.2832, 12)}
    with LocalCluster(**CLUSTER) as cluster, Client(cluster) as client:
        sweep = klystron.sweep(params, vary=vary, objective="i1-max", client=client)

    with open(folder / "sweep.csv", "w", newline="", encoding="utf-8") as f:
        writer = csv.writer(f)
        writer.writerow([*sweep.names, sweep.objective, "z", "feasible"])
        for values, figure, z, ok in zip(sweep.values, sweep.figure, sweep.z_at, sweep.feasible):
            writer.writerow([*map(repr, values.tolist()), repr(figure), repr(z), int(ok)])

    grid = sweep.figure.reshape(sweep.shape)
    fig, ax = plt.subplots(figsize=(7, 5))
    (l0, l1, _), (p0, p1, _) = vary.values()
    image = ax.imshow(grid.T, origin="lower", aspect="auto", extent=(l0, l1, p0, p1))
    fig.colorbar(image, label="largest I1/I0 in the last tube")
    ax.set_xlabel(sweep.names[0])
    ax.set_ylabel(sweep.names[1])
    fig.savefig(folder / "sweep.png", dpi=100)
    plt.close(fig)

    best = sweep.values[sweep.best]
    print(f"best {sweep.objective} = {sweep.figure[sweep.best]:.6g} at "
          + ", ".join(f"{n} = {v:.6g}" for n, v in zip(sweep.names, best)))


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "."))

"""Runs the program's default set and plots the phase trajectories and the
beam-current harmonics with matplotlib.

    PYTHONPATH=build/python /usr/bin/python3 examples/plot_defaults.py [OUTPUT_FOLDER]

Writes phase.png and harmonics.png into OUTPUT_FOLDER (default: the current
folder) and prints the largest first harmonic and where it is reached.
"""

import pathlib
import sys

import matplotlib

matplotlib.use("Agg")  # files only, no display
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

import klystron  # noqa: E402


def main(folder):
    folder.mkdir(parents=True, exist_ok=True)
    params = klystron.Params()
    results = klystron.run(params)

    fig, ax = plt.subplots(figsize=(8, 5))
    # One line per particle: phase against z.
    ax.plot(results.z, results.particle_phase, color="tab:blue", linewidth=0.6)
    for z in np.cumsum(params.length[:params.resonators - 1]):
        ax.axvline(z, color="grey", linewidth=0.8, linestyle=":")
    ax.set_xlabel("z (relative units)")
    ax.set_ylabel("phase (rad)")
    ax.set_title(f"Phase trajectories, {params.particles} large particles")
    fig.savefig(folder / "phase.png", dpi=100)
    plt.close(fig)

    # The axes of the program's own harmonics picture: the output factor on the
    # left axis (0 ... 1), the harmonic amplitudes I_n/I_0 on the right one
    # (0 ... 2), so that a value read here is the value read there.
    fig, ax = plt.subplots(figsize=(8, 5))
    right = ax.twinx()
    for n in range(params.harmonics):
        right.plot(results.z, results.current_harmonics[:, n], label=f"I{n + 1}")
    ax.plot(results.z, results.output_factor, color="black", linestyle="--", label="Kout")
    ax.set_xlabel("z (relative units)")
    ax.set_ylabel("I/I0 (output factor Kout)")
    right.set_ylabel("In/I0 (harmonics)")
    ax.set_ylim(0, 1)
    right.set_ylim(0, 2)
    lines = right.get_lines() + ax.get_lines()
    right.legend(lines, [line.get_label() for line in lines], loc="upper left")
    ax.set_title("Beam-current harmonics")
    fig.savefig(folder / "harmonics.png", dpi=100)
    plt.close(fig)

    row = int(np.argmax(results.current_harmonics[:, 0]))
    print(f"largest I1/I0 = {results.current_harmonics[row, 0]:.6g} at z = {results.z[row]:.6g}")


if __name__ == "__main__":
    main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "."))

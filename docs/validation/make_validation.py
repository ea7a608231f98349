#!/usr/bin/python3
"""Runs klystron-batch on tubes made for each anchor of docs/validation.md and
compares the runs with theory computed here, independently of the program
(SciPy's Bessel functions, CODATA constants): one plot per anchor and a table
of the measured figures.  Exits with status 1 when a figure is outside its
tolerance, so the test that runs this script fails with it.

    /usr/bin/python3 docs/validation/make_validation.py --batch build/cli/klystron-batch \
        --out docs/validation
"""

import argparse
import csv
import io
import math
import os
import re
import subprocess
import sys
import tempfile

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from scipy import optimize, special  # noqa: E402

E = 1.602176634e-19
ME = 9.1093837015e-31
C = 299792458.0
EPS0 = 8.8541878128e-12
REST_VOLTS = ME * C * C / E
X_MAX = optimize.brentq(lambda x: special.jvp(1, x), 1.0, 3.0)  # 1.8412


class Beam:
    """The SI quantities of a beam, computed here from their definitions."""

    def __init__(self, voltage, frequency, relativistic):
        self.omega = 2 * math.pi * frequency
        if relativistic:
            self.gamma = 1 + voltage / REST_VOLTS
            self.v0 = C * math.sqrt(1 - 1 / self.gamma**2)
        else:
            self.gamma = 1.0
            self.v0 = math.sqrt(2 * E * voltage / ME)
        self.beta_e = self.omega / self.v0
        self.tau = self.beta_e / self.gamma

    def plasma_omega(self, current, radius):
        return math.sqrt(E * current / (EPS0 * ME * math.pi * radius**2 * self.v0))

    def current_for(self, p, radius):
        """The current whose P = ωp/(ω γ0^1.5) is p."""
        wp = p * self.omega * self.gamma**1.5
        return wp**2 * EPS0 * ME * math.pi * radius**2 * self.v0 / E

    def coupling(self, gap, a, b):
        half = 0.5 * self.beta_e * gap
        transit = 1.0 if half == 0 else math.sin(half) / half
        ta = self.tau * a
        return transit * 2 * special.i1(ta) / (ta * special.i0(self.tau * b))


def disk_reduction(u, w):
    r2 = 1 - 2 * special.i1(u) * (special.k1(u) + special.i1(u) * special.k0(w) / special.i0(w))
    return math.sqrt(r2)


def branch_mihran(u, w):
    rhs = u * (special.i1(u) * special.k0(w) + special.k1(u) * special.i0(w)) / (
        special.k0(u) * special.i0(w) - special.i0(u) * special.k0(w))
    j01 = special.jn_zeros(0, 1)[0]
    ta = optimize.brentq(lambda x: x * special.j1(x) / special.j0(x) - rhs, 1e-12, j01 - 1e-12)
    t = ta / u
    return 1 / math.sqrt(1 + t * t)


def tube_text(frequency, voltage, current, a, b, cavities, particles, points, space_charge,
              relativistic, harmonics=1):
    lines = [f"frequency = {frequency!r}", "[beam]", f"voltage = {voltage!r}",
             f"current = {current!r}", f"radius = {a!r}", "[tunnel]", f"radius = {b!r}"]
    for position, gap, volts, phase, output in cavities:
        lines += ["[[cavity]]", f"position = {position!r}", f"gap = {gap!r}",
                  f"voltage = {volts!r}", f"phase = {phase!r}"]
        if output:
            lines.append("output = true")
    lines += ["[model]", f"particles = {particles}", f"points = {points}",
              f"harmonics = {harmonics}", f'space_charge = "{space_charge}"',
              f"relativistic = {'true' if relativistic else 'false'}"]
    return "\n".join(lines) + "\n"


def loaded_tube_text(frequency, voltage, current, a, b, cavities, particles, points,
                     space_charge, relativistic, harmonics=1):
    """A tube whose cavities are given by their impedance: each cavity a dict of
    tube-file keys (position, gap, r_over_q, q or q0, q_ext, frequency,
    drive_power, output)."""
    lines = [f"frequency = {frequency!r}", "[beam]", f"voltage = {voltage!r}",
             f"current = {current!r}", f"radius = {a!r}", "[tunnel]", f"radius = {b!r}"]
    for cavity in cavities:
        lines.append("[[cavity]]")
        for key, value in cavity.items():
            lines.append(f"{key} = {'true' if value is True else repr(value)}")
    lines += ["[model]", f"particles = {particles}", f"points = {points}",
              f"harmonics = {harmonics}", f'space_charge = "{space_charge}"',
              f"relativistic = {'true' if relativistic else 'false'}"]
    return "\n".join(lines) + "\n"


class Runner:
    def __init__(self, batch, work):
        self.batch = batch
        self.work = work
        self.count = 0

    def tube_csv(self, text):
        self.count += 1
        path = os.path.join(self.work, f"tube{self.count}.toml")
        with open(path, "w") as f:
            f.write(text)
        done = subprocess.run([self.batch, "--quiet", "--tube", path, "--csv", "-"],
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"klystron-batch refused {path}:\n{text}\n{done.stderr}")
        out = done.stdout
        rows = list(csv.DictReader(io.StringIO(out)))
        return rows

    def frequency_sweep(self, path, low, high, count):
        done = subprocess.run([self.batch, "--quiet", "--tube", path, "--frequency-sweep",
                               f"{low!r}:{high!r}:{count}"], capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError(f"klystron-batch refused the sweep of {path}:\n{done.stderr}")
        body = "\n".join(l for l in done.stdout.splitlines() if not l.startswith("#"))
        return list(csv.DictReader(io.StringIO(body)))

    def warning(self, args):
        r = subprocess.run([self.batch, "--quiet"] + args, capture_output=True, text=True,
                           env=dict(os.environ, LC_ALL="C.UTF-8"))
        return r.stderr


def column(rows, key):
    return np.array([float(r[key]) for r in rows])


def first_maximum(z, y):
    for k in range(1, len(y) - 1):
        if y[k] >= y[k - 1] and y[k] > y[k + 1]:
            a, b, c = y[k - 1], y[k], y[k + 1]
            shift = 0.5 * (a - c) / (a - 2 * b + c)
            return z[k] + shift * (z[k + 1] - z[k]), b - 0.25 * (a - c) * shift
    raise RuntimeError("no maximum")


class Checks:
    def __init__(self):
        self.rows = []
        self.failed = False

    def add(self, anchor, case, measured, theory, error, tolerance):
        ok = error <= tolerance
        self.failed |= not ok
        self.rows.append((anchor, case, measured, theory, error, tolerance, ok))

    def markdown(self):
        out = ["| anchor | case | simulation | theory | error | tolerance | |",
               "|---|---|---|---|---|---|---|"]
        for anchor, case, m, t, e, tol, ok in self.rows:
            case = case.replace("|", "\\|")
            out.append(f"| {anchor} | {case} | {m:.6g} | {t:.6g} | {e:.2e} | {tol:.0e} | "
                       f"{'ok' if ok else 'FAILED'} |")
        return "\n".join(out) + "\n"


def relativistic_bunching(run, checks, out):
    fig, ax = plt.subplots(figsize=(6, 4))
    x = np.linspace(0, 3.5, 200)
    ax.plot(x, 2 * np.abs(special.j1(x)), "k-", lw=1, label="theory 2|J1(X)|")
    for kv, style in ((50, "o"), (200, "s"), (500, "^")):
        beam = Beam(kv * 1e3, 3e9, True)
        a, b = 8e-3, 12e-3
        am = 2e-4
        m = beam.coupling(1e-3, a, b)
        z_theory = X_MAX * beam.gamma * (beam.gamma + 1) / am / beam.beta_e
        text = tube_text(3e9, kv * 1e3, 1e-9, a, b,
                         [(0.0, 1e-3, am * kv * 1e3 / m, 0.0, False),
                          (1.6 * z_theory, 1e-3, 0.0, 0.0, False)], 96, 2000, "train", True)
        rows = run.tube_csv(text)
        z, i1 = column(rows, "z_m"), column(rows, "I1")
        x_run = beam.beta_e * z * am / (beam.gamma * (beam.gamma + 1))
        ax.plot(x_run[::60], i1[::60], style, ms=4, label=f"{kv} kV, γ0 = {beam.gamma:.3f}")
        z_max, i1_max = first_maximum(z, i1)
        checks.add("relativistic bunching", f"{kv} kV: z of the I1 maximum (m)", z_max, z_theory,
                   abs(z_max / z_theory - 1), 3e-3)
        checks.add("relativistic bunching", f"{kv} kV: I1/I0 there", i1_max,
                   2 * special.j1(X_MAX), abs(i1_max - 2 * special.j1(X_MAX)), 1e-3)
    ax.set_xlabel("X = θ0·M·V1 / (V0·γ0(γ0 + 1))")
    ax.set_ylabel("I1/I0")
    ax.legend()
    ax.set_title("Relativistic ballistic bunching")
    fig.tight_layout()
    fig.savefig(os.path.join(out, "relativistic_bunching.png"), dpi=90)
    plt.close(fig)


def small_signal(run, checks, out):
    fig, ax = plt.subplots(figsize=(6, 4))
    zeta = np.linspace(0, 1.4, 200)
    ax.plot(zeta, np.sin(0.5 * np.pi * zeta), "k-", lw=1, label="theory sin(k_q z)")
    cases = [(10e3, 0.05, 2e-3, 3e-3), (300e3, 5.0, 8e-3, 12e-3)]
    for voltage, current, a, b in cases:
        beam = Beam(voltage, 3e9, True)
        u, w = beam.tau * a, beam.tau * b
        wp = beam.plasma_omega(current, a) / beam.gamma**1.5
        for model, reduction, style in (("train", branch_mihran(u, w), "o"),
                                        ("disks", disk_reduction(u, w), "s")):
            quarter = math.pi * beam.v0 / (2 * reduction * wp)
            m = beam.coupling(1e-3, a, b)
            text = tube_text(3e9, voltage, current, a, b,
                             [(0.0, 1e-3, 2e-4 * voltage / m, 0.0, False),
                              (1.4 * quarter, 1e-3, 0.0, 0.0, False)], 64, 1500, model, True)
            rows = run.tube_csv(text)
            z, i1 = column(rows, "z_m"), column(rows, "I1")
            z_max, i1_max = first_maximum(z, i1)
            label = f"{voltage / 1e3:g} kV, {'exponential' if model == 'train' else 'disks'}"
            ax.plot(z[::40] / quarter, i1[::40] / i1_max, style, ms=3, label=label)
            checks.add("space-charge wave", f"{label}: z of the I1 maximum (m)", z_max, quarter,
                       abs(z_max / quarter - 1), 1e-2)
    ax.set_xlabel("z / (λq/4)")
    ax.set_ylabel("I1 / I1 max")
    ax.legend(fontsize=8)
    ax.set_title("Small-signal space-charge wave")
    fig.tight_layout()
    fig.savefig(os.path.join(out, "space_charge_wave.png"), dpi=90)
    plt.close(fig)


def disk_factor(run, checks, out):
    fig, ax = plt.subplots(figsize=(6, 4))
    grid = np.linspace(0.3, 2.5, 60)
    colours = {1.25: "C0", 1.5: "C1", 2.0: "C2"}
    for ratio in (1.25, 1.5, 2.0):
        ax.plot(grid, [disk_reduction(g / ratio, g) for g in grid], "-", color=colours[ratio],
                lw=1, label=f"disks, closed form, b/a = {ratio}")
        ax.plot(grid, [branch_mihran(g / ratio, g) for g in grid], "--", color=colours[ratio],
                lw=1, label=f"Branch–Mihran, b/a = {ratio}")
        for tunnel in (0.5, 1.0, 2.0):
            # A non-relativistic 10 kV beam at 1 GHz with βe·b = tunnel and P = 0.01.
            beam = Beam(10e3, 1e9, False)
            b = tunnel / beam.beta_e
            a = b / ratio
            p = 0.01
            current = beam.current_for(p, a)
            closed = disk_reduction(tunnel / ratio, tunnel)
            length = 1.3 * math.pi / (2 * p * closed) / beam.beta_e
            m = beam.coupling(0.0, a, b)
            text = tube_text(1e9, 10e3, current, a, b,
                             [(0.0, 0.0, 2e-4 * 10e3 / m, 0.0, False),
                              (length, 0.0, 0.0, 0.0, False)], 64, 1200, "disks", False)
            rows = run.tube_csv(text)
            z_max, _ = first_maximum(column(rows, "z_m"), column(rows, "I1"))
            measured = math.pi / (2 * p * beam.beta_e * z_max)
            ax.plot([tunnel], [measured], "o", color=colours[ratio], ms=5)
            checks.add("disk reduction factor", f"βe·b = {tunnel}, b/a = {ratio}", measured, closed,
                       abs(measured / closed - 1), 5e-3)
    ax.set_xlabel("βe·b/γ0")
    ax.set_ylabel("R = ωq/ωp")
    ax.legend(fontsize=7)
    ax.set_title("Reduction factor: runs of the disk kernel (dots)")
    fig.tight_layout()
    fig.savefig(os.path.join(out, "reduction_factor.png"), dpi=90)
    plt.close(fig)


def efficiency(run, checks, out):
    beam = Beam(2e3, 3e9, False)
    a, b = 8e-4, 1.2e-3
    m = beam.coupling(0.0, a, b)
    am1 = 1e-3
    length = 2 * X_MAX / am1 / beam.beta_e
    gaps, measured, theory, limit = [], [], [], []
    for am2 in np.linspace(0.1, 1.04, 24):
        text = tube_text(3e9, 2e3, 1e-9, a, b,
                         [(0.0, 0.0, am1 * 2e3 / m, 0.0, False),
                          (length, 0.0, am2 * 2e3 / m, math.pi / 2, True)], 96, 30, "train",
                         False)
        rows = run.tube_csv(text)
        eta = rows[-1].get("efficiency", "")
        if am2 >= 1.0:
            continue  # the gap stops particles: no efficiency (tested in the model's tests)
        i1 = float(rows[-1]["I1"])
        gaps.append(am2)
        measured.append(float(eta))
        theory.append(am2 * i1 / 2)
        limit.append(am2 * special.j1(X_MAX))
    fig, ax = plt.subplots(figsize=(6, 4))
    ax.plot(gaps, limit, "k-", lw=1, label="AM2·J1(1.8412)")
    ax.plot(gaps, measured, "o", ms=4, label="run")
    ax.axhline(special.j1(X_MAX), color="grey", ls=":", lw=1, label="58 % limit")
    ax.set_xlabel("AM2 = M·V2/V0")
    ax.set_ylabel("electronic efficiency")
    ax.legend()
    ax.set_title("Ideal output gap after ballistic bunching")
    fig.tight_layout()
    fig.savefig(os.path.join(out, "efficiency.png"), dpi=90)
    plt.close(fig)
    worst = max(abs(mm / t - 1) for mm, t in zip(measured, theory))
    checks.add("efficiency", "η against (M·V2/V0)·|I1|/(2·I0), worst of 22", worst, 0.0, worst,
               1e-2)
    checks.add("efficiency", f"η at AM2 = {gaps[-1]:.3f}", measured[-1], 0.57,
               max(0.0, 0.57 - measured[-1]), 0.0)


def stopped(run, checks, out):
    points = [30, 45, 60, 100, 150, 200, 300, 500, 1000, 2000]
    zs = []
    for n in points:
        err = run.warning(["--plasma-freq", "1", "--coulomb-decay", "1", "--points", str(n)])
        at = err.find("z = ")
        zs.append(float(err[at + 4:].split()[0]) if at >= 0 else float("nan"))
    fig, ax = plt.subplots(figsize=(6, 4))
    ax.semilogx(points, zs, "o-", ms=4, label="reported last valid z")
    coarsest = 5.0 / (points[0] - 1)
    ax.axhspan(min(zs), min(zs) + coarsest, color="grey", alpha=0.2,
               label="one coarsest sampling interval")
    ax.set_xlabel("points per drift")
    ax.set_ylabel("z")
    ax.legend()
    ax.set_title("Stopped particle: the report against the step count")
    fig.tight_layout()
    fig.savefig(os.path.join(out, "stopped_particles.png"), dpi=90)
    plt.close(fig)
    spread = max(zs) - min(zs) if all(np.isfinite(zs)) else float("inf")
    checks.add("stopped particles", "spread of the reported z over 30 … 2000 points", spread,
               coarsest, spread, coarsest)


def nonrelativistic_limit(run, checks, out):
    a, b = 1e-3, 1.5e-3
    base = dict(frequency=3e9, voltage=1e3, current=2e-3, a=a, b=b, particles=48, points=30,
                space_charge="period")
    cavities = [(0.0, 0.002, 100.0, 0.0, False), (0.02, 0.002, 0.0, 0.0, False)]
    curves = {}
    for relativistic in (False, True):
        text = tube_text(base["frequency"], base["voltage"], base["current"], a, b, cavities,
                         48, 200, "period", relativistic)
        rows = run.tube_csv(text)
        curves[relativistic] = (column(rows, "z_m"), column(rows, "I1"))
    z, plain = curves[False]
    rel = curves[True][1]
    mask = plain > 0.05
    diff = np.abs(rel[mask] / plain[mask] - 1)
    fig, ax = plt.subplots(figsize=(6, 4))
    ax.plot(z, plain, "-", label="non-relativistic")
    ax.plot(z, rel, "--", label="relativistic")
    ax.set_xlabel("z (m)")
    ax.set_ylabel("I1/I0")
    ax.legend()
    ax.set_title(f"1 kV tube: largest relative difference {diff.max():.1e}")
    fig.tight_layout()
    fig.savefig(os.path.join(out, "nonrelativistic_limit.png"), dpi=90)
    plt.close(fig)
    checks.add("non-relativistic limit", "1 kV: largest |I1 rel/I1 − 1|", diff.max(), 0.0,
               diff.max(), 2e-3)


def last_value(rows, key):
    """A figure of the run's last row (not-a-number when the run gives none)."""
    text = rows[-1].get(key, "") if rows else ""
    try:
        return float(text)
    except ValueError:
        return float("nan")


# The ballistic two-cavity tubes of the saturation anchor: beam current (A) and
# drift (m), the drift below a quarter reduced plasma wavelength and longer as
# the perveance falls, so that the input modulation AM1 = 2·1.8412/θ goes to 0.
SATURATION_TUBES = ((2e-3, 0.04), (2e-4, 0.15), (2e-6, 0.6), (2e-9, 2.5))


def saturation(run, checks, out):
    """Output power against drive power of a beam-loaded two-cavity tube.

    Kinematic theory, independent of the program: a matched generator of
    available power P_d drives the input cavity (R/Q 100 Ω, Q 200, Q_ext 400,
    tuned) to V1 = (R/Q)·Q·√(8·P_d/((R/Q)·Q_ext)); the thin-gap ballistic
    bunching parameter is X = M·V1·θ/(2·V0) = 1.8412·√(P_d/P_nom), the induced
    current 2·I0·M·J1(X) and, the output cavity (Q = Q_ext) being resistive at
    resonance, its gap voltage R·M·2·I0·J1(X); R is chosen for M·V2 = κ·V0 at
    X = 1.8412.  The particles then give up η = (M·V2/V0)·J1(X) =
    κ·J1(X)²/J1(1.8412) of the beam power, all of it to the load.  The 2 nA
    tube is held to it within 2e-3 of the beam power, the order of its AM1
    (the nonlinear part of ballistic bunching at a finite AM1)."""
    f, v0 = 3e9, 2e3
    a, b, gap = 8e-4, 1.2e-3, 1e-3
    beam = Beam(v0, f, False)
    m = beam.coupling(gap, a, b)
    j1max = special.j1(X_MAX)
    fig, (ax, bx) = plt.subplots(1, 2, figsize=(10, 4))
    peaks, limits, perveances, table = [], [], [], None
    for current, drift in SATURATION_TUBES:
        angle = beam.beta_e * drift
        am1 = 2 * X_MAX / angle
        kappa = 1 - 4 * am1
        r_over_q_out = kappa * v0 / (m * m * 2 * j1max * current) / 100.0
        v1 = 2 * X_MAX * v0 / (m * angle)
        nominal = v1 ** 2 / (8 * 100.0 * 400.0) * (400.0 / 200.0) ** 2
        drives, ratios, eta_run, eta_theory, outputs = [], [], [], [], []
        for step in range(31):
            drive = nominal * 10 ** (-0.6 + 0.04 * step)
            cavities = [dict(position=0.0, gap=gap, r_over_q=100.0, q=200.0, q_ext=400.0,
                             frequency=f, drive_power=drive),
                        dict(position=drift, gap=gap, r_over_q=r_over_q_out, q=100.0,
                             q_ext=100.0, frequency=f, output=True)]
            rows = run.tube_csv(loaded_tube_text(f, v0, current, a, b, cavities, 128, 100,
                                                 "disks", False))
            power = last_value(rows, "output_power_W")
            if not math.isfinite(power):
                continue  # a particle turned back: no output power (the model's tests)
            x = X_MAX * math.sqrt(drive / nominal)
            drives.append(drive)
            ratios.append(drive / nominal)
            outputs.append(power)
            eta_run.append(power / (current * v0))
            eta_theory.append(kappa * special.j1(x) ** 2 / j1max)
        perveance = current / v0 ** 1.5 * 1e6
        line, = ax.semilogx(ratios, eta_theory, "-", lw=1)
        ax.semilogx(ratios, eta_run, "o", ms=3, color=line.get_color(),
                    label=f"{perveance:.2g} µA/V^1.5 (κ = {kappa:.3f})")
        peaks.append(max(eta_run))
        limits.append(kappa * j1max)
        perveances.append(perveance)
        if current == 2e-9:
            worst = max(abs(r - t) for r, t in zip(eta_run, eta_theory))
            checks.add("saturation", "2 nA: largest |η − κ·J1(X)²/J1max| over the drive",
                       worst, 0.0, worst, 2e-3)
            checks.add("saturation", "2 nA: peak η over the drive", peaks[-1],
                       kappa * j1max, abs(peaks[-1] / (kappa * j1max) - 1), 2e-3)
        if current == 2e-6:
            table = list(zip(drives, outputs, eta_run))
    ax.axhline(j1max, color="grey", ls=":", lw=1, label="58 % limit")
    ax.set_xlabel("drive power / drive for X = 1.8412")
    ax.set_ylabel("output power / beam power")
    ax.legend(fontsize=7)
    ax.set_title("Saturation: runs (dots), kinematic theory (lines)")
    bx.semilogx(perveances, peaks, "o-", ms=4, label="peak over the drive (runs)")
    bx.semilogx(perveances, limits, "x", ms=6, color="k", label="κ·J1(1.8412), ballistic")
    bx.axhline(j1max, color="grey", ls=":", lw=1, label="J1(1.8412) = 0.5819")
    bx.set_xlabel("perveance (µA/V^1.5)")
    bx.set_ylabel("peak output power / beam power")
    bx.legend(fontsize=8)
    bx.set_title("Peak efficiency as the perveance vanishes")
    fig.tight_layout()
    fig.savefig(os.path.join(out, "saturation.png"), dpi=90)
    plt.close(fig)
    rising = all(later > earlier for earlier, later in zip(peaks, peaks[1:]))
    checks.add("saturation", "peak η rises as the perveance falls (1 = yes)", float(rising), 1.0,
               0.0 if rising else 1.0, 0.0)
    with open(os.path.join(out, "saturation.md"), "w") as f_table:
        f_table.write("<!-- Written by make_validation.py; do not edit. -->\n"
                      "| drive (W) | output (W) | η |\n|---|---|---|\n")
        for drive, power, eta in table:
            f_table.write(f"| {drive:.4g} | {power:.6g} | {eta:.6g} |\n")


def cascade_gain_db(tube, frequency):
    """The small-signal gain (dB) of a tube whose cavities are given by their
    impedance, from the cascade of drift transadmittances and cavity
    impedances (docs/physics.md, section 10), every path from each gap to every
    later one kept: ĩ_m = j·c·G0·Σ_k M_k·Ṽ_k·βe·sin(βq·d)/βq, Ṽ_m = −Z_m·M_m·ĩ_m."""
    beam_def, tunnel = tube["beam"], tube["tunnel"]["radius"]
    relativistic = tube.get("model", {}).get("relativistic", False)
    beam = Beam(beam_def["voltage"], frequency, relativistic)
    a, current, v0 = beam_def["radius"], beam_def["current"], beam_def["voltage"]
    reduction = disk_reduction(beam.tau * a, beam.tau * tunnel)
    beta_q = reduction * beam.plasma_omega(current, a) / beam.gamma ** 1.5 / beam.v0
    c = 1 / (beam.gamma * (beam.gamma + 1))
    g0 = current / v0

    def impedance(cavity):
        q = cavity.get("q")
        if q is None:
            q = 1 / sum(1 / cavity[k] for k in ("q_ext", "q0") if k in cavity)
        resonance = cavity["frequency"]
        return cavity["r_over_q"] * q / (1 + 2j * q * (frequency - resonance) / resonance)

    cavities = tube["cavity"]
    couplings = [beam.coupling(cv["gap"], a, tunnel) for cv in cavities]
    first = cavities[0]
    volts = [impedance(first) * 1j *
             math.sqrt(8 * first["drive_power"] / (first["r_over_q"] * first["q_ext"]))]
    for mth in range(1, len(cavities)):
        induced = sum(1j * c * g0 * couplings[k] * volts[k] * beam.beta_e *
                      math.sin(beta_q * (cavities[mth]["position"] - cavities[k]["position"])) /
                      beta_q for k in range(mth))
        volts.append(-impedance(cavities[mth]) * couplings[mth] * induced)
    last = cavities[-1]
    power = abs(volts[-1]) ** 2 / (2 * last["r_over_q"] * last["q_ext"])
    return 10 * math.log10(power / first["drive_power"])


def minus_one_db_band(freqs, gains):
    """The −1 dB band of a sampled response, edges interpolated linearly."""
    best = int(np.argmax(gains))
    level = gains[best] - 1.0

    def edge(step):
        i = best
        while 0 <= i + step < len(gains) and gains[i + step] >= level:
            i += step
        o = i + step
        if not 0 <= o < len(gains):
            return freqs[i]
        t = (gains[i] - level) / (gains[i] - gains[o])
        return freqs[i] + t * (freqs[o] - freqs[i])

    return edge(+1) - edge(-1)


def frequency_response(run, checks, out):
    """The four-cavity stagger-tuned example swept in frequency against the
    small-signal cascade computed here from its tube file."""
    import tomllib
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                        "tubes", "four_cavity_stagger.toml")
    with open(path, "rb") as f_tube:
        tube = tomllib.load(f_tube)
    low, high, count = 2.99e9, 3.01e9, 200
    rows = run.frequency_sweep(path, low, high, count)
    freqs = column(rows, "frequency_Hz")
    gains = column(rows, "gain_dB")
    theory = np.array([cascade_gain_db(tube, fr) for fr in freqs])
    dense = np.linspace(low, high, 20001)
    dense_gain = np.array([cascade_gain_db(tube, fr) for fr in dense])
    fig, ax = plt.subplots(figsize=(6, 4))
    ax.plot(dense / 1e9, dense_gain, "k-", lw=1, label="small-signal cascade")
    ax.plot(freqs[::3] / 1e9, gains[::3], "o", ms=3, label="klystron-batch --frequency-sweep")
    ax.set_xlabel("frequency (GHz)")
    ax.set_ylabel("gain (dB)")
    ax.legend(fontsize=8)
    ax.set_title("Frequency response of four_cavity_stagger.toml")
    fig.tight_layout()
    fig.savefig(os.path.join(out, "frequency_response.png"), dpi=90)
    plt.close(fig)
    worst = float(np.max(np.abs(10 ** ((gains - theory) / 10) - 1)))
    checks.add("frequency response", f"largest |P/P_cascade − 1| over {count} points", worst, 0.0,
               worst, 1e-2)
    band, band_theory = minus_one_db_band(freqs, gains), minus_one_db_band(dense, dense_gain)
    checks.add("frequency response", "−1 dB bandwidth (Hz)", band, band_theory,
               abs(band / band_theory - 1), 1e-2)


def loaded_examples(run, checks, out):
    """The example tubes whose cavities are given by their impedance: the power
    the particles give up at the output gap against load plus walls, at the
    file's drive and at drives up to saturation, and the small-signal gain at
    the file's drive against the cascade computed here from the file."""
    import tomllib
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                          "tubes")
    for name in ("three_cavity_loaded.toml", "four_cavity_stagger.toml"):
        with open(os.path.join(folder, name), "rb") as f_tube:
            tube = tomllib.load(f_tube)
        with open(os.path.join(folder, name)) as f_tube:
            text = f_tube.read()
        rows = run.tube_csv(text)
        gain = last_value(rows, "gain_dB")
        closed = cascade_gain_db(tube, tube["frequency"])
        checks.add("beam-loaded examples", f"{name}: small-signal gain (dB)", gain, closed,
                   abs(10 ** ((gain - closed) / 10) - 1), 1e-2)
        drive = tube["cavity"][0]["drive_power"]
        worst, balanced = 0.0, []
        for factor in (1.0, 1e1, 1e2, 1e3, 1e4):
            scaled, count = re.subn(r"(?m)^drive_power\s*=\s*[^#\n]+",
                                    f"drive_power = {drive * factor!r} ", text)
            if count != 1:
                raise RuntimeError(f"{name}: expected one drive_power line, found {count}")
            rows = run.tube_csv(scaled)
            loss = last_value(rows, "beam_loss_W")
            if not math.isfinite(loss):
                continue  # a particle turned back: no powers to balance
            load = last_value(rows, "output_power_W") + last_value(rows, "wall_loss_W")
            worst = max(worst, abs(load / loss - 1))
            balanced.append(f"{factor:g}")
        if len(balanced) < 3:
            worst = float("inf")  # the balance must be seen beyond the small signal
        checks.add("beam-loaded examples", f"{name}: |(load + walls)/beam loss − 1|, drive × "
                   + ", ".join(balanced), worst, 0.0, worst, 1e-3)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--batch", required=True, help="the klystron-batch program")
    parser.add_argument("--out", help="folder for the plots and results.md (default: a "
                        "temporary folder, removed afterwards)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="klystron-validation-") as work:
        out = args.out or work
        os.makedirs(out, exist_ok=True)
        run = Runner(args.batch, work)
        checks = Checks()
        for anchor in (relativistic_bunching, small_signal, disk_factor, efficiency, stopped,
                       nonrelativistic_limit, saturation, frequency_response,
                       loaded_examples):
            anchor(run, checks, out)
        table = checks.markdown()
        with open(os.path.join(out, "results.md"), "w") as f:
            f.write("<!-- Written by make_validation.py; do not edit. -->\n" + table)
        sys.stdout.write(table)
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())

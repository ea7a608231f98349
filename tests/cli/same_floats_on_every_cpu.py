#!/usr/bin/python3
"""The batch program's tables do not depend on the processor.

    same_floats_on_every_cpu.py KLYSTRON_BATCH EXAMPLES_DIR

glibc picks variants of its functions by the processor (fused multiply-add,
AVX2); GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA,-AVX512F makes it take the
ones a processor without them gets.  The program must write the same bytes
either way: its sines, exponentials and Bessel functions are its own
(model/PortableMath.h) and its kernels choose their vector code themselves.
The sets are those where glibc's own functions gave other floats: many
particles with phases all different, a small modulation over many points,
and a tube with beam-loaded cavities (complex gap voltages, powers).
Exits 77 (skipped) on a processor without FMA, where both runs would take
the same code.
"""

import os
import subprocess
import sys
import tempfile

batch, examples = sys.argv[1], sys.argv[2]

flags = set()
with open("/proc/cpuinfo") as cpuinfo:
    for line in cpuinfo:
        if line.startswith("flags"):
            flags.update(line.split(":", 1)[1].split())
            break
if "fma" not in flags:
    print("skipped: this processor has no FMA, so glibc's variants are the same in both runs")
    sys.exit(77)


def per_tube(option, value):
    return [f"--{option}={k + 1}={value(k)}" for k in range(9)]


CASES = [
    ("300 particles, 200 points, small modulation",
     ["--particles", "300", "--resonators", "4", "--harmonics", "20", "--points", "200",
      "--am", "1=0.02", "--am", "2=0.02", "--am", "3=0.02"]),
    ("nine tubes of 500 particles",
     ["--particles", "500", "--resonators", "10", "--harmonics", "20", "--points", "12",
      "--plasma-freq", "0.45", "--coulomb-decay", "4",
      *per_tube("length", lambda k: 1.5 + 0.5 * k), *per_tube("am", lambda k: f"{0.05 + 0.01 * k:.2f}"),
      *per_tube("phase", lambda k: f"{-2.0 + 1.1 * k:.1f}")]),
    ("beam-loaded tube", ["--tube", os.path.join(examples, "tubes", "three_cavity_loaded.toml")]),
]

failures = 0
with tempfile.TemporaryDirectory() as folder:
    for name, options in CASES:
        tables = []
        for tunables in (None, "glibc.cpu.hwcaps=-AVX2,-FMA,-AVX512F"):
            env = dict(os.environ)
            env.pop("GLIBC_TUNABLES", None)
            if tunables:
                env["GLIBC_TUNABLES"] = tunables
            path = os.path.join(folder, f"{len(tables)}.csv")
            report = subprocess.run([batch, *options, "--csv", path], env=env, capture_output=True)
            if report.returncode != 0:
                sys.exit(f"{batch} failed on {name}: {report.stderr.decode()}")
            tables.append((open(path, "rb").read(), report.stdout + report.stderr))
        (plain, plain_report), (other, other_report) = tables
        if plain != other:
            failures += 1
            at = next((i for i, (x, y) in enumerate(zip(plain, other)) if x != y),
                      min(len(plain), len(other)))
            line = plain[:at].count(b"\n") + 1
            print(f"FAIL {name}: the CSV differs at line {line}: "
                  f"{plain[at:at + 40]!r} against {other[at:at + 40]!r}")
        elif plain_report != other_report:
            failures += 1
            print(f"FAIL {name}: the report differs")
        else:
            print(f"ok   {name} ({len(plain)} bytes, the same with and without glibc's FMA and AVX2 variants)")
sys.exit(1 if failures else 0)

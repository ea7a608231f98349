"""The memory of a run: the largest run holds little more than its arrays,
while it runs, when it is drawn and when runs follow one another.  Measured in
a process of its own by its peak resident size (VmHWM, reset through
/proc/self/clear_refs)."""

import json
import subprocess
import sys

import pytest

MEASURE = """
import json, klystron

def status(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024

def reset_peak():
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")

klystron.render(klystron.run(klystron.Params()))  # Qt, fonts and the module warmed up
largest = klystron.Params(particles=500, resonators=10, harmonics=20, points=2000)
largest.am[:] = 0.05  # no particle stops
reset_peak()
base = status("VmRSS")
results = klystron.run(largest)
size = sum(a.nbytes for a in (results.z, results.particle_phase, results.velocity,
                              results.current_harmonics, results.output_factor))
run = (status("VmHWM") - base) / size
reset_peak()
drawn = status("VmRSS")
klystron.render(results, "phase")
render = (status("VmHWM") - drawn) / size
del results
results = klystron.run(largest)
klystron.render(results, "harmonics")
again = (status("VmHWM") - base) / size
print(json.dumps({"size": size, "run": run, "render": render, "again": again}))
"""


def test_the_largest_run_holds_little_more_than_its_arrays():
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pytest.skip("the peak resident size cannot be reset here")
    done = subprocess.run([sys.executable, "-c", MEASURE], capture_output=True, text=True,
                          check=False, timeout=850)
    assert done.returncode == 0, done.stderr
    measured = json.loads(done.stdout)
    assert measured["size"] > 70 * 2**20
    # Peaks over the memory before, in units of the run's arrays.
    assert measured["run"] <= 1.1, measured
    assert measured["render"] <= 0.1, measured  # drawn from the arrays, not a copy of them
    assert measured["again"] <= 1.1, measured  # the first run's memory came back

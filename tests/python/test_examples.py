"""The scripts of examples/ run as a user runs them, writing into a
temporary folder."""

import base64
import os
import pathlib
import runpy
import subprocess
import sys
import urllib.error
import urllib.request

import pytest

import klystron

EXAMPLES = pathlib.Path(os.environ.get("KLYSTRON_EXAMPLES",
                                       pathlib.Path(__file__).parents[2] / "examples"))


def run_example(name, folder):
    result = subprocess.run([sys.executable, str(EXAMPLES / name), str(folder)],
                            capture_output=True, text=True, check=False, timeout=240)
    assert result.returncode == 0, result.stderr
    return result.stdout


def is_png(path):
    return path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_plot_defaults(tmp_path):
    out = run_example("plot_defaults.py", tmp_path / "plots")
    assert is_png(tmp_path / "plots" / "phase.png") and is_png(tmp_path / "plots" / "harmonics.png")
    results = klystron.run(klystron.Params())
    row = int(results.current_harmonics[:, 0].argmax())
    assert out == (f"largest I1/I0 = {results.current_harmonics[row, 0]:.6g} at z = "
                   f"{results.z[row]:.6g}\n")


def test_sweep_cluster(tmp_path):
    pytest.importorskip("distributed")
    out = run_example("sweep_cluster.py", tmp_path)
    assert is_png(tmp_path / "sweep.png")
    lines = (tmp_path / "sweep.csv").read_text(encoding="utf-8").splitlines()
    assert lines[0] == "length 1,phase 2,i1-max,z,feasible" and len(lines) == 1 + 11 * 12
    local = klystron.sweep(klystron.Params(resonators=3),
                           vary={"length 1": (2.0, 12.0, 11), "phase 2": (0.0, 6.2832, 12)})
    assert out.startswith(f"best i1-max = {local.figure[local.best]:.6g} at length 1 = ")


def test_the_cluster_example_opens_no_dashboard():
    distributed = pytest.importorskip("distributed")
    # The example's settings without running its main part.
    example = runpy.run_path(str(EXAMPLES / "sweep_cluster.py"))
    with distributed.LocalCluster(**dict(example["CLUSTER"], n_workers=0)) as cluster:
        scheduler = cluster.scheduler
        addresses = [s.getsockname() for s in scheduler.http_server._sockets.values()]
        assert addresses and all(host == "127.0.0.1" and port != 8787 for host, port, *_ in addresses)
        for path, status in (("/status", 404), ("/health", 200)):
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{addresses[0][1]}{path}") as answer:
                    got = answer.status
            except urllib.error.HTTPError as error:
                got = error.code
            assert got == status, path


def test_the_notebook_runs_and_shows_the_programs_pictures(tmp_path):
    nbformat = pytest.importorskip("nbformat")
    nbclient = pytest.importorskip("nbclient")
    notebook = nbformat.read(EXAMPLES / "notebook.ipynb", as_version=4)
    nbclient.NotebookClient(notebook, timeout=240, kernel_name="python3",
                            resources={"metadata": {"path": str(tmp_path)}}).execute()
    outputs = {}
    for cell in notebook.cells:
        if cell.cell_type == "code":
            outputs[cell.source.splitlines()[-1]] = cell.outputs
    errors = [o for cell in outputs.values() for o in cell if o.output_type == "error"]
    assert errors == []
    params = klystron.Params(resonators=3)
    params.length[:2] = [4.0, 6.0]
    results = klystron.run(params)
    shown = [o for o in outputs["results"] if o.output_type == "execute_result"][0]
    assert base64.b64decode(shown.data["image/png"]) == klystron.render(results)
    assert "<table>" in shown.data["text/html"]
    assert "klystron.Params" in outputs["params"][0].data["text/html"]
    assert "xarray.Dataset" in outputs["data"][0].data["text/plain"]
    printed = "".join(o.text for o in outputs[outputs_key(outputs, "largest")]
                      if o.output_type == "stream" and o.name == "stdout")
    row = int(results.current_harmonics[:, 0].argmax())
    assert printed == (f"largest I1/I0 = {results.current_harmonics[row, 0]:.6g} at z = "
                       f"{results.z[row]:.6g}\n")
    assert any("image/png" in o.get("data", {}) for o in outputs["plt.show()"])
    best = klystron.optimise(params, vary={"length_1": (1.0, 20.0), "phase_2": None},
                             objective="i1-end", evaluations=60)
    printed = "".join(o.text for o in outputs[outputs_key(outputs, "phase 2")]
                      if o.output_type == "stream" and o.name == "stdout")
    assert printed.startswith(f"best i1-end = {best.figure:.6g} at length 1 = ")


def outputs_key(outputs, needle):
    [key] = [k for k in outputs if needle in k]
    return key

"""The package as a user meets it: help(), the type stub, cmake --install."""

import ast
import os
import pathlib
import pydoc
import re
import shutil
import subprocess
import sys
import zipfile

import pytest

import klystron


def test_help_shows_the_documentation():
    text = pydoc.render_doc(klystron, renderer=pydoc.plaintext)
    for needle in ("class Params", "class Results", "class Sweep", "class Optimum",
                   "run(params, *, threads=None", "Ctrl-C cancels",
                   "render(results: klystron.Results", "same bytes as klystron-batch",
                   "Dask distributed.Client", "writable NumPy view"):
        assert needle in text, needle
    assert klystron.Params.__module__ == "klystron"


def test_the_stub_declares_every_public_name_and_member():
    stub = ast.parse((pathlib.Path(klystron.__file__).parent / "__init__.pyi").read_text())
    declared = {}
    for node in stub.body:
        if isinstance(node, (ast.ClassDef, ast.FunctionDef)):
            members = set()
            for item in getattr(node, "body", []):
                if isinstance(item, ast.FunctionDef):
                    members.add(item.name)
                elif isinstance(item, ast.AnnAssign):
                    members.add(item.target.id)
            declared[node.name] = members
    assert set(klystron.__all__) <= set(declared)
    for name in ("Params", "Results"):
        public = {m for m in dir(getattr(klystron, name)) if not m.startswith("_")}
        assert public <= declared[name], (name, public - declared[name])
    assert set(klystron.Params.fields) <= declared["Params"]


SOURCE = pathlib.Path(os.environ.get("KLYSTRON_SOURCE", pathlib.Path(__file__).parents[2]))


def venv(folder, system_site=True):
    """A new virtual environment of this interpreter; its python."""
    options = ["--system-site-packages"] if system_site else []
    subprocess.run([sys.executable, "-m", "venv", *options, str(folder)], check=True)
    return folder / "bin" / "python"


def source_copy(folder):
    """The source tree without its build folders, as a user downloads it."""
    def skip(path, names):
        top = pathlib.Path(path) == SOURCE
        return [n for n in names if n in (".git", "node_modules") or n.endswith(".egg-info")
                or (top and (n.startswith("build") or n == "out"))]
    shutil.copytree(SOURCE, folder, ignore=skip, symlinks=True)
    return folder


def outside_python(python, code, cwd):
    """Runs code with python from cwd with nothing of the build on the path."""
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    return subprocess.run([str(python), "-c", code], env=env, cwd=cwd, capture_output=True,
                          text=True, check=True).stdout


def batch_version():
    return subprocess.run([os.environ["KLYSTRON_BATCH"], "--version"], capture_output=True,
                          text=True, check=True).stdout.split()[-1]


@pytest.mark.skipif(not os.environ.get("KLYSTRON_BATCH"), reason="no batch program")
def test_pip_installs_a_venv_from_the_source_tree_and_the_version_agrees(tmp_path):
    source = source_copy(tmp_path / "src")
    python = venv(tmp_path / "venv")
    env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL="3")
    env.pop("PYTHONPATH", None)
    pip = [str(python), "-m", "pip", "--disable-pip-version-check", "--no-input"]
    built = subprocess.run([*pip, "install", "--no-build-isolation", str(source)], env=env,
                           cwd=tmp_path, capture_output=True, text=True, check=False)
    assert built.returncode == 0, built.stdout[-4000:] + built.stderr[-4000:]
    out = outside_python(python, "import importlib.metadata as m, klystron; "
                         "print(klystron.__file__); print(klystron.__version__); "
                         "print(m.version('klystron')); print(klystron.run(klystron.Params()).rows)",
                         tmp_path)
    where, version, metadata, rows = out.splitlines()
    assert pathlib.Path(where).is_relative_to(tmp_path / "venv" / "lib")
    assert version == metadata == batch_version() == klystron.__version__
    assert rows == "30"
    # A wheel from the same tree (its CMake build folder is reused).
    wheel = subprocess.run([*pip, "wheel", "--no-build-isolation", "--no-deps", "-w",
                            str(tmp_path / "wheels"), str(source)], env=env, cwd=tmp_path,
                           capture_output=True, text=True, check=False)
    assert wheel.returncode == 0, wheel.stderr[-4000:]
    [name] = [p.name for p in (tmp_path / "wheels").iterdir()]
    assert name.startswith(f"klystron-{version}-cp3") and name.endswith(".whl")
    with zipfile.ZipFile(tmp_path / "wheels" / name) as archive:
        files = {n for n in archive.namelist() if not n.startswith(f"klystron-{version}.dist-info")}
    assert files == {"klystron/__init__.py", "klystron/__init__.pyi", "klystron/py.typed",
                     "klystron/" + pathlib.Path(klystron._core.__file__).name}


@pytest.mark.parametrize("kind", ["venv", "local"])
def test_cmake_install_puts_the_package_where_the_interpreter_looks(tmp_path, kind):
    build = os.environ.get("KLYSTRON_BUILD")
    if not build:
        pytest.skip("KLYSTRON_BUILD names no build folder")
    prefix = tmp_path / "prefix"
    if kind == "venv":
        python = venv(prefix)
        expected = prefix / "lib" / f"python3.{sys.version_info.minor}" / "site-packages"
    else:
        python = pathlib.Path(sys.executable)
        expected = prefix / "lib" / f"python3.{sys.version_info.minor}" / "dist-packages"
    subprocess.run(["cmake", "--install", build, "--component", "python", "--prefix",
                    str(prefix)], check=True, capture_output=True)
    installed = sorted(p.name for p in (expected / "klystron").iterdir())
    assert not (prefix / "lib" / "python3").exists()
    assert installed == sorted((
        "__init__.py", "__init__.pyi", "py.typed", pathlib.Path(klystron._core.__file__).name))
    code = "import klystron; print(klystron.__file__); print(klystron.run(klystron.Params()).rows)"
    if kind == "local":  # as /usr/local: Debian's interpreter searches it by itself
        code = f"import sys; sys.path.insert(0, {str(expected)!r}); " + code
    out = outside_python(python, code, tmp_path)
    assert out.splitlines() == [str(expected / "klystron" / "__init__.py"), "30"]


def test_configuring_for_an_interpreter_without_numpy_fails_when_the_module_is_asked_for(tmp_path):
    python = venv(tmp_path / "bare", system_site=False)  # no NumPy in it
    common = ["cmake", "-S", str(SOURCE), "-DKLYSTRON_TESTS=OFF", "-DKLYSTRON_BENCH=OFF",
              f"-DPython3_EXECUTABLE={python}"]
    asked = subprocess.run([*common, "-B", str(tmp_path / "on"), "-DKLYSTRON_PYTHON=ON"],
                           capture_output=True, text=True, check=False)
    assert asked.returncode != 0
    assert "lacks NumPy" in asked.stderr and "python3-numpy" in asked.stderr
    left_out = subprocess.run([*common, "-B", str(tmp_path / "auto")], capture_output=True,
                              text=True, check=False)
    assert left_out.returncode == 0, left_out.stderr
    assert "Python module: not built" in left_out.stdout


def test_the_stub_names_the_graph_kinds_and_picture_formats_of_the_module(english):
    stub = ast.parse((pathlib.Path(klystron.__file__).parent / "__init__.pyi").read_text())
    render = next(node for node in stub.body
                  if isinstance(node, ast.FunctionDef) and node.name == "render")
    args = render.args.args
    defaults = dict(zip((a.arg for a in args[len(args) - len(render.args.defaults):]),
                        (ast.literal_eval(d) for d in render.args.defaults)))
    annotations = {a.arg: a.annotation for a in args}
    # The module's refusals list its words in the order of its tables.
    results = klystron.run(klystron.Params(particles=12, points=10))
    for name, bad in (("kind", ("-",)), ("fmt", ("phase", (10, 10), "-"))):
        with pytest.raises(ValueError) as refused:
            klystron.render(results, *bad)
        listed = str(refused.value).split(" must be ")[1].split(", not ")[0]
        words = [w.strip("'") for w in listed.replace(" or ", ", ").split(", ")]
        literal = annotations[name]
        assert literal.value.id == "Literal", name
        assert [e.value for e in literal.slice.elts] == words, name
    # The stub's defaults are the module's.
    signature = klystron.render.__doc__.splitlines()[0]
    module_defaults = dict(
        re.findall(r"(\w+): (?:[\w.]+|\w+\[[^\]]*\]) = ('[^']*'|\([^)]*\))", signature))
    assert {k: ast.literal_eval(v) for k, v in module_defaults.items()} == defaults

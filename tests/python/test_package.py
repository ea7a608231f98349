"""The package as a user meets it: help(), the type stub, cmake --install."""

import ast
import os
import pathlib
import pydoc
import re
import subprocess
import sys

import pytest

import klystron


def test_help_shows_the_documentation():
    text = pydoc.render_doc(klystron, renderer=pydoc.plaintext)
    for needle in ("class Params", "class Results", "class Sweep", "class Optimum",
                   "run(params: klystron.Params, *, threads", "Ctrl-C cancels",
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


def test_cmake_install_gives_an_importable_package(tmp_path):
    build = os.environ.get("KLYSTRON_BUILD")
    if not build:
        pytest.skip("KLYSTRON_BUILD names no build folder")
    subprocess.run(["cmake", "--install", build, "--component", "python", "--prefix",
                    str(tmp_path)], check=True, capture_output=True)
    packages = list(tmp_path.glob("lib/python3.*/dist-packages"))
    assert len(packages) == 1
    assert sorted(p.name for p in tmp_path.rglob("*") if p.is_file()) == sorted(
        ["__init__.py", "__init__.pyi", "py.typed", pathlib.Path(klystron._core.__file__).name])
    env = dict(os.environ, PYTHONPATH=str(packages[0]))
    out = subprocess.run([sys.executable, "-c",
                          "import klystron; print(klystron.__file__); "
                          "print(klystron.run(klystron.Params()).rows)"],
                         env=env, cwd=tmp_path, capture_output=True, text=True, check=True).stdout
    assert out.splitlines() == [str(packages[0] / "klystron" / "__init__.py"), "30"]



def test_the_stub_names_the_graph_kinds_and_picture_formats_of_the_module():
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
    module_defaults = dict(re.findall(r"(\w+): (?:[\w.]+|\w+\[[^\]]*\]) = ('[^']*'|\([^)]*\))", signature))
    assert {k: ast.literal_eval(v) for k, v in module_defaults.items()} == defaults

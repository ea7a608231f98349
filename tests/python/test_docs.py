"""The documentation: every public name has a NumPy-style docstring with
Examples, and the examples run as doctests."""

import doctest
import inspect

import numpy as np
import pytest

import klystron


def documented():
    """The public names of the package and the public methods of its classes."""
    for name in klystron.__all__:
        item = getattr(klystron, name)
        yield name, item
        if inspect.isclass(item) and not issubclass(item, BaseException):
            for member, value in vars(item).items():
                if not member.startswith("_") and callable(value):
                    yield f"{name}.{member}", getattr(item, member)


NAMES = dict(documented())


@pytest.mark.parametrize("name", sorted(NAMES))
def test_every_public_name_has_examples_that_run(name, tmp_path, monkeypatch):
    doc = inspect.getdoc(NAMES[name]) or ""
    assert "Examples\n--------" in doc, f"{name} has no Examples section"
    monkeypatch.chdir(tmp_path)  # examples that write files write here
    test = doctest.DocTestParser().get_doctest(doc, {"klystron": klystron, "np": np}, name,
                                              None, 0)
    assert test.examples, name
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    report = []
    runner.run(test, out=report.append)
    assert runner.failures == 0, "".join(report)


def test_the_package_docstring_runs():
    [test] = doctest.DocTestFinder(recurse=False).find(klystron, globs={"klystron": klystron})
    runner = doctest.DocTestRunner()
    report = []
    runner.run(test, out=report.append)
    assert test.examples and runner.failures == 0, "".join(report)

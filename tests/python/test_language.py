"""The module's messages follow the program's language rule: KLYSTRON_LANG
(or the locale variables) chooses Russian or English, both for the messages the
module takes from the program (limits, files, breakdowns) and for its own
argument checks, in the native half and in the package."""

import json
import os
import subprocess
import sys

import pytest

SCRIPT = r"""
import sys, klystron
try:
    klystron.Params(particles=600).check()
except klystron.LimitError as error:
    print(error)
try:
    klystron.Params.read(sys.argv[1])
except FileNotFoundError as error:
    print(error.args[1])
"""


def messages(tmp_path, **env):
    clean = {k: v for k, v in os.environ.items()
             if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "KLYSTRON_LANG")}
    done = subprocess.run([sys.executable, "-c", SCRIPT, str(tmp_path / "missing.lwf")],
                          env={**clean, **env}, capture_output=True, text=True, check=True)
    return done.stdout.splitlines()


@pytest.mark.parametrize("env, expected", [
    ({"KLYSTRON_LANG": "en", "LANG": "ru_RU.UTF-8"},
     ["Number of large particles: value 600 outside the range [12..500]",
      "{missing}: cannot read the file (No such file or directory)"]),
    ({"LANG": "en_US.UTF-8"},
     ["Number of large particles: value 600 outside the range [12..500]",
      "{missing}: cannot read the file (No such file or directory)"]),
    ({"LANG": "C"},
     ["Число крупных частиц: значение 600 вне диапазона [12..500]",
      "{missing}: не удается прочитать файл (Нет такого файла или каталога)"]),
])
def test_messages_in_the_chosen_language(tmp_path, env, expected):
    missing = tmp_path / "missing.lwf"
    assert messages(tmp_path, **env) == [line.format(missing=missing) for line in expected]


# The module's own checks: the native half (Params, run, render, the tube) and the
# package (klystron/__init__.py), a plural among them; the type of each error stays.
CHECKS = r"""
import json, klystron
cases = {
    "count": lambda: klystron.Params(particles=1.5),
    "threads": lambda: klystron.run(klystron.Params(), threads=0),
    "positional": lambda: klystron.Params(1, 2),
    "keyword": lambda: klystron.run(klystron.Params(), colour="red"),
    "expect": lambda: klystron.run("params"),
    "vary": lambda: klystron.sweep(klystron.Params(), vary=[]),
    "render": lambda: klystron.render(klystron.run(klystron.Params(particles=12, points=20)), kind="pie"),
}
out = {}
for name, call in cases.items():
    try:
        call()
    except Exception as error:
        out[name] = [type(error).__name__, str(error)]
print(json.dumps(out, ensure_ascii=False))
"""

EXPECTED = {
    "count": ("TypeError", "particles должно быть целым (int), а не float",
              "particles must be an int, not float"),
    "threads": ("ValueError", "threads должно быть 1 … 256 или None, а не 0",
                "threads must be 1 … 256 or None, not 0"),
    "positional": ("TypeError", "Params() принимает поля только как именованные аргументы, например "
                   "Params(particles=100), а не 2 позиционных аргумента",
                   "Params() takes its fields as keywords only, as in Params(particles=100), "
                   "not 2 positional arguments"),
    "keyword": ("TypeError", "run() получил неизвестный именованный аргумент 'colour'",
                "run() got an unexpected keyword argument 'colour'"),
    "expect": ("TypeError", "run: params должно быть объектом klystron.Params, а не str",
               "run: params must be a klystron.Params, not str"),
    "vary": ("ValueError", "vary должен быть словарем (dict) от одной до трех переменных: "
             "{'length_1': (start, stop, count), ...}",
             "vary must be a dict of one to three variables: {'length_1': (start, stop, count), ...}"),
    "render": ("ValueError", None, None),
}


@pytest.mark.parametrize("env, column", [({}, 1), ({"LANG": "C.UTF-8"}, 1),
                                         ({"KLYSTRON_LANG": "en"}, 2),
                                         ({"LANG": "en_GB.UTF-8"}, 2)])
def test_own_checks_in_the_chosen_language(env, column):
    clean = {k: v for k, v in os.environ.items()
             if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "KLYSTRON_LANG")}
    done = subprocess.run([sys.executable, "-c", CHECKS], env={**clean, **env},
                          capture_output=True, text=True, check=True)
    got = json.loads(done.stdout)
    assert sorted(got) == sorted(EXPECTED)
    for name, expected in EXPECTED.items():
        kind, message = got[name]
        assert kind == expected[0], name
        if expected[column] is not None:
            assert message == expected[column], name
    # The list of graph names is the program's own; the words around it follow.
    assert got["render"][1].startswith(("kind должно быть ", "kind must be ")[column - 1])
    assert got["render"][1].endswith((", а не 'pie'", ", not 'pie'")[column - 1])

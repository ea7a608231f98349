"""The module's messages follow the program's language rule: KLYSTRON_LANG
(or the locale variables) chooses Russian or English for the messages the
module takes from the program (limits, files, breakdowns)."""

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

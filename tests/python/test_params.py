"""klystron.Params: defaults, properties, the limits check, the parameter file,
pickling, equality and repr."""

import copy
import os
import pickle
import struct

import numpy as np
import pytest

import klystron
from conftest import batch, batch_options, three_tube_set, train_set


def test_defaults_and_table_views():
    p = klystron.Params()
    assert (p.particles, p.resonators, p.harmonics, p.points) == (48, 2, 3, 30)
    assert (p.plasma_freq, p.coulomb_decay) == (0.3, 3.0)
    assert p.am.tolist() == [0.4] * 9 and p.length.tolist() == [5.0] * 9
    assert p.phase.tolist() == [0.0] * 9
    # The tables are views of the set: writing an element changes the set,
    # and a view keeps the set alive.
    view = p.length
    view[2] = 7.5
    assert p.length[2] == 7.5
    del p
    assert view[2] == 7.5
    q = klystron.Params(resonators=3, length=[1, 2, 3, 4, 5, 6, 7, 8, 9])
    assert q.resonators == 3 and q.length.tolist() == list(range(1, 10))
    q.points, q.plasma_freq = np.int64(100), np.float32(0.25)  # NumPy's scalars too
    assert (q.points, q.plasma_freq) == (100, 0.25)


@pytest.mark.parametrize("field, value, error", [
    ("particles", 12.5, TypeError),
    ("particles", "48", TypeError),
    ("particles", True, TypeError),
    ("particles", 2**31, ValueError),
    ("plasma_freq", "0.3", TypeError),
    ("plasma_freq", True, TypeError),  # a bool is no real number, though Python's int is
    ("coulomb_decay", False, TypeError),
    # The model's settings are real fields too, checked apart from the classic set's.
    *[(name, True, TypeError) for name in ("gamma0", "disk_tunnel", "disk_fill", "output_am",
                                            "output_phase")],
    ("am", [0.1] * 8, ValueError),
    ("am", [[0.1] * 9], ValueError),
    ("phase", "abcdefghi", TypeError),
    ("nonsense", 1, AttributeError),
])
def test_bad_assignments_are_refused_and_change_nothing(field, value, error):
    p = klystron.Params()
    with pytest.raises(error):
        setattr(p, field, value)
    assert p == klystron.Params()


@pytest.mark.parametrize("changes, field, tube, value, limits, message", [
    ({"particles": 600}, "particles", None, 600, (12, 500),
     "Число крупных частиц: значение 600 вне диапазона [12..500]"),
    ({"resonators": 1}, "resonators", None, 1, (2, 10), None),
    ({"points": 2001}, "points", None, 2001, (10, 2000), None),
    ({"coulomb_decay": 20.5}, "coulomb_decay", None, 20.5, (0.0, 20.0), None),
    ({"am": [0.4, 0.4, -0.1] + [0.4] * 6}, "am", 3, -0.1, (0.0, 1.0),
     "Параметр АМ (труба дрейфа 3): значение -0.1 вне диапазона [0..1]"),
    ({"length": [5.0] * 8 + [float("inf")]}, "length", 9, float("inf"), None, None),
    # The program's order: the counts before the beam parameters.
    ({"plasma_freq": 2.0, "harmonics": 0}, "harmonics", None, 0, (1, 20), None),
])
def test_check_names_the_first_field_outside_the_limits(changes, field, tube, value, limits,
                                                        message):
    p = klystron.Params(**changes)
    with pytest.raises(klystron.LimitError) as info:
        p.check()
    error = info.value
    assert isinstance(error, ValueError)
    assert (error.field, error.tube, error.value, error.range) == (field, tube, value, limits)
    if message:
        assert str(error) == message
    with pytest.raises(klystron.LimitError):
        klystron.run(p)


def test_check_message_is_the_batch_programs(tmp_path):
    p = klystron.Params(particles=600)
    result = batch("--particles", 600)
    assert result.returncode == 2
    with pytest.raises(klystron.LimitError) as info:
        p.check()
    assert result.stderr == f"klystron-batch: --particles 600: {info.value}\n"


@pytest.mark.parametrize("make, size", [(three_tube_set, 248), (train_set, 264)])
def test_write_gives_the_batch_programs_bytes_and_read_round_trips(make, size, tmp_path):
    p = make()
    p.length[8] = 2.5e-310  # a column no run uses is kept bit for bit, subnormals too
    p.phase[5] = 0.1 + 0.2
    ours, theirs = tmp_path / "ours.lwf", tmp_path / "theirs.lwf"
    p.write(ours)
    assert batch(*batch_options(p), "--save-params", theirs).returncode == 0
    assert ours.read_bytes() == theirs.read_bytes()
    assert len(ours.read_bytes()) == size
    back = klystron.Params.read(ours)
    assert back == p and back is not p
    p.length[8] = -0.0
    p.write(ours)
    assert struct.pack("<d", klystron.Params.read(ours).length[8]) == struct.pack("<d", -0.0)
    assert klystron.Params.read(str(ours)) == p  # str paths too


def test_read_refusals(tmp_path):
    with pytest.raises(FileNotFoundError) as info:
        klystron.Params.read(tmp_path / "missing.lwf")
    assert "не удается прочитать файл" in str(info.value)
    assert info.value.filename == str(tmp_path / "missing.lwf")
    with pytest.raises(IsADirectoryError):
        klystron.Params.read(tmp_path)

    good = tmp_path / "good.lwf"
    klystron.Params().write(good)
    short = tmp_path / "short.lwf"
    short.write_bytes(good.read_bytes()[:100])
    with pytest.raises(ValueError, match=r"short\.lwf: файл параметров неполон: 100 байт вместо 248"):
        klystron.Params.read(short)

    train = tmp_path / "train.lwf"
    train_set().write(train)
    damaged = tmp_path / "damaged.lwf"
    damaged.write_bytes(train.read_bytes()[:-1] + bytes([train.read_bytes()[-1] ^ 1]))
    refused = batch(damaged)
    assert refused.returncode == 3
    with pytest.raises(ValueError) as trailer:
        klystron.Params.read(damaged)
    assert refused.stderr == f"klystron-batch: {trailer.value}\n"

    outside = tmp_path / "outside.lwf"
    outside.write_bytes(struct.pack("<i", 600) + good.read_bytes()[4:])
    with pytest.raises(klystron.LimitError) as limit:
        klystron.Params.read(outside)
    assert limit.value.field == "particles"
    assert str(limit.value) == (f"{outside}: Число крупных частиц: значение 600 вне диапазона "
                                "[12..500]")


def test_write_refusals_leave_existing_files(tmp_path):
    target = tmp_path / "kept.lwf"
    target.write_bytes(b"old")
    with pytest.raises(klystron.LimitError):
        klystron.Params(am=[1.5] * 9).write(target)
    assert target.read_bytes() == b"old"
    with pytest.raises(FileNotFoundError) as info:
        klystron.Params().write(tmp_path / "no-folder" / "x.lwf")
    assert "не удается записать файл" in str(info.value)
    os.chmod(tmp_path, 0o500)
    try:
        if os.geteuid() != 0:  # root writes anyway
            with pytest.raises(PermissionError):
                klystron.Params().write(target)
    finally:
        os.chmod(tmp_path, 0o700)
    assert target.read_bytes() == b"old"


def test_pickle_copy_equality_and_repr():
    p = train_set()
    p.phase[8] = 0.1 + 0.2  # a double with no short decimal form
    for q in (pickle.loads(pickle.dumps(p)), copy.copy(p), copy.deepcopy(p), p.copy(),
              eval(repr(p), {"klystron": klystron})):
        assert q == p and q is not p
        assert q.phase[8] == p.phase[8]
    q = p.copy()
    q.am[8] = 0.5
    assert q != p and p != "a set"
    q = p.copy()
    q.space_charge = "period"
    assert q != p and "space_charge" not in repr(q) and "space_charge='train'" in repr(p)
    with pytest.raises(ValueError):
        q.space_charge = "pairs"
    assert repr(klystron.Params()).startswith(
        "klystron.Params(particles=48, resonators=2, harmonics=3, points=30, plasma_freq=0.3, "
        "coulomb_decay=3.0, am=[0.4, 0.4,")
    with pytest.raises(TypeError):
        hash(p)

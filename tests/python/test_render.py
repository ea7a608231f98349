"""klystron.render: the batch program's picture files, byte for byte."""

import re

import pytest

import klystron
from conftest import batch, batch_options, stopping_set, three_tube_set, train_set


@pytest.mark.parametrize("make, kind, size", [
    (klystron.Params, "phase", (600, 414)),
    (three_tube_set, "velocity", (800, 600)),
    (three_tube_set, "harmonics", (333, 201)),
    (train_set, "phase", (600, 414)),
    (stopping_set, "phase", (640, 480)),
])
def test_render_gives_the_batch_programs_files(make, kind, size, tmp_path):
    params = make()
    w, h = size
    result = batch(*batch_options(params), "--graph", kind, "--size", f"{w}x{h}",
                   "--bmp", tmp_path / "g.bmp", "--png", tmp_path / "g.png",
                   "--emf", tmp_path / "g.emf", "--svg", tmp_path / "g.svg",
                   "--pdf", tmp_path / "g.pdf")
    assert result.returncode == 0, result.stderr
    results = klystron.run(params)
    for fmt in ("bmp", "png", "emf", "svg"):
        picture = klystron.render(results, kind, size=size, fmt=fmt)
        assert picture == (tmp_path / f"g.{fmt}").read_bytes(), fmt
    # A PDF holds the time it was made; the rest is the same page.
    pdf = klystron.render(results, kind, size=size, fmt="pdf")
    written = (tmp_path / "g.pdf").read_bytes()
    assert pdf[:5] == written[:5] == b"%PDF-"
    box = re.search(rb"/MediaBox \[0 0 ([0-9.]+) ([0-9.]+)\]", pdf)
    assert box and (float(box[1]), float(box[2])) == (w, h)
    assert klystron.render(results, kind, size, "bmp")[:2] == b"BM"


def test_render_defaults_and_refusals():
    results = klystron.run(klystron.Params())
    png = klystron.render(results)
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    assert klystron.render(results, "phase", (0, 0), "bmp")[:2] == b"BM"
    for args, error in ((("graph",), ValueError), (("phase", (600, 414), "gif"), ValueError),
                        (("phase", (-1, 10)), ValueError), (("phase", (16385, 10)), ValueError),
                        (("phase", (0, 10), "png"), ValueError),
                        (("phase", (10,)), TypeError)):
        with pytest.raises(error):
            klystron.render(results, *args)

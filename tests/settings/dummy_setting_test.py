"""Adding a model setting touches its declaration, its row in the table of
settings and its lines in the Python type stub, and nothing else.

Copies the tracked source into a temporary folder, applies
dummy-setting.patch (a real setting that the physics does not read), prints
the number of files the patch touches and checks that they are exactly the
files it names, at most six; then builds klystron-batch alone there (no
window, no Python, no benchmarks, no tests) and shows that the new setting
goes through the batch program's option, the parameter file's trailer and the
summary, while a set with the default settings is still the plain 248 bytes.

Run by CTest as: /usr/bin/python3 dummy_setting_test.py SOURCE_DIR CMAKE_COMMAND
"""

import filecmp
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

MAX_FILES = 6


def run(command, **kwargs):
    return subprocess.run(command, check=False, capture_output=True, text=True, **kwargs)


def check(condition, message):
    if not condition:
        print("FAILED:", message)
        sys.exit(1)


def tracked_files(source):
    out = subprocess.run(["git", "-C", str(source), "ls-files", "-z"], check=True,
                         capture_output=True).stdout
    return [name for name in out.decode().split("\0") if name]


def main():
    source = pathlib.Path(sys.argv[1]).resolve()
    cmake = sys.argv[2]
    patch = source / "tests" / "settings" / "dummy-setting.patch"
    with tempfile.TemporaryDirectory(prefix="dummy-setting-") as scratch:
        scratch = pathlib.Path(scratch)
        tree = scratch / "src"
        names = tracked_files(source)
        for name in names:
            if (source / name).is_file():
                (tree / name).parent.mkdir(parents=True, exist_ok=True)
                shutil.copy2(source / name, tree / name)
        pristine = scratch / "pristine"
        shutil.copytree(tree, pristine, symlinks=True)

        # The files the patch names, then what applying it changes.
        numstat = run(["git", "apply", "--numstat", str(patch)], cwd=tree)
        check(numstat.returncode == 0, "the patch reads: " + numstat.stderr)
        named = sorted(line.split("\t")[2] for line in numstat.stdout.splitlines())
        applied = run(["git", "apply", str(patch)], cwd=tree)
        check(applied.returncode == 0, "the patch applies: " + applied.stderr)
        changed = sorted(name for name in names if (tree / name).is_file() and
                         not filecmp.cmp(tree / name, pristine / name, shallow=False))
        added = sorted(str(p.relative_to(tree)) for p in tree.rglob("*")
                       if p.is_file() and not (pristine / p.relative_to(tree)).exists())
        print(f"files a new setting touches: {len(named)}")
        for name in named:
            print("  " + name)
        check(sorted(changed + added) == named,
              f"the patch changes exactly the files it names: {changed + added} != {named}")
        check(len(named) <= MAX_FILES, f"{len(named)} files, more than {MAX_FILES}")

        build = scratch / "build"
        configure = run([cmake, "-S", str(tree), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                         "-DKLYSTRON_GUI=OFF", "-DKLYSTRON_PYTHON=OFF", "-DKLYSTRON_BENCH=OFF",
                         "-DKLYSTRON_TESTS=OFF"])
        check(configure.returncode == 0, "the patched source configures:\n" + configure.stdout +
              configure.stderr)
        built = run([cmake, "--build", str(build), "--target", "klystron-batch", "-j4"])
        check(built.returncode == 0, "the patched source builds:\n" + built.stdout[-4000:] +
              built.stderr[-4000:])
        batch = str(build / "cli" / "klystron-batch")

        usage = run([batch, "--help"])
        check(usage.returncode == 0 and "--dummy X" in usage.stdout,
              "--help lists the new option:\n" + usage.stdout)
        refused = run([batch, "--dummy", "2", "--save-params", str(scratch / "refused.lwf")])
        check(refused.returncode == 2 and "--dummy 2" in refused.stderr and
              not (scratch / "refused.lwf").exists(),
              "a value outside the range is refused: " + refused.stderr)

        saved = scratch / "F.lwf"
        made = run([batch, "--dummy", "0.25", "--save-params", str(saved)])
        check(made.returncode == 0, "--dummy 0.25 --save-params: " + made.stderr)
        data = saved.read_bytes()
        magic, version, size = data[248:252], *struct.unpack("<HH", data[252:256])
        check(magic == b"\x89LWT" and version == 2 and len(data) == 248 + size,
              f"the setting goes into a trailer of version 2: {data[248:].hex(' ')}")
        tag, length = struct.unpack("<HH", data[256:260])
        check((tag, length) == (0x8002, 8) and
              struct.unpack("<d", data[260:268])[0] == 0.25,
              f"its record: tag {tag:#x}, {length} bytes, {data[260:268].hex(' ')}")

        again = scratch / "G.lwf"
        resaved = run([batch, str(saved), "--save-params", str(again)])
        check(resaved.returncode == 0 and again.read_bytes() == data,
              "the file read back and saved again is the same: " + resaved.stderr)
        summary = run([batch, str(saved), "--quiet"])
        check(summary.returncode == 0 and "Пустая настройка = 0.25\n" in summary.stdout,
              "the summary names the setting read from the file:\n" + summary.stdout)
        plain = run([batch, str(saved), "--dummy", "0", "--save-params",
                     str(scratch / "default.lwf")])
        check(plain.returncode == 0 and
              (scratch / "default.lwf").read_bytes() == data[:248],
              "with the default value the file is the plain 248 bytes")
        defaults = run([batch, "--save-params", str(scratch / "defaults.lwf")])
        check(defaults.returncode == 0 and
              os.path.getsize(scratch / "defaults.lwf") == 248,
              "a default set is 248 bytes")
    print("the dummy setting round-trips through klystron-batch and the parameter file")


if __name__ == "__main__":
    main()

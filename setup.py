"""The native half of the package klystron (klystron._core), built by the
project's CMake for the interpreter that runs this build; everything else of
the package is declared in pyproject.toml."""

import os
import pathlib
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    """Configures the project with the module required and without the tests
    and benchmarks, builds the target _core alone and puts it into the wheel."""

    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(ROOT), "-B", str(build),
                     "-DCMAKE_BUILD_TYPE=Release", "-DKLYSTRON_PYTHON=ON",
                     "-DKLYSTRON_TESTS=OFF", "-DKLYSTRON_BENCH=OFF",
                     f"-DPython3_EXECUTABLE={sys.executable}"]
        if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        configure += shlex.split(os.environ.get("KLYSTRON_CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_core"], check=True)
        built = list((build / "python" / "klystron").glob("_core.*"))
        if len(built) != 1:
            raise RuntimeError(f"CMake built no single klystron._core in {build}: {built}")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(ext_modules=[Extension("klystron._core", sources=[])],
      cmdclass={"build_ext": CMakeBuild},
      # Not "build": the project's CMake presets build there.
      options={"build": {"build_base": "build-pip"}})

"""Builds the Python module zerulan: CMake compiles the extension zerulan._zerulan from this
source tree (the same engine and refinement sources as the programs), setuptools packages it
with python/zerulan. Nothing is downloaded: CMake finds pybind11 and NumPy installed.

    python3 -m venv --system-site-packages VENV
    VENV/bin/pip install --no-build-isolation .

STRATIVA_CMAKE_BUILD_DIR names a build folder configured with STRATIVA_BUILD_PYTHON=ON to
build the extension in instead of a fresh one (the tests use it to save a full compile).
"""

import glob
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(\s*\w+\s+VERSION\s+([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = self.get_ext_fullpath(ext.name)
        build_dir = os.environ.get("STRATIVA_CMAKE_BUILD_DIR")
        if not build_dir:
            build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
            subprocess.check_call([
                "cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                "-DSTRATIVA_BUILD_FRONTEND=OFF", "-DSTRATIVA_BUILD_PYTHON=ON",
                f"-DPython_EXECUTABLE={sys.executable}"])
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.check_call(["cmake", "--build", build_dir, "--target", "_zerulan", "-j", jobs])
        built = glob.glob(os.path.join(build_dir, "python", "zerulan", "_zerulan*.so"))
        if len(built) != 1:
            raise RuntimeError(f"the extension was not found in {build_dir}/python/zerulan")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built[0], target)


# setuptools' own working folders go below the CMake build folder's usual place.
os.makedirs(os.path.join(ROOT, "build", "pip"), exist_ok=True)

setup(
    version=project_version(),
    ext_modules=[Extension("zerulan._zerulan", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)

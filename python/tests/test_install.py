"""The package installed as a user gets it: `pip install ./python` into a fresh
venv (offline), and the copy the library's own install carries, each importing
the installed library by its SONAME and talking to the installed cxsim."""

from __future__ import annotations

import os
import pathlib
import shutil
import subprocess
import sys

import pytest
from conftest import REPOSITORY

BUILD = pathlib.Path(os.environ.get("CX_BUILD_DIR", REPOSITORY / "build" / "default"))

# Run by the installed interpreter: connect to the installed cxsim, send a text,
# read its echo; print where the package and the library came from.
PROBE = r"""
import subprocess, sys, time, cxplugin
from cxplugin import api
sim = subprocess.Popen([sys.argv[1], "--port", "0"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
port = int(sim.stdout.readline().rsplit(":", 1)[1])
with cxplugin.connect(port=port, name="installed") as dome:
    dome.send("hello from the install")
    deadline = time.monotonic() + 5
    while not (echo := list(dome.messages())) and time.monotonic() < deadline:
        time.sleep(0.01)
sim.communicate("quit\n", timeout=5)
library = next(line.split()[-1] for line in open("/proc/self/maps") if "libcxplugin" in line)
print(cxplugin.__file__, api.LIBRARY_PATH, library, echo, api.CALLS, sep="\n")
"""


def run(command: list[str], **options) -> subprocess.CompletedProcess:
    result = subprocess.run(command, capture_output=True, text=True, timeout=240, **options)
    assert result.returncode == 0, f"{command}\n{result.stdout}\n{result.stderr}"
    return result


@pytest.fixture(scope="module")
def prefix(tmp_path_factory) -> pathlib.Path:
    """The default build installed into a temporary prefix."""
    if not (BUILD / "CMakeCache.txt").is_file():
        pytest.fail(f"no build at {BUILD} (set CX_BUILD_DIR)")
    installed = tmp_path_factory.mktemp("prefix")
    run(["cmake", "--install", str(BUILD), "--prefix", str(installed)])
    return installed


def probe(python: str, prefix: pathlib.Path, cwd: pathlib.Path, **env: str) -> list[str]:
    """Runs PROBE with only the installed library on the loader's path."""
    clean = {k: v for k, v in os.environ.items() if k not in ("CXPLUGIN_LIBRARY", "CXPLUGIN_CALLS", "PYTHONPATH")}
    library_dir = next(p.parent for p in prefix.glob("lib*/libcxplugin.so.3"))
    result = run([python, "-c", PROBE, str(prefix / "bin" / "cxsim")], cwd=cwd,
                 env={**clean, "LD_LIBRARY_PATH": str(library_dir), "PYTHONDONTWRITEBYTECODE": "1", **env})
    package, loaded_as, library, echo, calls = result.stdout.splitlines()
    assert loaded_as == "libcxplugin.so.3"  # by its SONAME: neither the variable nor the build tree
    assert pathlib.Path(library).resolve().is_relative_to(prefix.resolve())
    assert echo == "['hello from the install']"
    return [package, library, calls]


def test_pip_install_into_a_fresh_venv(prefix, tmp_path) -> None:
    source = tmp_path / "source"  # pip builds in the source folder; keep the tree clean
    shutil.copytree(REPOSITORY / "python", source, ignore=shutil.ignore_patterns("tests", "bench", "__pycache__"))
    venv = tmp_path / "venv"
    run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", str(venv)])
    python = str(venv / "bin" / "python")
    run([python, "-m", "pip", "install", "--no-index", "--no-build-isolation", "--no-cache-dir",
         "--disable-pip-version-check", str(source)])
    package, _, _ = probe(python, prefix, tmp_path)
    installed = pathlib.Path(package).parent
    assert installed.is_relative_to(venv)
    assert {"py.typed", "api.pyi", "api.py", "_families.py"} <= {p.name for p in installed.iterdir()}


def test_the_library_install_carries_the_package(prefix, tmp_path) -> None:
    site = prefix / "lib" / "python3" / "dist-packages"
    package, _, calls = probe(sys.executable, prefix, tmp_path, PYTHONPATH=str(site))
    assert pathlib.Path(package).parent == site / "cxplugin"
    # The compiled call module, where this build made one, comes along and is used.
    assert calls == ("cffi" if list(BUILD.glob("python/_calls.*")) else "ctypes")

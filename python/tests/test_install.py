"""The package installed as a user gets it: the README's offline `pip install`
recipe run as written into a fresh venv, and the copy the library's own install
carries, each talking to the installed cxsim through the installed library."""

from __future__ import annotations

import json
import os
import pathlib
import re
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
print(cxplugin.__file__, api.LIBRARY_PATH, library, echo, sep="\n")
"""

# Run in the venv: the installed distribution's licence metadata.
METADATA = r"""
import importlib.metadata, json
dist = importlib.metadata.distribution("cxplugin")
print(json.dumps({"license": dist.metadata["License"], "classifiers": dist.metadata.get_all("Classifier"),
                  "text": dist.read_text("LICENSE")}))
"""


def run(command: list[str], **options) -> subprocess.CompletedProcess:
    result = subprocess.run(command, capture_output=True, text=True, timeout=240, **options)
    assert result.returncode == 0, f"{command}\n{result.stdout}\n{result.stderr}"
    return result


def clean_environment(**env: str) -> dict[str, str]:
    """The environment of a fresh machine: no library or package paths, no pip
    settings, and a proxy nobody serves so that any download fails."""
    kept = {k: v for k, v in os.environ.items()
            if k not in ("CXPLUGIN_LIBRARY", "PYTHONPATH", "LD_LIBRARY_PATH") and not k.upper().startswith("PIP_")
            and k.lower() not in ("http_proxy", "https_proxy", "no_proxy", "all_proxy")}
    dead = "http://127.0.0.1:9"
    return {**kept, "PIP_CONFIG_FILE": os.devnull, "http_proxy": dead, "https_proxy": dead,
            "PYTHONDONTWRITEBYTECODE": "1", **env}


@pytest.fixture(scope="module")
def prefix(tmp_path_factory) -> pathlib.Path:
    """The default build installed into a temporary prefix."""
    if not (BUILD / "CMakeCache.txt").is_file():
        pytest.fail(f"no build at {BUILD} (set CX_BUILD_DIR)")
    installed = tmp_path_factory.mktemp("prefix")
    run(["cmake", "--install", str(BUILD), "--prefix", str(installed)])
    return installed


def installed_library(prefix: pathlib.Path) -> pathlib.Path:
    return next(prefix.glob("lib*/libcxplugin.so.3"))


def probe(python: str, prefix: pathlib.Path, cwd: pathlib.Path, **env: str) -> tuple[pathlib.Path, str]:
    """Runs PROBE; the package's folder and the name the library was loaded by,
    having checked that the installed library was the one loaded."""
    result = run([python, "-c", PROBE, str(prefix / "bin" / "cxsim")], cwd=cwd, env=clean_environment(**env))
    package, loaded_as, library, echo = result.stdout.splitlines()
    assert pathlib.Path(library).resolve() == installed_library(prefix).resolve()
    assert echo == "['hello from the install']"
    return pathlib.Path(package).parent, loaded_as


def offline_recipe() -> str:
    """The README's offline pip recipe: its shell block that installs ./python."""
    blocks = re.findall(r"^( *)```sh\n(.*?)^\1```", (REPOSITORY / "README.md").read_text(), re.M | re.S)
    recipes = [re.sub(rf"^{indent}", "", body, flags=re.M) for indent, body in blocks
               if "--no-index" in body and "./python" in body]
    assert len(recipes) == 1, "the README should have one shell block with the offline pip recipe"
    return recipes[0]


def test_the_readme_offline_recipe_installs_into_a_fresh_venv(prefix, tmp_path) -> None:
    # As written, from a top folder holding the package's sources, with HOME a fresh folder.
    top, home = tmp_path / "top", tmp_path / "home"
    shutil.copytree(REPOSITORY / "python", top / "python",
                    ignore=shutil.ignore_patterns("tests", "bench", "__pycache__", "build", "*.egg-info"))
    home.mkdir()
    recipe = offline_recipe()
    run(["bash", "-euo", "pipefail", "-c", recipe], cwd=top, env=clean_environment(HOME=str(home)))
    pythons = list(home.glob("*/bin/python"))
    assert len(pythons) == 1, f"the recipe made no venv under HOME:\n{recipe}"
    python = str(pythons[0])

    # A pip-installed package finds the library by the loader's search.
    package, loaded_as = probe(python, prefix, tmp_path, LD_LIBRARY_PATH=str(installed_library(prefix).parent))
    assert loaded_as == "libcxplugin.so.3"
    assert package.is_relative_to(home)
    assert {"py.typed", "api.pyi", "api.py", "_families.py"} <= {p.name for p in package.iterdir()}
    assert not (package / "_installed.py").exists()

    metadata = json.loads(run([python, "-c", METADATA], cwd=tmp_path, env=clean_environment()).stdout)
    assert metadata["license"] == "MIT"
    assert "License :: OSI Approved :: MIT License" in metadata["classifiers"]
    assert metadata["text"] == (REPOSITORY / "LICENSE").read_text()


def test_the_library_install_carries_the_package_and_it_loads_that_library(prefix, tmp_path) -> None:
    # Neither the loader's path, the variable nor the build tree: the library
    # beside the package, loaded by its path.
    site = prefix / "lib" / "python3" / "dist-packages"
    package, loaded_as = probe(sys.executable, prefix, tmp_path, PYTHONPATH=str(site))
    assert package == site / "cxplugin"
    assert pathlib.Path(loaded_as).resolve() == installed_library(prefix).resolve()

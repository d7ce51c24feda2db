"""The compiled call path: cxplugin._calls, a cffi extension module built with
the library from the same header, calls the library's functions of plain
numbers with their arguments converted in C, at a fraction of ctypes' cost per
call. It links no library: it calls through a table of addresses filled here
from the library the raw layer loaded, so both paths drive one instance.

CXPLUGIN_CALLS chooses: "ctypes" keeps every function on ctypes; a path loads
that module file (or fails). Unset, the module is looked for in the package,
then in the repository's build tree; without one the raw layer uses ctypes."""

from __future__ import annotations

import ctypes
import importlib.machinery
import os
import pathlib
import types
import warnings
from typing import Any

from ._library import WIN32_X86, Library, _repository_root

ENVIRONMENT_VARIABLE = "CXPLUGIN_CALLS"
MODULE = "cxplugin._calls"
# Relative to the top of the repository, for a package imported from python/.
BUILD_TREE_FOLDER = "build/default/python"

# The loaded module's ffi, for telling which argument a call refused.
_ffi: Any = None


def candidates() -> list[pathlib.Path]:
    """The module files to try, in order."""
    names = ["_calls" + suffix for suffix in importlib.machinery.EXTENSION_SUFFIXES]
    folders = [pathlib.Path(__file__).resolve().parent]
    root = _repository_root()
    if root is not None:
        folders.append(root / BUILD_TREE_FOLDER)
    return [folder / name for folder in folders for name in names if (folder / name).is_file()]


def _import(path: pathlib.Path) -> Any:
    """The extension module at PATH, loaded under MODULE's name."""
    if not path.name.endswith(tuple(importlib.machinery.EXTENSION_SUFFIXES)):
        raise ImportError(f"{path} is not an extension module")
    loader = importlib.machinery.ExtensionFileLoader(MODULE, str(path))
    module = loader.create_module(types.SimpleNamespace(name=MODULE, origin=str(path)))
    loader.exec_module(module)
    return module


def _bind(module: Any, library: Library, digest: int, path: pathlib.Path) -> Any:
    """The module's lib with every slot of its address table set; ImportError when
    it was built from other declarations than the raw layer."""
    lib, ffi = module.lib, module.ffi
    if lib.CX_CALLS_DIGEST != digest:
        raise ImportError(f"{path} was built from other declarations than cxplugin.api (rebuild the library)")
    for index in range(len(lib.cx_names)):
        name = ffi.string(lib.cx_names[index]).decode()
        address = ctypes.cast(getattr(library.cxapi, name), ctypes.c_void_p).value
        lib.cx_addresses[index] = ffi.cast("void *", address)
    return lib


def load(library: Library, digest: int) -> Any:
    """The compiled module's lib bound to `library`, or None for ctypes."""
    global _ffi
    explicit = os.environ.get(ENVIRONMENT_VARIABLE, "")
    if explicit == "ctypes" or WIN32_X86:  # 32-bit Windows exports decorated names; ctypes handles them
        return None
    paths = [pathlib.Path(explicit)] if explicit else candidates()
    for path in paths:
        try:
            module = _import(path)
            lib = _bind(module, library, digest, path)
        except (ImportError, OSError) as failure:
            if explicit:
                raise ImportError(f"{ENVIRONMENT_VARIABLE}={explicit}: {failure}") from failure
            warnings.warn(f"cxplugin calls through ctypes: {failure}", RuntimeWarning, stacklevel=2)
            continue
        _ffi = module.ffi
        return lib
    return None


def convert(function: Any, index: int, value: object) -> None:
    """Converts `value` as `function` converts its argument `index` (from 0),
    raising what the call raises for it."""
    argtypes = getattr(function, "argtypes", None)
    if argtypes is not None:  # a ctypes function
        argtypes[index].from_param(value)
    else:
        # One array item converts as an argument does (a pointer's initializer may be None).
        _ffi.new(_ffi.getctype(_ffi.typeof(function).args[index], "[]"), [value])

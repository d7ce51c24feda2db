"""Finding and loading the cxplugin shared library."""

from __future__ import annotations

import ctypes
import os
import pathlib
import sys

WINDOWS = sys.platform == "win32"
# The callee-cleans convention only differs on 32-bit Windows.
WIN32_X86 = WINDOWS and ctypes.sizeof(ctypes.c_void_p) == 4

ENVIRONMENT_VARIABLE = "CXPLUGIN_LIBRARY"
INSTALLED_NAME = "cxplugin.dll" if WINDOWS else "libcxplugin.so.3"
# Relative to the top of the repository, for a package imported from python/.
BUILD_TREE_FILES = (
    ("build/win32/src/cxplugin.dll", "build/win64/src/cxplugin.dll")
    if WINDOWS
    else ("build/default/src/libcxplugin.so.3",)
)


class LibraryNotFound(OSError):
    """No cxplugin library could be loaded; the message lists every place tried."""


class Library:
    """The loaded library, with one view per calling convention."""

    def __init__(self, path: str) -> None:
        if WINDOWS:
            # A bare name is searched as LoadLibrary does (PATH included), not
            # only in Python's safe default directories.
            options = {} if os.path.dirname(path) else {"winmode": 0}
            self.cxapi: ctypes.CDLL = ctypes.WinDLL(path, **options)
            self.cxcallback: ctypes.CDLL = ctypes.CDLL(path, handle=self.cxapi._handle)
        else:
            self.cxapi = self.cxcallback = ctypes.CDLL(path)
        self.path = path


def _repository_root() -> pathlib.Path | None:
    """The repository holding this package when it is imported from python/, else None."""
    root = pathlib.Path(__file__).resolve().parent.parent.parent
    if (root / "include" / "cxplugin.h").is_file() and (root / "python" / "cxplugin").is_dir():
        return root
    return None


def _own_install() -> str | None:
    """The library installed with this package, when the library's own install
    put the package there (it writes _installed.py), else None."""
    try:
        from . import _installed
    except ImportError:
        return None
    package = pathlib.Path(__file__).resolve().parent
    return os.path.normpath(package / _installed.LIBRARY_DIRECTORY / INSTALLED_NAME)


def candidates() -> list[str]:
    """The paths or names to load, in order: the environment variable alone when
    it is set, else the library installed with this package, the installed
    library by the loader's search, then the build tree."""
    explicit = os.environ.get(ENVIRONMENT_VARIABLE)
    if explicit:
        return [explicit]
    own = _own_install()
    found = ([own] if own else []) + [INSTALLED_NAME]
    root = _repository_root()
    if root is not None:
        found += [str(root / relative) for relative in BUILD_TREE_FILES]
    return found


def load() -> Library:
    """Loads the first candidate that loads; LibraryNotFound names each one tried and why it failed."""
    failures = []
    for candidate in candidates():
        try:
            return Library(candidate)
        except OSError as error:
            failures.append(f"  {candidate}: {error}")
    hint = f"set {ENVIRONMENT_VARIABLE} to the library's path"
    raise LibraryNotFound("cxplugin library not found; tried:\n" + "\n".join(failures) + f"\n({hint})")

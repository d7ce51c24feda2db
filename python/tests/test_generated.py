"""The generated layers against the header they are made from, the export list
and the 32-bit Windows export names; texts and the library finder."""

from __future__ import annotations

import ast
import ctypes
import inspect
import os
import re
import shutil
import subprocess
import sys

import pytest
from conftest import REPOSITORY

import generate_api
from cxplugin import _native, api

HEADER = (REPOSITORY / "include" / "cxplugin.h").read_text(encoding="utf-8")
PACKAGE = REPOSITORY / "python" / "cxplugin"


def test_checked_in_files_are_what_the_header_generates() -> None:
    for name, text in generate_api.generate(HEADER).items():
        assert (PACKAGE / name).read_text(encoding="utf-8") == text, \
            f"cxplugin/{name} is out of date: run python/generate_api.py"


def without_docstrings(source: str) -> str:
    """The code of a generated module with every docstring emptied."""
    tree = ast.parse(source)
    for node in ast.walk(tree):
        if isinstance(node, (ast.Module, ast.ClassDef, ast.FunctionDef)) and ast.get_docstring(node) is not None:
            node.body[0].value.value = ""
    return ast.unparse(tree)


def test_comments_change_only_docstrings() -> None:
    """Comments removed or full of declaration-like text change no line of code: the raw layer
    not at all, the family methods only in their docstrings (with no comments at all the
    records' sizes are not named, so no family methods can be made)."""
    no_comments = generate_api.strip_comments(HEADER)
    decoy = ("/**\n * @brief Decoy. CXPLUGIN_EXPORT int32_t CXAPI CxDecoy(int32_t a);\n"
             " * @param x (a, b); enum { CX_DECOY = 1 };\n */\n")
    doxygen = re.sub(r"(CXPLUGIN_EXPORT)", decoy + r"\1", HEADER)
    doxygen = re.sub(r",(\s*\n)", r", ///< trailing; CxFake(void);\1", doxygen)
    expected = generate_api.generate(HEADER)
    header = generate_api.read_header(no_comments)
    assert generate_api.render_api(header) == expected["api.py"]
    assert generate_api.render_stub(header) == expected["api.pyi"]
    with pytest.raises(ValueError, match="CxPluginGetInfo: the header names no CX_"):
        generate_api.render_families(header)
    generated = generate_api.generate(doxygen)
    assert generated["api.py"] == expected["api.py"] and generated["api.pyi"] == expected["api.pyi"]
    assert without_docstrings(generated["_families.py"]) == without_docstrings(expected["_families.py"])
    assert generated["_families.py"] != expected["_families.py"]  # the decoys are the docs now


def test_docstrings_carry_the_header_documentation() -> None:
    from cxplugin import _families

    doc = inspect.getdoc(_families.ObjectMethods.color)
    assert doc.startswith("Sets an object's colour (CxObjectColor).\n\nSends code 16 (colour).")
    assert "\n    color1: First component, 0..100 percent.\n" in doc
    assert "duration: Transition time; negative counts as 0. Unit: the server's time unit" in doc
    flat = " ".join(doc.split())
    assert "10 (CX_ERR_COLOR_NOT_VALID) when a component is outside 0..100 and the three are not exactly -1" in flat
    assert "1 (CX_ERR_OBJECT_NOT_VALID) when this object's number is outside 1..4999" in flat
    assert "Vector:\n        x: Receives the first coordinate, scene units." in \
        inspect.getdoc(_families.ObjectMethods.get_position)


def test_every_exported_name_and_only_those() -> None:
    listed = [line.split()[0] for line in (REPOSITORY / "src" / "exports.txt").read_text().splitlines()
              if line.strip() and not line.startswith("#")]
    assert sorted(api.SIGNATURES) == sorted(listed)
    for name in listed:
        assert callable(getattr(api, name)), name


# Functions whose ctypes types are spelled out here, independently of the generator's table.
TEXT, CALLBACK = "text", "callback"
SIGNATURES = [
    ("CxConnect", ctypes.c_int32, [TEXT, ctypes.c_int32, TEXT]),
    ("CxObjectPosition", ctypes.c_int32, [ctypes.c_int32] + [ctypes.c_double] * 3 + [ctypes.c_int32]
     + [ctypes.c_float] * 3),
    ("CxSceneDate", ctypes.c_int32, [ctypes.c_int32] * 6 + [ctypes.c_float] * 3),
    ("CxProjectorMessage", ctypes.c_int32, [ctypes.c_int32, ctypes.c_int16, TEXT]),
    ("CxNotifyOnMessage", ctypes.c_int32, [api.CxWindow, ctypes.c_uint32]),
    ("CxCallbackOnProcess", ctypes.c_int32, [CALLBACK, ctypes.c_int32]),
    ("CxEyeGetLocation", ctypes.c_int32, [ctypes.POINTER(ctypes.c_double)] * 5),
    ("CxSeatsGetTally", ctypes.c_int32, [ctypes.c_int32] * 2 + [ctypes.POINTER(ctypes.c_int32)] * 2),
    ("CxSystemGetVersion", ctypes.c_int32, [ctypes.c_void_p]),
    ("ReceiveFromServer", ctypes.c_int32, [ctypes.c_void_p, ctypes.c_int32]),
    ("GetPluginVersion", ctypes.c_float, []),
    ("SetPluginNumber", None, [ctypes.c_int32]),
    ("CxGetErrorString", ctypes.c_void_p, [ctypes.c_int32]),  # decoded to str by errcheck
    ("CxSetFont", None, [TEXT] + [ctypes.c_int32] * 3),
]


@pytest.mark.parametrize("name, restype, argtypes", SIGNATURES, ids=[s[0] for s in SIGNATURES])
def test_loaded_functions_have_their_c_types(name, restype, argtypes) -> None:
    function = getattr(api, name)
    assert function.restype is restype
    assert len(function.argtypes) == len(argtypes)
    for actual, wanted in zip(function.argtypes, argtypes):
        if wanted is TEXT:
            assert actual is _native.Text
        elif wanted is CALLBACK:
            assert isinstance(actual, _native.Callback)
        else:
            assert actual is wanted


def test_stack_bytes_match_the_32_bit_windows_export_names() -> None:
    header = generate_api.read_header(HEADER)
    by_name = {f.name: f for f in header.functions}
    listing = [line.strip() for line in (REPOSITORY / "tests" / "windows" / "cxplugin_x86_exports.txt")
               .read_text().splitlines() if line.strip() and not line.startswith("#")]
    decorated = [re.fullmatch(r"_(\w+)@(\d+)", n) for n in listing if n.startswith("_")]
    assert decorated
    for match in decorated:
        function = by_name[match.group(1)]
        assert function.convention == "CXAPI"
        assert generate_api.stack_bytes(function, header) == int(match.group(2)), function.name
    for function in header.functions:
        if function.convention == "CXCALLBACK":
            assert function.name in listing  # caller-cleans functions are never decorated


def test_texts_are_utf16_both_ways() -> None:
    for text in ("", "plain", "Grüße", "snow ☃ and clef 𝄞"):
        encoded = _native.Text.from_param(text)
        assert encoded == text.encode("utf-16-le") + b"\0\0"
        buffer = ctypes.create_string_buffer(encoded, len(encoded))
        assert _native.text_at(ctypes.addressof(buffer)) == text
    assert _native.Text.from_param(None) is None and _native.text_at(None) is None
    with pytest.raises(ctypes.ArgumentError):
        api.CxSendCommand(b"bytes are not texts")
    assert api.CxGetErrorString(api.CX_ERR_EYE_NOT_ON_EARTH) == "Eye is not located on earth"
    assert api.CxGetErrorString(999) == "Unknown Error detected!!!"


def test_a_text_ending_at_a_page_boundary_is_read_without_reading_past_it() -> None:
    page = _native._PAGE
    block = ctypes.create_string_buffer(3 * page)
    start = (ctypes.addressof(block) // page + 1) * page  # a page-aligned address inside the block
    text = "x" * (page // 2 - 1)  # its terminator is the page's last two bytes
    ctypes.memmove(start, (text + "\0").encode("utf-16-le"), page)
    ctypes.memset(start + page, 0x41, page)  # what follows is not zero
    assert _native.text_at(start) == text


def test_callbacks_take_python_callables_and_keep_them_alive() -> None:
    parameter = _native.Callback(api.CxCodeCallback)
    seen = []
    thunk = parameter.from_param(seen.append)
    assert isinstance(thunk, api.CxCodeCallback)
    thunk(5)
    assert seen == [5]
    assert parameter.from_param(seen.append) is thunk  # one thunk per callable, kept
    assert parameter.from_param(None) is None
    with pytest.raises(TypeError):
        parameter.from_param(42)


def run_import(env: dict[str, str], cwd) -> subprocess.CompletedProcess:
    clean = {k: v for k, v in os.environ.items() if k not in ("CXPLUGIN_LIBRARY", "LD_LIBRARY_PATH")}
    return subprocess.run([sys.executable, "-c", "import cxplugin.api as a; print(a.LIBRARY_PATH)"],
                          env={**clean, "PYTHONDONTWRITEBYTECODE": "1", **env}, cwd=cwd,
                          capture_output=True, text=True, timeout=60)


def test_library_found_by_variable_else_build_tree_else_a_clear_error(tmp_path) -> None:
    built = REPOSITORY / "build" / "default" / "src" / "libcxplugin.so.3"
    in_tree = run_import({"PYTHONPATH": str(REPOSITORY / "python")}, tmp_path)
    assert in_tree.returncode == 0, in_tree.stderr
    assert in_tree.stdout.strip() in ("libcxplugin.so.3", str(built))

    missing = tmp_path / "nowhere" / "libcxplugin.so.3"
    named = run_import({"PYTHONPATH": str(REPOSITORY / "python"), "CXPLUGIN_LIBRARY": str(missing)}, tmp_path)
    assert named.returncode != 0
    assert "LibraryNotFound" in named.stderr and str(missing) in named.stderr

    shutil.copytree(PACKAGE, tmp_path / "cxplugin", ignore=shutil.ignore_patterns("__pycache__"))
    outside = run_import({"PYTHONPATH": str(tmp_path)}, tmp_path)
    if outside.returncode == 0:  # an installed library was found by its SONAME
        assert outside.stdout.strip() == "libcxplugin.so.3"
    else:
        assert "tried:\n  libcxplugin.so.3:" in outside.stderr and "CXPLUGIN_LIBRARY" in outside.stderr

    by_variable = run_import({"PYTHONPATH": str(tmp_path), "CXPLUGIN_LIBRARY": str(built)}, tmp_path)
    assert by_variable.returncode == 0 and by_variable.stdout.strip() == str(built)


def test_32_bit_windows_binding_falls_back_to_the_decorated_name(monkeypatch) -> None:
    libc = ctypes.CDLL(None)

    class View:
        """A library view exporting one function, under its decorated name only."""

        def __getattr__(self, name):
            if name == "_CxSceneDate@36":
                return libc["abs"]
            raise AttributeError(name)

    library = type("FakeLibrary", (), {"cxapi": View(), "cxcallback": View(), "path": "fake.dll"})()
    monkeypatch.setattr(_native, "WIN32_X86", True)
    function = _native.bind(library, "CxSceneDate", _native.CXAPI, 36, ctypes.c_int32, (ctypes.c_int32,))
    assert function.argtypes == (ctypes.c_int32,) and function(-4) == 4
    with pytest.raises(AttributeError, match="does not export Connect$"):  # caller-cleans: plain names only
        _native.bind(library, "Connect", _native.CXCALLBACK, 0, ctypes.c_int32, ())
    monkeypatch.setattr(_native, "WIN32_X86", False)
    with pytest.raises(AttributeError, match="does not export CxSceneDate$"):
        _native.bind(library, "CxSceneDate", _native.CXAPI, 36, ctypes.c_int32, ())

"""Every binding's documentation carries the header's: for a table of functions, each
parameter's @param text (with its unit and range) and each result code, in the Python
docstrings and the TypeScript declarations' TSDoc. Read from the checked-in files, so
no library is loaded."""

from __future__ import annotations

import ast
import pathlib
import re
import sys

import pytest

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPOSITORY / "codegen"))

import cxapi  # noqa: E402

API = cxapi.load(REPOSITORY / "include" / "cxplugin.h")

# Functions whose documentation is checked: commands, queries, by-name kinds, a text
# function with defaults, units of every kind and ranges.
FUNCTIONS = ["CxObjectColor", "CxObjectPositionSpherical", "CxEyeLocation", "CxSceneDateJulian", "CxObjectTrailFrames",
             "CxObjectGetPosition", "CxSceneRvelocity", "CxObjectVideoSeek", "CxObjectIsText", "CxSetFont",
             "CxSceneGetColor", "CxShowGetInfo", "CxObjectAudioRange", "CxSceneDateSunrise", "CxObjectSlide"]


def words(text: str) -> str:
    """Text with its line breaks and comment leaders undone, for finding a phrase in it."""
    return " ".join(re.sub(r"(?m)^\s*\* ?", " ", text).split())


def plain(text: str, parameter=str) -> str:
    return cxapi.render(text, parameter=parameter, function=lambda n: n)


def snake(name: str) -> str:
    return "_".join(cxapi.words(name))


def python_docstrings() -> dict[tuple[str, str], str]:
    """(family, method) -> docstring of the generated Pythonic methods."""
    tree = ast.parse((REPOSITORY / "python" / "cxplugin" / "_families.py").read_text(encoding="utf-8"))
    found = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef) and node.name.endswith("Methods"):
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    found[node.name[:-len("Methods")], item.name] = ast.get_docstring(item) or ""
    return found


def tsdoc_blocks(path: pathlib.Path, pattern: str) -> dict[str, str]:
    """Declared name -> the /** */ block right before its declaration."""
    text = path.read_text(encoding="utf-8")
    return {m.group(2): m.group(1) for m in re.finditer(r"/\*\*((?:(?!\*/).)*)\*/\s*\n\s*" + pattern, text, re.S)}


PYTHON = python_docstrings()
NODE = REPOSITORY / "bindings" / "node" / "lib"
NODE_FAMILIES = NODE / "families.d.ts"
NODE_RAW = tsdoc_blocks(NODE / "native.d.ts", r"export const (\w+):")


def node_methods() -> dict[tuple[str, str], str]:
    text = NODE_FAMILIES.read_text(encoding="utf-8")
    found = {}
    for m in re.finditer(r"export declare class (\w+)Methods \{\n(.*?)\n\}\n", text, re.S):
        for block in re.finditer(r"/\*\*((?:(?!\*/).)*)\*/\n {2}(\w+)\((.*?)\): ", m.group(2), re.S):
            found[m.group(1), block.group(2)] = block.group(1) + block.group(3)
    return found


NODE_METHODS = node_methods()


@pytest.mark.parametrize("name", FUNCTIONS)
def test_python_docstrings_carry_the_header_text(name) -> None:
    function = API.function(name)
    method = function.method
    python_name = "_".join(method.words)
    doc = words(PYTHON[method.family, python_name + ("_" if python_name in ("is",) else "")])
    handle = function.parameters[0].name if method.handle else None
    as_python = lambda text: plain(text, lambda n: "this object's number" if n == handle else snake(n))  # noqa: E731
    assert words(as_python(function.brief)).rstrip(".") in doc
    assert f"({name})" in doc
    for p in method.inputs:
        assert f"{snake(p.name)}: {words(as_python(p.doc))}" in doc, p.name
        if p.unit and p.unit not in p.doc:  # a unit the text leaves out is named
            assert cxapi.UNITS[p.unit] in doc, p.name
    for p in method.outputs:
        assert words(as_python(p.doc)) in doc, p.name
    for code in function.returns.codes:
        if code.code:
            assert f"{code.code} ({code.name}) {words(as_python(code.condition))}" in doc


@pytest.mark.parametrize("name", FUNCTIONS)
def test_typescript_declarations_carry_the_header_text(name) -> None:
    function = API.function(name)
    method = function.method
    handle = function.parameters[0].name if method.handle else None
    # Constants and parameters are set in backticks there; they do not count.
    family_doc = words(NODE_METHODS[method.family, method.words[0] + "".join(w.capitalize() for w in method.words[1:])])
    family_doc = family_doc.replace("`", "")
    raw_doc = words(NODE_RAW[name]).replace("`", "")
    as_ts = lambda text: plain(text, lambda n: "this object's number" if n == handle else n)  # noqa: E731
    assert words(as_ts(function.brief)) in family_doc and words(as_ts(function.brief)) in raw_doc
    for p in method.inputs:
        assert words(as_ts(p.doc)) in family_doc, p.name
        if p.default is None:
            assert f"@param {p.name} - " in family_doc, p.name
        else:
            assert f"{p.name}?: " in family_doc, p.name
    for p in function.parameters:
        assert f"@param {p.name} - {words(plain(p.doc))}" in raw_doc, p.name
    for code in function.returns.codes:
        if code.code:
            assert f"{code.code} ({code.name}) {words(as_ts(code.condition))}" in family_doc

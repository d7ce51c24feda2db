"""The C# binding's generated files against the header they are made from, the
documentation the compiler wrote from them, and the assembly's references
against .NET Standard 2.0."""

from __future__ import annotations

import os
import pathlib
import re
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

import pytest

HERE = pathlib.Path(__file__).resolve().parent
BINDING = HERE.parent
REPOSITORY = BINDING.parent.parent
sys.path.insert(0, str(BINDING))

import generate  # noqa: E402
import cxapi  # noqa: E402  (on the path once generate is imported)

API = cxapi.load(REPOSITORY / "include" / "cxplugin.h")
ASSEMBLY = pathlib.Path(os.environ.get("CX_DOTNET_ASSEMBLY", "CxPlugin.dll"))


def test_checked_in_files_are_what_the_header_generates() -> None:
    for name, text in generate.generate(API).items():
        assert (BINDING / "src" / name).read_text(encoding="utf-8") == text, \
            f"bindings/dotnet/src/{name} is out of date: run bindings/dotnet/generate.py"


@pytest.fixture(scope="module")
def members() -> dict[str, ElementTree.Element]:
    documentation = ASSEMBLY.with_suffix(".xml")
    if not documentation.is_file():
        pytest.fail(f"no {documentation}: build the C# binding, and set CX_DOTNET_ASSEMBLY to its CxPlugin.dll")
    return {m.get("name"): m for m in ElementTree.parse(documentation).getroot().iter("member")}


def plain(element: ElementTree.Element) -> str:
    """An element's text as a reader sees it: a reference as the name it shows."""
    parts = [element.text or ""]
    for child in element:
        if child.tag in ("paramref", "typeparamref"):
            parts.append(child.get("name"))
        elif child.tag in ("see", "seealso") and not (child.text or "").strip():
            parts.append(re.sub(r"^\w:", "", child.get("cref") or child.get("langword") or "").split(".")[-1])
        else:
            parts.append(plain(child))
        parts.append(child.tail or "")
    return re.sub(r"\s+", " ", "".join(parts)).strip()


EXPORTS = {f.name for f in API.functions}


def header_text(text: str) -> str:
    """The header's markup as plain text, as the C# documentation shows it: an exported
    function by its name, a group by its title."""
    shown = cxapi.render(text, function=lambda name: name if name in EXPORTS else name + "()",
                         reference=generate.Doc(API).reference)
    return re.sub(r"\s+", " ", shown).strip()


def member(members: dict[str, ElementTree.Element], prefix: str) -> ElementTree.Element:
    found = [element for name, element in members.items() if name == prefix or name.startswith(prefix + "(")]
    assert len(found) == 1, f"{prefix}: {len(found)} members"
    return found[0]


# Functions whose documentation is checked, with the C# member of the idiomatic layer.
DOCUMENTED = [
    ("CxObjectColor", "M:CxPlugin.DomeObject.Color"),
    ("CxObjectPosition", "M:CxPlugin.DomeObject.Position"),
    ("CxEyeLocation", "M:CxPlugin.DomeObserver.Location"),
    ("CxSceneDateJulian", "M:CxPlugin.DomeSky.DateJulian"),
    ("CxObjectAudioIs", "M:CxPlugin.DomeObject.AudioIs"),
    ("CxPluginCommand", "M:CxPlugin.DomePlugins.Command"),
]


@pytest.mark.parametrize("function, method", DOCUMENTED, ids=[d[0] for d in DOCUMENTED])
def test_documentation_carries_the_headers_text(members, function, method) -> None:
    model = API.function(function)
    raw = member(members, f"M:CxPlugin.NativeMethods.{function}")
    assert plain(raw.find("summary")) == header_text(model.brief)
    params = {p.get("name"): plain(p) for p in raw.findall("param")}
    assert params == {p.name: header_text(p.doc) for p in model.parameters}
    assert plain(raw.find("returns")) == header_text(model.returns.doc)

    idiomatic = member(members, method)
    params = {p.get("name"): plain(p) for p in idiomatic.findall("param")}
    assert params == {p.name: header_text(p.doc) for p in model.method.inputs}
    # Every failure the header names is in the exception's documentation, with its code.
    raised = plain(idiomatic.find("exception"))
    for code in model.returns.codes:
        if code.code:
            assert f"{enum_name(code.name)} ({code.code})" in raised


def enum_name(constant: str) -> str:
    return generate.enum_member(constant)


def test_units_and_ranges_reach_the_documentation(members) -> None:
    """The model's unit and range of a parameter are in its C# text."""
    checked = 0
    for function in API.functions:
        for p in function.parameters:
            if p.range is None:
                continue
            text = plain(member(members, f"M:CxPlugin.NativeMethods.{function.name}").find(f"param[@name='{p.name}']"))
            assert p.range.text in text, (function.name, p.name)
            checked += 1
    assert checked


def test_references_are_within_net_standard_2_0() -> None:
    """Every type the assembly uses is one that the .NET Standard 2.0 facade forwards."""
    facade = os.environ.get("CX_NETSTANDARD_FACADE")
    if not facade:
        pytest.fail("set CX_NETSTANDARD_FACADE to Mono's Facades/netstandard.dll (ctest does)")
    forwarded = set(re.findall(r"^\.class extern forwarder (\S+)", disassemble(facade), re.M))
    assert "System.Runtime.InteropServices.Marshal" in forwarded
    listing = disassemble(str(ASSEMBLY))
    assemblies = set(re.findall(r"^\.assembly extern (\S+)", listing, re.M))
    assert assemblies <= {"mscorlib", "System", "System.Core"}
    used = set()
    for name in re.findall(r"\[(?:mscorlib|System|System\.Core)\]([\w.`]+(?:/[\w`]+)*)", listing):
        used.add(name.split("/")[0])  # a nested type comes with the type that holds it
    outside = sorted(name for name in used if name not in forwarded)
    assert not outside, f"types outside .NET Standard 2.0: {outside}"


def disassemble(path: str) -> str:
    return subprocess.run(["ikdasm", path], check=True, capture_output=True, text=True).stdout

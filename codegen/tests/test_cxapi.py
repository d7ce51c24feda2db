"""The API description against the header it reads and the export list."""

from __future__ import annotations

import dataclasses
import pathlib
import re
import sys

import pytest

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPOSITORY / "codegen"))

import cxapi  # noqa: E402

HEADER = (REPOSITORY / "include" / "cxplugin.h").read_text(encoding="utf-8")
API = cxapi.read(HEADER)


def exports() -> list[str]:
    return [line.split()[0] for line in (REPOSITORY / "src" / "exports.txt").read_text().splitlines()
            if line.strip() and not line.startswith("#")]


def test_every_export_once_and_nothing_else() -> None:
    names = [f.name for f in API.functions]
    assert len(names) == len(set(names)) == 266
    assert sorted(names) == sorted(exports())


def declarations(api: cxapi.Api) -> tuple:
    """What the declarations alone say: names, types, conventions, directions, constants."""
    return ([(f.name, f.result, f.convention, [(p.ctype, p.name, p.direction, p.callback) for p in f.parameters])
             for f in api.functions],
            [(c.name, c.result, [(p.ctype, p.name) for p in c.parameters]) for c in api.callbacks],
            [(s.name, [(f.ctype, f.name) for f in s.fields]) for s in api.structs],
            [(c.name, c.value, c.kind) for c in api.constants])


def test_comments_cannot_change_a_declaration() -> None:
    """Declarations are the same with the comments gone, or full of declaration-like text."""
    no_comments = cxapi.strip_comments(HEADER)
    decoy = ("/**\n * @brief Decoy. CXPLUGIN_EXPORT int32_t CXAPI CxDecoy(int32_t a);\n"
             " * @param x (a, b); enum { CX_DECOY = 1 };\n */\n")
    decoyed = re.sub(r"(CXPLUGIN_EXPORT int32_t CXAPI CxObjectColor\b)", decoy + r"\1", HEADER)
    decoyed = re.sub(r",(\s*\n)", r", ///< trailing; CxFake(void);\1", decoyed)
    expected = declarations(API)
    assert declarations(cxapi.read(no_comments)) == expected
    assert declarations(cxapi.read(decoyed)) == expected
    # A comment in between is no longer the declaration's documentation, and says nothing about it.
    assert cxapi.read(decoyed).function("CxObjectColor").brief == "Decoy. CXPLUGIN_EXPORT int32_t CXAPI " \
        "CxDecoy(int32_t a);"
    assert cxapi.read(no_comments).function("CxObjectColor").parameters[1].doc == ""


def test_every_function_and_parameter_is_documented() -> None:
    for function in API.functions:
        assert function.brief, function.name
        assert function.group and API.group(function.group), function.name
        for parameter in function.parameters:
            assert parameter.doc, f"{function.name}({parameter.name})"
        if function.result != "void":
            assert function.returns.doc, function.name


# Parameters and what the model makes of their documentation: (function, parameter,
# direction, doc starts with, unit, range as (low, high) or None, max length).
PARAMETERS = [
    ("CxObjectColor", "color1", "in", "First component, 0..100 percent.", "percent", (0, 100), None),
    ("CxObjectColor", "duration", "in", "Transition time", "time unit", None, None),
    ("CxObjectPositionSpherical", "azimuth", "in", "Azimuth, in the angle unit", "angle unit", None, None),
    ("CxObjectPosition", "x", "in", "First coordinate, scene units.", "scene units", None, None),
    ("CxObjectPosition", "object", "in", "The object, 0..4999.", None, (0, 4999), None),
    ("CxEyeLocation", "latitude", "in", "Latitude, -90..90 degrees", "angle unit", (-90, 90), None),
    ("CxEyeLocation", "timeZone", "in", "Time zone, hours, -12..12.", "hours", (-12, 12), None),
    ("CxSceneDateJulian", "julianDate", "in", "Julian date, days", "days", (-362798455, 365701545), None),
    ("CxSceneDate", "day", "in", "Day of the month", None, (1, 31), None),
    ("CxSceneRvelocity", "rate1", "in", "Rate of the first attitude angle, degrees", "degrees per time unit", None,
     None),
    ("CxObjectAudioRange", "range1", "in", "First range value, 1.0 or more.", None, (1.0, None), None),
    ("CxObjectSlide", "qualifier", "in", "Variant of types 0..2, 0..3", None, (0, 3), None),
    ("CxObjectRemove", "body", "in", "The body, any number when", None, None, None),
    ("CxConnect", "clientName", "in", "Name the server knows", None, None, 51),
    ("CxObjectGetPosition", "x", "out", "Receives the first coordinate", "scene units", None, None),
    ("CxObjectGetNumber", "object", "out", "Receives the number", None, None, None),
    ("CxShowGetInfo", "info", "out", "Caller memory of #CX_SHOW_INFO_BYTES (544).", None, None, None),
    ("ReceiveFromServer", "length", "in", "Its length in bytes, 16..8192.", "bytes", (16, 8192), None),
]


@pytest.mark.parametrize("name, parameter, direction, doc, unit, value_range, max_length", PARAMETERS,
                         ids=[f"{p[0]}.{p[1]}" for p in PARAMETERS])
def test_parameter_documentation(name, parameter, direction, doc, unit, value_range, max_length) -> None:
    found = next(p for p in API.function(name).parameters if p.name == parameter)
    assert found.direction == direction
    assert found.doc.startswith(doc)
    assert found.unit == unit
    assert (found.range.low, found.range.high) == value_range if value_range else found.range is None
    assert found.max_length == max_length


# Result codes: (function, kind, [(code, reported)]).
RESULTS = [
    ("CxObjectColor", "code", [(0, True), (1, True), (10, True), (28, True)]),
    ("CxConnect", "code", [(0, False), (34, False), (35, False), (28, False)]),  # returned only, all of them
    ("CxObjectTrailFrames", "code", [(0, True), (1, True), (31, False), (28, True)]),
    ("CxSceneDate", "code", [(0, True), (38, True), (39, True), (40, True), (41, True), (28, True)]),
    ("CxObjectIsEmpty", "code", [(28, True), (0, True), (1, True)]),  # its own, then CxObjectEmpty's
    ("CxDisconnect", "code", [(0, True)]),
    ("CxAreAnglesDegrees", "value", []),
    ("ReceiveFromServer", "value", []),
    ("GetPluginVersion", "value", []),
    ("CxGetMessage", "text", []),
    ("SetPluginNumber", "none", []),
]


@pytest.mark.parametrize("name, kind, codes", RESULTS, ids=[r[0] for r in RESULTS])
def test_result_codes(name, kind, codes) -> None:
    returns = API.function(name).returns
    assert returns.kind == kind
    assert [(c.code, c.reported) for c in returns.codes] == codes
    for code in returns.codes:
        assert code.name == API.code_name(code.code)


def test_code_conditions_and_names() -> None:
    codes = API.function("CxObjectColor").returns.codes
    assert [(c.name, c.condition) for c in codes[1:3]] == [
        ("CX_ERR_OBJECT_NOT_VALID", "when @p object is outside 1..4999"),
        ("CX_ERR_COLOR_NOT_VALID", "when a component is outside 0..100 and the three are not exactly -1")]
    assert API.constant("CX_ERR_EYE_NOT_ON_EARTH").doc == "Eye is not located on earth"
    assert all(c.code != 0 or c.condition == "always" for c in API.function("CxDisconnect").returns.codes)


def test_declaration_facts() -> None:
    assert API.function("Connect").convention == "CXCALLBACK"
    assert API.function("CxConnect").convention == "CXAPI"
    assert API.function("CxCallbackOnMessage").parameters[0].callback == "CxEventCallback"
    build_date = API.callback("CxBuildDateCallback")
    assert [(p.ctype, p.direction) for p in build_date.parameters] == [("char*", "out")] * 2
    assert "build date and time" in build_date.doc
    assert "receive thread" in API.callback("CxEventCallback").doc
    assert [f.name for f in API.structs[0].fields] == ["message", "reserved", "wParam", "lParam"]
    assert API.constant("CX_MEDIA_INFO_BYTES").value == 560
    assert cxapi.stack_bytes(API.function("CxSceneDate")) == 36
    assert [g.name for g in API.groups][:3] == ["cx_connection", "cx_errors", "cx_events"]
    assert API.function("CxObjectColor").group == "cx_appearance"
    assert API.function("CxCallbackGetBuildDate").group == "cx_inprocess"


WAITING = ["CxConnect", "CxObjectGetPosition", "CxShowGetInfo", "CxObjectIsDot", "CxObjectDot", "CxPluginIs",
           "CxEyeLocation", "CxSeatsGetTally"]
NOT_WAITING = ["CxDisconnect", "CxObjectPosition", "CxObjectSlide", "CxSendCommand", "CxGetMessage", "CxSceneDate"]


def test_calls_that_wait_for_an_answer() -> None:
    assert [n for n in WAITING if not API.function(n).waits] == []
    assert [n for n in NOT_WAITING if API.function(n).waits] == []
    assert all(f.waits for f in API.functions if f.group in ("cx_queries", "cx_info"))


# The idiomatic shape: (function, family, words, handle, inputs with defaults, result record).
METHODS = [
    ("CxObjectPositionSpherical", "Object", ("position", "spherical"), True,
     ["azimuth", "elevation", "distance", "extra=0", "duration1=0", "duration2=0", "duration3=0"], None),
    ("CxObjectGetPositionAstro", "Object", ("get", "position", "astro"), True, [], "Astro"),
    ("CxObjectIsDot", "Objects", ("is", "dot"), False, ["name", "value"], None),
    ("CxSceneDate", "Sky", ("date",), False,
     ["year", "month", "day", "hour", "minute", "second", "duration1=0", "duration2=0", "duration3=0"], None),
    ("CxObjectScaleXYZ", "Object", ("scale", "xyz"), True, ["scaleX", "scaleY", "scaleZ", "duration=0"], None),
    ("CxEyeGetLocation", "Observer", ("get", "location"), False, [], "Location"),
    ("CxShowGetInfo", "Show", ("get", "info"), False, [], None),
    ("CxScriptPlay", "Show", ("script", "play"), False, ["scriptName"], None),
]


@pytest.mark.parametrize("name, family, method_words, handle, inputs, result", METHODS, ids=[m[0] for m in METHODS])
def test_method_shape(name, family, method_words, handle, inputs, result) -> None:
    method = API.function(name).method
    assert (method.family, method.words, method.handle) == (family, method_words, handle)
    assert [p.name + ("" if p.default is None else f"={p.default}") for p in method.inputs] == inputs
    assert (method.result.name if method.result else None) == result


def test_every_function_has_a_method_or_is_hand_written() -> None:
    for function in API.functions:
        assert (function.method is None) == (function.name in cxapi.HAND_WRITTEN), function.name
    assert API.function("CxShowGetInfo").method.record == "CX_SHOW_INFO_BYTES"
    for function in API.functions:
        if function.method and any(p.ctype == "void*" for p in function.parameters):
            assert API.constant(function.method.record).value > 0, function.name
    families = {f.name for f in API.families}
    assert {f.method.family for f in API.functions if f.method} == families


def test_markup_is_rendered_by_the_hooks() -> None:
    text = "28 when @p *object is bad (#CX_ERR_CANNOT_PROCESS); see @ref cx_units, CxGetMessage() and *this* @c x"
    rendered = cxapi.render(text, parameter=lambda n: f"<{n}>", constant=lambda n: f"[{n}]",
                            reference=lambda n: f"{{{n}}}", function=lambda n: f"{n}!", emphasis=lambda n: n.upper(),
                            code=lambda n: f"`{n}`")
    assert rendered == "28 when <object> is bad ([CX_ERR_CANNOT_PROCESS]); see {cx_units}, CxGetMessage! and THIS `x`"
    assert cxapi.render("@code\n#CX_OK @p x\n@endcode", parameter=str.upper) == "@code\n#CX_OK @p x\n@endcode"
    assert cxapi.render("x = d*sin(az)*cos(el)", emphasis=str.upper) == "x = d*sin(az)*cos(el)"  # not emphasis


def test_group_documentation_keeps_lists_and_code() -> None:
    kinds = API.group("cx_kinds")
    assert kinds.title == "Object kinds"
    assert "\n- A text is sent with the current font reference" in kinds.doc
    assert "@code\nCxObjectSlide(30, 1, 0);" in kinds.doc


def test_model_is_immutable() -> None:
    with pytest.raises(dataclasses.FrozenInstanceError):
        API.functions[0].name = "x"  # type: ignore[misc]

"""The API description every binding is generated from: include/cxplugin.h
read once, its declarations and its Doxygen text, into one model.

    import cxapi
    api = cxapi.load()              # or cxapi.load("include/cxplugin.h")
    for function in api.functions:  # in header order
        ...

Declarations are read from the header with its comments blanked out, so no
comment can add, remove or change one; the documentation is then taken from
the comment that stands right before each declaration (or after it, for the
one-line /**< */ of an enumerator, a #define or a field). The fields are
described in codegen/README.md.
"""

from __future__ import annotations

import dataclasses
import pathlib
import re
from typing import Callable

HERE = pathlib.Path(__file__).resolve().parent
DEFAULT_HEADER = HERE.parent / "include" / "cxplugin.h"

# ---- The model -------------------------------------------------------------------------------


@dataclasses.dataclass(frozen=True)
class Range:
    """The values a parameter's documentation gives it: low..high, or low and
    more (high None); text is the phrase as the header writes it."""

    low: float
    high: float | None
    text: str


@dataclasses.dataclass(frozen=True)
class Parameter:
    ctype: str  # normalised C type: "int32_t", "double", "const CxChar*", "double*", "CxCodeCallback"...
    name: str  # as the header spells it (camelCase)
    direction: str = "in"  # "in", or "out" for a pointer the function writes (double*, int32_t*, void*, char*)
    doc: str = ""  # the @param text (markup, see render())
    unit: str | None = None  # one of UNITS, as the doc text says
    range: Range | None = None
    max_length: int | None = None  # a text's limit in characters ("up to 51 characters")
    callback: str | None = None  # the callback typedef's name when ctype is one
    # Shape of the idiomatic layers (Dome and its families), shared by every language:
    object_ref: bool = False  # takes an object: an Object handle stands for its number
    default: int | None = None  # a trailing parameter the idiomatic methods default (to 0)


@dataclasses.dataclass(frozen=True)
class ResultCode:
    code: int
    name: str | None  # the enumerator of the code, "CX_ERR_CANNOT_PROCESS"; "CX_OK" for 0
    condition: str  # markup: "when sent", "when @p object is outside 1..4999", "always"
    reported: bool  # False when the header marks it "returned only"


@dataclasses.dataclass(frozen=True)
class Returns:
    kind: str  # "code" (a result code, 0 = success), "value", "text" (const CxChar*) or "none" (void)
    doc: str  # the @return text (markup)
    codes: tuple[ResultCode, ...]  # for kind "code": every code the text names, in its order


@dataclasses.dataclass(frozen=True)
class ResultTuple:
    """Several outputs returned as one named record by the idiomatic layers."""

    name: str  # "Vector", "Spherical", "Astro", "Color", "Angles", "Attitude", "Location", "Tally"
    fields: tuple[str, ...]  # field names, snake_case words joined by "_", one per output


@dataclasses.dataclass(frozen=True)
class Method:
    """A function as a method of the idiomatic layers: dome.<family>.<method>(...),
    or dome.object(n).<method>(...) for the Object family."""

    family: str  # one of FAMILIES' names
    words: tuple[str, ...]  # the method's name in lower-case words: ("position", "spherical")
    handle: bool  # the first C parameter is the Object's own number, not passed by the caller
    inputs: tuple[Parameter, ...]  # what the caller passes, in order
    outputs: tuple[Parameter, ...]  # double*/int32_t* outputs, returned
    record: str | None  # a void* record output: the constant naming its size in bytes
    result: ResultTuple | None  # when there are several outputs


@dataclasses.dataclass(frozen=True)
class Group:
    name: str  # "cx_objects"
    title: str  # "Objects: lifecycle, placement and motion"
    brief: str
    doc: str  # markup; paragraphs apart by a blank line, list items and @code blocks kept


@dataclasses.dataclass(frozen=True)
class Function:
    name: str
    result: str  # normalised C type of the result
    convention: str  # "CXAPI" (callee-cleans on 32-bit Windows) or "CXCALLBACK" (caller-cleans)
    parameters: tuple[Parameter, ...]
    brief: str = ""
    doc: str = ""  # the text between @brief and the first @param/@return (markup)
    returns: Returns = Returns("none", "", ())
    group: str | None = None  # Group.name
    waits: bool = False  # the call waits for the server's answer (a query, a look-up, the edition asked)
    method: Method | None = None  # None: the idiomatic layers write it by hand or leave it out


@dataclasses.dataclass(frozen=True)
class Callback:
    """A callback typedef: its convention is always CXCALLBACK."""

    name: str
    result: str
    parameters: tuple[Parameter, ...]
    doc: str = ""
    group: str | None = None


@dataclasses.dataclass(frozen=True)
class Field:
    ctype: str
    name: str
    doc: str = ""


@dataclasses.dataclass(frozen=True)
class Struct:
    name: str
    fields: tuple[Field, ...]
    doc: str = ""
    group: str | None = None


@dataclasses.dataclass(frozen=True)
class Constant:
    name: str
    value: int
    kind: str  # "enum" or "define"
    doc: str = ""  # for a result code, the library's text of it ("Object not valid")
    group: str | None = None


@dataclasses.dataclass(frozen=True)
class Family:
    name: str  # "Object"
    doc: str


@dataclasses.dataclass(frozen=True)
class Api:
    functions: tuple[Function, ...]  # the exports, in header order
    callbacks: tuple[Callback, ...]
    structs: tuple[Struct, ...]
    constants: tuple[Constant, ...]  # enumerators, then integer #defines, each in header order
    groups: tuple[Group, ...]  # in header order
    families: tuple[Family, ...]  # the idiomatic layers' families, in this order

    def function(self, name: str) -> Function:
        for function in self.functions:
            if function.name == name:
                return function
        raise KeyError(name)

    def callback(self, name: str) -> Callback | None:
        return next((c for c in self.callbacks if c.name == name), None)

    def group(self, name: str) -> Group | None:
        return next((g for g in self.groups if g.name == name), None)

    def constant(self, name: str) -> Constant:
        return next(c for c in self.constants if c.name == name)

    def code_name(self, code: int) -> str | None:
        """The CX_OK / CX_ERR_* enumerator of a result code."""
        return next((c.name for c in self.constants if c.kind == "enum" and c.value == code), None)


# Units a parameter's documentation can give, and what each means.
UNITS = {
    "angle unit": "the caller's angle unit: degrees or radians, as set (CxSetAngles*)",
    "angle unit per time unit": "the caller's angle unit per the server's time unit",
    "degrees per time unit": "degrees per the server's time unit, whatever the angle unit",
    "degrees": "degrees, whatever the angle unit",
    "scene units": "the server's scene units, never scaled; Cartesian ones follow the handedness setting",
    "scene units per time unit": "scene units per the server's time unit",
    "time unit": "the server's time unit (seconds, not confirmed)",
    "percent": "percent, 0..100 unless the range says otherwise",
    "hours": "hours",
    "days": "days (a Julian date)",
    "bytes": "bytes",
    "frames": "frames",
}

# ---- The idiomatic layers' shape ----------------------------------------------------------------

# Functions the idiomatic layers write by hand (connection, texts, callbacks,
# units) or leave out (the in-process entry points a host calls).
HAND_WRITTEN = frozenset({
    "CxConnect", "CxDisconnect", "CxSendCommand", "CxNotifyOnError", "CxCallbackOnError", "CxGetErrorString",
    "CxNotifyOnMessage", "CxCallbackOnMessage", "CxGetMessage", "CxNotifyOnCommand", "CxCallbackOnCommand",
    "CxGetCommand", "CxNotifyOnProcess", "CxCallbackOnProcess", "CxNotifyOnDisconnect", "CxCallbackOnDisconnect",
    "SetPluginNumber", "GetPluginVersion", "Connect", "Disconnect", "ReceiveFromServer", "CxCallbackGetBuildDate",
    "CxSetCoordinatesRightHanded", "CxSetCoordinatesLeftHanded", "CxAreCoordinatesRightHanded",
    "CxSetAnglesDegrees", "CxSetAnglesRadians", "CxAreAnglesDegrees",
})

FAMILIES = (
    Family("Object", "Object commands and queries of one object."),
    Family("Objects", "Object look-up by name and the by-name kinds; each returns the object's number."),
    Family("Scene", "The scene as a whole, its bodies, media players and font."),
    Family("Sky", "The sky date."),
    Family("Observer", "The observer's eye."),
    Family("Show", "Shows, scripts and the show clock."),
    Family("Seats", "The audience seats."),
    Family("System", "The server system."),
    Family("Plugins", "Plug-ins and projectors."),
)

# C name prefix -> (family, method-name prefix); the longest prefix wins.
FAMILY_PREFIXES = {
    "CxSceneDate": ("Sky", "date"),
    "CxSceneGetDate": ("Sky", "get_date"),
    "CxScene": ("Scene", ""),
    "CxObject": ("Object", ""),
    "CxEye": ("Observer", ""),
    "CxShow": ("Show", ""),
    "CxScript": ("Show", "script"),
    "CxSeats": ("Seats", ""),
    "CxSystem": ("System", ""),
    "CxPlugin": ("Plugins", ""),
    "CxProjector": ("Plugins", "projector"),
    "CxSetFont": ("Scene", "set_font"),
    "CxInitFont": ("Scene", "init_font"),
    "CxGetFont": ("Scene", "get_font"),
}
# Object functions without a leading object (or body) number go to the
# Objects family: look-up and the by-name kinds.
HANDLE_PARAMETERS = {"object", "body"}
# Parameters that take another object: an Object handle or a number.
OBJECT_PARAMETERS = {"object", "body", "target"}
# Trailing parameters of these names default to 0, as in the C++ layer.
DEFAULT_ZERO = re.compile(r"duration\d?|extra|unused|bold|italic|thirdFlag")
# Several outputs come back as one named record, chosen by the output names;
# Astro when the function's name says so.
RESULT_TUPLES = {
    ("x", "y", "z"): ResultTuple("Vector", ("x", "y", "z")),
    ("azimuth", "elevation", "distance"): ResultTuple("Spherical", ("azimuth", "elevation", "distance")),
    ("color1", "color2", "color3"): ResultTuple("Color", ("red", "green", "blue")),
    ("ambient1", "ambient2", "ambient3"): ResultTuple("Color", ("red", "green", "blue")),
    ("angle1", "angle2", "angle3"): ResultTuple("Angles", ("angle1", "angle2", "angle3")),
    ("angle1", "angle2", "angle3", "mode"): ResultTuple("Attitude", ("angle1", "angle2", "angle3", "mode")),
    ("latitude", "longitude", "thirdValue", "fourthAngle", "timeZone"):
        ResultTuple("Location", ("latitude", "longitude", "third_value", "fourth_angle", "time_zone")),
    ("tally1", "tally2"): ResultTuple("Tally", ("tally1", "tally2")),
}
ASTRO_TUPLE = ResultTuple("Astro", ("azimuth", "elevation", "distance"))
OUTPUT_TYPES = {"double*", "int32_t*"}


def words(name: str) -> tuple[str, ...]:
    """A CamelCase name in lower-case words: PositionSpherical -> (position, spherical),
    ScaleXYZ -> (scale, xyz), GPReset -> (gp, reset), clientName -> (client, name)."""
    name = re.sub(r"([A-Z]+)([A-Z][a-z])", r"\1_\2", name)
    name = re.sub(r"([a-z0-9])([A-Z])", r"\1_\2", name)
    return tuple(part for part in name.lower().split("_") if part)


def _method(function: Function, records: dict[str, str]) -> Method | None:
    if function.name in HAND_WRITTEN:
        return None
    for prefix in sorted(FAMILY_PREFIXES, key=len, reverse=True):
        if function.name.startswith(prefix):
            break
    else:
        raise ValueError(f"{function.name} belongs to no family; add it to FAMILY_PREFIXES or HAND_WRITTEN")
    family, method_prefix = FAMILY_PREFIXES[prefix]
    parameters = function.parameters
    handle = family == "Object" and bool(parameters) and parameters[0].ctype == "int32_t" and \
        parameters[0].name in HANDLE_PARAMETERS
    if family == "Object" and not handle:
        family = "Objects"
    taken = parameters[1:] if handle else parameters
    inputs = [p for p in taken if p.direction == "in"]
    outputs = tuple(p for p in taken if p.ctype in OUTPUT_TYPES)
    record = None
    for p in taken:
        if p.ctype == "void*":
            # "Caller memory of #CX_SHOW_INFO_BYTES", else the constant whose comment names the function.
            named = re.search(r"#(CX_\w+_BYTES)\b", p.doc)
            record = named.group(1) if named else records.get(function.name)
    defaults_from = len(inputs)
    while defaults_from > 0 and DEFAULT_ZERO.fullmatch(inputs[defaults_from - 1].name):
        defaults_from -= 1
    inputs = [dataclasses.replace(p, default=0) if i >= defaults_from else p for i, p in enumerate(inputs)]
    result = None
    if len(outputs) > 1:
        names = tuple(p.name for p in outputs)
        if names not in RESULT_TUPLES:
            raise ValueError(f"{function.name}: no result tuple for outputs {names}; add one to RESULT_TUPLES")
        result = RESULT_TUPLES[names]
        if "Astro" in function.name and result.name == "Spherical":
            result = ASTRO_TUPLE
    method_words = tuple(w for w in method_prefix.split("_") if w) + words(function.name[len(prefix):])
    return Method(family, method_words, handle, tuple(inputs), outputs, record, result)


# ---- Reading the declarations ------------------------------------------------------------------

_COMMENT_OR_STRING = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def blank_comments(text: str) -> str:
    """The text with every // and /* */ comment blanked (string literals kept):
    each character but a line break becomes a space, so positions stay."""

    def replace(match: re.Match) -> str:
        token = match.group(0)
        if token.startswith("/"):
            return re.sub(r"[^\n]", " ", token)
        return token

    return _COMMENT_OR_STRING.sub(replace, text)


def strip_comments(text: str) -> str:
    """The text without // and /* */ comments (string literals kept); a block
    comment leaves its line breaks, so preprocessor lines stay apart."""

    def replace(match: re.Match) -> str:
        token = match.group(0)
        if token.startswith("/"):
            return " " + "\n" * token.count("\n")
        return token

    return _COMMENT_OR_STRING.sub(replace, text)


def _normalise_type(text: str) -> str:
    text = re.sub(r"\s+", " ", text).strip()
    return re.sub(r"\s*\*\s*", "*", text)


def _parameters(text: str) -> list[tuple[str, str]]:
    text = text.strip()
    if text in ("", "void"):
        return []
    found = []
    for item in text.split(","):
        match = re.fullmatch(r"(.*?[\s\*])(\w+)", item.strip(), re.S)
        if not match:
            raise ValueError(f"cannot read parameter {item.strip()!r}")
        found.append((_normalise_type(match.group(1)), match.group(2)))
    return found


_FUNCTION = re.compile(r"CXPLUGIN_EXPORT\s+([\w\s\*]+?)\s*\b(CXAPI|CXCALLBACK)\s+(\w+)\s*\(([^)]*)\)\s*;")
_CALLBACK = re.compile(r"typedef\s+([\w\s\*]+?)\s*\(\s*CXCALLBACK\s*\*\s*(\w+)\s*\)\s*\(([^)]*)\)\s*;")
_STRUCT = re.compile(r"typedef\s+struct\s+(\w+)\s*\{([^}]*)\}\s*(\w+)\s*;")
_ENUM = re.compile(r"\benum\s*\{([^}]*)\}\s*;")
_DEFINE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+(CX_\w+)[ \t]+(-?\d+)[ \t]*$", re.M)
_PREPROCESSOR = re.compile(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", re.M)


def _code(text: str) -> str:
    """The header with comments and preprocessor lines blanked, positions kept."""
    return _PREPROCESSOR.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), blank_comments(text))


# ---- Reading the documentation -----------------------------------------------------------------

_DOC_COMMENT = re.compile(r"/\*\*(<?)(.*?)\*/", re.S)


@dataclasses.dataclass
class _Doc:
    """One documentation comment, taken apart."""

    start: int
    end: int
    trailing: bool  # /**< */
    brief: str = ""
    text: str = ""
    params: dict[str, str] = dataclasses.field(default_factory=dict)
    returns: str | None = None
    commands: list[tuple[str, str]] = dataclasses.field(default_factory=list)  # (command, its line's rest)
    sections: dict[str, str] = dataclasses.field(default_factory=dict)  # @typedef/@def name -> its text


def _doc_lines(body: str) -> list[str]:
    lines = body.split("\n")
    out = []
    for line in lines:
        line = re.sub(r"^\s*\*(?!/) ?", "", line) if re.match(r"^\s*\*", line) else line.strip()
        out.append(line.rstrip())
    while out and not out[0].strip():
        out.pop(0)
    while out and not out[-1].strip():
        out.pop()
    return out


def _join(lines: list[str]) -> str:
    """Lines of one section as markup: paragraphs apart by a blank line, each
    paragraph on one line, list items ("- ") on lines of their own, @code
    blocks kept verbatim."""
    paragraphs: list[str] = []
    current: list[str] = []
    code: list[str] | None = None

    def flush() -> None:
        if current:
            paragraphs.append(" ".join(current))
            current.clear()

    for line in lines:
        stripped = line.strip()
        if code is not None:
            code.append(line)
            if stripped == "@endcode":
                paragraphs.append("\n".join(code))
                code = None
            continue
        if stripped == "@code" or stripped.startswith("@code{"):
            flush()
            code = [stripped]
        elif not stripped:
            flush()
        elif stripped.startswith("- "):
            if current and not current[0].startswith("- "):
                flush()
            elif current:
                flush()
            current.append(stripped)
        else:
            current.append(stripped)
    flush()
    text = ""
    for paragraph in paragraphs:
        if text:
            list_item = paragraph.startswith("- ") and text.rsplit("\n", 1)[-1].startswith("- ")
            text += "\n" if list_item else "\n\n"
        text += paragraph
    return text


_SECTION = re.compile(r"@(brief|param|return|returns|ingroup|defgroup|addtogroup|typedef|def|file)\b\s*(.*)")


def _parse_doc(match: re.Match) -> _Doc:
    doc = _Doc(match.start(), match.end(), bool(match.group(1)))
    lines = _doc_lines(match.group(2))
    # Each section: (kind, argument, lines).
    sections: list[tuple[str, str, list[str]]] = [("text", "", [])]
    section_for_typedef: str | None = None
    for line in lines:
        stripped = line.strip()
        if stripped in ("@{", "@}"):
            doc.commands.append((stripped, ""))
            continue
        found = _SECTION.match(stripped)
        if found:
            kind, rest = found.group(1), found.group(2)
            if kind == "returns":
                kind = "return"
            if kind == "param":
                name, _, rest = rest.partition(" ")
                sections.append(("param", name, [rest] if rest else []))
            elif kind in ("ingroup", "defgroup", "addtogroup", "file"):
                doc.commands.append((kind, rest))
                if kind == "defgroup":
                    sections.append(("text", "", []))
            elif kind in ("typedef", "def"):
                section_for_typedef = rest.split()[0] if rest else None
                sections.append(("section", section_for_typedef or "", [rest[len(section_for_typedef or ""):]]))
            else:
                sections.append((kind, "", [rest]))
            continue
        kind, argument, current = sections[-1]
        if kind in ("brief", "param", "return") and not stripped:
            # A blank line ends the section; what follows is text (of the
            # typedef or #define being described, if there is one).
            sections.append(("section", section_for_typedef, []) if section_for_typedef
                            else ("text", "", []))
            continue
        current.append(line)
    text_parts = []
    for kind, argument, section_lines in sections:
        joined = _join(section_lines)
        if kind == "text":
            if joined:
                text_parts.append(joined)
        elif kind == "brief":
            doc.brief = joined
        elif kind == "param":
            doc.params[argument] = joined
        elif kind == "return":
            doc.returns = joined
        elif kind == "section" and argument:
            previous = doc.sections.get(argument, "")
            doc.sections[argument] = (previous + "\n\n" + joined).strip() if joined else previous
    doc.text = "\n\n".join(text_parts)
    return doc


# ---- What the documentation says ---------------------------------------------------------------

_NUMBER = r"-?\d+(?:\.\d+)?"
_RANGE = re.compile(rf"(?:({_NUMBER})\.\.({_NUMBER})((?:/\d+)*)|({_NUMBER}) or more)(?: (?:degrees|percent)\b)?")
# Phrases in a parameter's text -> unit, first match wins.
_UNIT_PHRASES = (
    ("angle unit per unit time", "angle unit per time unit"),
    ("degrees per unit time", "degrees per time unit"),
    ("scene units per unit time", "scene units per time unit"),
    ("angle unit", "angle unit"),
    ("scene units", "scene units"),
    ("percent", "percent"),
    ("hours", "hours"),
    ("days", "days"),
    ("in bytes", "bytes"),
    ("in frames", "frames"),
    ("degrees", "degrees"),
)
# A time or a duration slot, in the server's time unit.
_TIME = re.compile(r"\b(?:time|duration slot)\b", re.I)


def _number(text: str) -> float | int:
    return float(text) if "." in text else int(text)


def parameter_range(doc: str) -> Range | None:
    """The range a parameter's text gives: the last one of the first clause
    (up to a ';') that has one, leaving out a range after "when" (a condition
    on another parameter)."""
    for clause in doc.split(";"):
        found = None
        for match in _RANGE.finditer(clause):
            if re.search(r"\bwhen\b", clause[:match.start()]):
                continue
            found = match
        if found:
            if found.group(4) is not None:
                return Range(_number(found.group(4)), None, found.group(0))
            high = found.group(2)
            if found.group(3):
                high = found.group(3).split("/")[-1]
            return Range(_number(found.group(1)), _number(high), found.group(0))
    return None


def parameter_unit(doc: str, ctype: str) -> str | None:
    for phrase, unit in _UNIT_PHRASES:
        if phrase in doc:
            return unit
    if ctype in ("float", "double") and _TIME.search(doc):
        return "time unit"
    return None


def _max_length(doc: str, ctype: str) -> int | None:
    if ctype != "const CxChar*":
        return None
    match = re.search(r"up to (\d+) characters", doc) or re.search(r"fit (\d+) characters", doc)
    return int(match.group(1)) if match else None


_CODES = re.compile(r"(Always )?(\d+(?:, \d+)*(?:,? or \d+)?)\b(?: \(((?:#CX_\w+(?:, )?)+)\))?\s*(.*)", re.S)


def _returns(function_name: str, result: str, doc: str | None, code_names: dict[int, str]) -> Returns:
    doc = doc or ""
    if result == "void":
        return Returns("none", doc, ())
    if result == "const CxChar*":
        return Returns("text", doc, ())
    if result != "int32_t":
        return Returns("value", doc, ())
    codes: list[ResultCode] = []
    none_reported = "None of these is reported" in doc
    success = False
    for sentence in re.split(r"\.(?:\s+|$)", doc):
        for clause in sentence.split(";"):
            clause = clause.strip()
            match = _CODES.fullmatch(clause)
            if not match:
                continue
            numbers = [int(n) for n in re.findall(r"\d+", match.group(2))]
            condition = "always" if match.group(1) else match.group(4)
            reported = not none_reported and "(returned only)" not in condition
            condition = condition.replace("(returned only)", "").strip()
            if 0 in numbers and (match.group(1) or re.match(r"(when sent|when connected|on success)\b", condition)):
                success = True
            for number in numbers:
                codes.append(ResultCode(number, code_names.get(number), condition, reported))
    if codes and codes[0].code == 28:  # only the failure is named; the rest is another function's
        success = True
    if not success:
        return Returns("value", doc, ())
    return Returns("code", doc, tuple(codes))


# A result text that names an answer the call waits for.
_WAITS = re.compile(r"\banswer|\blook(?:ed)?[- ]?up|\basked\b")

_OTHERWISE = re.compile(r"otherwise what (\w+)\(\) returns")


def _resolve_codes(functions: list[Function]) -> list[Function]:
    """A result "otherwise what CxOther() returns" takes CxOther's codes too."""
    by_name = {f.name: f for f in functions}
    resolved = []
    for function in functions:
        match = _OTHERWISE.search(function.returns.doc)
        if match and function.returns.kind == "code":
            codes = list(function.returns.codes)
            for code in by_name[match.group(1)].returns.codes:
                if all(c.code != code.code for c in codes):
                    codes.append(code)
            function = dataclasses.replace(function, returns=dataclasses.replace(function.returns, codes=tuple(codes)))
        resolved.append(function)
    return resolved


# Argument bytes of a C type on the 32-bit Windows stack; every pointer and
# callback takes 4.
_STACK_BYTES = {"double": 8, "int64_t": 8}


def stack_bytes(function: Function) -> int:
    """The bytes of a function's arguments on the 32-bit Windows stack: the n of
    the decorated export name _Name@n of a CXAPI (callee-cleans) function."""
    return sum(_STACK_BYTES.get(p.ctype, 4) for p in function.parameters)


# ---- Rendering the markup ----------------------------------------------------------------------

_MARKUP = re.compile(r"@p \*?(\w+)|@ref (\w+)|@c (\S+)|#(CX_\w+|Cx\w+)|\b((?:Cx|Set|Get|Connect|Disconnect|Receive)"
                     r"\w*)\(\)|(?<![\w*])\*(\w[^*\n]*\w)\*(?![\w*])")


def render(text: str, *, parameter: Callable[[str], str] = str, reference: Callable[[str], str] = str,
           code: Callable[[str], str] = str, constant: Callable[[str], str] = str,
           function: Callable[[str], str] = lambda name: name + "()",
           emphasis: Callable[[str], str] = str) -> str:
    """Documentation markup as one language's text. Each hook gets a name and
    returns its spelling: parameter (@p name), reference (@ref group), code
    (@c word), constant (#CX_NAME or #CxType), function (Name(), the name
    without its parentheses), emphasis (*words*). @code blocks pass through."""

    def replace(match: re.Match) -> str:
        if match.group(1):
            return parameter(match.group(1))
        if match.group(2):
            return reference(match.group(2))
        if match.group(3):
            return code(match.group(3))
        if match.group(4):
            return constant(match.group(4))
        if match.group(5):
            return function(match.group(5))
        return emphasis(match.group(6))

    parts = re.split(r"(@code.*?@endcode)", text, flags=re.S)
    return "".join(part if part.startswith("@code") else _MARKUP.sub(replace, part) for part in parts)


# ---- Putting it together -----------------------------------------------------------------------


def _only_space(text: str) -> bool:
    return not text.strip()


def read(text: str) -> Api:
    """The model of a header's text."""
    code = _code(text)
    docs = [_parse_doc(m) for m in _DOC_COMMENT.finditer(text)]

    # Groups, and which is open at each position.
    groups: dict[str, Group] = {}
    defined_at: dict[str, int] = {}  # where each group's @defgroup stands
    spans: list[tuple[int, str | None]] = [(0, None)]  # (position, group open from there)
    stack: list[str | None] = []
    pending: str | None = None  # a group named, its @{ still to come
    for doc in docs:
        for command, rest in doc.commands:
            if command in ("defgroup", "addtogroup"):
                name, _, title = rest.partition(" ")
                pending = name
                if command == "defgroup":
                    groups[name] = Group(name, title.strip(), doc.brief, doc.text)
                    defined_at[name] = doc.start
                else:
                    groups.setdefault(name, Group(name, "", "", ""))
            elif command == "@{":
                stack.append(pending)
                spans.append((doc.end, pending))
            elif command == "@}":
                if stack:
                    stack.pop()
                spans.append((doc.end, stack[-1] if stack else None))

    def group_at(position: int, doc: _Doc | None) -> str | None:
        if doc is not None:
            for command, rest in doc.commands:
                if command == "ingroup":
                    return rest.split()[0]
        current = None
        for start, name in spans:
            if start <= position:
                current = name
        return current

    def doc_before(position: int) -> _Doc | None:
        """The documentation comment standing right before position, if any."""
        before = [d for d in docs if d.end <= position and not d.trailing]
        if not before:
            return None
        doc = before[-1]
        return doc if _only_space(code[doc.end:position]) and _only_space(text[doc.end:position]) else None

    def doc_after(position: int) -> str:
        """The /**< */ comment on the line of position (after a declaration)."""
        line_end = text.find("\n", position)
        line_end = len(text) if line_end < 0 else line_end
        for doc in docs:
            if doc.trailing and position <= doc.start <= line_end:
                return _join(_doc_lines(text[doc.start + 4:doc.end - 2]))
        return ""

    sections: dict[str, tuple[str, int]] = {}  # @typedef / @def name -> (text, its comment's position)
    for doc in docs:
        for name, section in doc.sections.items():
            sections[name] = (section, doc.start)

    callbacks = []
    callback_names = {m.group(2) for m in _CALLBACK.finditer(code)}

    def parameters_of(found: list[tuple[str, str]], params: dict[str, str]) -> tuple[Parameter, ...]:
        out = []
        for ctype, name in found:
            pdoc = params.get(name, "")
            pointer = ctype.endswith("*")
            direction = "out" if pointer and not ctype.startswith("const ") else "in"
            out.append(Parameter(ctype, name, direction, pdoc, parameter_unit(pdoc, ctype), parameter_range(pdoc),
                                 _max_length(pdoc, ctype), ctype if ctype in callback_names else None,
                                 name in OBJECT_PARAMETERS and ctype == "int32_t"))
        return tuple(out)

    for m in _CALLBACK.finditer(code):
        doc = doc_before(m.start())
        text_of = doc.text if doc is not None else ""
        if m.group(2) in sections:
            text_of = sections[m.group(2)][0]
        params = doc.params if doc is not None else {}
        if doc is not None and doc.brief:
            text_of = (doc.brief + "\n\n" + text_of).strip()
        callbacks.append(Callback(m.group(2), _normalise_type(m.group(1)), parameters_of(_parameters(m.group(3)),
                                  params), text_of, group_at(m.start(), doc)))

    structs = []
    for m in _STRUCT.finditer(code):
        doc = doc_before(m.start())
        fields = []
        body_start = m.start(2)
        for field in re.finditer(r"([^;]+);", m.group(2)):
            (ctype, name), = _parameters(field.group(1))
            fields.append(Field(ctype, name, doc_after(body_start + field.end())))
        structs.append(Struct(m.group(3), tuple(fields), doc.text or doc.brief if doc else "",
                              group_at(m.start(), doc)))

    constants = []
    for m in _ENUM.finditer(code):
        doc = doc_before(m.start())
        group = group_at(m.start(), doc)
        position = m.start(1)
        for item in re.finditer(r"([^,]+)(,|$)", m.group(1)):
            if item.group(1).strip():
                name, value = (part.strip() for part in item.group(1).split("="))
                constants.append(Constant(name, int(value, 0), "enum", doc_after(position + item.end(1)), group))
    for m in _DEFINE.finditer(blank_comments(text)):
        constants.append(Constant(m.group(1), int(m.group(2)), "define", doc_after(m.end(2)), group_at(m.start(), None)))
    code_names = {c.value: c.name for c in constants if c.kind == "enum"}

    # Records: "#define CX_X_BYTES n /**< CxA, CxB */" names the functions whose record it sizes.
    records = {}
    for constant in constants:
        if constant.kind == "define" and constant.name.endswith("_BYTES"):
            for name in re.findall(r"\b(Cx\w+)\b", constant.doc):
                records.setdefault(name, constant.name)

    functions = []
    for m in _FUNCTION.finditer(code):
        doc = doc_before(m.start())
        params = doc.params if doc is not None else {}
        result = _normalise_type(m.group(1))
        functions.append(Function(
            m.group(3), result, m.group(2), parameters_of(_parameters(m.group(4)), params),
            doc.brief if doc else "", doc.text if doc else "",
            _returns(m.group(3), result, doc.returns if doc else None, code_names), group_at(m.start(), doc),
            bool(doc and doc.returns and _WAITS.search(doc.returns))))
    if not functions:
        raise ValueError("no exported function declarations found")
    functions = _resolve_codes(functions)
    functions = [dataclasses.replace(f, method=_method(f, records)) for f in functions]

    ordered_groups = tuple(sorted(groups.values(), key=lambda g: defined_at.get(g.name, len(text))))
    return Api(tuple(functions), tuple(callbacks), tuple(structs), tuple(constants), ordered_groups, FAMILIES)


def load(header_path: str | pathlib.Path = DEFAULT_HEADER) -> Api:
    """The model of the header at header_path (include/cxplugin.h by default)."""
    return read(pathlib.Path(header_path).read_text(encoding="utf-8"))

"""The C++ layer (include/cxplugin.hpp, written by hand) in step with the API
description: every function the description makes a method is a method of
the same name in the C++ class of its family, and that method calls it."""

from __future__ import annotations

import pathlib
import re
import sys

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(REPOSITORY / "codegen"))

import cxapi  # noqa: E402

API = cxapi.read((REPOSITORY / "include" / "cxplugin.h").read_text(encoding="utf-8"))
LAYER = (REPOSITORY / "include" / "cxplugin.hpp").read_text(encoding="utf-8")

# Where the C++ layer puts a method elsewhere than the description's family,
# or under another name: the Objects family and the font live on the Dome,
# looking up a number by name is Dome::object(name).
PLACED = {
    "Objects": ("Dome", lambda words: "object_" + "_".join(words)),
    "Scene.set_font": ("Dome", None),
    "Scene.init_font": ("Dome", None),
    "Scene.get_font": ("Dome", None),
    "Objects.get_number": ("Dome", lambda words: "object"),
}


def classes() -> dict[str, str]:
    return {m.group(1): m.group(2) for m in re.finditer(r"^(?:class|struct) (\w+)[^;{]*\{(.*?)^\};", LAYER, re.M | re.S)}


def calls(body: str, method: str, function: str) -> bool:
    """Whether some definition of METHOD in BODY calls FUNCTION before the
    next definition starts."""
    for start in re.finditer(r"\n  [\w:<>, ]+?\b%s_?\(" % re.escape(method), body):
        rest = body[start.end():]
        following = re.search(r"\n  (?!  )(?!\})\S", rest)
        if re.search(r"\b%s\b" % function, rest[: following.start() if following else len(rest)]):
            return True
    return False


def test_every_described_method_is_a_cxx_method_that_calls_its_function() -> None:
    bodies = classes()
    missing = []
    for f in API.functions:
        if f.method is None:
            continue
        words = f.method.words
        key = "%s.%s" % (f.method.family, "_".join(words))
        owner, rename = PLACED.get(key) or PLACED.get(f.method.family) or (f.method.family, None)
        name = rename(words) if rename else "_".join(words)
        if not calls(bodies.get(owner, ""), name, f.name):
            missing.append("%s::%s -> %s" % (owner, name, f.name))
    assert not missing, "the C++ layer lacks, or does not call through, these methods:\n" + "\n".join(missing)

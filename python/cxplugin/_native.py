"""ctypes pieces the generated raw layer is made of: UTF-16 texts in and out,
callback parameters that keep their thunks alive, and binding by export name."""

from __future__ import annotations

import ctypes
from typing import Any, Callable

from ._library import WIN32_X86, Library

# Every text the library takes or returns is zero-terminated UTF-16 in host
# order (little-endian on every platform it runs on). ctypes' c_wchar is
# 32-bit on Linux, so texts travel as UTF-16LE bytes.
_ENCODING = "utf-16-le"
_PAGE = 4096


class Text:
    """Parameter type of a `const CxChar *`: a str (or None for NULL)."""

    @classmethod
    def from_param(cls, value: str | None) -> bytes | None:
        if value is None:
            return None
        if not isinstance(value, str):
            raise TypeError(f"expected str, got {type(value).__name__}")
        # The encoded terminator is two zero bytes; ctypes passes the bytes
        # object's own buffer, valid for the call.
        return (value + "\0").encode(_ENCODING)


def text_at(address: int | None) -> str | None:
    """The zero-terminated UTF-16 text at address, or None for NULL. Reads page
    by page, so it never touches memory past the page holding the terminator."""
    if not address:
        return None
    parts = []
    position = address
    while True:
        raw = ctypes.string_at(position, _PAGE - position % _PAGE)
        end = raw.find(b"\0\0")
        while end >= 0 and end % 2:
            end = raw.find(b"\0\0", end + 1)
        if end >= 0:
            parts.append(raw[:end])
            return b"".join(parts).decode(_ENCODING, "replace")
        parts.append(raw[: len(raw) // 2 * 2])
        position += len(raw) // 2 * 2


def _text_result(result: int | None, function: Any, arguments: tuple) -> str | None:
    return text_at(result)


class Callback:
    """Parameter type of a callback: a Python callable (or None for NULL),
    wrapped in the ctypes function type. Every thunk handed to the library is
    kept for the life of the process, keyed by its callable, because the
    library may still be about to call an old registration when a new one
    replaces it."""

    def __init__(self, function_type: type) -> None:
        self.function_type = function_type
        self._kept: dict[Any, Any] = {}

    def from_param(self, function: Callable[..., Any] | None) -> Any:
        if function is None:
            return None
        if isinstance(function, self.function_type):
            self._kept[id(function)] = function
            return function
        if not callable(function):
            raise TypeError(f"expected a callable, got {type(function).__name__}")
        thunk = self._kept.get(function)
        if thunk is None:
            thunk = self._kept[function] = self.function_type(function)
        return thunk


CXAPI = "cxapi"
CXCALLBACK = "cxcallback"


def bind(library: Library, name: str, convention: str, stack_bytes: int, restype: Any, argtypes: tuple) -> Any:
    """The exported function `name` with its C types. On 32-bit Windows a
    callee-cleans function may be exported decorated, as _name@stack_bytes."""
    view = getattr(library, convention)
    names = [name]
    if WIN32_X86 and convention == CXAPI:
        names.append(f"_{name}@{stack_bytes}")
    for exported in names:
        try:
            function = getattr(view, exported)
            break
        except AttributeError:
            continue
    else:
        raise AttributeError(f"{library.path} does not export {' or '.join(names)}")
    function.argtypes = argtypes
    if restype is Text:
        function.restype = ctypes.c_void_p
        function.errcheck = _text_result
    else:
        function.restype = restype
    return function

"""The exceptions of the Pythonic layer."""

from __future__ import annotations

import ctypes
import operator
import re
from typing import Mapping


class CxError(Exception):
    """A command or query failed: `code` is the library's result code, `text` its text."""

    def __init__(self, code: int, text: str) -> None:
        super().__init__(f"{text} (code {code})")
        self.code = code
        self.text = text


class ConnectError(CxError):
    """connect() failed: 28 (could not send), 34 (cannot connect) or 35 (no plug-in number).
    `host` and `port` are those connected to; `cause` is what the system tells of why
    (such as "Connection refused"), or None when it tells nothing."""

    def __init__(self, code: int, text: str, host: str, port: int, cause: str | None = None) -> None:
        super().__init__(code, text)
        self.host = host
        self.port = port
        self.cause = cause

    def __str__(self) -> str:
        where = f"{super().__str__()} at {self.host}:{self.port}"
        return f"{where}: {self.cause}" if self.cause else where


def error(code: int) -> CxError:
    """The exception for a non-zero result code, carrying the library's text for it."""
    return CxError(code, library_text(code))


def library_text(code: int) -> str:
    """The library's text for a result code (CxGetErrorString)."""
    from . import api

    return api.CxGetErrorString(code) or ""


_ARGUMENT_NUMBER = re.compile(r"argument (\d+):")
# What a call refuses a wrong argument with: ctypes.ArgumentError from ctypes, TypeError (wrong type) or
# OverflowError (out of the C type's range) from a compiled call.
ARGUMENT_ERRORS = (ctypes.ArgumentError, TypeError, OverflowError)


def wrong_argument(failure: Exception, method: str, parameters: tuple[str | None, ...],
                   values: Mapping[str, object], function: object = None) -> Exception:
    """The TypeError (OverflowError for an integer out of range) for an argument that a call made by
    `method` refused. `parameters` has one "name: type" entry per C argument (None for one the layer
    fills in itself), and `values` the method's arguments by name. ctypes names the C argument by its
    number, from 1; a compiled call does not, so each argument is tried on `function`'s C type in turn."""
    if isinstance(failure, ctypes.ArgumentError):
        match = _ARGUMENT_NUMBER.match(str(failure))
        index = int(match.group(1)) - 1 if match else -1
    else:
        index = _refused_argument(type(failure), parameters, values, function)
    parameter = parameters[index] if 0 <= index < len(parameters) else None
    if parameter is None:
        return (OverflowError if isinstance(failure, OverflowError) else TypeError)(f"{method}(): {failure}")
    name, expected = parameter.split(": ", 1)
    if isinstance(failure, OverflowError):
        return OverflowError(f"{method}() argument '{name}' is out of range: {failure}")
    return TypeError(f"{method}() argument '{name}' must be {expected}, not {type(values.get(name)).__name__}")


def _refused_argument(kind: type, parameters: tuple[str | None, ...], values: Mapping[str, object],
                      function: object) -> int:
    """The number (from 0) of the first argument that `function` refuses with `kind`, or -1."""
    from . import _compiled

    for index, parameter in enumerate(parameters):
        if parameter is None:
            continue
        name, expected = parameter.split(": ", 1)
        value = values.get(name)
        try:
            if expected == "int or Object":
                value = operator.index(value)  # as the layer passes it
            _compiled.convert(function, index, value)
        except kind:
            return index
        except (TypeError, OverflowError, ctypes.ArgumentError):
            continue
    return -1

"""The exceptions of the Pythonic layer."""

from __future__ import annotations

import ctypes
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


def wrong_argument(failure: ctypes.ArgumentError, method: str, parameters: tuple[str | None, ...],
                   values: Mapping[str, object]) -> TypeError:
    """The TypeError for a ctypes.ArgumentError raised by a call that `method` makes. ctypes numbers
    the C arguments from 1; `parameters` has one "name: type" entry per C argument (None for one the
    layer fills in itself), and `values` the method's arguments by name."""
    match = _ARGUMENT_NUMBER.match(str(failure))
    index = int(match.group(1)) - 1 if match else -1
    parameter = parameters[index] if 0 <= index < len(parameters) else None
    if parameter is None:
        return TypeError(f"{method}(): {failure}")
    name, expected = parameter.split(": ", 1)
    return TypeError(f"{method}() argument '{name}' must be {expected}, not {type(values.get(name)).__name__}")

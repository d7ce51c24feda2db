"""The exceptions of the Pythonic layer."""

from __future__ import annotations


class CxError(Exception):
    """A command or query failed: `code` is the library's result code, `text` its text."""

    def __init__(self, code: int, text: str) -> None:
        super().__init__(f"{text} (code {code})")
        self.code = code
        self.text = text


class ConnectError(CxError):
    """connect() failed: 28 (could not send), 34 (cannot connect) or 35 (no plug-in number)."""


def error(code: int, kind: type[CxError] = CxError) -> CxError:
    """The exception for a non-zero result code, carrying the library's text for it."""
    from . import api

    return kind(code, api.CxGetErrorString(code) or "")

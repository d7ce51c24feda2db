"""The Pythonic layer: a connection to the show-control server as a Dome, with
object handles, families of commands and queries, callables for the server's
messages, and an optional reconnect policy."""

from __future__ import annotations

import atexit
import ctypes
import dataclasses
import datetime as _datetime
import logging
import math
import operator
import socket
import struct
import threading
from typing import Callable, Iterator, NamedTuple, SupportsIndex

from . import _families, api
from .errors import ConnectError, error, library_text, wrong_argument

logger = logging.getLogger("cxplugin")

_JULIAN_UNIX_EPOCH = 2440587.5  # the Julian date of 1970-01-01 00:00 UTC
_MICROSECONDS_PER_DAY = 86_400_000_000
_PROBE_SECONDS = 2.0  # how long the look into a failed connect waits for an answer


def _connect_cause(host: str, port: int) -> str | None:
    """Why a TCP connection to host:port fails, found by trying once more as the library does
    (the first IPv4 address of the name) and waiting up to 2 s for an answer; None when that
    try connects or the host cannot even be encoded."""
    try:
        found = socket.getaddrinfo(host.encode(), port & 0xFFFF, socket.AF_INET, socket.SOCK_STREAM)
    except socket.gaierror as failure:
        return f"cannot resolve the host name ({failure.strerror})"
    except (UnicodeError, ValueError):
        return None
    try:
        with socket.create_connection(found[0][4], timeout=_PROBE_SECONDS):
            return None
    except socket.timeout:
        return f"timed out (no answer within {_PROBE_SECONDS:g} s)"
    except OSError as failure:
        return failure.strerror or str(failure)


class Units(NamedTuple):
    angles: str  # "degrees" or "radians"
    handedness: str  # "right" or "left"


class Version(NamedTuple):
    version: int
    edition: int  # non-zero: the CxM edition


@dataclasses.dataclass(frozen=True)
class Reconnect:
    """After a drop, connect again: first after initial_delay seconds, then
    doubling up to max_delay, at most `attempts` times (None: without end)."""

    initial_delay: float = 0.2
    max_delay: float = 5.0
    attempts: int | None = None


class Object(_families.ObjectMethods):
    """A handle on object `number` (1..4999); it also stands for its number
    wherever a method takes another object (add, face_object, goto_object...)."""

    __slots__ = ("_number",)

    def __init__(self, number: SupportsIndex) -> None:
        self._number = operator.index(number)

    @property
    def number(self) -> int:
        return self._number

    def __index__(self) -> int:
        return self._number

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Object) and other._number == self._number

    def __hash__(self) -> int:
        return hash(("Object", self._number))

    def __repr__(self) -> str:
        return f"Object({self._number})"


class Objects(_families.ObjectsMethods):
    """Objects by name: get_number(name), and is_empty, is_light, is_dot,
    is_text, is_model, is_slide, is_video, which give the object that kind and
    return its number."""

    __slots__ = ()


class Scene(_families.SceneMethods):
    __slots__ = ()


def _moment(method: str, when: object) -> _datetime.datetime:
    """when, refused with TypeError unless it is a datetime (a date alone has no time of day)."""
    if not isinstance(when, _datetime.datetime):
        raise TypeError(f"Sky.{method}() argument 'when' must be datetime.datetime, not {type(when).__name__}")
    return when


class Sky(_families.SkyMethods):
    """The sky date. date() and date_local() take a datetime; get_date() returns
    the Julian date and get_datetime() the same as a UTC datetime."""

    __slots__ = ()

    def date(self, when: _datetime.datetime, duration1: float = 0, duration2: float = 0,  # type: ignore[override]
             duration3: float = 0) -> None:
        """Sets the sky to a moment (CxSceneDate). An aware datetime is converted to
        UTC, a naive one is taken as UTC; whole seconds are sent (the microseconds
        are dropped). Anything but a datetime raises TypeError. Durations in the
        server's time unit (seconds, not confirmed). Raises CxError on failure."""
        when = _moment("date", when)
        if when.tzinfo is not None:
            when = when.astimezone(_datetime.timezone.utc)
        super().date(when.year, when.month, when.day, when.hour, when.minute, when.second,
                     duration1, duration2, duration3)

    def date_local(self, when: _datetime.datetime, duration1: float = 0,  # type: ignore[override]
                   duration2: float = 0, duration3: float = 0) -> None:
        """Sets the sky to a moment in the server's local time (CxSceneDateLocal):
        the datetime's fields as they stand (its time zone, if any, is not looked
        at), whole seconds. Anything but a datetime raises TypeError. Raises CxError
        on failure."""
        when = _moment("date_local", when)
        super().date_local(when.year, when.month, when.day, when.hour, when.minute, when.second,
                           duration1, duration2, duration3)

    def get_datetime(self) -> _datetime.datetime:
        """The sky date as an aware UTC datetime (Gregorian calendar, so meaningful
        from 15 October 1582). A Julian date in a double resolves about 40 µs in
        our era, so the time is rounded to the power of ten of microseconds that
        covers that step: to 0.1 ms for dates from about 1030 to 6770, so a date
        set to the second reads back exactly. Raises CxError on failure."""
        julian = self.get_date()
        step = 10 ** max(0, math.ceil(math.log10(math.ulp(julian) * _MICROSECONDS_PER_DAY)))
        microseconds = round((julian - _JULIAN_UNIX_EPOCH) * _MICROSECONDS_PER_DAY / step) * step
        epoch = _datetime.datetime(1970, 1, 1, tzinfo=_datetime.timezone.utc)
        return epoch + _datetime.timedelta(microseconds=microseconds)


class Observer(_families.ObserverMethods):
    __slots__ = ()


class Show(_families.ShowMethods):
    __slots__ = ()


class Seats(_families.SeatsMethods):
    __slots__ = ()


class System(_families.SystemMethods):
    __slots__ = ()

    def get_version(self) -> Version:  # type: ignore[override]
        """The server's version and edition (CxSystemGetVersion). Raises CxError on failure."""
        return Version(*struct.unpack("<ii", super().get_version()))


class Plugins(_families.PluginsMethods):
    __slots__ = ()


_current: Dome | None = None
_current_lock = threading.Lock()


def _call_logged(kind: str, handler: Callable[..., object], *arguments: object) -> None:
    """Runs a handler on the library's thread; an exception is logged, never
    passed back into ctypes or lost."""
    try:
        handler(*arguments)
    except Exception:
        logger.exception("cxplugin %s handler %r raised", kind, handler)


class Dome:
    """A connection to the server (the library holds one per process). Use
    cxplugin.connect() to make one; it is a context manager that disconnects on
    exit. Handlers registered with on_* run on the library's receive thread
    (on_error: on the thread whose call failed)."""

    def __init__(self, host: str, port: int, name: str, reconnect: Reconnect | None) -> None:
        self.host, self.port, self.name = host, port, name
        self.objects = Objects()
        self.scene = Scene()
        self.sky = Sky()
        self.observer = Observer()
        self.show = Show()
        self.seats = Seats()
        self.system = System()
        self.plugins = Plugins()
        self._reconnect = reconnect
        self._handlers: dict[str, Callable[..., object] | None] = dict.fromkeys(
            ("message", "command", "process", "error", "disconnect", "reconnect"))
        # The ctypes thunks the library calls; kept as long as the Dome (and
        # by the raw layer for the life of the process).
        self._message_thunk = api.CxEventCallback(self._deliver_messages)
        self._command_thunk = api.CxEventCallback(self._deliver_commands)
        self._process_thunk = api.CxCodeCallback(lambda value: self._dispatch("process", value))
        self._error_thunk = api.CxCodeCallback(lambda code: self._dispatch("error", code))
        self._disconnect_thunk = api.CxEventCallback(self._disconnected)
        # Held while connecting or closing, so a reconnect never outlives close().
        self._connection_lock = threading.Lock()
        self._closing = threading.Event()
        self._dropped = threading.Event()
        self._connected = False
        self._reconnector: threading.Thread | None = None

    # ---- connection ------------------------------------------------------------------------

    def _connect(self) -> int:
        with self._connection_lock:
            if self._closing.is_set():
                return api.CX_ERR_CANNOT_CONNECT
            try:
                code = api.CxConnect(self.host, self.port, self.name)
            except ctypes.ArgumentError as failure:
                raise wrong_argument(failure, "connect", ("host: str", "port: int", "name: str"),
                                     vars(self)) from None
            if code == 0:
                self._connected = True
                # The disconnect registration belongs to one connection.
                api.CxCallbackOnDisconnect(self._disconnect_thunk)
        return code

    def _open(self) -> None:
        code = self._connect()
        if code:
            cause = _connect_cause(self.host, self.port) if code == api.CX_ERR_CANNOT_CONNECT else None
            raise ConnectError(code, library_text(code), self.host, self.port, cause)
        if self._reconnect is not None:
            self._reconnector = threading.Thread(target=self._reconnect_loop, name="cxplugin-reconnect", daemon=True)
            self._reconnector.start()

    @property
    def connected(self) -> bool:
        """True from a successful connect until the connection ends."""
        return self._connected

    def close(self) -> None:
        """Removes the handlers and disconnects; the on_disconnect handler is not
        called for this. A closed Dome stays closed."""
        with self._connection_lock:
            if self._closing.is_set():
                return
            self._closing.set()
            self._dropped.set()
            api.CxCallbackOnDisconnect(None)
            api.CxCallbackOnMessage(None)
            api.CxCallbackOnCommand(None)
            api.CxCallbackOnError(None)
            if self._handlers["process"] is not None:
                api.CxCallbackOnProcess(None, 0)  # a result code is of no use while closing
            # A call already on its way to a thunk finds no handler.
            self._handlers = dict.fromkeys(self._handlers)
            api.CxDisconnect()
            self._connected = False
        if self._reconnector is not None and self._reconnector is not threading.current_thread():
            self._reconnector.join()
        global _current
        with _current_lock:
            if _current is self:
                _current = None

    def __enter__(self) -> Dome:
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "connected" if self._connected else "closed" if self._closing.is_set() else "disconnected"
        return f"<Dome {self.name!r} {self.host}:{self.port} {state}>"

    def _disconnected(self) -> None:
        self._connected = False
        handler = self._handlers["disconnect"]
        if handler is not None:
            _call_logged("disconnect", handler)
        self._dropped.set()

    def _reconnect_loop(self) -> None:
        policy = self._reconnect
        assert policy is not None
        while True:
            self._dropped.wait()
            if self._closing.is_set():
                return
            self._dropped.clear()
            delay, tries = policy.initial_delay, 0
            while not self._connected:
                if self._closing.wait(delay):
                    return
                code = self._connect()
                tries += 1
                if code == 0:
                    logger.info("cxplugin reconnected to %s:%s after %d attempt(s)", self.host, self.port, tries)
                    handler = self._handlers["reconnect"]
                    if handler is not None:
                        _call_logged("reconnect", handler)
                    break
                if policy.attempts is not None and tries >= policy.attempts:
                    logger.error("cxplugin gave up reconnecting to %s:%s after %d attempts (code %d)",
                                 self.host, self.port, tries, code)
                    return
                delay = min(delay * 2, policy.max_delay)

    # ---- objects, units, free text ---------------------------------------------------------

    def object(self, object: SupportsIndex | str) -> Object:
        """The handle of an object by number, or by name (looked up on the server
        with CxObjectGetNumber, which raises CxError on failure)."""
        if isinstance(object, str):
            return Object(self.objects.get_number(object))
        return Object(object)

    def units(self, angles: str | None = None, handedness: str | None = None) -> Units:
        """Sets the caller's units for every later command and query, and returns
        the units in force. angles: "degrees" or "radians"; handedness: "right"
        or "left" (y and z exchanged on the way to the server when right). Either
        may be left out to keep it. The setting is the library's, process-wide."""
        setters = {
            ("angles", "degrees"): api.CxSetAnglesDegrees, ("angles", "radians"): api.CxSetAnglesRadians,
            ("handedness", "right"): api.CxSetCoordinatesRightHanded,
            ("handedness", "left"): api.CxSetCoordinatesLeftHanded,
        }
        for kind, value in (("angles", angles), ("handedness", handedness)):
            if value is not None:
                if (kind, value) not in setters:
                    raise ValueError(f"{kind} must be one of "
                                     f"{', '.join(repr(v) for k, v in setters if k == kind)}, not {value!r}")
                setters[kind, value]()
        return Units("degrees" if api.CxAreAnglesDegrees() else "radians",
                     "right" if api.CxAreCoordinatesRightHanded() else "left")

    def send(self, text: str) -> None:
        """Sends a free-text command (up to 256 characters) for the server to
        interpret (CxSendCommand). Raises CxError on failure."""
        try:
            code = api.CxSendCommand(text)
        except ctypes.ArgumentError as failure:
            raise wrong_argument(failure, "Dome.send", ("text: str",), locals()) from None
        if code:
            raise error(code)

    # ---- server messages and commands ------------------------------------------------------

    def messages(self) -> Iterator[str]:
        """Takes the queued server messages, oldest first, until none is left.
        With an on_message handler set, messages go to it instead of the queue."""
        while (text := api.CxGetMessage()) is not None:
            yield text

    def commands(self) -> Iterator[str]:
        """Takes the queued server command texts, oldest first, until none is left.
        With an on_command handler set, commands go to it instead of the queue."""
        while (text := api.CxGetCommand()) is not None:
            yield text

    def _dispatch(self, kind: str, *arguments: object) -> None:
        handler = self._handlers[kind]
        if handler is not None:
            _call_logged(kind, handler, *arguments)

    def _deliver_messages(self) -> None:
        for text in self.messages():
            self._dispatch("message", text)

    def _deliver_commands(self) -> None:
        for text in self.commands():
            self._dispatch("command", text)

    def on_message(self, handler: Callable[[str], object] | None) -> Callable[[str], object] | None:
        """Calls handler(text) for every server message, on the receive thread; None
        removes it. Returns handler, so it can decorate a function. An exception it
        raises is logged to the "cxplugin" logger."""
        self._handlers["message"] = handler
        api.CxCallbackOnMessage(self._message_thunk if handler else None)
        return handler

    def on_command(self, handler: Callable[[str], object] | None) -> Callable[[str], object] | None:
        """Calls handler(text) for every server command text, as on_message."""
        self._handlers["command"] = handler
        api.CxCallbackOnCommand(self._command_thunk if handler else None)
        return handler

    def on_process(self, handler: Callable[[int], object] | None, process_value: int = 1) -> None:
        """Calls handler(value) for every process tick and sends process_value to the
        server (CxCallbackOnProcess); None removes the handler and sends 0. Raises
        CxError when the value cannot be sent."""
        self._handlers["process"] = handler
        try:
            code = api.CxCallbackOnProcess(self._process_thunk if handler else None, process_value if handler else 0)
        except ctypes.ArgumentError as failure:
            raise wrong_argument(failure, "Dome.on_process", (None, "process_value: int"), locals()) from None
        if code:
            raise error(code)

    def on_error(self, handler: Callable[[int], object] | None) -> Callable[[int], object] | None:
        """Calls handler(code) for every failure the library announces, on the thread
        whose call failed (which also gets its CxError); None removes it."""
        self._handlers["error"] = handler
        api.CxCallbackOnError(self._error_thunk if handler else None)
        return handler

    def on_disconnect(self, handler: Callable[[], object] | None) -> Callable[[], object] | None:
        """Calls handler() when the connection ends other than by close(): the server
        or the network dropped it."""
        self._handlers["disconnect"] = handler
        return handler

    def on_reconnect(self, handler: Callable[[], object] | None) -> Callable[[], object] | None:
        """Calls handler() on the reconnect thread after the policy connected again."""
        self._handlers["reconnect"] = handler
        return handler


def connect(host: str = "127.0.0.1", port: int = 6005, name: str = "python",
            reconnect: Reconnect | bool | None = None) -> Dome:
    """Connects to the server at host:port as `name` and returns the Dome.
    reconnect: a Reconnect policy, or True for the default one. The library
    holds one connection per process, so an open Dome is closed first. Raises
    ConnectError (code 28, 34 or 35, with the host, the port and what the system
    tells of the cause) when the connection fails, and TypeError for an argument
    of the wrong type."""
    policy = Reconnect() if reconnect is True else (reconnect or None)
    global _current
    with _current_lock:
        previous, _current = _current, None
    if previous is not None:
        previous.close()
    dome = Dome(host, port, name, policy)
    dome._open()
    with _current_lock:
        _current = dome
    return dome


@atexit.register
def _close_at_exit() -> None:
    # The receive thread must not call into an interpreter that is going away.
    if _current is not None:
        _current.close()

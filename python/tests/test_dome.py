"""The Pythonic layer against a real cxsim: commands read back through queries,
errors, server messages and commands, handlers, drops and reconnecting."""

from __future__ import annotations

import ctypes
import datetime
import errno
import os
import logging
import math
import socket
import subprocess
import sys
import threading

import pytest
from conftest import REPOSITORY, wait_for

import cxplugin
from cxplugin import api

RIGHT_DEGREES = ("degrees", "right")
LEFT_RADIANS = ("radians", "left")


def unused_port() -> int:
    with socket.socket() as unused:  # bound, never listening
        unused.bind(("127.0.0.1", 0))
        return unused.getsockname()[1]


# A host and port that take no connection, and what the cause starts with. An empty
# label never resolves, and is refused without asking a name server.
CONNECT_FAILURES = [
    ("refused", lambda: ("127.0.0.1", unused_port()), os.strerror(errno.ECONNREFUSED)),
    ("unresolved", lambda: ("no-such-host..invalid", 6005), "cannot resolve the host name ("),
]


@pytest.mark.parametrize("where, cause", [f[1:] for f in CONNECT_FAILURES], ids=[f[0] for f in CONNECT_FAILURES])
def test_connect_failure_names_host_port_and_cause(where, cause) -> None:
    host, port = where()
    with pytest.raises(cxplugin.ConnectError) as raised:
        cxplugin.connect(host, port)
    failure = raised.value
    assert isinstance(failure, cxplugin.CxError)
    assert failure.code == api.CX_ERR_CANNOT_CONNECT
    assert failure.text == "Cannot connect to host machine"  # the library's own text
    assert (failure.host, failure.port) == (host, port)
    assert failure.cause.startswith(cause)
    assert str(failure) == f"Cannot connect to host machine (code 34) at {host}:{port}: {failure.cause}"


def test_connect_refuses_arguments_of_the_wrong_type() -> None:
    with pytest.raises(TypeError, match=r"^connect\(\) argument 'port' must be int, not str$"):
        cxplugin.connect(port="6005")


def test_leaving_the_with_block_disconnects(sim) -> None:
    with cxplugin.connect(port=sim.port) as dome:
        dome.send("inside")
        assert dome.connected
    assert not dome.connected
    with pytest.raises(cxplugin.CxError) as raised:
        dome.send("after")
    assert raised.value.code == api.CX_ERR_CANNOT_PROCESS


# Each command, its read-back, and what was set in degrees, right-handed.
READ_BACKS = [
    ("position", "get_position", cxplugin.Vector(1.0, 2.0, 3.0)),
    ("position_spherical", "get_position_spherical", cxplugin.Spherical(45.0, 30.0, 10.0)),
    ("position_astro", "get_position_astro", cxplugin.Astro(120.0, -20.0, 5.0)),
    ("attitude", "get_attitude", cxplugin.Attitude(10.0, 20.0, 30.0, 0)),
    ("color", "get_color", cxplugin.Color(10.0, 50.0, 90.0)),
    ("intensity", "get_intensity", 40.0),
    ("scale", "get_scale", 2.5),
]
ANGLE_FIELDS = {cxplugin.Spherical: 2, cxplugin.Astro: 2, cxplugin.Attitude: 3}


def in_units(value, units):
    """A value given in degrees, right-handed, as it reads in `units`."""
    if units == RIGHT_DEGREES:
        return value
    if isinstance(value, cxplugin.Vector):
        return cxplugin.Vector(value.x, value.z, value.y)  # left-handed: y and z exchanged
    angles = ANGLE_FIELDS.get(type(value), 0)
    if not angles:
        return value
    return type(value)(*(math.radians(v) for v in value[:angles]), *value[angles:])


@pytest.mark.parametrize("set_in", [RIGHT_DEGREES, LEFT_RADIANS], ids=["set-degrees-right", "set-radians-left"])
@pytest.mark.parametrize("command, query, expected", READ_BACKS, ids=[r[0] for r in READ_BACKS])
def test_commands_read_back_in_both_unit_settings(dome, set_in, command, query, expected) -> None:
    """Set in one unit setting, read in both: each reading is what was set, converted."""
    assert dome.units(*set_in) == cxplugin.Units(*set_in)
    obj = dome.object(7)
    if isinstance(expected, float):
        getattr(obj, command)(expected)
    else:
        arguments = in_units(expected, set_in)
        getattr(obj, command)(*arguments[:3])
    for read_in in (RIGHT_DEGREES, LEFT_RADIANS):
        dome.units(*read_in)
        value = getattr(obj, query)()
        assert value == pytest.approx(in_units(expected, read_in), abs=1e-9)
        assert type(value) is type(expected)


def test_scene_and_observer_read_back(dome) -> None:
    dome.scene.color(20.0, 40.0, 60.0)
    assert dome.scene.get_color() == pytest.approx((20.0, 40.0, 60.0))
    dome.observer.location(51.5, -0.1, 0.0, 0.0, 1.0)
    location = dome.observer.get_location()
    assert (location.latitude, location.longitude, location.time_zone) == pytest.approx((51.5, -0.1, 1.0))


def test_sky_date_takes_a_datetime(dome) -> None:
    utc = datetime.timezone.utc
    noon_in_paris = datetime.datetime(2000, 1, 1, 13, 0, 0, tzinfo=datetime.timezone(datetime.timedelta(hours=1)))
    dome.sky.date(noon_in_paris)
    assert dome.sky.get_date() == pytest.approx(2451545.0)  # 2000-01-01 12:00 UTC
    assert dome.sky.get_datetime() == datetime.datetime(2000, 1, 1, 12, tzinfo=utc)
    dome.sky.date_julian(2451545.5)
    assert dome.sky.get_datetime() == datetime.datetime(2000, 1, 2, tzinfo=utc)
    # A naive datetime is UTC. Its Julian date is 13 µs off in a double; the reading is exact.
    dome.sky.date(datetime.datetime(2027, 3, 20, 20, 0))
    assert dome.sky.get_datetime() == datetime.datetime(2027, 3, 20, 20, 0, tzinfo=utc)
    dome.sky.date_julian(2451545.0 + 1.5 / 86400)  # within 0.1 ms, kept
    assert dome.sky.get_datetime() == datetime.datetime(2000, 1, 1, 12, 0, 1, 500000, tzinfo=utc)


@pytest.mark.parametrize("when", ["2027-03-20 20:00", datetime.date(2027, 3, 20), 2461485.5],
                         ids=["text", "date", "number"])
@pytest.mark.parametrize("method", ["date", "date_local"])
def test_sky_date_refuses_anything_but_a_datetime(dome, method, when) -> None:
    dome.sky.date_julian(2451545.0)
    with pytest.raises(TypeError, match=rf"^Sky\.{method}\(\) argument 'when' must be datetime\.datetime, not "):
        getattr(dome.sky, method)(when)
    assert dome.sky.get_date() == 2451545.0


# A call with an argument of the wrong type, and the TypeError's message.
WRONG_TYPES = [
    (lambda d: d.object(7).position("1", 2.0, 3.0), "Object.position() argument 'x' must be float, not str"),
    (lambda d: d.object(7).position(1.0, 2.0, 3.0, duration3=None),
     "Object.position() argument 'duration3' must be float, not NoneType"),
    (lambda d: d.object(7).add("Moon"), "Object.add() argument 'object' must be int or Object, not str"),
    (lambda d: d.objects.is_dot("Moon", 1.5), "Objects.is_dot() argument 'value' must be int, not float"),
    (lambda d: d.scene.audio_is(5), "Scene.audio_is() argument 'path' must be str, not int"),
    (lambda d: d.sky.date_julian("2461485.5"), "Sky.date_julian() argument 'julian_date' must be float, not str"),
    (lambda d: d.send(b"hello"), "Dome.send() argument 'text' must be str, not bytes"),
    (lambda d: d.on_process(print, "1"), "Dome.on_process() argument 'process_value' must be int, not str"),
]


@pytest.mark.parametrize("call, message", WRONG_TYPES, ids=[w[1].split("(")[0] for w in WRONG_TYPES])
def test_wrong_argument_types_raise_type_error_naming_method_and_parameter(dome, call, message) -> None:
    with pytest.raises(TypeError) as raised:
        call(dome)
    assert str(raised.value) == message
    assert not isinstance(raised.value, ctypes.ArgumentError)


def test_an_integer_out_of_range_is_refused_naming_method_and_parameter(dome) -> None:
    if api.CALLS != "cffi":
        pytest.skip("ctypes passes on the integer's low 32 bits")
    with pytest.raises(OverflowError, match=r"^Object\.add\(\) argument 'object' is out of range: .*does not fit"):
        dome.object(7).add(2**40)
    with pytest.raises(OverflowError, match=r"^Object\.position\(\) argument 'extra' is out of range: "):
        dome.object(7).position(1.0, 2.0, 3.0, -2**31 - 1)


def test_set_font_defaults_its_flags_as_the_cpp_layer_does(dome) -> None:
    dome.scene.set_font("DejaVu Sans", 0, 0, 0)
    spelled_out = dome.scene.get_font()
    dome.scene.init_font()
    dome.scene.set_font("DejaVu Sans")
    assert dome.scene.get_font() == spelled_out
    dome.scene.init_font()


def test_objects_by_name_and_handles_as_numbers(dome) -> None:
    earth = dome.object("Earth")
    assert earth == cxplugin.Object(13) and earth.number == 13
    assert dome.objects.is_light("Earth") == 13
    moon = dome.object(20)
    earth.add(moon)  # an Object stands for its number
    moon.position(1.0, 0.0, 0.0)
    assert moon.get_position() == (1.0, 0.0, 0.0)


def test_cxsim_warns_when_the_body_the_observer_stands_on_changes_kind(dome, sim) -> None:
    dome.object(14).dot(0)  # the Moon: nobody stands on it
    dome.object("Earth").slide(1, 0)  # a screen made of the observer's Earth
    # The log in order: a warning for the Moon would come first.
    first_warning = next(line for line in iter(sim.log_line, None) if "warning" in line)
    assert first_warning == ("cxsim: client #1 (plug-in 0): warning: code 3 (model) changes the kind of object 13, "
                             "the body the observer stands on")


def test_version_and_edition(dome, sim) -> None:
    sim.control("edition 5")
    assert dome.system.get_version() == cxplugin.Version(302, 5)


# A failing call and its code.
FAILURES = [
    ("object out of range", lambda d: d.object(5000).color(1.0, 1.0, 1.0), api.CX_ERR_OBJECT_NOT_VALID),
    ("colour not a percentage", lambda d: d.object(1).color(150.0, 0.0, 0.0), api.CX_ERR_COLOR_NOT_VALID),
    ("latitude", lambda d: d.observer.location(100.0, 0.0, 0.0, 0.0, 0.0), api.CX_ERR_LATITUDE_RANGE),
    ("time zone", lambda d: d.observer.location(10.0, 0.0, 0.0, 0.0, 20.0), api.CX_ERR_TIMEZONE_RANGE),
    ("file type", lambda d: d.object(1).audio_is("notes.txt"), api.CX_ERR_FILETYPE_NOT_VALID),
    ("julian date", lambda d: d.sky.date_julian(-1e9), api.CX_ERR_JULIAN_DATE_NOT_VALID),
]


@pytest.mark.parametrize("call, code", [f[1:] for f in FAILURES], ids=[f[0] for f in FAILURES])
def test_failures_raise_cx_error_with_code_and_text(dome, call, code) -> None:
    announced = []
    dome.on_error(announced.append)
    with pytest.raises(cxplugin.CxError) as raised:
        call(dome)
    assert raised.value.code == code
    assert raised.value.text == api.CxGetErrorString(raised.value.code)
    assert announced[-1:] == [raised.value.code]


def test_units_refuse_unknown_names(dome) -> None:
    with pytest.raises(ValueError, match="'degrees', 'radians'"):
        dome.units(angles="grads")
    assert dome.units() == cxplugin.Units("degrees", "right")


@pytest.mark.parametrize("kind", ["msg", "cmd"])
def test_queued_texts_by_iteration(dome, sim, kind) -> None:
    queued = dome.messages if kind == "msg" else dome.commands
    texts = ["first", "zweite Grüße", "third 𝄞"]  # a character outside the BMP travels as a surrogate pair
    for text in texts:
        sim.control(f"{kind} all {text}")
    seen: list[str] = []
    wait_for(lambda: seen.extend(queued()) or len(seen) >= len(texts))
    assert seen == texts


def test_texts_by_handler_and_a_handler_that_raises(dome, sim, caplog) -> None:
    messages, commands, ticks = [], [], []

    def fussy(text: str) -> None:
        if text == "boom":
            raise RuntimeError("handler failed")
        messages.append((text, threading.current_thread() is threading.main_thread()))

    dome.on_message(fussy)
    dome.on_command(commands.append)
    dome.on_process(ticks.append, 1)
    with caplog.at_level(logging.ERROR, logger="cxplugin"):
        for line in ("msg all boom", "msg all after the boom", "cmd all clear", "tick all 2.5"):
            sim.control(line)
        wait_for(lambda: messages and commands and ticks)
    assert messages == [("after the boom", False)]  # delivered on the receive thread, which survived
    assert commands == ["clear"] and ticks == [250000]  # ticks are the value x 100000
    assert any("handler failed" in r.exc_text for r in caplog.records if r.exc_text)
    assert list(dome.messages()) == []  # handled texts are not queued as well


def test_round_trip_of_a_free_text_command(dome) -> None:
    received: list[str] = []
    dome.on_message(received.append)
    dome.send("hello dome ☄")
    wait_for(lambda: received)
    assert received == ["hello dome ☄"]  # cxsim echoes free text as a system message


def test_server_drop_calls_on_disconnect(dome, sim) -> None:
    dropped = threading.Event()
    dome.on_disconnect(dropped.set)
    sim.control("drop all")
    assert dropped.wait(5)
    assert not dome.connected
    with pytest.raises(cxplugin.CxError) as raised:
        dome.send("nobody there")
    assert raised.value.code == api.CX_ERR_CANNOT_PROCESS


def test_reconnect_after_each_drop_renews_the_registrations(sim) -> None:
    policy = cxplugin.Reconnect(initial_delay=0.05, max_delay=0.2)
    with cxplugin.connect(port=sim.port, name="pytest", reconnect=policy) as dome:
        drops, reconnects, messages = [], [], []
        dome.on_disconnect(lambda: drops.append(1))
        dome.on_reconnect(lambda: reconnects.append(1))
        dome.on_message(messages.append)
        for round_ in (1, 2, 3):  # a second drop is seen only if the disconnect registration was renewed
            sim.control("drop all")
            wait_for(lambda: len(reconnects) == round_)
            assert len(drops) == round_ and dome.connected
            dome.send(f"back {round_}")
            wait_for(lambda: f"back {round_}" in messages)


def test_reconnect_gives_up_after_its_attempts(sim, caplog) -> None:
    policy = cxplugin.Reconnect(initial_delay=0.02, max_delay=0.05, attempts=3)
    with caplog.at_level(logging.ERROR, logger="cxplugin"):
        with cxplugin.connect(port=sim.port, reconnect=policy) as dome:
            sim.stop()  # nobody to connect to any more
            wait_for(lambda: any("gave up" in r.getMessage() for r in caplog.records))
            assert not dome.connected
    assert "after 3 attempts (code 34)" in caplog.text


def test_reconnect_true_is_the_default_policy(sim) -> None:
    with cxplugin.connect(port=sim.port, reconnect=True) as dome:
        assert dome._reconnect == cxplugin.Reconnect(0.2, 5.0, None)


def test_a_second_connect_closes_the_first_dome(sim) -> None:
    first = cxplugin.connect(port=sim.port, name="first")
    with cxplugin.connect(port=sim.port, name="second") as second:
        assert not first.connected and second.connected
        second.send("still here")


def test_the_example_show_script_runs(sim) -> None:
    example = REPOSITORY / "examples" / "python" / "evening_sky.py"
    result = subprocess.run([sys.executable, str(example), "--port", str(sim.port)], capture_output=True, text=True,
                            timeout=30, env={**os.environ, "PYTHONPATH": str(REPOSITORY / "python")})
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "sky date: 2026-06-21 21:00 UTC",
        "moon at azimuth 90.0, elevation 20.0, distance 50.0",
        "refused: Range not percent (code 7)",
        "server: show evening sky started",
    ]

"""cxosc against cxsim with real OSC clients: every method of the generated
address space, queries, bad input, bundles and their time tags, TCP with
both framings, subscribers, --allow, a server drop, and OSCQuery."""
import ctypes
import http.client
import json
import os
import re
import socket
import struct
import subprocess
import time

import liblo
import pytest

from conftest import (API, Bridge, Client, Sim, osc_message, parse_osc, slip, udp_socket, unslip)

NTP_TO_UNIX = 2208988800  # liblo.time() counts from 1900
METHODS = [f for f in API.functions if f.method is not None]
OSC_TYPE = {"int32_t": "i", "int16_t": "i", "double": "d", "float": "f", "const CxChar*": "s"}


def address(f):
    return "/cx/" + f.method.family.lower() + "/" + "_".join(f.method.words)


def inputs(f):
    return [p for p in f.parameters if p.direction == "in"]


def value(p):
    """A value for a parameter that the server takes where the header says."""
    if p.ctype == "const CxChar*":
        return "Dome ✓"
    if p.range is not None:
        return type(1 if p.ctype.startswith("int") else 1.0)(p.range.low)
    return {"int32_t": 1, "int16_t": 1, "double": 12.5, "float": 0.5}[p.ctype]


def osc_args(f):
    return [(OSC_TYPE[p.ctype], value(p)) for p in inputs(f)]


def direct_call(api, f):
    """The same call made on the library directly: the result code."""
    args = []
    for p in f.parameters:
        if p.direction == "in":
            args.append(value(p))
        elif p.ctype == "double*":
            args.append(ctypes.c_double())
        elif p.ctype == "int32_t*":
            args.append(ctypes.c_int32())
        else:
            args.append(ctypes.create_string_buffer(API.constant(f.method.record).value))
    result = getattr(api, f.name)(*args)
    return result if isinstance(result, int) else 0


def settled(sim, conn, deadline):
    last, since = None, time.monotonic()
    while time.monotonic() < deadline:
        frames = sim.frames(conn)
        if frames != last:
            last, since = frames, time.monotonic()
        elif time.monotonic() - since > 0.5:
            break
        time.sleep(0.05)
    return last


def test_every_method_sends_what_the_library_sends(tmp_path):
    """Each of the address space's methods, with every argument given, makes
    the frames the library makes for the same call, and answers with the
    same result: queries at /cx/reply/..., failures at /cx/error."""
    sim = Sim()
    bridge = Bridge(sim.port)
    client = Client(bridge)
    try:
        answers = {}
        for f in METHODS:
            client.send(address(f), *osc_args(f))
            client.send("/cx/bridge/stats")
            got = []
            while (m := client.next())[0] != "/cx/reply/bridge/stats":
                got.append(m)
            answers[f.name] = got
        # The bridge goes first, so that the library's own connection takes
        # the same plug-in number and every byte of the frames can match.
        through_bridge = settled(sim, 1, time.monotonic() + 20)
        client.close()
        assert bridge.stop() == 0
        os.environ.setdefault("CXPLUGIN_LIBRARY", os.environ["CX_LIB"])
        from cxplugin import api
        assert api.CxConnect("127.0.0.1", sim.port, "cxosc") == 0
        direct = {f.name: direct_call(api, f) for f in METHODS}
        api.CxDisconnect()

        mismatched = []
        for f in METHODS:
            got = answers[f.name]
            query = bool(f.method.outputs or f.method.record or f.returns.kind == "text")
            if direct[f.name] != 0:
                expect = [("/cx/error", address(f), direct[f.name])]
                seen = [(p, a[0], a[1]) for p, _, a in got]
            elif query:
                expect = [("/cx/reply/" + address(f)[4:], 0)]
                seen = [(p, a[0]) for p, _, a in got]
            else:
                expect, seen = [], [(p, a) for p, _, a in got]
            if seen != expect:
                mismatched.append((f.name, seen, expect))
        assert not mismatched
        # The answers carry the outputs: the object's number, then each value.
        path, types, args = answers["CxObjectGetPositionSpherical"][0]
        assert types == "iiddd" and args[:2] == [0, 1]

        directly = settled(sim, 2, time.monotonic() + 20)
        assert len(through_bridge) > len(METHODS) // 2
        assert through_bridge[1:] == directly[1:]
    finally:
        client.close()
        bridge.stop()
        sim.stop()


def test_arguments_convert_and_trailing_defaults(sim, bridge, client):
    """A float may stand for a double and an int for a float; an int64 for an
    int32 within range; durations left out are 0. Each form sends the frame
    the full form sends."""
    start = len(sim.frames(1))
    forms = [
        ("iddd", 7, ("d", 10.0), ("d", 20.0), ("d", 2.0)),
        ("iffffiiii", 7, ("f", 10.0), ("f", 20.0), ("f", 2.0), ("i", 0), ("i", 0), ("i", 0), ("i", 0)),
        ("hdddifff", ("h", 7), ("d", 10.0), ("d", 20.0), ("d", 2.0), 0, ("f", 0.0), ("f", 0.0), ("f", 0.0)),
    ]
    for _, *args in forms:
        client.send("/cx/object/position_spherical", *args)
    assert client.stats()["errors"] == 0
    deadline = time.monotonic() + 5
    while len(sim.frames(1)) < start + 3 and time.monotonic() < deadline:
        time.sleep(0.02)
    frames = sim.frames(1)[start:]
    assert len(frames) == 3 and len(set(frames)) == 1, frames


def test_queries_answer_with_their_values(sim, bridge, client):
    client.send("/cx/object/position_spherical", 9, ("d", 30.0), ("d", 45.0), ("d", 3.0))
    client.send("/cx/object/get_position_spherical", 9)
    path, types, args = client.expect("/cx/reply/object/get_position_spherical")
    assert types == "iiddd" and args[:2] == [0, 9]
    assert args[2:] == pytest.approx([30.0, 45.0, 3.0])
    # A text the bridge takes as UTF-8 reaches the server as the library sends it.
    client.send("/cx/object/text", 9, "Ωmega ✓", 0)
    assert client.stats()["errors"] == 0


BAD = [
    # (what, packet or message, code on /cx/error, address on it)
    ("unknown address", ("/cx/object/nosuch", ("i", 1)), -1, "/cx/object/nosuch"),
    ("a text for a number", ("/cx/object/delete", "five"), -2, "/cx/object/delete"),
    ("a double for a float", ("/cx/object/intensity", 1, ("d", 50.0), ("d", 1.0)), -2, "/cx/object/intensity"),
    ("a number out of range", ("/cx/object/delete", ("h", 1 << 40)), -2, "/cx/object/delete"),
    ("a missing argument", ("/cx/object/position_spherical", 1, ("d", 1.0)), -2,
     "/cx/object/position_spherical"),
    ("one argument too many", ("/cx/object/delete", 1, 2), -2, "/cx/object/delete"),
    ("no arguments at all", ("/cx/object/delete",), -2, "/cx/object/delete"),
    ("the library refuses", ("/cx/object/delete", 0), 1, "/cx/object/delete"),
]


@pytest.mark.parametrize("what,message,code,where", BAD, ids=[b[0] for b in BAD])
def test_bad_messages_answer_at_error(client, what, message, code, where):
    client.send(*message)
    path, types, args = client.expect("/cx/error")
    assert types == "sis" and args[0] == where and args[1] == code and args[2], args
    client.send("/cx/object/get_position", 1)
    client.expect("/cx/reply/object/get_position")


RAW = [
    ("truncated", osc_message("/cx/object/delete", "i", 1)[:-4], -3),
    ("not a multiple of 4", osc_message("/cx/object/delete", "i", 1) + b"\0", -3),
    ("no type tags", b"/cx/object/delete\0\0\0", -3),
    ("oversized", osc_message("/cx/object/text", "si", "x" * 40000, 0), -5),
    ("truncated bundle", b"#bundle\0" + b"\0" * 7 + b"\1" + struct.pack(">i", 64) + b"\0" * 8, -3),
    ("bundle without time tag", b"#bundle\0", -3),
]


@pytest.mark.parametrize("what,packet,code", RAW, ids=[r[0] for r in RAW])
def test_bad_packets_answer_at_error(bridge, what, packet, code):
    s = udp_socket()
    try:
        s.sendto(packet, (bridge.host, bridge.port))
        path, types, args = parse_osc(s.recv(65536))
        assert path == "/cx/error" and args[1] == code, args
        s.sendto(osc_message("/cx/object/get_position", "i", 1), (bridge.host, bridge.port))
        assert parse_osc(s.recv(65536))[0] == "/cx/reply/object/get_position"
    finally:
        s.close()


def test_tcp_slip_and_length_prefix(bridge):
    query = osc_message("/cx/object/get_position", "i", 1)
    # OSC 1.0: a length before each packet, answers alike.
    s = socket.create_connection((bridge.host, bridge.port), timeout=5)
    s.sendall(struct.pack(">I", len(query)) + query)
    head = s.recv(4, socket.MSG_WAITALL)
    body = s.recv(struct.unpack(">I", head)[0], socket.MSG_WAITALL)
    assert parse_osc(body)[0] == "/cx/reply/object/get_position"
    s.close()
    # OSC 1.1: SLIP; a bad escape is answered and the stream read on.
    s = socket.create_connection((bridge.host, bridge.port), timeout=5)
    s.sendall(slip(query) + b"\xc0\x01\xdb\x41\xc0" + slip(osc_message("/cx/nosuch")) + slip(query))
    got = b""
    while len(unslip(got)) < 4:
        got += s.recv(65536)
    assert [parse_osc(f)[0] for f in unslip(got)] == [
        "/cx/reply/object/get_position", "/cx/error", "/cx/error", "/cx/reply/object/get_position"]
    assert parse_osc(unslip(got)[1])[2][1] == -6
    s.close()
    # A length over the limit is answered, then the stream is closed.
    s = socket.create_connection((bridge.host, bridge.port), timeout=5)
    s.sendall(struct.pack(">I", 1 << 20))
    head = s.recv(4, socket.MSG_WAITALL)
    body = s.recv(struct.unpack(">I", head)[0], socket.MSG_WAITALL)
    assert parse_osc(body)[2][1] == -5
    assert s.recv(1) == b""
    s.close()


def test_liblo_tcp_client(bridge):
    client = Client(bridge, liblo.TCP)
    try:
        client.send("/cx/object/get_position", 1)
        assert client.expect("/cx/reply/object/get_position")[2][0] == 0
    finally:
        client.close()


def test_bundles_run_in_order_at_their_time(sim, bridge, client):
    before = client.stats()
    start = len(sim.frames(1))
    # Immediately: the two commands in order, the query after them.
    client.bundle(liblo.time(), ("/cx/object/delete", 11), ("/cx/object/delete", 12))
    client.bundle(0, ("/cx/object/delete", 13))  # "immediately" is tag 0.000...1 in liblo's Bundle(0)
    # In the future: held, then run within a few milliseconds of the tag.
    due = liblo.time() + 0.3
    client.bundle(due, ("/cx/object/get_position", 14))
    path, _, _ = client.expect("/cx/reply/object/get_position", timeout=3)
    ran = time.time() + NTP_TO_UNIX
    assert due - 0.002 <= ran <= due + 0.1, ran - due
    after = client.stats()
    assert after["scheduled"] - before["scheduled"] == 1
    assert after["late"] - before["late"] >= 1  # the first bundle's tag had passed on arrival
    objects = [int(m.group(1)) for f in sim.frames(1)[start:] if (m := re.search(r" object=(\d+)", f))]
    assert objects == [11, 12, 13, 14], objects


def test_a_bad_message_refuses_its_whole_bundle(sim, bridge, client):
    start = len(sim.frames(1))
    client.bundle(0, ("/cx/object/delete", 21), ("/cx/object/nosuch",), ("/cx/object/delete", 22))
    assert client.expect("/cx/error")[2][0] == "/cx/object/nosuch"
    client.stats()
    time.sleep(0.2)
    assert sim.frames(1)[start:] == []


def test_scheduler_is_bounded(sim):
    bridge = Bridge(sim.port, "--max-scheduled", "2")
    client = Client(bridge)
    try:
        later = liblo.time() + 30
        for n in range(3):
            client.bundle(later, ("/cx/object/delete", 30 + n))
        path, _, args = client.expect("/cx/error")
        assert args[1] == -4
        stats = client.stats()
        assert stats["scheduled"] == 2 and stats["refused"] == 1
    finally:
        client.close()
        assert bridge.stop() == 0


def test_subscribers_get_messages_and_commands(sim, bridge, client):
    client.send("/cx/subscribe")
    assert client.expect("/cx/reply/subscribe")[2] == [0]
    sim.control("msg all hello dome")
    sim.control("cmd all start show")
    seen = [client.next() for _ in range(2)]
    assert ("/cx/message", "s", ["hello dome"]) in seen and ("/cx/command", "s", ["start show"]) in seen
    client.send("/cx/unsubscribe")
    client.expect("/cx/reply/unsubscribe")
    sim.control("msg all again")
    client.stats()
    time.sleep(0.3)
    assert client.inbox.empty()


def test_oscsend_and_reply_address(sim):
    """oscsend's socket is gone when the answer comes: --reply sends answers
    to a listener of the operator's choice."""
    listener = udp_socket()
    bridge = Bridge(sim.port, "--reply", "127.0.0.1:%d" % listener.getsockname()[1])
    try:
        subprocess.run(["oscsend", bridge.host, str(bridge.port), "/cx/object/get_position_spherical", "i", "1"],
                       check=True, timeout=10)
        assert parse_osc(listener.recv(65536))[0] == "/cx/reply/object/get_position_spherical"
        subprocess.run(["oscsend", bridge.host, str(bridge.port), "/cx/object/position_spherical", "ifff", "1",
                        "10", "20", "1"], check=True, timeout=10)
        subprocess.run(["oscsend", bridge.host, str(bridge.port), "/cx/object/bogus"], check=True, timeout=10)
        path, _, args = parse_osc(listener.recv(65536))
        assert path == "/cx/error" and args[0] == "/cx/object/bogus"
    finally:
        listener.close()
        assert bridge.stop() == 0


def test_senders_outside_allow_are_dropped_and_counted(sim):
    bridge = Bridge(sim.port, "--allow", "127.0.0.1/32")
    try:
        outsider = udp_socket("127.0.0.2")
        outsider.settimeout(0.5)
        outsider.sendto(osc_message("/cx/object/get_position", "i", 1), (bridge.host, bridge.port))
        with pytest.raises(socket.timeout):
            outsider.recv(65536)
        client = Client(bridge)
        assert client.stats()["outside"] == 1
        client.close()
        bridge.wait_line(r"outside --allow", errors=True)
    finally:
        assert bridge.stop() == 0
    refused = subprocess.run([os.environ["CXOSC"], "--server", "127.0.0.1:1", "--listen", "0.0.0.0:0"],
                             capture_output=True, text=True, timeout=10)
    assert refused.returncode == 2 and "--allow" in refused.stderr


def test_server_drop_and_reconnect():
    sim = Sim()
    bridge = Bridge(sim.port)
    client = Client(bridge)
    try:
        sim.control("drop all")
        bridge.wait_line(r"server dropped")
        client.send("/cx/object/get_position", 1)  # answered at /cx/error or, reconnected already, a reply
        assert client.next()[0] in ("/cx/error", "/cx/reply/object/get_position")
        bridge.wait_line(r"^connected to ", start=bridge.lines.index("server dropped; reconnecting") + 1)
        client.send("/cx/object/get_position", 1)
        assert client.expect("/cx/reply/object/get_position")[2][0] == 0
    finally:
        client.close()
        assert bridge.stop() == 0
        sim.stop()


def test_starts_before_the_server():
    """The server may come up after the bridge: it connects with back-off."""
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    bridge = Bridge(port, connected=False)
    try:
        bridge.wait_line(r"cannot connect", errors=True)
        sim = Sim(port)
        try:
            bridge.wait_line(r"^connected to ", timeout=15)
        finally:
            sim.stop()
    finally:
        assert bridge.stop() == 0


def get(bridge, target, host=None):
    conn = http.client.HTTPConnection("127.0.0.1", bridge.query_port, timeout=5)
    try:
        conn.request("GET", target, headers={"Host": host or "127.0.0.1:%d" % bridge.query_port})
        r = conn.getresponse()
        return r.status, r.read()
    finally:
        conn.close()


def test_oscquery_describes_every_method(bridge):
    status, body = get(bridge, "/")
    assert status == 200
    leaves = {}

    def walk(node):
        if "CONTENTS" in node:
            for child in node["CONTENTS"].values():
                walk(child)
        else:
            leaves[node["FULL_PATH"]] = node

    walk(json.loads(body))
    assert set(leaves) == {address(f) for f in METHODS}
    for f in METHODS:
        node = leaves[address(f)]
        assert node["TYPE"] == "".join({"int32_t": "i", "int16_t": "h", "double": "d", "float": "f",
                                        "const CxChar*": "s"}[p.ctype] for p in inputs(f))
        assert node["DESCRIPTION"].startswith(cxapi_text(f.brief))
        for p in inputs(f):
            if p.unit:
                assert p.unit in node["DESCRIPTION"], (f.name, p.name)
        ranges = [p.range for p in inputs(f)]
        if any(ranges):
            assert [r and r.get("MIN") for r in node["RANGE"]] == [r and r.low for r in ranges], f.name
        else:
            assert "RANGE" not in node
    status, body = get(bridge, "/cx/object/color?DESCRIPTION")
    assert status == 200 and "percent" in json.loads(body)["DESCRIPTION"]
    status, body = get(bridge, "/?HOST_INFO")
    info = json.loads(body)
    assert info["OSC_PORT"] == bridge.port and info["OSC_TRANSPORT"] == "UDP" and info["EXTENSIONS"]["RANGE"]
    assert get(bridge, "/cx/nosuch")[0] == 404
    assert get(bridge, "/", host="rebound.example:%d" % bridge.query_port)[0] == 421


def cxapi_text(text):
    import cxapi
    return " ".join(cxapi.render(text).split())


def test_oscquery_connections_per_address_make_room(bridge):
    """OSCQuery has cxsim's page's connection limits: idle connections over
    64 from one address push out the oldest, and a new client is served."""
    def closed_by_server(sock, timeout):
        deadline = time.monotonic() + timeout
        try:
            while (left := deadline - time.monotonic()) > 0:
                sock.settimeout(left)
                if not sock.recv(65536):
                    return True
        except ConnectionResetError:
            return True
        except socket.timeout:
            pass
        return False

    held = []
    try:
        for _ in range(80):
            s = socket.socket()
            s.bind(("127.0.0.4", 0))
            s.connect(("127.0.0.1", bridge.query_port))
            held.append(s)
            time.sleep(0.002)
        # Well within the 5 s request deadline that would close them anyway.
        assert all(closed_by_server(s, 2) for s in held[:16])  # the oldest went
        assert not any(closed_by_server(s, 0.01) for s in held[16:])
        conn = http.client.HTTPConnection("127.0.0.1", bridge.query_port, timeout=5)
        try:
            conn.request("GET", "/?HOST_INFO", headers={"Host": "127.0.0.1:%d" % bridge.query_port})
            r = conn.getresponse()
            assert r.status == 200 and r.getheader("X-Content-Type-Options") == "nosniff"
            assert json.loads(r.read())["OSC_PORT"] == bridge.port
        finally:
            conn.close()
    finally:
        for s in held:
            s.close()

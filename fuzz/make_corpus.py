#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into corpus/<target>/.

Frames are in the server-to-client layout: sync A5 A5 55 AA, total length,
sequence, code at 12, the rest of the command header, data from 28.
fuzz_inbound takes a leading byte (piece size less one) before its stream;
fuzz_receive_from_server takes one frame per input; fuzz_sim_decode takes
a stream of frames in either layout (to_server: sync, length, plug-in,
sequence, code at 16, data from 32). fuzz_http takes a leading byte (piece
size less one) before what a client sends.
"""
import pathlib
import shutil
import struct

SYNC = bytes([0xA5, 0xA5, 0x55, 0xAA])
HERE = pathlib.Path(__file__).resolve().parent


def frame(code, data=b"", sequence=0, length=None):
    body = struct.pack("<Ii12s", sequence, code, bytes(12)) + data
    total = 4 + 4 + len(body) if length is None else length
    return SYNC + struct.pack("<I", total) + body


def text(s, terminated=True):
    return s.encode("utf-16-le") + (b"\0\0" if terminated else b"")


message = frame(134, text("system ready"))
command = frame(156, text("show open", terminated=False), sequence=3)
tick = frame(242, struct.pack("<d", 0.5))
info_request = frame(243)
reply = frame(244, struct.pack("<I", 7), sequence=41)
head_only = SYNC + struct.pack("<III", 16, 0, 0)


def to_server(code, data=b"", sequence=0, plugin=0):
    body = struct.pack("<iIifii", plugin, sequence, code, 0.0, plugin + 2, 0) + data
    return SYNC + struct.pack("<I", 8 + len(body)) + body


connect = to_server(240, text("fuzz").ljust(104, b"\0"))
by_name = to_server(244, struct.pack("<i", 0) + text("Earth").ljust(104, b"\0"), sequence=1)
state_query = to_server(231, struct.pack("<ii", 5, 22), sequence=2)
sky_date = to_server(109, struct.pack("<ddiiiiii", 2451545.0, 0.0, 1, 0, 0, 0, 0, 0).ljust(80, b"\0"), sequence=3)


def get(path, *fields, host=b"127.0.0.1:8080", method=b"GET"):
    return method + b" " + path + b" HTTP/1.1\r\nHost: " + host + b"\r\n" + b"".join(f + b"\r\n" for f in fields) + b"\r\n"


SEEDS = {
    "fuzz_inbound": {
        "mixed_whole": bytes([255]) + message + tick + reply + command,
        "mixed_bytewise": bytes([0]) + reply + info_request + message,
        "garbage_between": bytes([6]) + b"\x00\x13" + tick + b"\xa5\x55\x01" + reply,
        "sync_with_gap": bytes([2]) + bytes([0xA5, 0x00]) + SYNC[1:] + reply[4:] + message,
        "bad_lengths": bytes([31]) + SYNC + struct.pack("<I", 15) + SYNC + struct.pack("<I", 8193) + tick,
        "smallest_frames": bytes([15]) + head_only + head_only,
    },
    "fuzz_receive_from_server": {
        "message": message,
        "command_unterminated": command,
        "tick": tick,
        "info_request": info_request,
        "reply": reply,
        "length_says_more": frame(134, text("cut"), length=200),
        "short": reply[:15],
    },
    "fuzz_sim_decode": {
        "session": connect + by_name + frame(244, struct.pack("<I", 13), sequence=1) + state_query + sky_date,
        "server_side": message + command + tick + info_request + reply,
        "free_text_garbage": b"\x01\x02" + to_server(241, text("hello dome")) + b"\xa5\xa5" + connect,
        "short_frames": to_server(231) + head_only + to_server(109, b"\0" * 8),
    },
    "fuzz_http": {
        "pipelined": bytes([255]) + get(b"/") + get(b"/state.json") + get(b"/dome.png?size=300&x=1") + get(b"/events"),
        "bytewise": bytes([0]) + get(b"/dome.css", b"Accept: */*", b"Connection: keep-alive") + get(b"/dome.js"),
        "bodies": bytes([17]) + get(b"/dome.css", b"Content-Length: 5") + b"hello" +
        get(b"/", b"Transfer-Encoding: chunked") + b"5\r\nhello\r\n0\r\n\r\n" + get(b"/", b"Content-Length: 5000"),
        "hosts": bytes([63]) + get(b"/", host=b"localhost:8080") + get(b"/", host=b"[::1]:8080") +
        get(b"/", host=b"evil.example:8080"),
        "malformed": bytes([7]) + get(b"/", b"X-A: a\r\n b") + get(b"/", b"X-A: a\rb") + get(b"/%2e%2e/x", b"X: \x00"),
        "methods": bytes([31]) + get(b"/", method=b"HEAD") + get(b"/state.json", b"Content-Length: 2", method=b"POST") +
        b"{}",
        "http10": bytes([255]) + b"\r\nGET /dome.css HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET / HTTP/1.0\r\n\r\n",
    },
}


def osc_string(s):
    data = s.encode() + b"\0"
    return data + b"\0" * (-len(data) % 4)


def osc(path, types="", *args):
    pack = {"i": ">i", "f": ">f", "d": ">d", "h": ">q"}
    body = b"".join(osc_string(a) if t == "s" else struct.pack(pack[t], a) for t, a in zip(types, args))
    return osc_string(path) + osc_string("," + types) + body


def bundle(seconds, fraction, *elements):
    return b"#bundle\0" + struct.pack(">II", seconds, fraction) + b"".join(
        struct.pack(">I", len(e)) + e for e in elements)


position = osc("/cx/object/position_spherical", "iddd", 5, 10.0, 20.0, 1.5)
SEEDS["fuzz_osc_packet"] = {
    "command": position,
    "defaults_and_floats": osc("/cx/object/position_spherical", "ifffifff", 5, 1.0, 2.0, 3.0, 0, 0.0, 0.0, 0.0),
    "query": osc("/cx/object/get_position", "i", 5),
    "text": osc("/cx/object/text", "isi", 5, "Dome \u2713", 0),
    "int64": osc("/cx/object/delete", "h", 5),
    "own": osc("/cx/subscribe") + b"",
    "unknown": osc("/cx/nosuch", "s", "x"),
    "wrong_types": osc("/cx/object/delete", "s", "five"),
    "bundle_now": bundle(0, 1, position, osc("/cx/object/get_position", "i", 5)),
    "bundle_later": bundle(0xFFFFFFF0, 0, position),
    "nested": bundle(0, 1, bundle(0, 1, position), osc("/cx/command", "s", "show open")),
    "truncated": position[:-4],
}

for target, seeds in SEEDS.items():
    directory = HERE / "corpus" / target
    shutil.rmtree(directory, ignore_errors=True)
    directory.mkdir(parents=True)
    for name, data in seeds.items():
        (directory / name).write_bytes(data)

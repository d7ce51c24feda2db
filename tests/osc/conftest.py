"""cxsim and cxosc on free ports, and OSC clients: python3-liblo (Debian's
/usr/bin/python3), oscsend, and raw sockets for what no client sends.
CXSIM, CXOSC and CXPLUGIN_LIBRARY name the built programs (CTest sets them)."""
import os
import queue
import re
import socket
import struct
import subprocess
import sys
import threading
import time

import liblo
import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "codegen"))
sys.path.insert(0, os.path.join(ROOT, "python"))
import cxapi  # noqa: E402

API = cxapi.load(os.path.join(ROOT, "include", "cxplugin.h"))


class Process:
    """A program whose standard output is read into lines as they come."""

    def __init__(self, args, stdin=False):
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, bufsize=1)
        self.lines, self.errors = [], []
        self.changed = threading.Condition()
        threading.Thread(target=self._drain, args=(self.proc.stdout, self.lines), daemon=True).start()
        threading.Thread(target=self._drain, args=(self.proc.stderr, self.errors), daemon=True).start()

    def _drain(self, stream, into):
        for line in stream:
            with self.changed:
                into.append(line.rstrip("\n"))
                self.changed.notify_all()

    def wait_line(self, pattern, timeout=10, start=0, errors=False):
        """The first match of pattern in a line (of stderr with errors) from line start on."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                source = self.errors if errors else self.lines
                for line in source[start:]:
                    if m := re.search(pattern, line):
                        return m
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"no line matching {pattern!r} in {source[-10:]}")
                self.changed.wait(min(left, 0.1))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode


class Sim(Process):
    def __init__(self, port=0):
        super().__init__([os.environ["CXSIM"], "--port", str(port), "--trace"], stdin=True)
        self.port = int(self.wait_line(r"listening on [^ ]+:(\d+)$").group(1))

    def control(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def frames(self, conn):
        """The frames a client sent, without the connection and sequence numbers."""
        with self.changed:
            lines = list(self.lines)
        out = []
        for line in lines:
            m = re.match(r"trace conn=(\d+) seq=\d+ (.*)$", line)
            if m and int(m.group(1)) == conn:
                out.append(m.group(2))
        return out


class Bridge(Process):
    def __init__(self, sim_port, *extra, connected=True):
        super().__init__([os.environ["CXOSC"], "--server", f"127.0.0.1:{sim_port}", "--listen", "127.0.0.1:0",
                          "--query-port", "0", *extra])
        m = self.wait_line(r"osc at ([^ ]+):(\d+) ")
        self.host, self.port = m.group(1), int(m.group(2))
        self.query_port = int(self.wait_line(r"oscquery at http://[^:]+:(\d+)/").group(1))
        if connected:
            self.wait_line(r"^connected to ")


class Client:
    """A python3-liblo server thread that sends from its own port and keeps
    every message it receives."""

    def __init__(self, bridge, proto=liblo.UDP):
        self.target = liblo.Address(bridge.host, bridge.port, proto)
        self.server = liblo.ServerThread(proto=proto) if proto != liblo.UDP else liblo.ServerThread()
        self.inbox = queue.Queue()
        self.server.add_method(None, None, lambda path, args, types, src: self.inbox.put((path, types, args)))
        self.server.start()

    def send(self, path, *args):
        self.server.send(self.target, path, *args)

    def bundle(self, timetag, *messages):
        self.server.send(self.target, liblo.Bundle(timetag, *[liblo.Message(p, *a) for p, *a in messages]))

    def next(self, timeout=5):
        return self.inbox.get(timeout=timeout)

    def expect(self, path, timeout=5):
        """The next message, which must be at path."""
        got = self.next(timeout)
        assert got[0] == path, got
        return got

    def stats(self):
        """The bridge's counters; also a barrier: everything sent before is done."""
        self.send("/cx/bridge/stats")
        while True:
            path, _, args = self.next()
            if path == "/cx/reply/bridge/stats":
                names = ("packets", "messages", "calls", "errors", "bundles", "scheduled", "late", "refused",
                         "outside")
                return dict(zip(names, args[1:]))

    def close(self):
        if self.server is not None:
            self.server.stop()
            self.server.free()
            self.server = None


@pytest.fixture(scope="module")
def sim():
    s = Sim()
    yield s
    s.stop()


@pytest.fixture(scope="module")
def bridge(sim):
    b = Bridge(sim.port)
    # The bridge says it is connected when the library does; the tests count
    # the frames cxsim received after its connect request.
    deadline = time.monotonic() + 10
    while not sim.frames(1) and time.monotonic() < deadline:
        time.sleep(0.01)
    assert sim.frames(1), "cxsim saw no connect request"
    yield b
    assert b.stop() == 0


@pytest.fixture
def client(bridge):
    c = Client(bridge)
    yield c
    c.close()


def osc_string(text):
    data = text.encode() + b"\0"
    return data + b"\0" * (-len(data) % 4)


def osc_message(path, types="", *args):
    """An OSC message's bytes, for packets no client would make."""
    body = b""
    for t, a in zip(types, args):
        body += {"i": lambda v: struct.pack(">i", v), "f": lambda v: struct.pack(">f", v),
                 "d": lambda v: struct.pack(">d", v), "h": lambda v: struct.pack(">q", v),
                 "s": osc_string}[t](a)
    return osc_string(path) + osc_string("," + types) + body


def slip(packet):
    return b"\xc0" + packet.replace(b"\xdb", b"\xdb\xdd").replace(b"\xc0", b"\xdb\xdc") + b"\xc0"


def unslip(stream):
    return [f.replace(b"\xdb\xdc", b"\xc0").replace(b"\xdb\xdd", b"\xdb") for f in stream.split(b"\xc0") if f]


def parse_osc(data):
    """(path, types, args) of one OSC message's bytes."""
    def string(at):
        end = data.index(b"\0", at)
        return data[at:end].decode(), end + 1 + (-(end + 1) % 4)
    path, at = string(0)
    types, at = string(at)
    args = []
    for t in types[1:]:
        if t == "i":
            args.append(struct.unpack(">i", data[at:at + 4])[0]); at += 4
        elif t == "s":
            s, at = string(at); args.append(s)
        elif t == "d":
            args.append(struct.unpack(">d", data[at:at + 8])[0]); at += 8
        elif t == "h":
            args.append(struct.unpack(">q", data[at:at + 8])[0]); at += 8
    return path, types[1:], args


def udp_socket(host="127.0.0.1"):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((host, 0))
    s.settimeout(5)
    return s

"""cxsim's HTTP side against hostile and broken clients: each case sends
what such a client sends and expects its answer, while a watcher in a
process of its own fetches /state.json every 50 ms: every fetch must be
answered within 100 ms and cxsim's resident memory must stay under
RSS_BOUND, throughout.

Attacking clients connect from other loopback addresses (127.0.0.2 and
up) than the watcher and the checks (127.0.0.1), so that the limits per
address are seen apart from those in all."""
import json
import os
import re
import signal
import socket
import subprocess
import sys
import threading
import time

import pytest

from conftest import Sim, wait_until
from cxlib import Library

# cxsim with Qt and a few 2048-pixel pictures drawn is about 150 MiB; what
# a client sends or holds must not add more than this on top.
RSS_BOUND = 320 * 1024 * 1024
ANSWER_WITHIN = 0.100
REQUEST_SECONDS = 5  # cxsim's deadline for a whole request
STALLED_CUT_WITHIN = 6  # an event stream whose reader stopped: closed 2 s after its window shows it

WATCHER = r"""
import socket, sys, time, json
port, pid = int(sys.argv[1]), sys.argv[2]
request = b"GET /state.json HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n" % port
def rss():
    with open("/proc/%s/status" % pid) as f:
        return next(int(l.split()[1]) * 1024 for l in f if l.startswith("VmRSS"))
while True:
    start = time.monotonic()
    status = None
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            s.sendall(request)
            data = b""
            while chunk := s.recv(65536):
                data += chunk
        status = int(data.split(b" ", 2)[1]) if data.startswith(b"HTTP/1.1 ") else None
        body = data.split(b"\r\n\r\n", 1)[1]
        json.loads(body)
    except Exception as e:
        status = repr(e)
    took = time.monotonic() - start
    try:
        memory = rss()
    except OSError:
        break
    print(json.dumps([status, took, memory]), flush=True)
    time.sleep(max(0.0, 0.05 - took))
"""


@pytest.fixture(scope="module")
def sim():
    s = Sim()
    yield s
    s.stop()
    assert s.proc.returncode == 0


@pytest.fixture(scope="module")
def lib(sim):
    library = Library()
    library.CxSetAnglesDegrees()
    assert library.CxConnect("127.0.0.1", sim.port, "hostile test") == 0
    yield library
    library.CxDisconnect()


@pytest.fixture
def watch(sim):
    """Checks, once the test is done, every fetch the watcher made meanwhile."""
    proc = subprocess.Popen([sys.executable, "-c", WATCHER, str(sim.http_port), str(sim.proc.pid)],
                            stdout=subprocess.PIPE, text=True)
    samples = []
    reader = threading.Thread(target=lambda: samples.extend(json.loads(l) for l in proc.stdout), daemon=True)
    reader.start()
    wait_until(lambda: samples, timeout=2)
    yield samples
    wait_until(lambda: len(samples) >= 3, timeout=1)
    proc.kill()
    proc.wait()
    reader.join(2)
    assert len(samples) >= 3
    failed = [s for s in samples if s[0] != 200]
    assert not failed, failed[:5]
    slowest = max(s[1] for s in samples)
    assert slowest < ANSWER_WITHIN, f"/state.json took {slowest * 1000:.0f} ms"
    peak = max(s[2] for s in samples)
    assert peak < RSS_BOUND, f"cxsim grew to {peak >> 20} MiB"
    print(f"{len(samples)} fetches, slowest {slowest * 1000:.1f} ms, peak RSS {peak >> 20} MiB")


def connect(sim, source="127.0.0.1", timeout=5):
    s = socket.socket()
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(("127.0.0.1", sim.http_port))
    return s


def answers(sock, count=1, timeout=3.0):
    """Reads up to `count` answers (by Content-Length); stops at close."""
    sock.settimeout(timeout)
    data, found = b"", []
    try:
        while len(found) < count:
            head_end = data.find(b"\r\n\r\n")
            if head_end >= 0:
                head = data[:head_end].decode("latin-1")
                length = int(re.search(r"(?im)^content-length: *(\d+)", head).group(1))
                if len(data) >= head_end + 4 + length:
                    status = int(head.split(" ", 2)[1])
                    kind = re.search(r"(?im)^content-type: *([^\r\n]*)", head)
                    found.append((status, kind.group(1) if kind else "", data[head_end + 4:head_end + 4 + length]))
                    data = data[head_end + 4 + length:]
                    continue
            chunk = sock.recv(65536)
            if not chunk:
                break
            data += chunk
    except (socket.timeout, ConnectionResetError):
        pass
    return found


def closed_by_server(sock, timeout):
    """True once the server has closed the connection, within `timeout`
    (what it sent before is read and dropped)."""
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


def exchange(sim, raw, count=1, source="127.0.0.1"):
    with connect(sim, source) as s:
        try:
            s.sendall(raw)
        except (BrokenPipeError, ConnectionResetError):
            pass
        return answers(s, count)


def host_of(sim):
    return b"127.0.0.1:%d" % sim.http_port


# ---- what a request may name as its Host ----

HOSTS = [
    # Host value ({port}: cxsim's), answer
    ("127.0.0.1:{port}", 200),
    ("localhost:{port}", 200),
    ("LocalHost:{port}", 200),
    ("localhost.:{port}", 200),
    ("127.1.2.3:{port}", 200),
    ("[::1]:{port}", 200),
    ("evil.example:{port}", 421),       # a rebound name
    ("evil.example", 421),
    ("localhost.evil.example:{port}", 421),
    ("127.0.0.1.nip.example:{port}", 421),
    ("127.0.0.1", 421),                 # port 80, not cxsim's
    ("127.0.0.1:1{port}", 421),
    ("127.0.0.1:", 421),
    ("0177.0.0.1:{port}", 421),         # not as a browser writes it
    ("[::1]x:{port}", 421),
    ("", 421),
]


@pytest.mark.parametrize("host,status", HOSTS, ids=[h[0] or "empty" for h in HOSTS])
def test_host(sim, host, status):
    raw = b"GET /state.json HTTP/1.1\r\nHost: %s\r\n\r\n" % host.format(port=sim.http_port).encode()
    got = exchange(sim, raw)
    assert got and got[0][0] == status, got
    if status == 421:
        assert b"objects" not in got[0][2]


def test_host_missing_or_twice(sim):
    assert exchange(sim, b"GET / HTTP/1.1\r\n\r\n")[0][0] == 400
    two = b"GET / HTTP/1.1\r\nHost: %s\r\nHost: evil.example\r\n\r\n" % host_of(sim)
    assert exchange(sim, two)[0][0] == 400
    # HTTP/1.0 needs none; a browser always sends one.
    assert exchange(sim, b"GET /dome.css HTTP/1.0\r\n\r\n")[0][0] == 200


# ---- malformed heads, bodies, pipelining ----

MALFORMED = [
    # name, request head lines after the Host line, answer
    ("NUL in a value", b"X-A: a\0b\r\n", 400),
    ("NUL in a name", b"X-\0A: b\r\n", 400),
    ("CR without LF", b"X-A: a\rX-B: b\r\n", 400),
    ("folded line", b"X-A: a\r\n b\r\n", 400),
    ("folded with a tab", b"X-A: a\r\n\tb\r\n", 400),
    ("line without colon", b"X-A b\r\n", 400),
    ("empty name", b": b\r\n", 400),
    ("space before colon", b"X-A : b\r\n", 400),
    ("control byte in a value", b"X-A: a\x01b\r\n", 400),
    ("DEL in a value", b"X-A: a\x7fb\r\n", 400),
    ("two lengths", b"Content-Length: 1\r\nContent-Length: 2\r\n", 400),
    ("length and chunked", b"Content-Length: 3\r\nTransfer-Encoding: chunked\r\n", 400),
    ("coding not chunked", b"Transfer-Encoding: gzip\r\n", 400),
    ("bad length", b"Content-Length: 1x\r\n", 400),
    ("tab in a value", b"X-A: a\tb\r\n", 200),
    ("UTF-8 in a value", "X-A: \u00e9t\u00e9\r\n".encode(), 200),
]


@pytest.mark.parametrize("name,lines,status", MALFORMED, ids=[m[0] for m in MALFORMED])
def test_malformed_head(sim, name, lines, status):
    raw = b"GET /dome.css HTTP/1.1\r\nHost: %s\r\n%s\r\n" % (host_of(sim), lines)
    got = exchange(sim, raw)
    assert got and got[0][0] == status, got


REQUEST_LINES = [
    (b"GET /\0a HTTP/1.1", 400),
    (b"GET /a b HTTP/1.1", 400),
    (b"GET / HTTP/2.0", 400),
    (b"GET / FOO", 400),
    (b"GET /", 400),
    (b"GET http://evil.example/ HTTP/1.1", 400),
    (b"GET /%00 HTTP/1.1", 400),
    (b"GET /%zz HTTP/1.1", 400),
    (b"get / HTTP/1.1", 405),
    (b"\r\nGET /dome.css HTTP/1.1", 200),  # an empty line before a request is skipped
]


@pytest.mark.parametrize("line,status", REQUEST_LINES, ids=[r[0].decode("latin-1") for r in REQUEST_LINES])
def test_request_line(sim, line, status):
    got = exchange(sim, line + b"\r\nHost: %s\r\n\r\n" % host_of(sim))
    assert got and got[0][0] == status, got


def test_bodies_are_read_or_refused(sim):
    host = host_of(sim)
    # A small body is read and ignored: the request after it is a request.
    body = b"GET /etc/passwd HTTP"  # 20 bytes that look like a request
    raw = b"GET /dome.css HTTP/1.1\r\nHost: %s\r\nContent-Length: 20\r\n\r\n%s" % (host, body)
    raw += b"GET /dome.js HTTP/1.1\r\nHost: %s\r\n\r\n" % host
    got = exchange(sim, raw, count=2)
    assert [(s, k.split(";")[0]) for s, k, _ in got] == [(200, "text/css"), (200, "text/javascript")]
    chunked = b"GET /dome.css HTTP/1.1\r\nHost: %s\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n" % host
    got = exchange(sim, chunked + b"GET /dome.js HTTP/1.1\r\nHost: %s\r\n\r\n" % host, count=2)
    assert [s for s, _, _ in got] == [200, 200]
    # A body over 4096 bytes is refused before it is read, and the
    # connection closed.
    with connect(sim) as s:
        s.sendall(b"GET / HTTP/1.1\r\nHost: %s\r\nContent-Length: 4097\r\n\r\n" % host)
        assert answers(s)[0][0] == 413
        assert closed_by_server(s, 3)
    big = b"GET / HTTP/1.1\r\nHost: %s\r\nTransfer-Encoding: chunked\r\n\r\n" % host
    big += (b"800\r\n" + b"x" * 0x800 + b"\r\n") * 2 + b"1\r\nx\r\n"  # 4097 bytes in chunks
    assert exchange(sim, big)[0][0] == 413
    post = b"POST /state.json HTTP/1.1\r\nHost: %s\r\nContent-Length: 2\r\n\r\n{}" % host
    assert exchange(sim, post)[0][0] == 405


def test_pipelined_requests_are_answered_in_order(sim):
    host = host_of(sim)
    paths = [b"/dome.css", b"/state.json", b"/dome.js", b"/nothing", b"/"]
    raw = b"".join(b"GET %s HTTP/1.1\r\nHost: %s\r\n\r\n" % (p, host) for p in paths)
    got = exchange(sim, raw, count=len(paths))
    assert [(s, k.split(";")[0]) for s, k, _ in got] == [
        (200, "text/css"), (200, "application/json"), (200, "text/javascript"), (404, "text/plain"), (200, "text/html")]


# ---- big, slow, idle and stalled clients ----

def test_head_of_50000_lines_is_refused_while_read(sim, watch):
    """8 KB lines without end: refused once the head passes 16 KiB, and the
    connection closed, six times over (RSS checked by the watcher)."""
    line = b"X-Filler: " + b"f" * 8182 + b"\r\n"
    for run in range(6):
        with connect(sim, "127.0.0.2") as s:
            start = time.monotonic()
            s.sendall(b"GET / HTTP/1.1\r\nHost: %s\r\n" % host_of(sim))
            sent = 0
            try:
                for _ in range(50000):
                    s.sendall(line)
                    sent += len(line)
            except (BrokenPipeError, ConnectionResetError):
                pass
            took = time.monotonic() - start
            assert sent < 50000 * len(line) // 100 and took < 2, (sent, took)
            got = answers(s)
            assert not got or got[0][0] == 431


def test_slow_clients_are_cut_at_the_request_deadline(sim, watch):
    """48 clients sending a header line every half second never get a whole
    request in: each is closed at the deadline, and others are served."""
    host = host_of(sim)
    slow = []
    try:
        for i in range(48):
            s = connect(sim, "127.0.0.3")
            s.sendall(b"GET /state.json HTTP/1.1\r\nHost: %s\r\n" % host)
            slow.append([s, time.monotonic(), None])
        deadline = time.monotonic() + REQUEST_SECONDS + 3
        while time.monotonic() < deadline and any(c[2] is None for c in slow):
            for c in slow:
                if c[2] is not None:
                    continue
                try:
                    c[0].sendall(b"X-Slow: 1\r\n")
                    c[0].settimeout(0.001)
                    if c[0].recv(1) == b"":
                        c[2] = time.monotonic()
                except socket.timeout:
                    pass
                except (BrokenPipeError, ConnectionResetError):
                    c[2] = time.monotonic()
            time.sleep(0.5)
        lived = [c[2] - c[1] for c in slow if c[2] is not None]
        assert len(lived) == len(slow), f"{len(slow) - len(lived)} still open"
        assert all(REQUEST_SECONDS - 0.5 < t < REQUEST_SECONDS + 1.5 for t in lived), lived
    finally:
        for c in slow:
            c[0].close()


def test_connections_per_address_and_in_all_make_room(sim, watch):
    """Idle connections beyond the limits push out the oldest idle ones:
    at most 64 from one address, 256 in all, and a new client is served."""
    held = []
    try:
        for _ in range(80):
            held.append(connect(sim, "127.0.0.4"))
            time.sleep(0.002)
        time.sleep(0.2)
        open_ones = [s for s in held if not closed_by_server(s, 0.01)]
        assert len(open_ones) == 64
        assert all(closed_by_server(s, 0.01) for s in held[:16])  # the oldest went
        for n in range(5, 10):  # 5 more addresses, 40 each: 264 in all
            for _ in range(40):
                held.append(connect(sim, f"127.0.0.{n}"))
        time.sleep(0.2)
        assert sum(not closed_by_server(s, 0.01) for s in held) <= 256
        # A request is still answered at once (the watcher's too).
        start = time.monotonic()
        assert sim.get("/state.json")[0] == 200
        assert time.monotonic() - start < ANSWER_WITHIN
    finally:
        for s in held:
            s.close()


def test_idle_kept_alive_connections_do_not_hold_others(sim, watch):
    """68 connections that made one request and then say nothing are closed
    at the request deadline; meanwhile every other request is answered."""
    host = host_of(sim)
    idle = []
    try:
        for _ in range(68):
            s = connect(sim, "127.0.0.10")
            s.sendall(b"GET /dome.css HTTP/1.1\r\nHost: %s\r\n\r\n" % host)
            assert answers(s)[0][0] == 200
            idle.append(s)
        answered = time.monotonic()
        for _ in range(20):
            assert sim.get("/dome.js")[0] == 200
        assert all(closed_by_server(s, REQUEST_SECONDS + 2) for s in idle)
        assert time.monotonic() - answered < REQUEST_SECONDS + 2
    finally:
        for s in idle:
            s.close()


def test_stalled_event_readers_lose_their_streams(sim, lib, watch):
    """32 readers that never read, while changes flow, are closed within a
    few seconds; a new reader then gets a stream, and one that reads keeps
    its own."""
    host = host_of(sim)
    stop = threading.Event()

    def changes():
        i = 0
        while not stop.is_set():
            lib.CxObjectIntensity(60, float(i % 100), 0)
            i += 1
            time.sleep(0.02)

    def open_events(source):
        """A stream, greeted; a stalled reader reads nothing more."""
        s = connect(sim, source)
        s.sendall(b"GET /events HTTP/1.1\r\nHost: %s\r\n\r\n" % host)
        assert s.recv(64).startswith(b"HTTP/1.1 200")
        return s

    changer = threading.Thread(target=changes)
    changer.start()
    reader_bytes = []
    stalled = []
    try:
        reader = open_events("127.0.0.1")

        def read():
            try:
                while chunk := reader.recv(65536):
                    reader_bytes.append(chunk)
            except OSError:
                pass  # closed by the test

        reading = threading.Thread(target=read)
        reading.start()
        for _ in range(31):
            stalled.append(open_events("127.0.0.11"))
        refused = exchange(sim, b"GET /events HTTP/1.1\r\nHost: %s\r\n\r\n" % host)
        assert refused[0][0] == 503
        # Every stalled one is closed within a few seconds (looked at only
        # then: reading would make it a reader) ...
        time.sleep(STALLED_CUT_WITHIN)
        assert all(closed_by_server(s, 0.5) for s in stalled)
        # ... and a new reader gets a stream.
        with open_events("127.0.0.12"):
            pass
        # The reader that reads is still served: events keep coming.
        seen = len(reader_bytes)
        assert wait_until(lambda: len(reader_bytes) > seen, timeout=2)
        assert b"event: change" in b"".join(reader_bytes)
    finally:
        stop.set()
        changer.join()
        for s in stalled:
            s.close()
        reader.shutdown(socket.SHUT_RDWR)
        reader.close()
        reading.join(3)


def test_alternating_picture_sizes_draw_once_each(sim, lib, watch):
    """120 requests alternating 2048 and 2047 pixels draw each size once per
    state; many sizes at once keep the picture thread busy, get 503 beyond
    its queue, and never hold up the state document (the watcher)."""
    assert lib.CxObjectDot(61, 1) == 0
    wait_until(lambda: any(o["number"] == 61 for o in json.loads(sim.get("/state.json")[2])["objects"]))
    results = []

    def fetch(sizes):
        conn = __import__("http.client").client.HTTPConnection("127.0.0.1", sim.http_port, timeout=30)
        for size in sizes:
            conn.request("GET", f"/dome.png?size={size}")
            r = conn.getresponse()
            results.append((size, r.status, len(r.read())))
        conn.close()

    start = time.monotonic()
    threads = [threading.Thread(target=fetch, args=([2048, 2047] * 5 if i % 2 else [2047, 2048] * 5,))
               for i in range(12)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    took = time.monotonic() - start
    assert len(results) == 120 and all(status == 200 for _, status, _ in results)
    # Two drawings (well under a second each here), not 120.
    assert took < 4.0, took

    results.clear()
    threads = [threading.Thread(target=fetch, args=([64 + i * 32 + j for j in range(3)],)) for i in range(40)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    statuses = [status for _, status, _ in results]
    assert set(statuses) <= {200, 503} and 503 in statuses and 200 in statuses


# ---- the port, the wildcard host, stopping ----

def test_a_taken_port_is_refused_clearly(sim):
    second = subprocess.run([os.environ["CXSIM"], "--port", "0", "--http", str(sim.http_port), "--no-control"],
                            capture_output=True, text=True, timeout=10)
    assert second.returncode != 0
    assert f":{sim.http_port}" in second.stderr and "in use" in second.stderr, second.stderr
    assert "dome page at" not in second.stdout
    # Every request still reaches the one server.
    assert all(sim.get("/dome.css")[0] == 200 for _ in range(20))


def test_every_address_warns_and_prints_where():
    s = subprocess.Popen([os.environ["CXSIM"], "--port", "0", "--http", "0", "--http-host", "0.0.0.0"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        lines = []
        while not any(line.startswith("dome page at") for line in lines):
            lines.append(s.stdout.readline().strip())
        port = int(re.search(r":(\d+)/$", lines[-1]).group(1))
        assert lines[-1] == f"dome page at http://127.0.0.1:{port}/"
        s.stdin.write("quit\n")
        s.stdin.flush()
        out, err = s.communicate(timeout=10)
        also = re.findall(r"^dome page also at http://([^/]+):%d/$" % port, out, re.M)
        for address in also:  # every address the machine has, none of loopback
            assert not address.startswith("127.") and address != "[::1]"
        assert "open to the network" in err
    finally:
        if s.poll() is None:
            s.kill()


def test_wildcard_host_serves_address_literals_only():
    s = Sim("--http-host", "0.0.0.0")
    try:
        def status(host):
            raw = b"GET /dome.css HTTP/1.1\r\nHost: %s\r\n\r\n" % host.encode()
            return exchange(s, raw)[0][0]
        assert status(f"192.0.2.7:{s.http_port}") == 200  # any address: a name cannot be rebound to it
        assert status(f"[2001:db8::1]:{s.http_port}") == 200
        assert status(f"{socket.gethostname()}:{s.http_port}") == 200
        assert status(f"evil.example:{s.http_port}") == 421
    finally:
        s.stop()


def test_stops_at_once_with_clients_open():
    s = Sim()
    held = []
    try:
        stream = connect(s)
        stream.sendall(b"GET /events HTTP/1.1\r\nHost: %s\r\n\r\n" % host_of(s))
        assert stream.recv(4096).startswith(b"HTTP/1.1 200")
        idle = connect(s)
        idle.sendall(b"GET /dome.css HTTP/1.1\r\nHost: %s\r\n\r\n" % host_of(s))
        assert answers(idle)[0][0] == 200
        slow = connect(s)
        slow.sendall(b"GET / HTTP/1.1\r\nHost: %s\r\nX-Slow:" % host_of(s))
        held = [stream, idle, slow]
        time.sleep(0.2)
        start = time.monotonic()
        s.proc.send_signal(signal.SIGTERM)
        s.proc.wait(5)
        took = time.monotonic() - start
        assert took < 0.5, took
        assert s.proc.returncode == 0
        assert all(closed_by_server(c, 1) for c in held)
    finally:
        for c in held:
            c.close()
        s.stop()


# ---- texts that would hide or reorder what is shown ----

def test_hiding_characters_are_shown_escaped(sim, lib):
    hostile = "abc\u202eevil\u2066x\u2069\u2028\u2029\u0085\u200f\x01z"
    assert lib.CxObjectText(62, hostile, 0) == 0
    doc = wait_until(lambda: (d := json.loads(sim.get("/state.json")[2])) and
                     any(o["number"] == 62 and o["text"] for o in d["objects"]) and d)
    shown = next(o for o in doc["objects"] if o["number"] == 62)["text"]
    assert shown == r"abc\u202eevil\u2066x\u2069\u2028\u2029\u0085\u200f\x01z"
    line = next(f["text"] for f in doc["trace"] if "evil" in f["text"])
    assert r"\u202eevil" in line and "\u202e" not in line and "\u2028" not in line and "\x01" not in line

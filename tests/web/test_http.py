"""cxsim's HTTP side against a running cxsim with the library connected:
each endpoint, the state after known commands, bad requests, the stream
limit and readers that stop reading."""
import http.client
import json
import signal
import socket
import struct
import time

import pytest

from conftest import Sim, wait_until


def events(sock, until, timeout=3.0):
    """Reads the event stream on sock; returns the data of each 'change' event."""
    sock.settimeout(0.1)
    buffer, found = b"", []
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and not until(found):
        try:
            chunk = sock.recv(65536)
        except socket.timeout:
            continue
        if not chunk:
            break
        buffer += chunk
        for data in __import__("re").findall(rb"event: change\ndata: (\{[^\n]*\})\n\n", buffer):
            found.append(json.loads(data))
        buffer = buffer[buffer.rfind(b"\n\n") + 2:] if b"\n\n" in buffer else buffer
    return found


def open_stream(sim):
    s = socket.create_connection(("127.0.0.1", sim.http_port), timeout=5)
    s.sendall(b"GET /events HTTP/1.1\r\nHost: %s\r\nAccept: text/event-stream\r\n\r\n" % sim.host)
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = s.recv(1)
        if not chunk:
            break
        head += chunk
    return s, head.decode("latin-1")


def state(sim):
    status, kind, body = sim.get("/state.json")
    assert status == 200 and kind.startswith("application/json")
    return json.loads(body)


def obj(doc, number):
    return next((o for o in doc["objects"] if o["number"] == number), None)


def png_size(body):
    assert body[:8] == b"\x89PNG\r\n\x1a\n"
    return struct.unpack(">II", body[16:24])


@pytest.mark.parametrize("path,kind,check", [
    ("/", "text/html", lambda b: b'id="dome"' in b and b"/dome.js" in b),
    ("/index.html", "text/html", lambda b: b'id="objects"' in b),
    ("/dome.js", "text/javascript", lambda b: b"EventSource" in b),
    ("/dome.css", "text/css", lambda b: b"#dome" in b),
    ("/state.json", "application/json", lambda b: "objects" in json.loads(b)),
    ("/dome.png", "image/png", lambda b: png_size(b) == (512, 512)),
    ("/dome.png?size=200", "image/png", lambda b: png_size(b) == (200, 200)),
])
def test_endpoint(sim, lib, path, kind, check):
    status, content_type, body = sim.get(path)
    assert status == 200
    assert content_type.startswith(kind)
    assert check(body)


def test_page_fetches_nothing_from_elsewhere(sim):
    for path in ("/", "/dome.js", "/dome.css"):
        body = sim.get(path)[2]
        assert b"http://" not in body and b"https://" not in body and b"src=\"//" not in body, path
    conn_headers = __import__("http.client").client.HTTPConnection("127.0.0.1", sim.http_port, timeout=5)
    conn_headers.request("GET", "/")
    response = conn_headers.getresponse()
    assert "default-src 'self'" in response.getheader("Content-Security-Policy")
    conn_headers.close()



def test_a_move_is_followed_while_it_lasts(sim, lib):
    assert lib.CxObjectDot(43, 1) == 0
    assert lib.CxObjectPositionSpherical(43, 0.0, 30.0, 10.0, 0, 0, 0, 0) == 0
    wait_until(lambda: obj(state(sim), 43))
    stream, _ = open_stream(sim)
    assert lib.CxObjectPositionSpherical(43, 60.0, 30.0, 10.0, 0, 1.5, 0, 0) == 0
    # With no command after it, the stream tells of the move's changes.
    moving = lambda found: [e for e in found if e["moving"]]
    assert len(moving(events(stream, lambda found: len(moving(found)) >= 5, timeout=3))) >= 5
    stream.close()
    between = wait_until(lambda: (d := state(sim)) and d["moving"] and 5 < obj(d, 43)["azimuth"] < 55 and d)
    assert between and obj(between, 43)["moving"] and between["time"] > 0
    done = wait_until(lambda: (d := state(sim)) and not d["moving"] and d, timeout=4)
    assert done and not obj(done, 43)["moving"]
    assert obj(done, 43)["azimuth"] == pytest.approx(60)

def test_state_after_commands(sim, lib):
    assert lib.CxObjectDot(41, 1) == 0
    assert lib.CxObjectPositionSpherical(41, 30.0, 45.0, 10.0, 0, 0, 0, 0) == 0
    assert lib.CxObjectColor(41, 100.0, 50.0, 0.0, 0) == 0
    assert lib.CxObjectIntensity(41, 80.0, 0) == 0
    assert lib.CxObjectText(42, "Welcome", 0) == 0
    assert lib.CxShowOpen("evening show") == 0
    assert lib.CxEyeLocation(52.5, 13.4, 0.0, 0.0, 1.0, 0) == 0
    assert lib.CxSceneDate(2026, 12, 18, 20, 30, 0, 0, 0, 0) == 0

    # The date went last: once it shows, everything before it does.
    doc = wait_until(lambda: (d := state(sim)) and d["sky"]["utc"] == "2026-12-18T20:30:00Z" and d)
    dot = obj(doc, 41)
    assert dot["kind"] == "dot"
    assert dot["azimuth"] == pytest.approx(30.0) and dot["elevation"] == pytest.approx(45.0)
    assert dot["distance"] == pytest.approx(10.0)
    assert dot["colour"] == pytest.approx([100.0, 50.0, 0.0]) and dot["intensity"] == pytest.approx(80.0)
    assert dot["attachedTo"] is None
    assert obj(doc, 42)["kind"] == "text" and obj(doc, 42)["text"] == "Welcome"
    assert doc["show"] == {"state": "open", "name": "evening show"}
    assert doc["observer"]["latitude"] == pytest.approx(52.5)
    assert doc["observer"]["longitude"] == pytest.approx(13.4)
    assert doc["sky"]["utc"] == "2026-12-18T20:30:00Z"
    assert {"plugin": 0, "name": "web test"} in doc["clients"]
    # Newest first; the date command was the last one sent.
    assert "code=109" in doc["trace"][0]["text"]
    numbers = [f["n"] for f in doc["trace"]]
    assert numbers == sorted(numbers, reverse=True) and len(numbers) <= 200


def test_trace_keeps_the_last_200(sim, lib):
    assert lib.CxObjectDot(43, 1) == 0
    for i in range(250):
        assert lib.CxObjectIntensity(43, float(i % 100), 0) == 0
    doc = wait_until(lambda: (d := state(sim)) and obj(d, 43) and obj(d, 43)["intensity"] == 49.0 and d)
    assert len(doc["trace"]) == 200
    assert doc["trace"][0]["n"] - doc["trace"][-1]["n"] == 199


RAW_BAD_REQUESTS = [
    # name, bytes sent, statuses accepted
    ("long request line", b"GET /" + b"a" * 20000 + b" HTTP/1.1\r\nHost: {host}\r\n\r\n", {400, 414}),
    ("long header", b"GET / HTTP/1.1\r\nHost: {host}\r\nX-Big: " + b"b" * 20000 + b"\r\n\r\n", {400, 431}),
    ("many headers", b"GET / HTTP/1.1\r\nHost: {host}\r\n" + b"X-A: b\r\n" * 500 + b"\r\n", {431}),
    ("unknown path", b"GET /etc/passwd HTTP/1.1\r\nHost: {host}\r\n\r\n", {404}),
    ("climbing path", b"GET /../../etc/passwd HTTP/1.1\r\nHost: {host}\r\n\r\n", {400}),
    ("encoded climb", b"GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\nHost: {host}\r\n\r\n", {400}),
    ("POST", b"POST /state.json HTTP/1.1\r\nHost: {host}\r\nContent-Length: 2\r\n\r\n{}", {405}),
    ("PUT", b"PUT / HTTP/1.1\r\nHost: {host}\r\nContent-Length: 0\r\n\r\n", {405}),
    ("DELETE", b"DELETE /dome.png HTTP/1.1\r\nHost: {host}\r\n\r\n", {405}),
    ("huge body", b"POST / HTTP/1.1\r\nHost: {host}\r\nContent-Length: 99999999\r\n\r\n", {405, 413}),
    ("not HTTP", b"HELLO THERE\r\n\r\n", {400}),
    ("bad size", b"GET /dome.png?size=abc HTTP/1.1\r\nHost: {host}\r\n\r\n", {400}),
    ("size too big", b"GET /dome.png?size=100000 HTTP/1.1\r\nHost: {host}\r\n\r\n", {400}),
    ("size too small", b"GET /dome.png?size=1 HTTP/1.1\r\nHost: {host}\r\n\r\n", {400}),
]


@pytest.mark.parametrize("name,raw,statuses", RAW_BAD_REQUESTS, ids=[r[0] for r in RAW_BAD_REQUESTS])
def test_bad_request_is_answered_and_survived(sim, lib, name, raw, statuses):
    with socket.create_connection(("127.0.0.1", sim.http_port), timeout=5) as s:
        try:
            s.sendall(raw.replace(b"{host}", sim.host))
        except (BrokenPipeError, ConnectionResetError):
            pass  # refused before it was all sent; the answer is still there
        answer = b""
        try:
            while b"\r\n" not in answer:
                chunk = s.recv(4096)
                if not chunk:
                    break
                answer += chunk
        except ConnectionResetError:
            pass
    status = int(answer.split(b" ")[1]) if answer.startswith(b"HTTP/1.") else None
    assert status in statuses, answer[:200]
    assert sim.alive()
    assert sim.get("/")[0] == 200
    assert lib.CxObjectIntensity(44, 10.0, 0) == 0


def test_stream_limit_and_release(sim, lib):
    streams = []
    try:
        for _ in range(32):
            s, head = open_stream(sim)
            assert head.startswith("HTTP/1.1 200") and "text/event-stream" in head
            streams.append(s)
        refused, head = open_stream(sim)
        refused.close()
        assert head.startswith("HTTP/1.1 503")
        # Other requests still get threads of their own.
        assert sim.get("/state.json")[0] == 200
        # Every open stream hears of a change.
        assert lib.CxObjectIntensity(45, 20.0, 0) == 0
        for s in streams[:4]:
            assert events(s, lambda found: found)
        # A stream that is closed frees its place within a few seconds.
        streams.pop().close()
        again = wait_until(lambda: (p := open_stream(sim)) and p[1].startswith("HTTP/1.1 200") and p
                           or (p[0].close() and False), timeout=5, step=0.3)
        assert again, "no place freed"
        streams.append(again[0])
    finally:
        for s in streams:
            s.close()


def open_stream_when_free(sim):
    """A stream, once the server has noticed that earlier ones were closed."""
    for _ in range(30):
        s, head = open_stream(sim)
        if head.startswith("HTTP/1.1 200"):
            return s, head
        s.close()
        time.sleep(0.1)
    return s, head


def test_events_are_coalesced_and_end_on_the_last_change(sim, lib):
    s, head = open_stream_when_free(sim)
    with s:
        assert head.startswith("HTTP/1.1 200")
        events(s, lambda found: found)  # the greeting
        start = time.monotonic()
        for i in range(400):
            assert lib.CxObjectIntensity(46, float(i % 100), 0) == 0
        sent_for = time.monotonic() - start
        final = state(sim)
        found = events(s, lambda f: f and f[-1]["trace"] >= len_trace(final), timeout=3)
        assert found and found[-1]["trace"] >= len_trace(final)
        # At most 20 a second (one more for where the window starts).
        assert len(found) <= 20 * (sent_for + 0.5) + 2, (len(found), sent_for)


def len_trace(doc):
    return doc["trace"][0]["n"]


def test_stalled_readers_are_dropped(sim, lib):
    # A big state document: a few thousand objects.
    for n in range(1000, 4000):
        assert lib.CxObjectDot(n, 1) == 0
    wait_until(lambda: len(state(sim)["objects"]) >= 3000, timeout=5)
    size = len(sim.get("/state.json")[2])
    stalled = []
    try:
        for _ in range(8):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect(("127.0.0.1", sim.http_port))
            s.sendall(b"GET /state.json HTTP/1.1\r\nHost: %s\r\n\r\n" % sim.host * 5)  # pipelined, never read
            stalled.append(s)
        time.sleep(0.3)
        # Others are served meanwhile, and the library's commands too.
        start = time.monotonic()
        assert sim.get("/dome.css")[0] == 200
        assert lib.CxObjectIntensity(47, 30.0, 0) == 0
        assert time.monotonic() - start < 1.0
        # Past the write timeout each stalled connection has been closed:
        # what is left to read ends well short of the five answers.
        time.sleep(3.5)
        for s in stalled:
            s.settimeout(5)
            got = 0
            try:
                while chunk := s.recv(1 << 20):
                    got += len(chunk)
            except ConnectionResetError:
                pass
            assert got < 4 * size, (got, size)
        assert sim.alive()
    finally:
        for s in stalled:
            s.close()
        for n in range(1000, 4000):
            lib.CxObjectDelete(n)


def idle_keep_alive(sim):
    """A connection that has had its answer and is kept for the next request."""
    conn = http.client.HTTPConnection("127.0.0.1", sim.http_port, timeout=5)
    conn.request("GET", "/state.json")
    response = conn.getresponse()
    assert response.status == 200 and response.read()
    assert not response.will_close
    return conn


def stream_with_greeting(sim):
    s, head = open_stream(sim)
    assert head.startswith("HTTP/1.1 200")
    assert events(s, lambda found: found)
    return s


# What a browser with the page open holds: the event stream, a connection
# kept alive after its last request, and a spare one it opened in advance.
CLIENTS = {
    "stream": stream_with_greeting,
    "idle keep-alive": idle_keep_alive,
    "silent": lambda sim: socket.create_connection(("127.0.0.1", sim.http_port), timeout=5),
}


@pytest.mark.parametrize("clients", [(), ("stream",), ("idle keep-alive",), tuple(CLIENTS)],
                         ids=["no client", "event stream", "idle keep-alive", "a browser's connections"])
def test_sigterm_stops_at_once(clients):
    # Unloaded it takes a few milliseconds, as without --http; a connection
    # left to its keep-alive timeout (whole seconds) takes 1 s or more.
    sim = Sim()
    held = []
    try:
        held = [CLIENTS[name](sim) for name in clients]
        time.sleep(0.2)  # each connection's thread is waiting on it by now
        start = time.monotonic()
        sim.proc.send_signal(signal.SIGTERM)
        status = sim.proc.wait(10)
        took = time.monotonic() - start
        assert status == 0
        assert took < 0.25, f"{took:.3f} s from SIGTERM to exit"
    finally:
        for client in held:
            client.close()
        sim.stop()

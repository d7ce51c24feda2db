"""cxsim --record and cxsim replay, end to end: the recording against the
trace and the dissector, replay into a second cxsim against the first one's
final state, --check against servers that answer otherwise, a dumpcap
capture of two interleaved clients, and captures with a retransmitted and a
missing segment.

CXSIM, CX_SESSION (cxlink_session) and CXPLUGIN_LIBRARY name the built
programs (CTest sets them)."""
import http.client
import json
import os
import pathlib
import queue
import re
import shutil
import signal
import struct
import subprocess
import sys
import threading
import time

import pytest

HERE = pathlib.Path(__file__).resolve().parent
REPOSITORY = HERE.parents[1]
sys.path.insert(0, str(REPOSITORY / "tests"))
import wireshark_capture_test as capture  # noqa: E402  (its tshark reading)

CXSIM = os.environ.get("CXSIM", str(REPOSITORY / "build" / "default" / "sim" / "cxsim"))
SESSION = os.environ.get("CX_SESSION", str(REPOSITORY / "build" / "default" / "tests" / "cxlink_session"))
DISSECTOR = str(REPOSITORY / "tools" / "wireshark" / "cxlink.lua")
CLIENT = [sys.executable, str(HERE / "show_client.py")]
CLIENT_ENV = dict(os.environ, PYTHONPATH=str(REPOSITORY / "python"))
TIMEOUT = 10
# Moves of show_client.py's "move" step last 0.2 s; states are read after them.
SETTLE = 0.5

# What two cxsim runs of the same frames naturally differ in: the number of
# snapshots published, the trace (connection numbers and renumbered
# sequences), the sky date, which runs on with the clock, and the moment the
# state was read.
UNCOMPARED = ("generation", "trace", "sky", "time")

# A trace line: "trace [HH:MM:SS.uuuuuu ]conn=N REST" (the relay stamps its
# lines with the time).
TRACED = re.compile(r"trace (?:\d\d:\d\d:\d\d\.\d{6} )?conn=(\d+) (.*)")


def session_trace(lines):
    """The trace of the first connection that carried frames (a relay's
    check of its server is a connection without any)."""
    found = [m for m in map(TRACED.fullmatch, lines) if m]
    return [m.group(2) for m in found if m.group(1) == found[0].group(1)] if found else []


class Sim:
    """cxsim as a child process on a free port; with http, its page on another."""

    def __init__(self, *args, http=False):
        command = [CXSIM, "--port", "0", *args] + (["--http", "0"] if http else [])
        self.proc = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, bufsize=1)
        self.lines, self.log = [], []
        self.port = self.http_port = None
        deadline = time.monotonic() + TIMEOUT
        while (self.port is None or (http and self.http_port is None)) and time.monotonic() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                break
            if m := re.match(r"listening on \S+:(\d+)$", line.strip()):
                self.port = int(m.group(1))
            if m := re.match(r"dome page at http://\S+:(\d+)/$", line.strip()):
                self.http_port = int(m.group(1))
        assert self.port and (self.http_port or not http), "cxsim did not start: " + " ".join(command)
        self._readers = [threading.Thread(target=self._drain, args=(s, d), daemon=True)
                         for s, d in ((self.proc.stdout, self.lines), (self.proc.stderr, self.log))]
        for r in self._readers:
            r.start()

    @staticmethod
    def _drain(stream, into):
        for line in stream:
            into.append(line.rstrip("\n"))

    def control(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def state(self):
        conn = http.client.HTTPConnection("127.0.0.1", self.http_port, timeout=5)
        try:
            conn.request("GET", "/state.json")
            return json.loads(conn.getresponse().read())
        finally:
            conn.close()

    def idle_state(self):
        """The state once every client has gone and moves have ended."""
        wait_for(lambda: not self.state()["clients"])
        time.sleep(SETTLE)
        return comparable(self.state())

    def stop(self):
        if self.proc.poll() is None:
            self.control("quit")
            try:
                self.proc.wait(TIMEOUT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        for r in self._readers:
            r.join(TIMEOUT)
        return self.proc.returncode


class Client:
    """show_client.py: one library client, one step at a time."""

    def __init__(self, port, name, first):
        self.proc = subprocess.Popen([*CLIENT, str(port), name, str(first)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1, env=CLIENT_ENV)

    def step(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        said = self.proc.stdout.readline().strip()
        assert said.startswith("ok " + line.split()[0]), f"step {line!r}: {said!r}"
        return said

    def quit(self):
        self.step("quit")
        assert self.proc.wait(TIMEOUT) == 0


def wait_for(predicate, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while not predicate():
        assert time.monotonic() < deadline, "timed out"
        time.sleep(0.02)


def comparable(state):
    return {k: v for k, v in state.items() if k not in UNCOMPARED}


def replay(path, port, *extra):
    return subprocess.run([CXSIM, "replay", str(path), "--to", "127.0.0.1:%d" % port, *extra],
                          capture_output=True, text=True, timeout=60)


def two_clients_show(port):
    """Two clients, their steps interleaved: each builds, reads back, moves."""
    a, b = Client(port, "first", 100), Client(port, "second", 200)
    for client, step in ((a, "build"), (b, "build"), (a, "query"), (b, "query"), (b, "move"), (a, "move")):
        client.step(step)
    a.quit()
    b.quit()


@pytest.fixture(scope="module")
def recorded(tmp_path_factory):
    """A recording of two_clients_show and the recording server's final state."""
    path = tmp_path_factory.mktemp("recorded") / "show.pcapng"
    sim = Sim("--record", str(path), http=True)
    try:
        two_clients_show(sim.port)
        state = sim.idle_state()
    finally:
        assert sim.stop() == 0
    assert any(f"recorded " in line and str(path) in line for line in sim.log), sim.log
    return path, state


def test_recording_decodes_as_the_trace(tmp_path):
    """A relay records both directions: the dissector reads every frame of the
    file as the relay's trace shows it, in the same order, on the port and by
    the sync word; the server's own recording reads as its trace."""
    tshark = shutil.which("tshark")
    if not tshark:
        pytest.skip("tshark is not installed (scripts/setup.sh installs it)")
    far_file, relay_file = tmp_path / "far.pcapng", tmp_path / "relay.pcapng"
    far = Sim("--trace", "--record", str(far_file))
    relay = Sim("--trace", "--record", str(relay_file), "--forward", "127.0.0.1:%d" % far.port)
    session = subprocess.Popen([SESSION, str(relay.port), str(len(capture.CONTROL))], stdout=subprocess.PIPE,
                               text=True)
    try:
        assert session.stdout.readline().strip() == "ready"
        for line in capture.CONTROL:
            far.control(line)
        assert session.wait(TIMEOUT) == 0
    finally:
        assert relay.stop() == 0
        assert far.stop() == 0

    # Every synthesised header checks out.
    for path in (far_file, relay_file):
        sums = subprocess.run([tshark, "-n", "-r", str(path), "-o", "tcp.check_checksum:TRUE", "-o",
                               "ip.check_checksum:TRUE", "-T", "fields", "-e", "ip.checksum.status", "-e",
                               "tcp.checksum.status"], check=True, capture_output=True, text=True).stdout
        assert set(sums.split()) == {"1"}, sums  # 1: good

    traced = session_trace(relay.lines)
    assert len(traced) > 100
    for port in (relay.port, 0):
        lines, _, _ = capture.dissected(tshark, DISSECTOR, str(relay_file), port)
        assert lines == traced

    # The server traces what it receives; what it sends reads as replies to
    # those requests or as frames of its own.
    lines, _, _ = capture.dissected(tshark, DISSECTOR, str(far_file), far.port)
    received = ["client>server " + line for line in session_trace(far.lines)]
    assert [x for x in lines if x.startswith("client>server ")] == received
    sent = [x for x in lines if x.startswith("server>client ")]
    assert len(sent) >= len(capture.CONTROL) + 10
    assert not [x for x in sent if "reply to no request" in x]


def test_replay_gives_the_same_state(recorded):
    path, state = recorded
    sim = Sim(http=True)
    try:
        done = replay(path, sim.port, "--check")
        assert done.returncode == 0, done.stdout + done.stderr
        assert "of 2 client(s)" in done.stdout and " 0 differences" in done.stdout
        assert sim.idle_state() == state
    finally:
        sim.stop()


def test_replay_renumbers_sequences_and_plugins(recorded):
    """With plug-in 0 taken by a client of its own, the server gives the
    replayed clients 1 and 2: every frame after a connect reply carries the new
    number, sequences count from 0, and no reply differs for it."""
    path, state = recorded
    sim = Sim("--trace", http=True)
    try:
        holder = Client(sim.port, "holder", 900)
        wait_for(lambda: sim.state()["clients"])
        done = replay(path, sim.port, "--check")
        assert done.returncode == 0, done.stdout + done.stderr
        assert re.search(r"client 0 .* is plug-in 1 \(recorded: 0\)", done.stderr), done.stderr
        assert re.search(r"client 1 .* is plug-in 2 \(recorded: 1\)", done.stderr), done.stderr
        holder.quit()
        # The holder's frames are counted too.
        assert {**sim.idle_state(), "framesReceived": 0} == {**state, "framesReceived": 0}
    finally:
        sim.stop()
    frames = {}
    for line in sim.lines:
        if m := re.match(r"trace conn=(\d+) seq=(\d+) plugin=(\d+) code=(\d+)", line):
            frames.setdefault(int(m.group(1)), []).append((int(m.group(2)), int(m.group(3)), int(m.group(4))))
    replayed = [frames[c] for c in sorted(frames) if frames[c][0][2] == 240 and c != min(frames)]
    assert len(replayed) == 2
    for plugin, sent in zip((1, 2), replayed):
        assert [s for s, _, _ in sent] == list(range(len(sent)))
        assert [p for _, p, _ in sent] == [0] + [plugin] * (len(sent) - 1)


# The package reads the version when it connects, and the query step reads
# the version and the observer: each of the two clients asks twice for the
# one and once for the other.
@pytest.mark.parametrize("setup, changed, count", [
    ("observer", r"v1=\S+ -> v1=0\.218166", 2),  # another client put the observer at 12.5 degrees first
    ("--edition", r"^edition=0 -> edition=3$", 4),  # another edition of the server
])
def test_check_reports_a_changed_reply(recorded, setup, changed, count):
    path, _ = recorded
    sim = Sim(*(["--edition", "3"] if setup == "--edition" else []))
    try:
        if setup == "observer":
            other = Client(sim.port, "other", 300)
            other.step("observer 12.5")
            other.quit()
        done = replay(path, sim.port, "--check", "--speed", "4")
    finally:
        sim.stop()
    assert done.returncode == 1, done.stdout + done.stderr
    differences = done.stdout.split("difference: ")[1:]
    # The report names the frame each answer was to, and the fields that changed.
    assert len(differences) == count, done.stdout
    for d in differences:
        assert re.match(r"client \d, frame at [\d.]+ s: seq=\d+ plugin=\d+ code=\d+ \(", d), d
        assert re.search(changed, re.search(r"fields: +(.*)", d).group(1)), d
    assert " %d differences" % count in done.stdout


def test_replay_of_a_dumpcap_capture_with_two_clients(tmp_path):
    dumpcap = shutil.which("dumpcap")
    if not dumpcap:
        pytest.skip("dumpcap is not installed (scripts/setup.sh installs tshark, which has it)")
    if os.geteuid() != 0:
        pytest.skip("capturing on loopback needs root")
    path = tmp_path / "dome.pcapng"
    sim = Sim(http=True)
    dump = subprocess.Popen([dumpcap, "-q", "-i", "lo", "-f", "tcp port %d" % sim.port, "-w", str(path)],
                            stderr=subprocess.PIPE, text=True)
    try:
        assert "Capturing on" in dump.stderr.readline()
        two_clients_show(sim.port)
        state = sim.idle_state()
    finally:
        time.sleep(0.3)  # the last segments reach the file
        dump.send_signal(signal.SIGINT)
        dump.wait(TIMEOUT)
        sim.stop()
    again = Sim(http=True)
    try:
        done = replay(path, again.port, "--check")
        assert done.returncode == 0, done.stdout + done.stderr
        assert "of 2 client(s)" in done.stdout and " 0 differences" in done.stdout
        assert again.idle_state() == state
    finally:
        again.stop()


# ---- captures written here: the recording's packets again, as a classic
# pcap of Ethernet, IPv4 and TCP, with one segment sent twice or left out.

def packets_of(path):
    """The recording's packets as (time, source, sport, destination, dport, seq, ack, flags, payload)."""
    fields = ["frame.time_epoch", "ip.src", "tcp.srcport", "ip.dst", "tcp.dstport", "tcp.seq_raw", "tcp.ack_raw",
              "tcp.flags", "tcp.payload"]
    out = subprocess.run(["tshark", "-r", str(path), "-T", "fields", *sum((["-e", f] for f in fields), [])],
                         check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        t, src, sport, dst, dport, seq, ack, flags, payload = line.split("\t")
        rows.append((float(t), src, int(sport), dst, int(dport), int(seq), int(ack), int(flags, 16),
                     bytes.fromhex(payload)))
    return rows


def write_pcap(path, rows):
    def ip(text):
        return bytes(int(x) for x in text.split("."))

    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for t, src, sport, dst, dport, seq, ack, flags, payload in rows:
            tcp = struct.pack("!HHIIBBHHH", sport, dport, seq, ack, 5 << 4, flags, 65535, 0, 0)
            ipv4 = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(tcp) + len(payload), 0, 0x4000, 64, 6, 0,
                               ip(src), ip(dst))
            packet = bytes(12) + b"\x08\x00" + ipv4 + tcp + payload
            seconds = int(t)
            f.write(struct.pack("<IIII", seconds, int((t - seconds) * 1e6), len(packet), len(packet)))
            f.write(packet)


@pytest.mark.parametrize("fault", ["retransmitted", "missing"])
def test_replay_of_a_capture_with_a_faulty_segment(recorded, tmp_path, fault):
    if not shutil.which("tshark"):
        pytest.skip("tshark is not installed (scripts/setup.sh installs it)")
    path, state = recorded
    rows = packets_of(path)
    server_port = rows[0][4]  # the first packet is a client's SYN
    data = [i for i, r in enumerate(rows) if r[8] and r[4] == server_port]  # frames to the server
    pick = data[len(data) // 2]
    if fault == "retransmitted":
        # Sent again a little later, after the next segment of the connection.
        rows.insert(data[len(data) // 2 + 1] + 1, (rows[pick][0] + 0.0005,) + rows[pick][1:])
    else:
        del rows[pick]
    faulty = tmp_path / (fault + ".pcap")
    write_pcap(faulty, rows)
    sim = Sim(http=True)
    try:
        done = replay(faulty, sim.port, "--check")
        if fault == "retransmitted":
            assert done.returncode == 0, done.stdout + done.stderr
            assert sim.idle_state() == state
        else:
            assert done.returncode == 1
            assert re.search(r"bytes missing before packet \d+ \(a segment the capture lacks\)", done.stderr), \
                done.stderr
            assert "replaying" not in done.stdout
            time.sleep(0.2)
            assert sim.state()["framesReceived"] == 0  # nothing was sent
    finally:
        sim.stop()

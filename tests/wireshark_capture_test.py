#!/usr/bin/python3
"""The dissector against cxsim's own decoding, on a real capture.

A scripted session (cxlink_session: every code, frames cut across segments,
bytes between frames) goes through a tracing cxsim relay to a second cxsim,
with texts, a tick and an information request from that server; tcpdump
captures the relay's leg to the server on loopback. tshark then reads the
capture with the dissector, and each frame it decodes, both ways, must read
exactly as the relay's trace line of the same frame, in the order of its
direction.

usage: wireshark_capture_test.py CXSIM SESSION DISSECTOR [KEEP_CAPTURE_AS]
Exits 77 (skipped) when not root or when tcpdump or tshark is missing.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

CONTROL = ["msg all hello \"dome\"", "cmd all clear", "tick all 2.5", "info all"]


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(77)


def start_sim(cxsim, *args):
    p = subprocess.Popen([cxsim, "--port", "0", "--trace", *args], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, text=True, bufsize=1)
    first = p.stdout.readline()
    assert first.startswith("listening on "), first
    return p, int(first.rsplit(":", 1)[1])


def stop(p):
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
    try:
        out, _ = p.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        p.kill()
        out, _ = p.communicate()
    return out or ""


def frame_line(f):
    """A frame's dissected fields (name: shown value) as its trace line."""
    up = f["cxlink.direction"] == "client>server"
    head = "seq=%s" % f["cxlink.seq"] + (" plugin=%s" % f["cxlink.plugin"] if up else "")
    return "%s %s code=%s (%s) len=%s %s" % (f["cxlink.direction"], head, f["cxlink.code"], f["cxlink.name"],
                                           f["cxlink.length"], f["cxlink.decoded"])


def by_direction(lines):
    """Trace lines of each direction, in their order: TCP keeps the order
    within each direction only, and the relay reads the client side first
    when both are ready."""
    return {d: [x for x in lines if x.startswith(d + " ")] for d in ("client>server", "server>client")}


def compare_directions(lines, expected):
    """Prints how the dissector's frames differ from the trace's, per
    direction; returns the number of directions that differ."""
    failures = 0
    got, want = by_direction(lines), by_direction(expected)
    for d in want:
        if got[d] == want[d]:
            continue
        failures += 1
        print("FAIL: %s, the dissector's frames differ from the trace (%d against %d)" % (d, len(got[d]), len(want[d])))
        for i, (a, b) in enumerate(zip(got[d], want[d])):
            if a != b:
                print("  frame %d\n    dissector: %s\n    trace:     %s" % (i, a, b))
        for extra in got[d][len(want[d]):] + want[d][len(got[d]):]:
            print("  unmatched: " + extra)
    return failures


def dissected(tshark, dissector, capture, port):
    """Each cxlink frame in the capture as a trace line, in capture order;
    port 0 leaves the dissector to find the link by its sync word."""
    pdml = subprocess.run([tshark, "-n", "-r", capture, "-X", "lua_script:" + dissector,
                           "-o", "cxlink.port:%d" % port, "-T", "pdml"],
                          check=True, capture_output=True, text=True).stdout
    lines, garbage, reassembled = [], 0, 0
    for packet in ET.fromstring(pdml).iter("packet"):
        reassembled += sum(1 for f in packet.iter("field") if f.get("name") == "tcp.segments")
        for proto in packet.iter("proto"):
            if proto.get("name") != "cxlink":
                continue
            f = {x.get("name"): x.get("show") for x in proto.iter("field")}
            garbage += 1 if "cxlink.garbage" in f else 0
            if "cxlink.seq" in f:
                lines.append(frame_line(f))
        garbage += sum(1 for f in packet.iter("field") if f.get("name") == "cxlink.garbage")
    return lines, garbage, reassembled


def session_ended(tshark, capture, port, deadline):
    """Whether the capture holds, by the deadline, a FIN each way on the last
    connection that carried data."""
    while time.monotonic() < deadline:
        out = subprocess.run([tshark, "-n", "-r", capture, "-Y", "tcp.port == %d" % port, "-T", "fields",
                              "-e", "tcp.stream", "-e", "tcp.len", "-e", "tcp.flags.fin", "-e", "tcp.srcport"],
                             capture_output=True, text=True).stdout
        rows = [line.split("\t") for line in out.splitlines() if line.count("\t") == 3]
        data = [int(r[0]) for r in rows if r[1] not in ("", "0")]
        if data:
            last = max(data)
            fins = {r[3] for r in rows if int(r[0]) == last and r[2] in ("1", "True")}
            if len(fins) == 2:
                return True
        time.sleep(0.2)
    return False


def main():
    cxsim, session, dissector = sys.argv[1:4]
    keep = sys.argv[4] if len(sys.argv) > 4 else None
    if os.geteuid() != 0:
        skip("capturing on loopback needs root")
    tcpdump, tshark = shutil.which("tcpdump"), shutil.which("tshark")
    if not tcpdump or not tshark:
        skip("tcpdump or tshark is not installed (scripts/setup.sh installs both)")

    work = tempfile.mkdtemp(prefix="cxlink_capture_")
    capture = os.path.join(work, "session.pcap")
    far, far_port = start_sim(cxsim)
    relay, relay_port = start_sim(cxsim, "--forward", "127.0.0.1:%d" % far_port)
    dump = subprocess.Popen([tcpdump, "-i", "lo", "-U", "-n", "-w", capture, "tcp port %d" % far_port],
                            stderr=subprocess.PIPE, text=True)
    try:
        assert "listening on" in dump.stderr.readline()
        client = subprocess.Popen([session, str(relay_port), str(len(CONTROL))], stdout=subprocess.PIPE, text=True)
        assert client.stdout.readline().strip() == "ready"
        for line in CONTROL:
            far.stdin.write(line + "\n")
            far.stdin.flush()
        assert client.wait(timeout=20) == 0, "the session did not get its answers"
    finally:
        stop(far)
        traced = stop(relay)
        # The capture hands packets over in blocks, some time after they
        # pass: stopped before the session's last segments are written, it
        # loses them. So it is stopped once the end of the session is there.
        ended = session_ended(tshark, capture, far_port, deadline=time.monotonic() + 20)
        dump.send_signal(signal.SIGINT)
        dump.wait(timeout=10)
    assert ended, "the capture never showed the session's end (a FIN each way)"

    # The relay's trace lines: "trace HH:MM:SS.uuuuuu conn=1 DIRECTION FRAME".
    traced_line = re.compile(r"trace \d\d:\d\d:\d\d\.\d{6} conn=1 (.*)")
    expected = [m.group(1) for m in map(traced_line.fullmatch, traced.splitlines()) if m]
    lines, garbage, reassembled = dissected(tshark, dissector, capture, far_port)
    failures = 0
    if len(expected) < 100:
        print("FAIL: only %d traced frames" % len(expected))
        failures += 1
    failures += compare_directions(lines, expected)
    found, _, _ = dissected(tshark, dissector, capture, 0)
    if found != lines:
        failures += 1
        differ = sum(1 for a, b in zip(found, lines) if a != b) + abs(len(found) - len(lines))
        print("FAIL: found by the sync word, %d frames decode otherwise than on the port" % differ)
    if garbage == 0:
        failures += 1
        print("FAIL: the bytes between frames were not marked")
    if reassembled == 0:
        failures += 1
        print("FAIL: no frame was reassembled from several segments")
    if keep and not failures:
        shutil.copyfile(capture, keep)
    shutil.rmtree(work, ignore_errors=True)
    print("%d frames both ways decoded alike, %d runs of garbage marked, %d reassembled: %s"
          % (len(lines), garbage, reassembled, "FAILED" if failures else "ok"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

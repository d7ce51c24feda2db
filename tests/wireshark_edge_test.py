#!/usr/bin/python3
"""The dissector against the decoder's trace, on frames whose decoding is
easy to get wrong.

cxlink_edge_frames lays the frames out as the segments of one TCP
conversation and traces them as the relay does. This writes the segments
into a capture and reads it with tshark and the dissector; then every frame
must be found (sync words with bytes between their bytes too) and read as
its trace line, every field's tree item must show the trace's text of it, a
filter on that text must match, the bytes the frame reader skips must be
marked, and a request and its reply must link to each other, the reply
with the time between them.

usage: wireshark_edge_test.py EDGE_FRAMES DISSECTOR
Exits 77 (skipped) when tshark is missing.
"""
import decimal
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wireshark_capture_test import compare_directions, frame_line  # noqa: E402

PORT = 6005
CLIENT, SERVER = (bytes([10, 0, 0, 1]), 40001), (bytes([10, 0, 0, 2]), PORT)
START = 1700000000  # capture time of the first packet, in seconds
STEP_USEC = 1237  # from one packet to the next


def ip_checksum(header):
    total = sum(struct.unpack("!10H", header))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def tcp_packet(up, seq, ack, flags, payload):
    (src, sport), (dst, dport) = (CLIENT, SERVER) if up else (SERVER, CLIENT)
    tcp = struct.pack("!HHIIBBHHH", sport, dport, seq, ack, 5 << 4, flags, 65535, 0, 0)
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(tcp) + len(payload), 0, 0x4000, 64, 6, 0, src, dst)
    ip = ip[:10] + struct.pack("!H", ip_checksum(ip)) + ip[12:]
    ether = bytes([2, 0, 0, 0, 0, 2 if up else 1, 2, 0, 0, 0, 0, 1 if up else 2]) + b"\x08\x00"
    return ether + ip + tcp + payload


def write_capture(path, segments):
    """The segments (to the server?, bytes) after a handshake, one packet
    each, STEP_USEC apart. TCP checksums are left zero: Wireshark does
    not check them unless asked to."""
    syn, psh_ack, ack_only = 0x02, 0x18, 0x10
    seq = {True: 1000, False: 5000}
    packets = [tcp_packet(True, seq[True], 0, syn, b""), tcp_packet(False, seq[False], seq[True] + 1, syn | 0x10, b"")]
    seq[True] += 1
    seq[False] += 1
    packets.append(tcp_packet(True, seq[True], seq[False], ack_only, b""))
    for up, payload in segments:
        packets.append(tcp_packet(up, seq[up], seq[not up], psh_ack, payload))
        seq[up] += len(payload)
    with open(path, "wb") as out:
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for i, p in enumerate(packets):
            usec = i * STEP_USEC
            out.write(struct.pack("<IIII", START + usec // 1000000, usec % 1000000, len(p), len(p)) + p)


def pdus(tshark, dissector, capture, port):
    """Each frame the dissector found: its packet, the packet's time, its
    fields (name: shown value) and field items (name, label); the bytes
    marked outside frames; faults of the output. Two passes, so a request
    shows its reply."""
    pdml = subprocess.run([tshark, "-2", "-n", "-r", capture, "-X", "lua_script:" + dissector,
                           "-o", "cxlink.port:%d" % port, "-T", "pdml"],
                          check=True, capture_output=True).stdout
    found, garbage, faults = [], 0, []
    try:
        pdml = pdml.decode("utf-8")
    except UnicodeDecodeError as e:
        faults.append("the tree holds bytes that are not UTF-8 (%s)" % e)
        pdml = pdml.decode("utf-8", errors="replace")
    for packet in ET.fromstring(pdml).iter("packet"):
        number = time = None
        for f in packet.iter("field"):
            if f.get("name") == "frame.number":
                number = int(f.get("show"))
            elif f.get("name") == "frame.time_epoch":
                time = decimal.Decimal(f.get("show"))
            elif f.get("name") == "cxlink.garbage":
                garbage += int(f.get("size"))
        for proto in packet.iter("proto"):
            if proto.get("name") != "cxlink":
                continue
            fields = {x.get("name"): x.get("show") for x in proto.iter("field")}
            if "cxlink.seq" not in fields:
                continue
            items = [(x.get("name"), x.get("showname")) for x in proto.iter("field")
                     if x.get("name").startswith("cxlink.field.")]
            found.append({"packet": number, "time": time, "fields": fields, "items": items,
                          "line": frame_line(fields)})
    return found, garbage, faults


def shown_fields(items):
    """The field items as the trace writes fields: label=text ..."""
    return " ".join(label.replace(": ", "=", 1) for _, label in items)


def traced_fields(line):
    """The fields part of a trace line, behind its length."""
    return line.split(") len=", 1)[1].partition(" ")[2]


def filter_misses(tshark, dissector, capture, found):
    """Packets where a filter on a field's shown value does not match: one
    run, a clause per packet with every value of its frames in it."""
    clauses = {}
    for pdu in found:
        for name, label in pdu["items"]:
            # Texts as the trace quotes them are filter strings too, but for
            # narrow bytes from 0x80, held as Latin-1 characters. Wireshark
            # reads no NaN or infinity, no subnormal double and no plus sign
            # in an exponent.
            text = label.split(": ", 1)[1]
            if text in ("nan", "-nan", "inf", "-inf") or re.search(r"\\x[89a-f]", text):
                continue
            # Nor a C1 control as \uHHHH: as its UTF-8 bytes instead.
            text = re.sub(r"\\u00([89][0-9a-f])",
                          lambda m: "".join("\\x%02x" % b for b in chr(int(m.group(1), 16)).encode()), text)
            if not text.startswith('"'):
                try:
                    number = float(text)
                except ValueError:
                    continue  # not the trace's text: the comparison above tells
                if number != 0 and abs(number) < sys.float_info.min:
                    continue
                text = text.replace("e+", "e")
            clauses.setdefault(pdu["packet"], []).append("%s == %s" % (name, text))
    if not clauses:
        return ["no numbers to filter on"]
    expression = " || ".join("(frame.number == %d && %s)" % (n, " && ".join(c)) for n, c in clauses.items())
    out = subprocess.run([tshark, "-2", "-n", "-r", capture, "-X", "lua_script:" + dissector,
                          "-o", "cxlink.port:%d" % PORT, "-Y", expression, "-T", "fields", "-e", "frame.number"],
                         capture_output=True, text=True)
    if out.returncode != 0:
        return ["the filter: " + out.stderr.strip()]
    matched = {int(x) for x in out.stdout.split()}
    return ["packet %d: %s" % (n, " && ".join(c)) for n, c in clauses.items() if n not in matched]


def link_faults(found, traced):
    """What is wrong with the links between requests and replies."""
    faults = []
    replies = [p for p in found if "cxlink.request_in" in p["fields"]]
    expected = sum(1 for line in traced if "(reply to " in line and "(reply to no request)" not in line)
    if len(replies) != expected:
        faults.append("%d replies linked to their request, the trace matched %d" % (len(replies), expected))
    for reply in replies:
        f = reply["fields"]
        request_packet = int(f["cxlink.request_in"])
        requests = [p for p in found if p["packet"] == request_packet and p["fields"]["cxlink.seq"] == f["cxlink.seq"]
                    and p["fields"]["cxlink.direction"] == "client>server"]
        if not requests:
            faults.append("packet %d: no request seq %s in packet %d" % (reply["packet"], f["cxlink.seq"],
                                                                         request_packet))
            continue
        request = requests[0]
        if request["fields"].get("cxlink.response_in") != str(reply["packet"]):
            faults.append("packet %d: the request shows response in %s, not %d"
                          % (request_packet, request["fields"].get("cxlink.response_in"), reply["packet"]))
        elapsed = reply["time"] - request["time"]
        if "cxlink.time" not in f or decimal.Decimal(f["cxlink.time"]) != elapsed:
            faults.append("packet %d: time since request %s, not %s" % (reply["packet"], f.get("cxlink.time"), elapsed))
    return faults


def main():
    frames_tool, dissector = sys.argv[1:3]
    tshark = shutil.which("tshark")
    if not tshark:
        print("SKIPPED: tshark is not installed (scripts/setup.sh installs it)")
        return 77
    out = subprocess.run([frames_tool], check=True, capture_output=True, text=True).stdout.splitlines()
    segments = [(x.split()[1] == "c", bytes.fromhex(x.split()[2])) for x in out if x.startswith("packet ")]
    traced = [x.split(" ", 1)[1] for x in out if x.startswith("trace ")]
    outside = sum(int(x.split()[1]) for x in out if x.startswith("outside "))

    work = tempfile.mkdtemp(prefix="cxlink_edge_")
    try:
        capture = os.path.join(work, "edge.pcap")
        write_capture(capture, segments)
        found, garbage, faults = pdus(tshark, dissector, capture, PORT)
        for fault in faults:
            print("FAIL: " + fault)
        failures = len(faults) + compare_directions([p["line"] for p in found], traced)

        by_direction = {"client>server": [], "server>client": []}
        for pdu in found:
            by_direction[pdu["fields"]["cxlink.direction"]].append(pdu)
        for line in traced:
            direction = line.split(" ", 1)[0]
            if not by_direction[direction]:
                break
            pdu = by_direction[direction].pop(0)
            if pdu["items"] and shown_fields(pdu["items"]) != traced_fields(line):
                failures += 1
                print("FAIL: packet %d, the tree shows other values than the trace\n    tree:  %s\n    trace: %s"
                      % (pdu["packet"], shown_fields(pdu["items"]), traced_fields(line)))

        misses = filter_misses(tshark, dissector, capture, found)
        for miss in misses:
            print("FAIL: a filter on the shown values matches nothing in " + miss)
        failures += len(misses)

        faults = link_faults(found, traced)
        for fault in faults:
            print("FAIL: " + fault)
        failures += len(faults)

        if garbage != outside:
            failures += 1
            print("FAIL: %d bytes marked outside frames, the frame reader skipped %d" % (garbage, outside))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d frames, %d traced: %s" % (len(found), len(traced), "FAILED" if failures else "ok"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

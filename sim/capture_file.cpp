#include "capture_file.h"

#ifdef CXSIM_PCAP

#include <pcap/pcap.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "link/frame_assembler.h"
#include "packets.h"
#include "platform/os.h"

namespace cxsim {
namespace {

constexpr uint8_t kSync[4] = {0xA5, 0xA5, 0x55, 0xAA};
using Bytes = std::vector<uint8_t>;

// One segment's payload as it was captured.
struct Piece {
  uint32_t seq = 0;
  std::size_t packet = 0;  // 1-based, as Wireshark numbers them
  int64_t ns = 0;
  std::vector<uint8_t> bytes;
};

// One direction of a connection.
struct Way {
  std::vector<Piece> pieces;
  std::optional<uint32_t> isn;    // its SYN's sequence number
  std::optional<uint32_t> fin;    // the sequence number its FIN takes
  std::optional<uint32_t> acked;  // the highest acknowledgement the other end sent
  bool holdsHead = false;         // a segment holds a frame head
};

struct Stream {
  os::Endpoint a, b;  // a sent the first packet seen
  Way ab, ba;
  std::optional<bool> aIsClient;
  std::vector<std::string> faults;
  bool ended = false;  // a reset or both FINs: a new SYN starts another connection
  std::string Name(bool aIsClientEnd) const {
    return aIsClientEnd ? os::EndpointText(a) + " > " + os::EndpointText(b)
                        : os::EndpointText(b) + " > " + os::EndpointText(a);
  }
};

// A direction's bytes in order, and when each run of them could be read.
struct Assembled {
  struct Mark {
    std::size_t end;  // bytes [previous end, end) became readable at
    int64_t ns;
    std::size_t packet;
  };
  std::vector<uint8_t> bytes;
  std::vector<Mark> marks;
};

bool SerialAfter(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

// Where seq lies from base, negative when before it.
int64_t Offset(uint32_t seq, uint32_t base) { return static_cast<int32_t>(seq - base); }

bool HoldsHead(const std::vector<uint8_t>& p) {
  for (std::size_t i = 0; i + 8 <= p.size(); ++i) {
    if (p[i] != kSync[0] || !std::equal(kSync, kSync + 4, p.begin() + static_cast<std::ptrdiff_t>(i))) continue;
    const uint32_t length = cx::GetU32(p.data() + i + 4);
    if (length >= cx::FrameAssembler::kMinFrameBytes && length <= cx::kMaxFrameBytes) return true;
  }
  return false;
}

std::string Plural(uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Puts a direction's segments in sequence order; an error when bytes are
// missing or a retransmission says otherwise than the first copy.
std::string Reassemble(const Way& w, Assembled& out) {
  std::optional<uint32_t> base;
  if (w.isn) {
    base = *w.isn + 1;
  } else if (!w.pieces.empty()) {
    base = w.pieces.front().seq;
    for (const Piece& p : w.pieces)
      if (Offset(p.seq, *base) < 0) base = p.seq;
  }
  if (!base) return "";
  std::vector<const Piece*> order;
  for (const Piece& p : w.pieces) order.push_back(&p);
  std::stable_sort(order.begin(), order.end(),
                   [&](const Piece* x, const Piece* y) { return Offset(x->seq, *base) < Offset(y->seq, *base); });
  int64_t lastNs = 0;
  std::size_t lastPacket = 0;
  for (const Piece* p : order) {
    const int64_t start = Offset(p->seq, *base);
    const int64_t end = start + static_cast<int64_t>(p->bytes.size());
    const auto next = static_cast<int64_t>(out.bytes.size());
    if (start > next)
      return Plural(static_cast<uint64_t>(start - next), "byte", "bytes") + " missing before packet " +
             std::to_string(p->packet) + " (a segment the capture lacks)";
    // Bytes seen already must be the same bytes.
    const int64_t overlapFrom = std::max<int64_t>(start, 0), overlapTo = std::min(end, next);
    for (int64_t i = overlapFrom; i < overlapTo; ++i)
      if (p->bytes[static_cast<std::size_t>(i - start)] != out.bytes[static_cast<std::size_t>(i)])
        return "packet " + std::to_string(p->packet) + " retransmits bytes that differ from their first copy";
    if (end <= next) continue;  // a duplicate
    out.bytes.insert(out.bytes.end(), p->bytes.begin() + (next - start), p->bytes.end());
    lastNs = std::max(lastNs, p->ns);
    lastPacket = std::max(lastPacket, p->packet);
    out.marks.push_back({out.bytes.size(), lastNs, lastPacket});
  }
  const auto have = static_cast<int64_t>(out.bytes.size());
  if (w.fin && Offset(*w.fin, *base) > have)
    return Plural(static_cast<uint64_t>(Offset(*w.fin, *base) - have), "byte", "bytes") +
           " missing before its end (segments the capture lacks)";
  const int64_t end = have + (w.fin ? 1 : 0);
  if (w.acked && Offset(*w.acked, *base) > end)
    return Plural(static_cast<uint64_t>(Offset(*w.acked, *base) - end), "byte", "bytes") +
           " acknowledged by the other end are not in the capture";
  if (!w.isn && !out.bytes.empty() && !std::equal(kSync, kSync + 4, out.bytes.begin()))
    return "the capture began in the middle of it (no SYN, and its first bytes are no frame head)";
  return "";
}

// Frames of one direction that follow the command rule (sender word =
// plug-in number + 2), which only frames to the server do.
std::size_t ClientRuleFrames(const std::vector<CapturedFrame>& frames) {
  std::size_t n = 0;
  for (const CapturedFrame& f : frames)
    if (f.bytes.size() >= 28 && cx::GetU32(f.bytes.data() + 24) == cx::GetU32(f.bytes.data() + 8) + 2) ++n;
  return n;
}

struct Timed {
  int64_t ns;
  std::size_t packet;
  std::size_t order;
  CapturedFrame frame;
};

void CutFrames(const Assembled& a, std::vector<Timed>& out) {
  auto assembler = std::make_unique<cx::FrameAssembler>();
  std::size_t from = 0;
  for (const Assembled::Mark& m : a.marks) {
    assembler->Feed(a.bytes.data() + from, m.end - from, [&](const uint8_t* frame, uint32_t length) {
      out.push_back({m.ns, m.packet, out.size(), {0.0, 0, false, std::vector<uint8_t>(frame, frame + length)}});
      return true;
    });
    from = m.end;
  }
}

std::string EndKey(const os::Endpoint& e) {
  std::string key(reinterpret_cast<const char*>(e.address.data()), e.address.size());
  key += static_cast<char>(e.family);
  key += static_cast<char>(e.port >> 8);
  key += static_cast<char>(e.port & 0xFF);
  return key;
}
std::string StreamKey(const os::Endpoint& x, const os::Endpoint& y) {
  const std::string a = EndKey(x), b = EndKey(y);
  return a < b ? a + b : b + a;
}
bool SameEnd(const os::Endpoint& x, const os::Endpoint& y) {
  return x.family == y.family && x.port == y.port && x.address == y.address;
}

uint32_t LinkTypeOf(int dlt) {
  // libpcap gives raw IP its own DLT number; the others are the file's.
  return dlt == DLT_RAW ? packets::kLinkRaw : static_cast<uint32_t>(dlt);
}

}  // namespace

CaptureRead ReadCapture(const std::string& path) {
  CaptureRead result;
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  std::unique_ptr<pcap_t, void (*)(pcap_t*)> pcap(
      pcap_open_offline_with_tstamp_precision(path.c_str(), PCAP_TSTAMP_PRECISION_NANO, errbuf), pcap_close);
  if (!pcap) {
    result.error = "cannot read " + path + ": " + errbuf;
    return result;
  }
  const int dlt = pcap_datalink(pcap.get());
  const uint32_t linkType = LinkTypeOf(dlt);
  if (!packets::LinkTypeKnown(linkType)) {
    const char* name = pcap_datalink_val_to_name(dlt);
    result.error = path + ": its link type " + (name ? name : "?") + " (" + std::to_string(dlt) +
                   ") is not one cxsim reads: capture on an Ethernet or loopback interface";
    return result;
  }

  std::vector<Stream> streams;
  std::map<std::string, std::size_t> current;  // the latest connection of each pair of ends
  std::optional<int64_t> firstNs;
  std::size_t packet = 0;
  pcap_pkthdr* head = nullptr;
  const u_char* data = nullptr;
  int rc;
  while ((rc = pcap_next_ex(pcap.get(), &head, &data)) == 1) {
    ++packet;
    const int64_t ns = static_cast<int64_t>(head->ts.tv_sec) * 1000000000 + static_cast<int64_t>(head->ts.tv_usec);
    if (!firstNs) firstNs = ns;
    packets::Segment s;
    const packets::Parsed parsed = packets::Parse(linkType, data, head->caplen, s);
    if (parsed == packets::Parsed::Other || s.from.family == 0) continue;
    const std::string key = StreamKey(s.from, s.to);
    auto it = current.find(key);
    const bool opening = (s.flags & packets::kSyn) && !(s.flags & packets::kAck);
    if (it != current.end() && opening) {
      const Stream& old = streams[it->second];
      const Way& way = SameEnd(old.a, s.from) ? old.ab : old.ba;
      if (old.ended || !old.ab.pieces.empty() || !old.ba.pieces.empty() || (way.isn && *way.isn != s.seq))
        it = current.end();
    }
    if (it == current.end()) {
      streams.push_back({});
      streams.back().a = s.from;
      streams.back().b = s.to;
      it = current.insert_or_assign(key, streams.size() - 1).first;
    }
    Stream& stream = streams[it->second];
    if (parsed == packets::Parsed::Fragment) {
      stream.faults.push_back("packet " + std::to_string(packet) +
                              " is a fragment of an IP packet (cxsim does not put fragments together)");
      continue;
    }
    if (parsed == packets::Parsed::Cut) {
      Way& way = SameEnd(stream.a, s.from) ? stream.ab : stream.ba;
      way.holdsHead = way.holdsHead || HoldsHead(Bytes(s.payload, s.payload + s.payloadBytes));
      stream.faults.push_back("packet " + std::to_string(packet) + " is cut to " + std::to_string(head->caplen) +
                              " of its " + std::to_string(head->len) +
                              " bytes by the capture's snap length (capture with dumpcap -s 0)");
      continue;
    }
    const bool fromA = SameEnd(stream.a, s.from);
    Way& way = fromA ? stream.ab : stream.ba;
    Way& other = fromA ? stream.ba : stream.ab;
    if (s.flags & packets::kSyn) {
      way.isn = s.seq;
      if (!stream.aIsClient) stream.aIsClient = (s.flags & packets::kAck) ? !fromA : fromA;
    }
    if ((s.flags & packets::kAck) && (!other.acked || SerialAfter(s.ack, *other.acked))) other.acked = s.ack;
    if ((s.flags & packets::kFin) && !way.fin) way.fin = s.seq + static_cast<uint32_t>(s.payloadBytes);
    if ((s.flags & packets::kRst) || (stream.ab.fin && stream.ba.fin)) stream.ended = true;
    if (s.payloadBytes) {
      way.pieces.push_back({s.seq, packet, ns, std::vector<uint8_t>(s.payload, s.payload + s.payloadBytes)});
      way.holdsHead = way.holdsHead || HoldsHead(way.pieces.back().bytes);
    }
  }
  if (rc == PCAP_ERROR) {
    result.error = path + ": " + pcap_geterr(pcap.get());
    return result;
  }

  std::vector<Timed> all;
  std::vector<std::string> errors;
  for (Stream& stream : streams) {
    if (!stream.ab.holdsHead && !stream.ba.holdsHead) continue;  // not the link
    const std::string name = stream.Name(stream.aIsClient.value_or(true));
    for (const std::string& fault : stream.faults) errors.push_back(name + ": " + fault);
    if (!stream.faults.empty()) continue;
    Assembled ab, ba;
    std::string fault = Reassemble(stream.ab, ab);
    if (!fault.empty()) {
      errors.push_back(os::EndpointText(stream.a) + " > " + os::EndpointText(stream.b) + ": " + fault);
      continue;
    }
    fault = Reassemble(stream.ba, ba);
    if (!fault.empty()) {
      errors.push_back(os::EndpointText(stream.b) + " > " + os::EndpointText(stream.a) + ": " + fault);
      continue;
    }
    std::vector<Timed> fromA, fromB;
    CutFrames(ab, fromA);
    CutFrames(ba, fromB);
    if (!stream.aIsClient) {
      std::vector<CapturedFrame> a, b;
      for (const Timed& t : fromA) a.push_back(t.frame);
      for (const Timed& t : fromB) b.push_back(t.frame);
      const std::size_t ruleA = ClientRuleFrames(a), ruleB = ClientRuleFrames(b);
      if (ruleA == ruleB) {
        errors.push_back(os::EndpointText(stream.a) + " <> " + os::EndpointText(stream.b) +
                         ": cannot tell which end is the server (the capture has no SYN of it, and its frames do "
                         "not show which way they go)");
        continue;
      }
      stream.aIsClient = ruleA > ruleB;
    }
    const auto client = static_cast<uint32_t>(result.clients.size());
    result.clients.push_back(stream.Name(*stream.aIsClient));
    for (auto* side : {&fromA, &fromB})
      for (Timed& t : *side) {
        t.frame.client = client;
        t.frame.fromClient = (side == &fromA) == *stream.aIsClient;
        t.order = all.size();
        all.push_back(std::move(t));
      }
  }
  if (!errors.empty()) {
    result.error = path + ": cannot replay it faithfully:";
    for (const std::string& e : errors) result.error += "\n  " + e;
    result.clients.clear();
    return result;
  }
  std::stable_sort(all.begin(), all.end(), [](const Timed& x, const Timed& y) {
    if (x.ns != y.ns) return x.ns < y.ns;
    if (x.packet != y.packet) return x.packet < y.packet;
    return x.order < y.order;
  });
  for (Timed& t : all) {
    t.frame.t = static_cast<double>(t.ns - *firstNs) / 1e9;
    result.frames.push_back(std::move(t.frame));
  }
  return result;
}

}  // namespace cxsim

#else  // built without libpcap

namespace cxsim {

CaptureRead ReadCapture(const std::string& path) {
  CaptureRead result;
  result.error = "cannot read " + path + ": this cxsim was built without libpcap";
  return result;
}

}  // namespace cxsim

#endif

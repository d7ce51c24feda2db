// Frames whose decoding is easy to get wrong (unpaired surrogates, NaNs and
// infinities, whole numbers beyond 2^53, doubles near a round value, floats,
// sync words with bytes between their bytes, request and reply pairs), laid
// out as TCP segments of one client-server conversation, with the trace of
// each frame as the relay writes it: every segment goes through one frame
// assembler per direction and the decoder's conversation.
//
// Prints "packet c|s BYTES" for each segment (c: client to server, hex) in
// order, then "trace DIRECTION LINE" for each frame decoded and "outside N",
// the number of bytes the reader skipped.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "decode/layout.h"
#include "decode/trace.h"
#include "link/frame_assembler.h"
#include "link/wire.h"
#include "support/raw_session.h"

namespace {

using cx::decode::FieldKind;
using cx::decode::TraceField;
using cx::decode::TraceRow;
using cxtest::Bytes;

struct Segment {
  bool toServer;
  Bytes bytes;
};

// The first decoder row with a field of this label and kind, and the field.
std::pair<const TraceRow*, const TraceField*> RowWith(const std::vector<TraceRow>& rows, const char* label,
                                                      FieldKind kind) {
  for (const auto& row : rows)
    for (const auto& f : row.fields)
      if (std::string(f.label) == label && f.kind == kind) return {&row, &f};
  throw std::logic_error(std::string("no decoder row has the field ") + label);
}

// Field writers for the frames below.
using Put = std::function<void(cx::ByteWriter&, const TraceField&)>;

Put F64(double v) {
  return [v](cx::ByteWriter& w, const TraceField& f) { w.F64(f.offset, v); };
}
Put F32(float v) {
  return [v](cx::ByteWriter& w, const TraceField& f) { w.F32(f.offset, v); };
}
Put I32(int32_t v) {
  return [v](cx::ByteWriter& w, const TraceField& f) { w.I32(f.offset, v); };
}
Put Units(std::u16string units) {
  return [units](cx::ByteWriter& w, const TraceField& f) {
    w.Text(f.offset, units.c_str(), f.width ? f.width : 2 * units.size() + 2);
  };
}
Put Narrow(std::string text) {
  return [text](cx::ByteWriter& w, const TraceField& f) { w.Narrow(f.offset, text.c_str(), f.width); };
}

std::size_t FieldEnd(const TraceField& f) {
  switch (f.kind) {
    case FieldKind::I16:
      return f.offset + 2;
    case FieldKind::I32:
    case FieldKind::F32:
      return f.offset + 4;
    case FieldKind::F64:
      return f.offset + 8;
    default:
      return f.offset + f.width;
  }
}

class Session {
 public:
  // A frame to the server of the first row with the field, the field set
  // by put.
  Bytes Request(const char* label, FieldKind kind, const Put& put) {
    const auto [row, field] = RowWith(cx::decode::ToServerRows(), label, kind);
    Bytes frame = Frame(*row);
    cx::ByteWriter w(frame.data(), frame.size());
    put(w, *field);
    return frame;
  }
  // A frame of a code to the server, its field of this label set by put.
  Bytes Request(int32_t code, const char* label, const Put& put) {
    Bytes frame = Frame(*cx::decode::FindTraceRow(code));
    cx::ByteWriter w(frame.data(), frame.size());
    for (const auto& f : cx::decode::FindTraceRow(code)->fields)
      if (std::string(f.label) == label) put(w, f);
    return frame;
  }
  // A frame to the server of the row, each field a value of its own.
  Bytes Frame(const TraceRow& row) { return cxtest::raw::RowFrame(row, sequence_++); }
  // The reply to a request, its field of this label set by put.
  static Bytes Reply(const Bytes& request, const char* label, const Put& put) {
    const cx::ByteReader r(request.data(), request.size());
    const int32_t code = r.I32(cx::decode::kFromClientCode);
    const TraceRow& row = *cx::decode::FindReplyRow(code);
    std::size_t end = cx::decode::kFromServerData;
    for (const auto& f : row.fields) end = std::max(end, FieldEnd(f));
    Bytes frame =
        cxtest::raw::FromServer(code, r.U32(cx::decode::kFromClientSequence), end - cx::decode::kFromServerData);
    cx::ByteWriter w(frame.data(), frame.size());
    for (const auto& f : row.fields)
      if (std::string(f.label) == label) put(w, f);
    return frame;
  }
  // A frame the server sends on its own, its field set by put.
  static Bytes Unsolicited(const char* label, FieldKind kind, const Put& put) {
    const auto [row, field] = RowWith(cx::decode::FromServerRows(), label, kind);
    Bytes frame = cxtest::raw::FromServer(row->code, 0, FieldEnd(*field) - cx::decode::kFromServerData);
    cx::ByteWriter w(frame.data(), frame.size());
    put(w, *field);
    return frame;
  }

  void Send(bool toServer, Bytes bytes) { segments_.push_back({toServer, std::move(bytes)}); }
  const std::vector<Segment>& segments() const { return segments_; }

 private:
  uint32_t sequence_ = 0;
  std::vector<Segment> segments_;
};

// A frame whose four sync bytes have other bytes before each of the last
// three, cut into segments at the given offsets of the result.
std::vector<Bytes> SpreadSync(const Bytes& frame, const std::vector<std::size_t>& cuts) {
  Bytes spread = {0xA5, 0x00, 0xA5, 0x7F, 0xA5, 0x55, 0x01, 0x02, 0xAA};
  spread.insert(spread.end(), frame.begin() + 4, frame.end());
  std::vector<Bytes> out;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    out.emplace_back(spread.begin() + static_cast<std::ptrdiff_t>(from),
                     spread.begin() + static_cast<std::ptrdiff_t>(cut));
    from = cut;
  }
  out.emplace_back(spread.begin() + static_cast<std::ptrdiff_t>(from), spread.end());
  return out;
}

void Build(Session& s) {
  constexpr bool kUp = true, kDown = false;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const float nanf = std::numeric_limits<float>::quiet_NaN();

  // The connect exchange.
  const Bytes connect = s.Request(cx::decode::code::kConnect, "name", Units(u"edge"));
  s.Send(kUp, connect);
  s.Send(kDown, Session::Reply(connect, "plugin", I32(3)));

  // Texts: an unpaired surrogate becomes U+FFFD on its own, a pair one
  // character; quotes, backslashes, control characters and the characters
  // that hide or reorder text are escaped.
  for (const std::u16string& units :
       {std::u16string{u'a', 0xD800, u'b', 0xDC00, u'c'}, std::u16string{0xD83D, 0xDE00, u'!'},
        std::u16string{0xDC00, 0xD800}, std::u16string{u'x', 0xDBFF}, std::u16string{0xD800, 0xD800, 0xDC00},
        std::u16string(u"tab\t\"quoted\" back\\slash"), std::u16string(u"\u202Elive\u202C \u0085\u2028\u2029\u2066x\u2069"),
        std::u16string(u"\u061C\u200E\u200F \u00A0\u0084\u00E9")})
    s.Send(kUp, s.Request("text", FieldKind::Text16, Units(units)));
  s.Send(kUp, s.Request("date", FieldKind::Ansi, Narrow("caf\xe9\x01")));

  // Doubles: near a round value, whole numbers past 2^53 in both
  // notations, the extremes, a power of two whose closest digits do not
  // read back, zero's sign, NaN's sign and infinities.
  for (const double v :
       {4.999999999999999, 5.0, 1.1, 9007199254740993.0, 1.2345678901234567e20, 1e16, 1e15, 123456789012345680.0, 1e23,
        5e-324, 1.7976931348623157e308, 5.960464477539063e-08, 1e-5, -0.0, nan, -nan, inf, -inf})
    s.Send(kUp, s.Request("y", FieldKind::F64, F64(v)));
  // Floats: their own shortest texts, not those of their double values.
  for (const float v : {1.1f, 0.1f, 123456790000.0f, 1e20f, 16777217.0f, 3.4028235e38f, 1e-45f, 1.17549435e-38f, -0.0f,
                        nanf, -nanf, -std::numeric_limits<float>::infinity()})
    s.Send(kUp, s.Request("rate", FieldKind::F32, F32(v)));

  // From the server: ticks, and a reply with a double of its own.
  for (const double v : {2.5, 1.2345678901234567e20, -nan})
    s.Send(kDown, Session::Unsolicited("value", FieldKind::F64, F64(v)));
  const TraceRow* player = RowWith(cx::decode::ReplyRows(), "rate", FieldKind::F64).first;
  const Bytes query = s.Frame(*cx::decode::FindTraceRow(player->code));
  s.Send(kUp, query);
  s.Send(kDown, Session::Reply(query, "rate", F64(0.30000000000000004)));

  // Sync words with bytes between their bytes, in one segment and cut
  // inside the sync word, both ways.
  for (auto& seg : SpreadSync(s.Request("y", FieldKind::F64, F64(5.0)), {})) s.Send(kUp, seg);
  for (auto& seg : SpreadSync(s.Request("y", FieldKind::F64, F64(-1.5)), {3, 7})) s.Send(kUp, seg);
  for (auto& seg : SpreadSync(Session::Unsolicited("value", FieldKind::F64, F64(4.999999999999999)), {5}))
    s.Send(kDown, seg);
  // A frame head with a bad length behind a spread sync word: its bytes
  // are dropped and the frame right behind it is read.
  Bytes bad = {0xA5, 0x00, 0xA5, 0x55, 0xAA, 0x05, 0x00, 0x00, 0x00};
  const Bytes after = s.Request("rate", FieldKind::F32, F32(2.5f));
  bad.insert(bad.end(), after.begin(), after.end());
  s.Send(kUp, bad);
}

std::string Hex(const Bytes& b) {
  std::string out;
  char two[3];
  for (const uint8_t x : b) {
    std::snprintf(two, sizeof two, "%02x", x);
    out += two;
  }
  return out;
}

}  // namespace

int main() {
  Session session;
  Build(session);
  std::vector<std::string> traced;
  cx::decode::Conversation conversation;
  cx::FrameAssembler toServer, fromServer;
  std::size_t fed = 0, inFrames = 0;
  for (const auto& seg : session.segments()) {
    std::printf("packet %c %s\n", seg.toServer ? 'c' : 's', Hex(seg.bytes).c_str());
    auto& assembler = seg.toServer ? toServer : fromServer;
    fed += seg.bytes.size();
    assembler.Feed(seg.bytes.data(), seg.bytes.size(), [&](const uint8_t* frame, uint32_t length) {
      inFrames += length;
      traced.push_back(seg.toServer ? "client>server " + conversation.ToServer(frame, length)
                                    : "server>client " + conversation.FromServer(frame, length));
      return true;
    });
  }
  for (const auto& line : traced) std::printf("trace %s\n", line.c_str());
  // Bytes the reader skipped: neither in a frame nor in a head with a bad
  // length, which it drops whole (sync and length).
  constexpr std::size_t kBadHeadBytes = 8;
  std::printf("outside %zu\n", fed - inFrames - kBadHeadBytes * (toServer.badLengths() + fromServer.badLengths()));
  return 0;
}

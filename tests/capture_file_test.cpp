// Recordings and captures read back: cxsim's recorder against ReadCapture
// (both ways of two clients, IPv4 and IPv6, and a writer held up by a
// disk that does not read), and captures written here with libpcap, whose
// TCP streams are cut, reordered, retransmitted or lack segments.
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "capture_file.h"
#include "link/wire.h"
#include "packets.h"
#include "recorder.h"

namespace {

using cxsim::CapturedFrame;
using cxsim::CaptureRead;
using cxsim::ReadCapture;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// A frame of n bytes: sync, length, then words that follow the command
// rule for frames to the server (sender = plug-in + 2) and mark each byte
// with the frame's number.
Bytes MakeFrame(std::size_t n, uint8_t mark, bool toServer, uint32_t plugin = 3) {
  Bytes f(n, mark);
  cx::ByteWriter w(f.data(), f.size());
  w.U32(0, cx::kSyncWord);
  w.U32(4, static_cast<uint32_t>(n));
  w.U32(8, toServer ? plugin : mark);
  w.U32(12, mark);
  if (toServer && n >= 28) w.U32(24, plugin + 2);
  if (!toServer && n >= 28) w.U32(24, 0);
  return f;
}

cxsim::os::Endpoint V4(uint8_t last, uint16_t port) {
  cxsim::os::Endpoint e;
  e.family = 4;
  e.address[0] = 127;
  e.address[3] = last;
  e.port = port;
  return e;
}

cxsim::os::Endpoint V6(uint16_t port) {
  cxsim::os::Endpoint e;
  e.family = 6;
  e.address[15] = 1;
  e.port = port;
  return e;
}

struct Expected {
  uint32_t client;
  bool fromClient;
  Bytes bytes;
};

void ExpectFrames(const CaptureRead& read, const std::vector<Expected>& want) {
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.frames.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(read.frames[i].client, want[i].client) << "frame " << i;
    EXPECT_EQ(read.frames[i].fromClient, want[i].fromClient) << "frame " << i;
    EXPECT_EQ(read.frames[i].bytes, want[i].bytes) << "frame " << i;
    if (i) {
      EXPECT_GE(read.frames[i].t, read.frames[i - 1].t) << "frame " << i;
    }
  }
}

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/cx_capture_test_XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

TEST(Recording, ReadsBackEveryFrameOfEveryClientInOrder) {
  TempDir dir;
  const std::string file = dir.File("r.pcapng");
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  auto recorder = cxsim::Recorder::Open(file, error);
  ASSERT_TRUE(recorder) << error;
  // Two clients at once, one over IPv6; frames of every size both ways.
  recorder->Turn();
  recorder->Connected(7, V4(2, 50001), V4(1, 6005));
  recorder->Connected(9, V6(50002), V6(6005));
  std::vector<Expected> want;
  const std::size_t sizes[] = {16, 28, 136, 8192, 44, 548};
  for (uint8_t i = 0; i < 24; ++i) {
    recorder->Turn();  // a turn of the serving loop per frame
    const bool second = i % 3 == 2, fromClient = i % 2 == 0;
    const Bytes f = MakeFrame(sizes[i % std::size(sizes)], i, fromClient);
    recorder->Data(second ? 9 : 7, fromClient, f.data(), f.size());
    want.push_back({second ? 1u : 0u, fromClient, f});
    if (i == 12) std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  recorder->Closed(7, true);
  recorder->Finish();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const CaptureRead read = ReadCapture(file);
  ExpectFrames(read, want);
  EXPECT_EQ(read.clients, (std::vector<std::string>{"127.0.0.2:50001 > 127.0.0.1:6005", "[::1]:50002 > [::1]:6005"}));
  // Times since the first packet (the first client's SYN): the pause shows,
  // and nothing lies beyond the recording's own length.
  EXPECT_GE(read.frames[13].t - read.frames[12].t, 0.029);
  EXPECT_LE(read.frames.back().t, elapsed);
}

TEST(Recording, DropsFramesWhenTheDiskFallsBehindAndLeavesAHole) {
  TempDir dir;
  const std::string fifo = dir.File("slow"), copy = dir.File("copy.pcapng");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A disk that takes nothing until every frame has been handed over.
  std::atomic<bool> drain{false};
  std::thread disk([&] {
    std::ifstream in(fifo, std::ios::binary);
    while (!drain) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ofstream(copy, std::ios::binary) << in.rdbuf();
  });
  std::string error;
  auto recorder = cxsim::Recorder::Open(fifo, error);
  ASSERT_TRUE(recorder) << error;
  recorder->Connected(1, V4(2, 50001), V4(1, 6005));
  // Over twice the ring: the writer takes at most one ring's worth before it
  // waits for the disk, so the rest cannot all fit.
  const Bytes f = MakeFrame(8192, 1, true);
  const std::size_t frames = 2 * cxsim::Recorder::kRingBytes / f.size() + 2000;
  testing::internal::CaptureStderr();
  for (std::size_t i = 0; i < frames; ++i) recorder->Data(1, true, f.data(), f.size());
  // Every call returned while the disk took nothing.
  drain = true;
  recorder->Finish();
  const std::string log = testing::internal::GetCapturedStderr();
  disk.join();
  EXPECT_NE(log.find("falls behind the disk: dropping what it receives and sends"), std::string::npos) << log;
  EXPECT_NE(log.find("dropped because the disk did not keep up"), std::string::npos) << log;
  // The frames dropped last are acknowledged at the end: the file is read
  // as a capture that lacks them, not as a shorter session.
  const CaptureRead read = ReadCapture(copy);
  EXPECT_TRUE(read.frames.empty());
  EXPECT_NE(read.error.find("bytes acknowledged by the other end are not in the capture"), std::string::npos)
      << read.error;
}

// ---- captures written with libpcap

struct Packet {
  cxsim::packets::Segment segment;
  Bytes payload;
};

// One TCP connection as packets: its handshake, then the client's and the
// server's bytes in segments of the given sizes (client first, then server,
// alternating), each acknowledging what the other end sent before it.
struct Conversation {
  cxsim::os::Endpoint client, server;
  Bytes up, down;  // the two byte streams
  uint32_t isnClient = 1000, isnServer = 5000;

  std::vector<Packet> Packets(std::size_t upSegment, std::size_t downSegment) const {
    std::vector<Packet> out;
    auto add = [&](bool fromClient, uint32_t seq, uint32_t ack, uint8_t flags, Bytes payload) {
      Packet p;
      p.segment.from = fromClient ? client : server;
      p.segment.to = fromClient ? server : client;
      p.segment.seq = seq;
      p.segment.ack = ack;
      p.segment.flags = flags;
      p.payload = std::move(payload);
      out.push_back(std::move(p));
    };
    using namespace cxsim::packets;
    add(true, isnClient, 0, kSyn, {});
    add(false, isnServer, isnClient + 1, kSyn | kAck, {});
    std::size_t u = 0, d = 0;
    while (u < up.size() || d < down.size()) {
      if (u < up.size()) {
        const std::size_t n = std::min(upSegment, up.size() - u);
        add(true, isnClient + 1 + static_cast<uint32_t>(u), isnServer + 1 + static_cast<uint32_t>(d), kAck | kPsh,
            Bytes(up.begin() + static_cast<std::ptrdiff_t>(u), up.begin() + static_cast<std::ptrdiff_t>(u + n)));
        u += n;
      }
      if (d < down.size()) {
        const std::size_t n = std::min(downSegment, down.size() - d);
        add(false, isnServer + 1 + static_cast<uint32_t>(d), isnClient + 1 + static_cast<uint32_t>(u), kAck | kPsh,
            Bytes(down.begin() + static_cast<std::ptrdiff_t>(d), down.begin() + static_cast<std::ptrdiff_t>(d + n)));
        d += n;
      }
    }
    // The server acknowledges everything, the client closes.
    add(false, isnServer + 1 + static_cast<uint32_t>(d), isnClient + 1 + static_cast<uint32_t>(u), kAck, {});
    add(true, isnClient + 1 + static_cast<uint32_t>(u), isnServer + 1 + static_cast<uint32_t>(d), kFin | kAck, {});
    return out;
  }
};

// Writes packets 1 ms apart as a classic pcap of the link type; a snap
// length cuts what is stored of each.
void WritePcap(const std::string& path, const std::vector<Packet>& packets, int dlt = DLT_EN10MB,
               std::size_t snap = 65535) {
  pcap_t* dead = pcap_open_dead(dlt, static_cast<int>(snap));
  pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
  ASSERT_NE(dumper, nullptr) << pcap_geterr(dead);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    cxsim::packets::Segment s = packets[i].segment;
    s.payload = packets[i].payload.data();
    s.payloadBytes = packets[i].payload.size();
    Bytes frame;
    cxsim::packets::AppendEthernet(frame, s);
    Bytes bytes;
    if (dlt == DLT_EN10MB) {
      bytes = frame;
    } else if (dlt == DLT_RAW) {
      bytes.assign(frame.begin() + 14, frame.end());
    } else if (dlt == DLT_LINUX_SLL2) {
      bytes.assign(20, 0);
      bytes[0] = frame[12];  // protocol type
      bytes[1] = frame[13];
      bytes.insert(bytes.end(), frame.begin() + 14, frame.end());
    }
    pcap_pkthdr head{};
    head.ts.tv_sec = 1700000000;
    head.ts.tv_usec = static_cast<suseconds_t>(1000 * i);
    head.len = static_cast<bpf_u_int32>(bytes.size());
    head.caplen = static_cast<bpf_u_int32>(std::min(bytes.size(), snap));
    pcap_dump(reinterpret_cast<u_char*>(dumper), &head, bytes.data());
  }
  pcap_dump_close(dumper);
  pcap_close(dead);
}

// Two frames each way: a connect-sized frame and a longer one up, two
// replies down.
Conversation OneClient(uint8_t last = 2, uint16_t port = 50001, uint8_t mark = 0) {
  Conversation c;
  c.client = V4(last, port);
  c.server = V4(1, 6005);
  for (const auto& f : {MakeFrame(136, mark + 1, true), MakeFrame(600, mark + 2, true)})
    c.up.insert(c.up.end(), f.begin(), f.end());
  for (const auto& f : {MakeFrame(32, mark + 3, false), MakeFrame(80, mark + 4, false)})
    c.down.insert(c.down.end(), f.begin(), f.end());
  return c;
}

std::vector<Expected> FramesOf(const Conversation& c, uint32_t client) {
  std::vector<Expected> out;
  for (const auto* stream : {&c.up, &c.down})
    for (std::size_t at = 0; at < stream->size();) {
      const uint32_t n = cx::GetU32(stream->data() + at + 4);
      out.push_back({client, stream == &c.up,
                     Bytes(stream->begin() + static_cast<std::ptrdiff_t>(at),
                           stream->begin() + static_cast<std::ptrdiff_t>(at + n))});
      at += n;
    }
  return out;
}

// Frames in the order ReadCapture gives them, for a conversation whose
// packets alternate up and down: by when each became whole.
std::vector<Expected> ByTime(const CaptureRead& read) {
  std::vector<Expected> out;
  for (const CapturedFrame& f : read.frames) out.push_back({f.client, f.fromClient, f.bytes});
  return out;
}

// Same frames, whatever their order between the two directions.
void ExpectSameFrames(const CaptureRead& read, std::vector<Expected> want) {
  ASSERT_EQ(read.error, "");
  std::vector<Expected> got = ByTime(read);
  const auto key = [](const Expected& e) { return std::make_tuple(e.client, !e.fromClient); };
  std::stable_sort(got.begin(), got.end(), [&](auto& a, auto& b) { return key(a) < key(b); });
  std::stable_sort(want.begin(), want.end(), [&](auto& a, auto& b) { return key(a) < key(b); });
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].client, want[i].client) << i;
    EXPECT_EQ(got[i].fromClient, want[i].fromClient) << i;
    EXPECT_EQ(got[i].bytes, want[i].bytes) << i;
  }
}

struct StreamCase {
  const char* name;
  std::size_t upSegment;
  // Changes the packets of OneClient(); empty when the capture is taken as it is.
  std::function<void(std::vector<Packet>&)> change;
  const char* error;  // null: read, with every frame
};

// Indexes of the client's data packets.
std::vector<std::size_t> UpData(const std::vector<Packet>& p) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < p.size(); ++i)
    if (!p[i].payload.empty() && p[i].segment.to.port == 6005) out.push_back(i);
  return out;
}

const StreamCase kStreamCases[] = {
    {"whole frames per segment", 10000, {}, nullptr},
    {"frames cut across segments", 50, {}, nullptr},
    {"segments out of order", 50,
     [](auto& p) {
       const auto up = UpData(p);
       std::swap(p[up[2]], p[up[3]]);
     },
     nullptr},
    {"a segment sent twice", 50,
     [](auto& p) {
       const auto up = UpData(p);
       p.insert(p.begin() + static_cast<std::ptrdiff_t>(up[5]), p[up[1]]);
     },
     nullptr},
    {"a retransmission cut otherwise", 50,
     [](auto& p) {
       // Half of one segment and all of the next, sent again as one.
       const auto up = UpData(p);
       Packet again = p[up[3]];
       again.segment.seq += 25;
       again.payload.erase(again.payload.begin(), again.payload.begin() + 25);
       again.payload.insert(again.payload.end(), p[up[4]].payload.begin(), p[up[4]].payload.end());
       p.insert(p.begin() + static_cast<std::ptrdiff_t>(up[6]), again);
     },
     nullptr},
    {"no handshake, starting with a frame", 50, [](auto& p) { p.erase(p.begin(), p.begin() + 2); }, nullptr},
    {"a segment missing", 50, [](auto& p) { p.erase(p.begin() + static_cast<std::ptrdiff_t>(UpData(p)[4])); },
     "bytes missing before packet"},
    {"the last segment missing", 50,
     [](auto& p) { p.erase(p.begin() + static_cast<std::ptrdiff_t>(UpData(p).back())); }, "missing before its end"},
    {"the last segment missing, no FIN", 50,
     [](auto& p) {
       p.pop_back();  // the FIN
       p.erase(p.begin() + static_cast<std::ptrdiff_t>(UpData(p).back()));
     },
     "acknowledged by the other end are not in the capture"},
    {"a retransmission that differs", 50,
     [](auto& p) {
       const auto up = UpData(p);
       Packet again = p[up[1]];
       again.payload[10] ^= 0xFF;
       p.insert(p.begin() + static_cast<std::ptrdiff_t>(up[3]), again);
     },
     "retransmits bytes that differ from their first copy"},
    {"no handshake, starting inside a frame", 50,
     [](auto& p) { p.erase(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(UpData(p)[1])); },
     "the capture began in the middle of it"},
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class Streams : public testing::TestWithParam<StreamCase> {};

TEST_P(Streams, AreReadOrRefused) {
  const StreamCase& c = GetParam();
  TempDir dir;
  const Conversation conversation = OneClient();
  std::vector<Packet> packets = conversation.Packets(c.upSegment, 40);
  if (c.change) c.change(packets);
  WritePcap(dir.File("c.pcap"), packets);
  const CaptureRead read = ReadCapture(dir.File("c.pcap"));
  if (c.error) {
    EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
    EXPECT_NE(read.error.find("127.0.0.2:50001 > 127.0.0.1:6005: "), std::string::npos) << read.error;
    EXPECT_TRUE(read.frames.empty());
  } else {
    ExpectSameFrames(read, FramesOf(conversation, 0));
    EXPECT_EQ(read.clients, std::vector<std::string>{"127.0.0.2:50001 > 127.0.0.1:6005"});
  }
}

INSTANTIATE_TEST_SUITE_P(Capture, Streams, testing::ValuesIn(kStreamCases), [](const auto& info) {
  std::string name = info.param.name;
  std::replace_if(
      name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
  return name;
});

TEST(Capture, AFrameIsTimedByTheSegmentThatCompletesIt) {
  TempDir dir;
  const Conversation c = OneClient();
  std::vector<Packet> packets = c.Packets(50, 1000);
  // The second segment comes last: the first frame is whole only then.
  const auto up = UpData(packets);
  Packet late = packets[up[1]];
  packets.erase(packets.begin() + static_cast<std::ptrdiff_t>(up[1]));
  packets.push_back(late);
  WritePcap(dir.File("c.pcap"), packets);
  const CaptureRead read = ReadCapture(dir.File("c.pcap"));
  ASSERT_EQ(read.error, "");
  const double last = 0.001 * static_cast<double>(packets.size() - 1);
  for (const CapturedFrame& f : read.frames)
    if (f.fromClient) {
      EXPECT_NEAR(f.t, last, 1e-6);
    }
}

TEST(Capture, ClientsAreNumberedInTheOrderTheyAppearAndOtherTrafficIsLeftOut) {
  TempDir dir;
  const Conversation first = OneClient(2, 50001, 0), second = OneClient(3, 50009, 10);
  Conversation web;  // a connection that is not the link
  web.client = V4(4, 40000);
  web.server = V4(1, 80);
  const std::string request = "GET / HTTP/1.1\r\nHost: dome\r\n\r\n";
  web.up.assign(request.begin(), request.end());
  web.down.assign(200, 'x');
  // Interleaved packet by packet: the second client starts first.
  const auto a = first.Packets(50, 40), b = second.Packets(50, 40), w = web.Packets(10, 10);
  std::vector<Packet> packets;
  for (std::size_t i = 0; i < std::max({a.size(), b.size(), w.size()}); ++i) {
    if (i < w.size()) packets.push_back(w[i]);
    if (i < b.size()) packets.push_back(b[i]);
    if (i < a.size()) packets.push_back(a[i]);
  }
  WritePcap(dir.File("c.pcap"), packets);
  const CaptureRead read = ReadCapture(dir.File("c.pcap"));
  auto want = FramesOf(second, 0);
  for (auto& e : FramesOf(first, 1)) want.push_back(e);
  ExpectSameFrames(read, want);
  EXPECT_EQ(read.clients,
            (std::vector<std::string>{"127.0.0.3:50009 > 127.0.0.1:6005", "127.0.0.2:50001 > 127.0.0.1:6005"}));
}

TEST(Capture, ReadsTheLinkTypesOfLoopbackAndAnyCaptures) {
  for (const int dlt : {DLT_EN10MB, DLT_RAW, DLT_LINUX_SLL2}) {
    SCOPED_TRACE(dlt);
    TempDir dir;
    const Conversation c = OneClient();
    WritePcap(dir.File("c.pcap"), c.Packets(50, 40), dlt);
    ExpectSameFrames(ReadCapture(dir.File("c.pcap")), FramesOf(c, 0));
  }
}

TEST(Capture, RefusesPacketsCutByTheSnapLength) {
  TempDir dir;
  const Conversation c = OneClient();
  WritePcap(dir.File("c.pcap"), c.Packets(10000, 40), DLT_EN10MB, 96);
  const CaptureRead read = ReadCapture(dir.File("c.pcap"));
  EXPECT_NE(read.error.find("by the capture's snap length"), std::string::npos) << read.error;
  EXPECT_TRUE(read.frames.empty());
}

TEST(Capture, TellsWhyAFileCannotBeRead) {
  TempDir dir;
  std::ofstream(dir.File("junk")) << "not a capture";
  for (const std::string& file : {dir.File("none"), dir.File("junk")}) {
    const CaptureRead read = ReadCapture(file);
    EXPECT_EQ(read.error.rfind("cannot read " + file + ": ", 0), 0u) << read.error;
  }
}

}  // namespace

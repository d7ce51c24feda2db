#include "support/raw_session.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "decode/layout.h"
#include "link/frame_assembler.h"
#include "link/wire.h"

namespace cxtest::raw {

using cx::decode::FieldKind;
using cx::decode::TraceRow;

namespace {
std::size_t FieldEnd(const cx::decode::TraceField& f) {
  switch (f.kind) {
    case FieldKind::I16: return f.offset + 2;
    case FieldKind::I32:
    case FieldKind::F32: return f.offset + 4;
    case FieldKind::F64: return f.offset + 8;
    default: return f.offset + (f.width ? f.width : 16);
  }
}
}  // namespace

int ConnectTo(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// A listener on a free loopback port: the far end of the byte tests.
int Listen(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return -1;
  port = ntohs(a.sin_port);
  return fd;
}

bool SendAll(int fd, const Bytes& b) {
  std::size_t done = 0;
  while (done < b.size()) {
    const ssize_t n = ::send(fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

Bytes ReadBytes(int fd, std::size_t count) {
  return ReadUntil(fd, [count](const Bytes& b) { return b.size() >= count; });
}

std::vector<Bytes> Frames(const Bytes& stream) {
  std::vector<Bytes> frames;
  cx::FrameAssembler a;
  a.Feed(stream.data(), stream.size(), [&](const uint8_t* f, uint32_t n) {
    frames.emplace_back(f, f + n);
    return true;
  });
  return frames;
}

Bytes ReadFrames(int fd, std::size_t count) {
  return ReadUntil(fd, [count](const Bytes& b) { return Frames(b).size() >= count; });
}

void Discard(int fd) {
  ReadUntil(
      fd, [](const Bytes&) { return false; }, nullptr, 5ms);
}

bool PeerCloses(int fd) {
  bool closed = false;
  ReadUntil(
      fd, [](const Bytes&) { return false; }, &closed);
  return closed;
}

// A frame to the server: head, command header, data zero.
Bytes ToServer(int32_t code, uint32_t sequence, std::size_t length) {
  Bytes f(length, 0);
  cx::ByteWriter w(f.data(), f.size());
  w.U32(0, cx::kSyncWord);
  w.U32(4, static_cast<uint32_t>(length));
  w.U32(12, sequence);
  w.I32(16, code);
  w.I32(24, 2);
  return f;
}

// A frame from the server, as cxsim lays them out.
Bytes FromServer(int32_t code, uint32_t sequence, std::size_t dataBytes) {
  Bytes f(28 + dataBytes, 0);
  cx::ByteWriter w(f.data(), f.size());
  w.U32(0, cx::kSyncWord);
  w.U32(4, static_cast<uint32_t>(f.size()));
  w.U32(8, sequence);
  w.I32(12, code);
  return f;
}

// One frame for a decoder row, every field set to a value of its own.
Bytes RowFrame(const TraceRow& row, uint32_t sequence) {
  std::size_t length = cx::decode::kFromClientMinBytes;
  for (const auto& f : row.fields) length = std::max(length, FieldEnd(f));
  if (row.whenOffset == 4)
    length = static_cast<std::size_t>(row.whenValue);
  else if (row.whenOffset)
    length = std::max(length, row.whenOffset + 4);
  Bytes frame = ToServer(row.code, sequence, length);
  cx::ByteWriter w(frame.data(), frame.size());
  if (row.whenOffset > 4) w.I32(row.whenOffset, row.whenValue);
  int n = 1;
  for (const auto& f : row.fields) {
    switch (f.kind) {
      case FieldKind::I16: w.I16(f.offset, static_cast<int16_t>(n)); break;
      case FieldKind::I32: w.I32(f.offset, 100 + n); break;
      // Values whose shortest texts take both notations and many digits.
      case FieldKind::F32: w.F32(f.offset, 0.1f * static_cast<float>(n)); break;
      case FieldKind::F64: w.F64(f.offset, n % 3 == 0 ? n * 1e21 : n % 3 == 1 ? n + 0.1 : -n * 1e-7); break;
      case FieldKind::Text16: w.Text(f.offset, (u"text " + std::u16string(1, char16_t(u'a' + n))).c_str(), 14); break;
      case FieldKind::Ansi: w.Narrow(f.offset, "ansi", f.width); break;
    }
    ++n;
  }
  return frame;
}

// A connect, then one frame for every row of the decoder: every command
// and query code the library sends, in each of its layouts.
std::vector<Bytes> EveryCodeSession() {
  std::vector<Bytes> frames;
  uint32_t sequence = 0;
  for (const auto& row : cx::decode::ToServerRows())
    if (row.code == cx::decode::code::kConnect) frames.push_back(RowFrame(row, sequence++));
  for (const auto& row : cx::decode::ToServerRows())
    if (row.code != cx::decode::code::kConnect) frames.push_back(RowFrame(row, sequence++));
  return frames;
}

// Frames cxsim answers: a reply per request, a system message per free text.
std::size_t AnswersTo(const std::vector<Bytes>& frames) {
  std::size_t n = 0;
  for (const auto& f : frames) {
    const int32_t code = cx::ByteReader(f.data(), f.size()).I32(16);
    n += cx::decode::FindReplyRow(code) || code == cx::decode::code::kFreeText ? 1 : 0;
  }
  return n;
}

Bytes Join(const std::vector<Bytes>& frames) {
  Bytes all;
  for (const auto& f : frames) all.insert(all.end(), f.begin(), f.end());
  return all;
}

}  // namespace cxtest::raw

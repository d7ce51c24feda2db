#include "window_channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace cxconsole {
namespace {
constexpr size_t kRecordBytes = 24;  // {u32 message, u32 reserved, i64 wParam, i64 lParam}
}  // namespace

WindowChannel::WindowChannel() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  libraryEnd_ = fds[0];
  readEnd_ = fds[1];
}

WindowChannel::~WindowChannel() {
  if (libraryEnd_ >= 0) ::close(libraryEnd_);
  if (readEnd_ >= 0) ::close(readEnd_);
}

std::vector<uint32_t> WindowChannel::TakePending() {
  std::vector<uint32_t> messages;
  if (readEnd_ < 0) return messages;
  for (;;) {
    unsigned char record[kRecordBytes + 1];  // one spare byte shows an oversized datagram
    const ssize_t n = ::recv(readEnd_, record, sizeof record, MSG_DONTWAIT);
    if (n < 0) break;  // nothing more waiting (or the pair failed: nothing to read either way)
    if (static_cast<size_t>(n) != kRecordBytes) continue;
    // The library writes the record in host byte order.
    uint32_t message;
    std::memcpy(&message, record, sizeof message);
    messages.push_back(message);
  }
  return messages;
}

}  // namespace cxconsole

#include "support/window.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace cxtest {

namespace {
constexpr std::size_t kRecordBytes = 24;

template <typename T>
T FieldAt(const uint8_t* record, std::size_t off) {
  T v;
  std::memcpy(&v, record + off, sizeof v);  // host byte order, as posted
  return v;
}
}  // namespace

std::ostream& operator<<(std::ostream& os, const WindowRecord& r) {
  return os << "{message " << r.message << ", reserved " << r.reserved << ", wParam " << r.wParam << ", lParam "
            << r.lParam << "}";
}

struct NotifyWindow::Reader {
  int readEnd = -1;
};

NotifyWindow::NotifyWindow() : reader_(std::make_unique<Reader>()), libraryEnd_(-1) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds) != 0) {
    ADD_FAILURE() << "socketpair: " << std::strerror(errno);
    return;
  }
  libraryEnd_ = fds[0];
  reader_->readEnd = fds[1];
}

NotifyWindow::~NotifyWindow() {
  if (libraryEnd_ >= 0) ::close(libraryEnd_);
  if (reader_->readEnd >= 0) ::close(reader_->readEnd);
}

std::optional<WindowRecord> NotifyWindow::Next(std::chrono::milliseconds timeout) {
  pollfd p{reader_->readEnd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
  uint8_t buf[64];
  const ssize_t n = ::recv(reader_->readEnd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0) return std::nullopt;
  EXPECT_EQ(static_cast<std::size_t>(n), kRecordBytes) << "posted record size";
  if (static_cast<std::size_t>(n) < kRecordBytes) return std::nullopt;
  return WindowRecord{FieldAt<uint32_t>(buf, 0), FieldAt<uint32_t>(buf, 4), FieldAt<int64_t>(buf, 8),
                      FieldAt<int64_t>(buf, 16)};
}

bool NotifyWindow::HasPending() const {
  uint8_t b;
  return ::recv(reader_->readEnd, &b, 1, MSG_PEEK | MSG_DONTWAIT) >= 0;
}

}  // namespace cxtest

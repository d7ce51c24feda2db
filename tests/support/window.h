// A notification "window" for the library on POSIX: one end of an AF_UNIX
// datagram socketpair is handed to the CxNotifyOn* functions; the library
// posts 24-byte records {u32 message, u32 reserved, i64 wParam, i64 lParam}
// in host byte order, read here from the other end.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>

#include "cxplugin.h"

namespace cxtest {

struct WindowRecord {
  uint32_t message = 0;
  uint32_t reserved = 0;
  int64_t wParam = 0;
  int64_t lParam = 0;
  bool operator==(const WindowRecord&) const = default;
};
std::ostream& operator<<(std::ostream& os, const WindowRecord& r);

class NotifyWindow {
 public:
  NotifyWindow();
  ~NotifyWindow();
  NotifyWindow(const NotifyWindow&) = delete;
  NotifyWindow& operator=(const NotifyWindow&) = delete;

  // The end to register with the library.
  CxWindow handle() const { return libraryEnd_; }
  // The next record, waiting up to timeout; none when nothing came. A
  // datagram that is not exactly 24 bytes fails the current test.
  std::optional<WindowRecord> Next(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
  // Whether a record is waiting, without taking it.
  bool HasPending() const;

 private:
  int libraryEnd_ = -1;
  int readEnd_ = -1;
};

}  // namespace cxtest

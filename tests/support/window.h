// A notification window for the CxNotifyOn* functions, one implementation
// per platform. On POSIX it is one end of an AF_UNIX datagram socketpair:
// the library posts 24-byte records {u32 message, u32 reserved, i64 wParam,
// i64 lParam} in host byte order, read here from the other end. On Windows
// it is a message-only window whose posted messages become the same records.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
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

  // The window to register with the library.
  CxWindow handle() const { return libraryEnd_; }
  // The next record, waiting up to timeout; none when nothing came. A
  // datagram that is not exactly 24 bytes fails the current test.
  // Callable from any thread.
  std::optional<WindowRecord> Next(std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
  // Whether a record is waiting, without taking it. Callable from any thread.
  bool HasPending() const;

 private:
  struct Reader;  // the platform's receiving side
  std::unique_ptr<Reader> reader_;
  CxWindow libraryEnd_;  // set by the constructor
};

}  // namespace cxtest

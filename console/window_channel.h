// The window the console registers with the library on POSIX: a datagram
// socketpair. The library posts one 24-byte record per notification to one
// end; the event loop watches the other end and hands each record's message
// identifier to ConsoleLogic::HandleNotification.
#pragma once

#include <cstdint>
#include <vector>

#include "cxplugin.h"

namespace cxconsole {

class WindowChannel {
 public:
  WindowChannel();  // valid() says whether the pair could be made
  ~WindowChannel();
  WindowChannel(const WindowChannel&) = delete;
  WindowChannel& operator=(const WindowChannel&) = delete;

  bool valid() const { return libraryEnd_ >= 0 && readEnd_ >= 0; }
  // The end to register with the library.
  CxWindow handle() const { return libraryEnd_; }
  // The end to watch for input (poll, QSocketNotifier).
  int readFd() const { return readEnd_; }

  // The message identifiers of every record waiting, oldest first, without
  // blocking. Datagrams of another size are dropped.
  std::vector<uint32_t> TakePending();

 private:
  int libraryEnd_ = -1;
  int readEnd_ = -1;
};

}  // namespace cxconsole

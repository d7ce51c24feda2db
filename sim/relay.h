// cxsim --forward: a relay between clients and a real server. Each client's
// connection is carried to the server over a connection of its own, byte
// for byte both ways; with tracing both directions are decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "server.h"

namespace cxsim {

struct RelayTarget {
  std::string host;
  uint16_t port = 0;
};

// "HOST:PORT" (an IPv6 host in brackets); false when it is not one.
bool ParseRelayTarget(const std::string& text, RelayTarget& out);

class Relay {
 public:
  // Listens where options say; trace, maxPendingBytes and readControl apply.
  Relay(ServerOptions options, RelayTarget target);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Prints "listening on HOST:PORT" and relays until `quit` or a stop
  // request. Returns the process exit status.
  int Run();

  // Ends Run() at its next turn. Async-signal-safe.
  static void RequestStop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cxsim

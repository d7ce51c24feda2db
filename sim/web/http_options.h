// The limits of the shared HTTP serving (http_server.h), apart from it so
// that a server's options can name them without its Asio and Beast headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cxsim::web {

struct HttpOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 0;  // 0: any free port
  // Connections in all, and from one client address. At either limit the
  // connection that has waited longest for a request makes room.
  std::size_t maxConnections = 256;
  std::size_t maxPerAddress = 64;
  // A whole request (head and body) must arrive within this, counted from
  // the connection or from the answer before.
  int requestSeconds = 5;
  // A reader that takes nothing of an answer for this long is dropped.
  int idleSeconds = 3;
};

}  // namespace cxsim::web

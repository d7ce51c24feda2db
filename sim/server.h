// The TCP side of cxsim: listener, clients, one poll() loop, outbound
// buffering, and the actions of control lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace cxsim {

struct ServerOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 6005;  // 0: any free port
  bool trace = false;    // print every received frame on stdout
  // Bytes queued for a client that does not read before it is dropped.
  std::size_t maxPendingBytes = std::size_t{1} << 20;
  bool readControl = true;  // take control lines from standard input
  int32_t edition = 0;      // edition word of the version reply; non-zero is CxM
};

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens, prints "listening on HOST:PORT", and serves until `quit` or a
  // stop request. Returns the process exit status.
  int Run();

  // Ends Run() at its next turn. Async-signal-safe.
  static void RequestStop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cxsim

// The TCP side of cxsim: listener, clients, one poll() loop, outbound
// buffering, and the actions of control lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "clock.h"
#include "snapshot.h"

namespace cxsim {

class Recorder;

struct ServerOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 6005;  // 0: any free port
  bool trace = false;    // print every received frame on stdout
  // Bytes queued for a client that does not read before it is dropped; a
  // relay holds back the other side instead.
  std::size_t maxPendingBytes = std::size_t{1} << 20;
  bool readControl = true;  // take control lines from standard input
  int32_t edition = 0;      // edition word of the version reply; non-zero is CxM

  // What the state model plays moves out on; unset, the wall clock.
  std::shared_ptr<const Clock> clock;

  // Views of the dome. With a hub, the loop publishes a snapshot (trace
  // lines included) whenever the state has changed, at most once a
  // SnapshotHub::kInterval, and while anything moves once a
  // SnapshotHub::kMovingInterval; it closes the hub when it stops.
  std::shared_ptr<SnapshotHub> hub;
  // Takes a `snapshot FILE SIZE` line with the state as it is, on the
  // server thread: it must hand the drawing to another thread. Unset, the
  // line is refused (cxsim built without the view).
  std::function<void(std::shared_ptr<const DomeSnapshot> state, const std::string& file, uint32_t size)>
      writeSnapshot;
  std::function<void()> listening;  // called once "listening on" is printed
  // --record: every frame received and sent goes to it, on the server thread.
  std::shared_ptr<Recorder> recorder;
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

  // The port Run() listens on; 0 until it does. Any thread.
  uint16_t BoundPort() const;

  // The drawable state as it stands; only while Run() is not running.
  DomeSnapshot Snapshot() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cxsim

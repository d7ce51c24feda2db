// cxsim's HTTP side: the embedded page, the dome picture, the state as
// JSON and a Server-Sent Events stream of changes, on threads of its own.
// Read-only: no request changes anything; only the embedded files and the
// generated documents are served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "snapshot.h"
#include "state_json.h"

namespace cxsim::web {

struct WebOptions {
  std::string host = "127.0.0.1";
  uint16_t port = 0;            // 0: any free port
  std::size_t maxStreams = 32;  // event streams at once; one more gets 503
  std::size_t threads = 48;     // must exceed maxStreams, or other requests wait for a stream to end
  int eventsPerSecond = 20;     // at most, per stream; changes in between are coalesced
  int pingMs = 500;             // a comment line on a quiet stream, so a closed one is found soon
  int readTimeoutMs = 5000;
  int writeTimeoutMs = 2000;  // a reader stalled this long is dropped
  int keepAliveSeconds = 5;
};

// How the snapshots are drawn; called on HTTP threads, several at once.
// Unset where the build has no view: no picture, no dome coordinates.
struct WebContent {
  // The dome master as PNG, size x size pixels.
  std::function<std::string(const DomeSnapshot& snapshot, int size)> domePng;
  PlaceFn place;
};

// Picture sizes a request may ask for.
constexpr int kMinDomeSize = 64;
constexpr int kMaxDomeSize = 2048;
constexpr int kDefaultDomeSize = 512;

class WebServer {
 public:
  // Reads the state only from the hub the server loop publishes into.
  WebServer(WebOptions options, WebContent content, std::shared_ptr<const SnapshotHub> hub);
  ~WebServer();  // stops and joins every thread
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds and starts serving; false (with the reason in error) when it cannot
  // bind.
  bool Start(std::string& error);
  // The bound port and the page's address, once started.
  uint16_t port() const;
  std::string Address() const;
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cxsim::web

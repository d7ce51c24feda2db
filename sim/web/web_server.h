// cxsim's HTTP side: the embedded page, the dome picture, the state as
// JSON and a Server-Sent Events stream of changes. Read-only: no request
// changes anything; only the embedded files and the generated documents
// are served.
//
// Made for hostile clients: one event thread (Asio) serves every
// connection, so slow or idle clients hold a little memory, not threads.
// The serving (http_server.h) reads requests strictly into a bounded
// buffer and bounds the connections in all and per address, the time a
// request may take to arrive and a reader that takes nothing; this bounds
// how far an event stream's reader may fall behind. Pictures are drawn on a thread of
// their own, so they never hold up the state document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "http_options.h"
#include "snapshot.h"
#include "state_json.h"

namespace cxsim::web {

// The serving's limits, and the page's own.
struct WebOptions : HttpOptions {
  std::size_t maxStreams = 32;       // event streams at once; one more gets 503
  int eventsPerSecond = 20;          // at most, per stream; changes in between are coalesced
  int pingMs = 500;                  // a comment on a quiet stream, so that a gone or stalled reader is found
  int streamBehindMs = 2000;         // a stream whose reader has not taken what was sent this long ago is closed
  std::size_t maxPictureWaits = 16;  // requests waiting for a picture to be drawn; more get 503
  std::size_t cachedPictures = 4;    // sizes of the current snapshot's picture kept
};

// How the snapshots are drawn; called on the HTTP side's picture thread.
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

  // Binds and starts serving; false (with the reason in error) when it
  // cannot bind, e.g. when the port is taken.
  bool Start(std::string& error);
  uint16_t port() const;
  // Addresses a browser can open the page at, the first on this machine;
  // for a wildcard host, one per address of the machine.
  std::vector<std::string> Addresses() const;
  // True when the page is served on every network address (0.0.0.0, ::).
  bool OpenToNetwork() const;
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cxsim::web

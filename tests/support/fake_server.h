// A small show-control server on loopback for socket tests. It listens on
// 127.0.0.1 on a free port, runs its own thread, cuts what each connection
// sends into frames by their length field and records them, and answers:
// the connect request (240) with a configurable plug-in number or not at
// all, every other frame through a responder the test sets. The test can
// also send arbitrary bytes and end a connection. Connections are numbered
// 0, 1, ... in the order they were accepted.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "support/frames.h"
#include "support/net.h"
#include "support/wait.h"

namespace cxtest {

class FakeServer {
 public:
  // Bytes to send back for a received frame; empty: stay silent.
  using Responder = std::function<Bytes(const Bytes& frame)>;

  FakeServer();
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  uint16_t port() const { return port_; }

  // How 240 is answered: with this plug-in number (0 at start), echoing the
  // request's sequence; nullopt leaves it unanswered.
  void AnswerConnectWith(std::optional<uint32_t> pluginNumber);
  // Called on the server thread for every frame except 240.
  void SetResponder(Responder responder);

  std::size_t Connections() const;
  std::vector<Bytes> Frames(std::size_t connection) const;
  std::vector<Bytes> FramesWithCode(std::size_t connection, int32_t code) const;
  // Bytes that did not form a frame (bad sync or length); 0 for a sound client.
  std::size_t MalformedBytes() const;
  // True once the library ended the connection (not the server).
  bool ClosedByClient(std::size_t connection) const;
  // True once the server has closed its descriptor, whoever ended it.
  bool Ended(std::size_t connection) const;

  bool WaitForConnections(std::size_t count, std::chrono::milliseconds timeout = kPatience) const;
  bool WaitForFrames(std::size_t connection, int32_t code, std::size_t count = 1,
                     std::chrono::milliseconds timeout = kPatience) const;

  // One send() of all bytes; false when the connection is gone.
  bool Send(std::size_t connection, const Bytes& bytes);
  // One send() per byte, gap apart, so the library receives them in pieces.
  bool SendBytewise(std::size_t connection, const Bytes& bytes, std::chrono::microseconds gap);
  // Ends the connection from the server side (FIN; later writes of the
  // library meet a closed socket).
  void Close(std::size_t connection);
  // Ends the connection with a reset (RST) instead of FIN: the library's
  // next receive fails rather than seeing the end of the stream.
  void Reset(std::size_t connection);

 private:
  struct Connection;
  void Run();
  void Accept();
  void Read(Connection& c);
  bool SendOn(Connection& c, const uint8_t* data, std::size_t n);
  Connection* Find(std::size_t connection) const;

  net::Socket listener_ = net::kNoSocket;
  net::Wake wake_;
  uint16_t port_ = 0;
  mutable std::mutex mutex_;  // everything below
  bool stop_ = false;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::optional<uint32_t> connectAnswer_ = 0u;
  Responder responder_;
  std::size_t malformed_ = 0;
  std::thread thread_;
};

}  // namespace cxtest

/*
 * Runs a loopback server on one thread that accepts connections, cuts their bytes into frames,
 * records the frames and sends answers, while test threads read the records, send bytes and end
 * connections. mutex_ guards the connection list and the records; each connection's sendMutex
 * guards its descriptor, and where both are held mutex_ is taken first. Close and Reset only shut
 * a connection down and wake the thread, which then reads the end and closes the descriptor.
 */
#include "support/fake_server.h"

#include <gtest/gtest.h>

namespace cxtest {

namespace {
constexpr int32_t kConnectCode = 240;
}

// Connections stay in the list until the server is destroyed, even after they end, so indexes and
// pointers from Find remain valid.
struct FakeServer::Connection {
  net::Socket fd = net::kNoSocket;
  std::mutex sendMutex;   // fd use by senders against its close
  bool fdClosed = false;  // under sendMutex
  // Under the server's mutex:
  Bytes pending;
  std::vector<Bytes> frames;
  bool closedByServer = false;
  bool closedByClient = false;
};

FakeServer::FakeServer() {
  if (!wake_.ok()) {
    ADD_FAILURE() << "no wake-up for the server thread: " << net::LastError();
    return;
  }
  listener_ = net::BoundLoopback(true, port_);
  if (listener_ == net::kNoSocket) {
    ADD_FAILURE() << "cannot listen on 127.0.0.1: " << net::LastError();
    return;
  }
  thread_ = std::thread([this] { Run(); });
}

FakeServer::~FakeServer() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Set before the signal, since Run checks stop_ only at the top of a pass; signalled first, it
    // could drain the wake-up and block again.
    stop_ = true;
  }
  wake_.Signal();
  if (thread_.joinable()) thread_.join();
  for (auto& c : connections_)
    if (!c->fdClosed) net::Close(c->fd);
  net::Close(listener_);
}

void FakeServer::AnswerConnectWith(std::optional<uint32_t> pluginNumber) {
  std::lock_guard<std::mutex> g(mutex_);
  connectAnswer_ = pluginNumber;
}

void FakeServer::SetResponder(Responder responder) {
  std::lock_guard<std::mutex> g(mutex_);
  responder_ = std::move(responder);
}

std::size_t FakeServer::Connections() const {
  std::lock_guard<std::mutex> g(mutex_);
  return connections_.size();
}

std::vector<Bytes> FakeServer::Frames(std::size_t connection) const {
  std::lock_guard<std::mutex> g(mutex_);
  return connection < connections_.size() ? connections_[connection]->frames : std::vector<Bytes>{};
}

std::vector<Bytes> FakeServer::FramesWithCode(std::size_t connection, int32_t code) const {
  std::vector<Bytes> found;
  // Frames returns a copy, so matches can be moved out. The size test skips recorded frames of 16
  // to 19 bytes, on which OutCode would throw.
  for (Bytes& f : Frames(connection))
    if (f.size() >= out::kCode + 4 && OutCode(f) == code) found.push_back(std::move(f));
  return found;
}

std::size_t FakeServer::MalformedBytes() const {
  std::lock_guard<std::mutex> g(mutex_);
  return malformed_;
}

bool FakeServer::ClosedByClient(std::size_t connection) const {
  std::lock_guard<std::mutex> g(mutex_);
  return connection < connections_.size() && connections_[connection]->closedByClient;
}

bool FakeServer::WaitForConnections(std::size_t count, std::chrono::milliseconds timeout) const {
  return WaitFor([&] { return Connections() >= count; }, timeout);
}

bool FakeServer::WaitForFrames(std::size_t connection, int32_t code, std::size_t count,
                               std::chrono::milliseconds timeout) const {
  return WaitFor([&] { return FramesWithCode(connection, code).size() >= count; }, timeout);
}

bool FakeServer::Ended(std::size_t connection) const {
  Connection* c = Find(connection);
  if (!c) return false;
  std::lock_guard<std::mutex> g(c->sendMutex);
  return c->fdClosed;
}

// The pointer outlives the lock because connections are only appended and each has its own
// allocation, which vector growth does not move.
FakeServer::Connection* FakeServer::Find(std::size_t connection) const {
  std::lock_guard<std::mutex> g(mutex_);
  return connection < connections_.size() ? connections_[connection].get() : nullptr;
}

// Holds sendMutex over the whole loop, so other senders cannot split the bytes and the descriptor
// stays open. If 60 of 100 bytes go out, the next round offers the remaining 40.
bool FakeServer::SendOn(Connection& c, const uint8_t* data, std::size_t n) {
  std::lock_guard<std::mutex> g(c.sendMutex);
  if (c.fdClosed) return false;
  while (n > 0) {
    const long sent = net::SendSome(c.fd, data, n);
    if (sent <= 0) return false;
    data += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool FakeServer::Send(std::size_t connection, const Bytes& bytes) {
  Connection* c = Find(connection);
  return c && SendOn(*c, bytes.data(), bytes.size());
}

bool FakeServer::SendBytewise(std::size_t connection, const Bytes& bytes, std::chrono::microseconds gap) {
  Connection* c = Find(connection);
  for (const uint8_t b : bytes) {
    if (!c || !SendOn(*c, &b, 1)) return false;
    std::this_thread::sleep_for(gap);  // pacing, so the pieces travel apart
  }
  return true;
}

void FakeServer::Close(std::size_t connection) {
  Connection* c = Find(connection);
  if (!c) return;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // Marked before the shutdown; otherwise Read could meet the end first and record it as closed
    // by the client.
    c->closedByServer = true;
  }
  {
    std::lock_guard<std::mutex> g(c->sendMutex);
    if (!c->fdClosed) net::ShutdownBoth(c->fd);
  }
  // The server thread reads the end, closes the descriptor and stops
  // polling it (woken here: not every poll reports a local shutdown).
  wake_.Signal();
}

void FakeServer::Reset(std::size_t connection) {
  Connection* c = Find(connection);
  if (!c) return;
  {
    std::lock_guard<std::mutex> g(mutex_);
    c->closedByServer = true;
  }
  {
    std::lock_guard<std::mutex> g(c->sendMutex);
    if (c->fdClosed) return;
    // With a zero linger the close sends RST. Ending the input makes the
    // server thread see the end and close the descriptor, as for any end.
    net::ResetOnClose(c->fd);
  }
  wake_.Signal();
}

void FakeServer::Run() {
  std::vector<net::Socket> sockets;
  std::vector<bool> ready;
  std::vector<Connection*> polled;
  for (;;) {
    // Slot 0 is the wake-up and slot 1 the listener, so polled[i] sits at i + 2: with two
    // connections, polled[1] is ready[3].
    sockets.assign({wake_.socket(), listener_});
    polled.clear();
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (stop_) return;
      for (auto& c : connections_) {
        std::lock_guard<std::mutex> s(c->sendMutex);
        if (c->fdClosed) continue;
        sockets.push_back(c->fd);
        polled.push_back(c.get());
      }
    }
    if (!net::PollReadable(sockets, ready)) {
      ADD_FAILURE() << "poll: " << net::LastError();
      return;
    }
    if (ready[0]) wake_.Drain();
    if (ready[1]) Accept();
    for (std::size_t i = 0; i < polled.size(); ++i) {
      // A connection the server ended is read even when the poll does not
      // report it: Close and Reset wake the poll after their shutdown.
      bool ending;
      {
        std::lock_guard<std::mutex> g(mutex_);
        ending = polled[i]->closedByServer;
      }
      if (ready[i + 2] || ending) Read(*polled[i]);
    }
  }
}

void FakeServer::Accept() {
  const net::Socket fd = net::Accept(listener_);
  if (fd == net::kNoSocket) return;
  auto c = std::make_unique<Connection>();
  c->fd = fd;
  std::lock_guard<std::mutex> g(mutex_);
  connections_.push_back(std::move(c));
}

// Takes at most one buffer per pass; bytes left over make the next poll report the socket again.
// c.fd is read without sendMutex because this thread is the one that closes it.
void FakeServer::Read(Connection& c) {
  uint8_t buf[16384];
  const long n = net::ReceiveNow(c.fd, buf, sizeof buf);
  if (n == net::kWouldBlock) return;
  if (n <= 0) {
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (!c.closedByServer) c.closedByClient = true;
    }
    // The close and the flag share one lock, so a sender either finishes first or sees fdClosed
    // and stops.
    std::lock_guard<std::mutex> s(c.sendMutex);
    net::Close(c.fd);
    c.fdClosed = true;
    return;
  }
  std::vector<Bytes> whole;
  std::optional<uint32_t> connectAnswer;
  Responder responder;
  {
    std::lock_guard<std::mutex> g(mutex_);
    c.pending.insert(c.pending.end(), buf, buf + n);
    // Cut frames by their length; a bad head throws the rest away.
    while (c.pending.size() >= 8) {
      // With 40 bytes pending and a length of 32, one frame is cut and the other 8 bytes, if they
      // are a valid head, wait for the next read.
      const uint32_t length = U32At(c.pending, out::kLength);
      // The lower bound also guarantees progress: a length of 0 would cut nothing and loop
      // forever.
      if (U32At(c.pending, out::kSync) != kSync || length < 16 || length > kMaxFrame) {
        malformed_ += c.pending.size();
        c.pending.clear();
        break;
      }
      if (c.pending.size() < length) break;
      whole.emplace_back(c.pending.begin(), c.pending.begin() + length);
      c.pending.erase(c.pending.begin(), c.pending.begin() + length);
      c.frames.push_back(whole.back());
    }
    // Copied so that the responder runs and answers are sent without mutex_; a responder can then
    // call accessors such as Frames without deadlock.
    connectAnswer = connectAnswer_;
    responder = responder_;
  }
  // The frames are already recorded, so a client that has its answer can rely on the request being
  // in Frames.
  for (const Bytes& f : whole) {
    if (f.size() < out::kCode + 4) continue;
    if (OutCode(f) == kConnectCode) {
      if (connectAnswer) {
        const Bytes answer = AnswerU32(f, *connectAnswer);
        SendOn(c, answer.data(), answer.size());
      }
    } else if (responder) {
      const Bytes answer = responder(f);
      if (!answer.empty()) SendOn(c, answer.data(), answer.size());
    }
  }
}

}  // namespace cxtest

#include "http_server.h"

#include <algorithm>
#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/write.hpp>
#include <sstream>

#include "platform/os.h"

namespace cxsim::web {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// What one connection buffers of what it received: a request head and a
// little more (the body or the next request, pipelined).
constexpr std::size_t kBufferLimit = kMaxHead + 8 * 1024;
// After a last answer, how long and how much of what the client still
// sends is read and dropped before the connection closes (closing with
// bytes unread resets it, which can lose the answer on the way).
constexpr auto kLinger = std::chrono::seconds(1);
constexpr std::size_t kLingerBytes = 64 * 1024;
// What a client may send after asking for a stream.
constexpr std::size_t kStreamInputBytes = 4096;
// Writes of a stream remembered for telling how far behind its reader is.
constexpr std::size_t kStreamWrites = 256;

// Every answer's head: nothing a page may load from elsewhere, no type
// sniffing, no caching.
template <typename Message>
void CommonFields(Message& m, const char* type) {
  m.set("Content-Security-Policy",
        "default-src 'self'; img-src 'self' blob:; connect-src 'self'; frame-ancestors 'none'");
  m.set("X-Content-Type-Options", "nosniff");
  m.set(http::field::cache_control, "no-store");
  m.set(http::field::content_type, type);
}

}  // namespace

// ---- a connection ----

HttpSession::HttpSession(HttpServer& server, tcp::socket socket, std::string address)
    : m_(server),
      socket_(std::move(socket)),
      timer_(server.io_),
      address_(std::move(address)),
      reader_(*server.hosts_),
      buffer_(kBufferLimit) {
  self_ = m_.sessions_.insert(m_.sessions_.end(), this);
  ++m_.perAddress_[address_];
}

HttpSession::~HttpSession() { Unregister(); }

void HttpSession::Close() {
  if (closed_) return;
  closed_ = true;
  boost::system::error_code ignored;
  socket_.close(ignored);
  timer_.cancel();
  Unregister();
}

void HttpSession::Unregister() {
  if (!registered_) return;
  registered_ = false;
  m_.sessions_.erase(self_);
  if (--m_.perAddress_[address_] == 0) m_.perAddress_.erase(address_);
  if (stream_ && streamClosed_) streamClosed_();
}

void HttpSession::NoDeadline() { timer_.expires_at(Clock::time_point::max()); }

// The connection is closed at `when` unless moved on before.
void HttpSession::Deadline(Clock::time_point when) {
  timer_.expires_at(when);
  timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
    const auto self = weak.lock();
    if (ec || !self || self->timer_.expiry() > Clock::now()) return;
    self->Close();
  });
}

void HttpSession::ReadRequest() {
  waiting_ = true;
  since_ = Clock::now();
  Deadline(since_ + std::chrono::seconds(m_.options_.requestSeconds));
  Parse();
}

void HttpSession::Parse() {
  if (closed_) return;
  const auto data = buffer_.data();
  const RequestReader::Result r = reader_.Next(std::string_view(static_cast<const char*>(data.data()), data.size()));
  buffer_.consume(r.used);
  switch (r.kind) {
    case RequestReader::Result::NeedMore: {
      const std::size_t room = std::min<std::size_t>(4096, buffer_.max_size() - buffer_.size());
      if (room == 0) {  // the reader bounds a head well below the buffer
        Close();
        return;
      }
      socket_.async_read_some(buffer_.prepare(room),
                              [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
                                if (ec) {
                                  self->Close();
                                  return;
                                }
                                self->buffer_.commit(n);
                                self->Parse();
                              });
      return;
    }
    case RequestReader::Result::Refused: {
      waiting_ = false;
      keepAlive_ = false;
      head_ = false;
      Plain(r.refusal.status, r.refusal.text,
            r.refusal.allowGetHead ? Field{{http::field::allow, "GET, HEAD"}} : std::nullopt);
      return;
    }
    case RequestReader::Result::Done:
      waiting_ = false;
      head_ = r.request.head;
      keepAlive_ = r.request.keepAlive;
      m_.handler_(*this, r.request);
      return;
  }
}

void HttpSession::Plain(unsigned status, const std::string& text, Field field) {
  Answer(status, "text/plain; charset=utf-8", std::make_shared<const std::string>(text + "\n"), field);
}

void HttpSession::Answer(unsigned status, const char* type, Bytes bytes, Field field) {
  const std::string_view body = *bytes;
  Answer(status, type, std::move(bytes), body, field);
}

void HttpSession::Answer(unsigned status, const char* type, Bytes hold, std::string_view body, Field field) {
  hold_ = std::move(hold);
  response_ = std::make_unique<http::response<http::span_body<const char>>>();
  auto& r = *response_;
  r.result(status);
  r.version(11);
  CommonFields(r, type);
  if (field) r.set(field->first, field->second);
  r.keep_alive(keepAlive_ && !m_.stopping_);
  if (head_) {
    r.content_length(body.size());
  } else {
    r.body() = boost::beast::span<const char>(body.data(), body.size());
    r.prepare_payload();
  }
  serializer_ = std::make_unique<http::response_serializer<http::span_body<const char>>>(r);
  if (head_) serializer_->split(true);
  WriteSome();
}

// One piece at a time, so that a reader that takes nothing for
// idleSeconds is dropped however big the answer.
void HttpSession::WriteSome() {
  Deadline(Clock::now() + std::chrono::seconds(m_.options_.idleSeconds));
  const auto done = [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) {
    if (ec) return self->Close();
    if (self->head_ ? !self->serializer_->is_header_done() : !self->serializer_->is_done()) return self->WriteSome();
    const bool again = self->response_->keep_alive();
    self->serializer_.reset();
    self->response_.reset();
    self->hold_.reset();
    if (again) return self->ReadRequest();
    self->Linger();
  };
  if (head_)
    http::async_write_header(socket_, *serializer_, done);
  else
    http::async_write_some(socket_, *serializer_, done);
}

// Ends the sending side, then drops what the client still sends for a
// moment.
void HttpSession::Linger() {
  boost::system::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  Deadline(Clock::now() + kLinger);
  Drain(kLingerBytes);
}

// Reads and drops up to `budget` bytes, then closes.
void HttpSession::Drain(std::size_t budget) {
  socket_.async_read_some(asio::buffer(scratch_),
                          [self = shared_from_this(), budget](const boost::system::error_code& ec, std::size_t n) {
                            if (ec || n >= budget) return self->Close();
                            self->Drain(budget - n);
                          });
}

void HttpSession::OpenStream(const char* type, const std::string& first, std::function<void()> written,
                             std::function<void()> closed) {
  stream_ = true;
  written_ = std::move(written);
  streamClosed_ = std::move(closed);
  NoDeadline();
  // The head and then the stream until either side closes; the stream's
  // end is the connection's.
  http::response<http::empty_body> r;
  r.result(200);
  r.version(11);
  CommonFields(r, type);
  r.set("X-Accel-Buffering", "no");
  r.keep_alive(false);
  std::ostringstream head;
  head << r.base();
  StreamWrite(head.str() + first);
  // A little more from the client is dropped; its end ends the stream.
  Drain(kStreamInputBytes);
}

void HttpSession::StreamWrite(std::string text) {
  streamWriting_ = true;
  streamText_ = std::move(text);
  Deadline(Clock::now() + std::chrono::seconds(m_.options_.idleSeconds));
  asio::async_write(socket_, asio::buffer(streamText_),
                    [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
                      if (ec) return self->Close();
                      self->streamWriting_ = false;
                      self->NoDeadline();
                      const Clock::time_point now = Clock::now();
                      self->writtenBytes_ += n;
                      if (self->writes_.size() >= kStreamWrites) self->writes_.pop_front();
                      self->writes_.emplace_back(now, self->writtenBytes_);
                      if (!self->closed_ && self->written_) self->written_();
                    });
}

bool HttpSession::Behind(Clock::time_point now, int ms) {
  std::size_t untaken = 0;
  if (!os::UntakenBytes(static_cast<os::Socket>(socket_.native_handle()), largestWindow_, untaken)) return false;
  const uint64_t taken = writtenBytes_ > untaken ? writtenBytes_ - untaken : 0;
  while (!writes_.empty() && writes_.front().second <= taken) writes_.pop_front();
  return !writes_.empty() && now - writes_.front().first > std::chrono::milliseconds(ms);
}

// ---- the server ----

HttpServer::HttpServer(asio::io_context& io, HttpOptions options, Handler handler)
    : io_(io), options_(std::move(options)), handler_(std::move(handler)), acceptor_(io), acceptRetry_(io) {}

HttpServer::~HttpServer() { Shutdown(); }

bool HttpServer::Start(std::string& error) {
  std::string bound;
  const os::Socket listener = os::Listen(options_.host, options_.port, bound, port_, error);
  if (listener == os::kNoSocket) {
    error = "HTTP: " + error;
    return false;
  }
  boost::system::error_code ec;
  acceptor_.assign(bound.front() == '[' ? tcp::v6() : tcp::v4(), static_cast<int>(listener), ec);
  if (ec) {
    os::Close(listener);
    error = "HTTP: cannot serve on " + bound + ": " + ec.message();
    return false;
  }

  const bool wildcard = HostCheck::IsWildcard(options_.host);
  std::vector<std::string> own;
  if (wildcard) {
    own = os::LocalAddresses();
    own.push_back(os::HostName());
  }
  hosts_.emplace(options_.host, port_, own);
  const auto url = [&](const std::string& host) {
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port_) + "/";
  };
  if (wildcard) {
    // Loopback first, then the machine's other addresses a browser can use
    // (on "::" IPv6 ones too; link-local ones need a zone, so not those).
    const bool v6 = options_.host.find(':') != std::string::npos;
    addresses_.push_back(url(v6 ? "::1" : "127.0.0.1"));
    for (const std::string& a : own) {
      const bool aV6 = a.find(':') != std::string::npos;
      if (a.empty() || a == "::1" || a.rfind("127.", 0) == 0 || a.rfind("fe80", 0) == 0 || (aV6 && !v6)) continue;
      if (std::find(addresses_.begin(), addresses_.end(), url(a)) == addresses_.end()) addresses_.push_back(url(a));
    }
  } else {
    addresses_.push_back(url(options_.host));
  }
  Accept();
  return true;
}

void HttpServer::Shutdown() {
  stopping_ = true;
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  acceptRetry_.cancel();
  for (HttpSession* s : std::vector<HttpSession*>(sessions_.begin(), sessions_.end())) s->Close();
}

void HttpServer::Accept() {
  acceptor_.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
    if (stopping_ || !acceptor_.is_open()) return;
    if (!ec) {
      Admit(std::move(socket));
      return Accept();
    }
    // Out of descriptors, say: try again in a moment rather than at once.
    acceptRetry_.expires_after(std::chrono::milliseconds(100));
    acceptRetry_.async_wait([this](const boost::system::error_code& waited) {
      if (!waited && !stopping_) Accept();
    });
  });
}

// At the limit in all or for this address, the connection that has waited
// longest for a request (an idle or a slow one) makes room: a new client is
// never turned away by ones that send nothing. Only when every connection
// is busy answering is the new one refused.
void HttpServer::Admit(tcp::socket socket) {
  boost::system::error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return;
  const std::string address = peer.address().to_string();
  const bool full = sessions_.size() >= options_.maxConnections;
  const auto count = perAddress_.find(address);
  const bool addressFull = count != perAddress_.end() && count->second >= options_.maxPerAddress;
  if (full || addressFull) {
    HttpSession* oldest = nullptr;
    for (HttpSession* s : sessions_)
      if (s->Waiting() && (full || s->address() == address) && (!oldest || s->since() < oldest->since())) oldest = s;
    if (!oldest) return;  // the socket closes here
    oldest->Close();
  }
  socket.set_option(tcp::no_delay(true), ec);
  std::make_shared<HttpSession>(*this, std::move(socket), address)->Start();
}

}  // namespace cxsim::web

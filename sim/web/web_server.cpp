#include "web_server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "assets.h"
#include "host_check.h"
#include "platform/os.h"
#include "request_reader.h"

namespace cxsim::web {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Bytes = std::shared_ptr<const std::string>;

// What one connection buffers of what it received: a request head and a
// little more (the body or the next request, pipelined).
constexpr std::size_t kBufferLimit = kMaxHead + 8 * 1024;
// After a last answer, how long and how much of what the client still
// sends is read and dropped before the connection closes (closing with
// bytes unread resets it, which can lose the answer on the way).
constexpr auto kLinger = std::chrono::seconds(1);
constexpr std::size_t kLingerBytes = 64 * 1024;
// What a client may send after asking for an event stream.
constexpr std::size_t kStreamInputBytes = 4096;
// Writes of a stream remembered for telling how far behind its reader is.
constexpr std::size_t kStreamWrites = 256;

// Every stream's comment each pingMs, padded to 2 KiB: a reader that stops
// taking what is sent shows only once its receive window shrinks, which a
// trickle of small events does not make it do for minutes; 4 KB a second
// does within a second or two.
const std::string& PingText() {
  static const std::string text = ": ping" + std::string(2040, ' ') + "\n\n";
  return text;
}

std::string EventText(uint64_t state, uint64_t trace, bool moving) {
  return "event: change\ndata: {\"state\":" + std::to_string(state) + ",\"trace\":" + std::to_string(trace) +
         ",\"moving\":" + (moving ? "true" : "false") + "}\n\n";
}

// Every answer's head: nothing the page may load from elsewhere, no type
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

struct WebServer::Impl {
  class Session;

  Impl(WebOptions o, WebContent c, std::shared_ptr<const SnapshotHub> h)
      : options(std::move(o)), content(std::move(c)), hub(std::move(h)) {}

  WebOptions options;
  WebContent content;
  std::shared_ptr<const SnapshotHub> hub;
  uint16_t port = 0;
  std::optional<HostCheck> hosts;
  std::vector<std::string> addresses;
  std::atomic<bool> stopping{false};

  // Every connection lives on the event thread; so does everything up to
  // the picture queue.
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  tcp::acceptor acceptor{io};
  asio::steady_timer pingTimer{io};
  asio::steady_timer acceptRetry{io};
  std::list<Session*> sessions;
  std::unordered_map<std::string, std::size_t> perAddress;
  std::size_t streams = 0;
  uint64_t generation = 0;  // what the dispatcher published: the streams send it when it moves
  uint64_t stateCount = 0;
  uint64_t traceCount = 0;
  bool moving = false;  // whether anything moved in the newest snapshot published
  uint64_t stateGeneration = ~uint64_t{0};  // the state document of one generation, built once
  Bytes stateDoc;
  struct Picture {
    int size;
    uint64_t generation;
    Bytes png;
  };
  std::list<Picture> pictures;  // most recently used first
  std::map<int, std::vector<std::shared_ptr<Session>>> pictureWaits;
  std::size_t pictureWaiting = 0;

  // The picture thread's queue: sizes to draw, oldest first.
  std::mutex pictureMutex;
  std::condition_variable pictureWake;
  std::deque<int> pictureJobs;

  std::mutex dispatchMutex;
  std::condition_variable dispatchWake;

  std::thread ioThread;
  std::thread dispatchThread;
  std::thread pictureThread;

  std::shared_ptr<const DomeSnapshot> Latest() const;
  void Accept();
  void Admit(tcp::socket socket);
  void Ping();
  void Publish(uint64_t state, uint64_t trace, bool moves);
  Bytes StateDocument();
  void Dispatch();
  void DrawPictures();
  void Drawn(int size, uint64_t generation, Bytes png);
};

// One client connection: requests read one at a time and answered in
// order; an event stream once it asks for one.
class WebServer::Impl::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Impl& m, tcp::socket socket, std::string address)
      : m_(m), socket_(std::move(socket)), timer_(m.io), address_(std::move(address)), reader_(*m.hosts) {
    self_ = m_.sessions.insert(m_.sessions.end(), this);
    ++m_.perAddress[address_];
  }
  ~Session() { Unregister(); }

  const std::string& address() const { return address_; }
  // Waiting for a request to arrive, since when.
  bool Waiting() const { return waiting_ && !closed_; }
  Clock::time_point since() const { return since_; }

  void Start() { ReadRequest(); }

  void Close() {
    if (closed_) return;
    closed_ = true;
    boost::system::error_code ignored;
    socket_.close(ignored);
    timer_.cancel();
    Unregister();
  }

  // A picture drawn for this request.
  void Picture(const Bytes& png) { Answer(200, "image/png", png); }

  // News or a ping for an event stream, unless it is busy writing.
  void Kick();

 private:
  Impl& m_;
  tcp::socket socket_;
  asio::steady_timer timer_;
  std::string address_;
  RequestReader reader_;
  boost::beast::flat_buffer buffer_{kBufferLimit};
  std::list<Session*>::iterator self_;
  bool registered_ = true;
  bool closed_ = false;
  bool waiting_ = true;
  Clock::time_point since_ = Clock::now();
  // The answer being written.
  bool head_ = false;
  bool keepAlive_ = true;
  std::unique_ptr<http::response<http::span_body<const char>>> response_;
  std::unique_ptr<http::response_serializer<http::span_body<const char>>> serializer_;
  Bytes hold_;
  // An event stream.
  bool stream_ = false;
  bool streamWriting_ = false;
  std::string streamText_;
  uint64_t seen_ = 0;
  uint64_t written_ = 0;
  Clock::time_point lastPing_ = Clock::now();
  std::deque<std::pair<Clock::time_point, uint64_t>> writes_;  // when, and the total written after it
  uint32_t largestWindow_ = 0;
  std::array<char, 4096> scratch_{};

  void Unregister() {
    if (!registered_) return;
    registered_ = false;
    m_.sessions.erase(self_);
    if (--m_.perAddress[address_] == 0) m_.perAddress.erase(address_);
    if (stream_) --m_.streams;
  }

  void NoDeadline() { timer_.expires_at(Clock::time_point::max()); }

  // The connection is closed at `when` unless moved on before.
  void Deadline(Clock::time_point when) {
    timer_.expires_at(when);
    timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
      const auto self = weak.lock();
      if (ec || !self || self->timer_.expiry() > Clock::now()) return;
      self->Close();
    });
  }

  void ReadRequest() {
    waiting_ = true;
    since_ = Clock::now();
    Deadline(since_ + std::chrono::seconds(m_.options.requestSeconds));
    Parse();
  }

  void Parse() {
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
              r.refusal.allowGetHead
                  ? std::optional<std::pair<http::field, const char*>>{{http::field::allow, "GET, HEAD"}}
                  : std::nullopt);
        return;
      }
      case RequestReader::Result::Done:
        waiting_ = false;
        head_ = r.request.head;
        keepAlive_ = r.request.keepAlive;
        Handle(r.request);
        return;
    }
  }

  void Handle(const Request& q) {
    using T = Request::Target;
    switch (q.target) {
      case T::BadPath:
        return Plain(400, "bad path");
      case T::NotFound:
        return Plain(404, "not found");
      case T::BadSize:
        return Plain(400, "size: a whole number of pixels from " + std::to_string(kMinDomeSize) + " to " +
                              std::to_string(kMaxDomeSize));
      case T::Asset: {
        const Asset* a = FindAsset(q.path);
        return Answer(200, a->type, nullptr, std::string_view(reinterpret_cast<const char*>(a->data), a->size));
      }
      case T::State:
        return Answer(200, "application/json", m_.StateDocument());
      case T::Picture:
        return AskPicture(q.size);
      case T::Events:
        return OpenStream();
    }
  }

  void AskPicture(int size) {
    if (!m_.content.domePng) return Plain(503, "this cxsim was built without the view: no picture");
    const uint64_t generation = m_.Latest()->generation;
    for (auto it = m_.pictures.begin(); it != m_.pictures.end(); ++it) {
      if (it->size != size || it->generation != generation) continue;
      m_.pictures.splice(m_.pictures.begin(), m_.pictures, it);
      return Answer(200, "image/png", it->png);
    }
    if (m_.pictureWaiting >= m_.options.maxPictureWaits)
      return Plain(503, "busy drawing: try again", std::pair{http::field::retry_after, "1"});
    // Waits, with nothing read meanwhile, for the picture thread.
    NoDeadline();
    auto& waiting = m_.pictureWaits[size];
    waiting.push_back(shared_from_this());
    ++m_.pictureWaiting;
    if (waiting.size() == 1) {
      {
        std::lock_guard lock(m_.pictureMutex);
        m_.pictureJobs.push_back(size);
      }
      m_.pictureWake.notify_one();
    }
  }

  void Plain(unsigned status, const std::string& text,
             std::optional<std::pair<http::field, const char*>> field = std::nullopt) {
    Answer(status, "text/plain; charset=utf-8", std::make_shared<const std::string>(text + "\n"), field);
  }

  void Answer(unsigned status, const char* type, Bytes bytes,
              std::optional<std::pair<http::field, const char*>> field = std::nullopt) {
    const std::string_view body = *bytes;
    Answer(status, type, std::move(bytes), body, field);
  }

  // Writes one answer; then the next request is read, or the connection
  // closes.
  void Answer(unsigned status, const char* type, Bytes hold, std::string_view body,
              std::optional<std::pair<http::field, const char*>> field = std::nullopt) {
    hold_ = std::move(hold);
    response_ = std::make_unique<http::response<http::span_body<const char>>>();
    auto& r = *response_;
    r.result(status);
    r.version(11);
    CommonFields(r, type);
    if (field) r.set(field->first, field->second);
    r.keep_alive(keepAlive_ && !m_.stopping);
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
  void WriteSome() {
    Deadline(Clock::now() + std::chrono::seconds(m_.options.idleSeconds));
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
  void Linger() {
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    Deadline(Clock::now() + kLinger);
    Drain(kLingerBytes);
  }
  // Reads and drops up to `budget` bytes, then closes.
  void Drain(std::size_t budget) {
    socket_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this(), budget](const boost::system::error_code& ec, std::size_t n) {
                              if (ec || n >= budget) return self->Close();
                              self->Drain(budget - n);
                            });
  }

  void OpenStream() {
    if (head_) {
      keepAlive_ = false;
      return Answer(200, "text/event-stream", nullptr, std::string_view());
    }
    if (m_.streams >= m_.options.maxStreams)
      return Plain(503, "too many event streams", std::pair{http::field::retry_after, "5"});
    stream_ = true;
    ++m_.streams;
    NoDeadline();
    // The head and then events until either side closes; the stream's end
    // is the connection's.
    http::response<http::empty_body> r;
    r.result(200);
    r.version(11);
    CommonFields(r, "text/event-stream");
    r.set("X-Accel-Buffering", "no");
    r.keep_alive(false);
    std::ostringstream head;
    head << r.base();
    seen_ = m_.generation;
    Write(head.str() + "retry: 1000\n\n" + EventText(m_.stateCount, m_.traceCount, m_.moving));
    // A little more from the client is dropped; its end ends the stream.
    Drain(kStreamInputBytes);
  }

  void Write(std::string text) {
    streamWriting_ = true;
    streamText_ = std::move(text);
    Deadline(Clock::now() + std::chrono::seconds(m_.options.idleSeconds));
    asio::async_write(socket_, asio::buffer(streamText_),
                      [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
                        if (ec) return self->Close();
                        self->streamWriting_ = false;
                        self->NoDeadline();
                        const Clock::time_point now = Clock::now();
                        self->written_ += n;
                        if (self->writes_.size() >= kStreamWrites) self->writes_.pop_front();
                        self->writes_.emplace_back(now, self->written_);
                        self->Kick();
                      });
  }

  // Whether the reader has left untaken what was written streamBehindMs
  // ago or longer (the socket tells how much it has not taken).
  bool Behind(Clock::time_point now) {
    std::size_t untaken = 0;
    if (!os::UntakenBytes(static_cast<os::Socket>(socket_.native_handle()), largestWindow_, untaken)) return false;
    const uint64_t taken = written_ > untaken ? written_ - untaken : 0;
    while (!writes_.empty() && writes_.front().second <= taken) writes_.pop_front();
    return !writes_.empty() && now - writes_.front().first > std::chrono::milliseconds(m_.options.streamBehindMs);
  }
};

void WebServer::Impl::Session::Kick() {
  if (!stream_ || streamWriting_ || closed_) return;
  const Clock::time_point now = Clock::now();
  if (m_.stopping) return Close();
  if (Behind(now)) return Close();
  std::string text;
  if (seen_ != m_.generation) {
    seen_ = m_.generation;
    text = EventText(m_.stateCount, m_.traceCount, m_.moving);
  }
  if (now - lastPing_ >= std::chrono::milliseconds(m_.options.pingMs) * 9 / 10) {
    lastPing_ = now;
    text += PingText();
  }
  if (!text.empty()) Write(std::move(text));
}

std::shared_ptr<const DomeSnapshot> WebServer::Impl::Latest() const {
  static const auto kEmpty = std::make_shared<const DomeSnapshot>();
  std::shared_ptr<const DomeSnapshot> s = hub->Latest();
  return s ? s : kEmpty;
}

Bytes WebServer::Impl::StateDocument() {
  const std::shared_ptr<const DomeSnapshot> s = Latest();
  if (!stateDoc || stateGeneration != s->generation) {
    stateDoc = std::make_shared<const std::string>(StateJson(*s, content.place));
    stateGeneration = s->generation;
  }
  return stateDoc;
}

// ---- connections ----

void WebServer::Impl::Accept() {
  acceptor.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
    if (stopping || !acceptor.is_open()) return;
    if (!ec) {
      Admit(std::move(socket));
      return Accept();
    }
    // Out of descriptors, say: try again in a moment rather than at once.
    acceptRetry.expires_after(std::chrono::milliseconds(100));
    acceptRetry.async_wait([this](const boost::system::error_code& waited) {
      if (!waited && !stopping) Accept();
    });
  });
}

// At the limit in all or for this address, the connection that has waited
// longest for a request (an idle or a slow one) makes room: a new client is
// never turned away by ones that send nothing. Only when every connection
// is busy answering is the new one refused.
void WebServer::Impl::Admit(tcp::socket socket) {
  boost::system::error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return;
  const std::string address = peer.address().to_string();
  const bool full = sessions.size() >= options.maxConnections;
  const auto count = perAddress.find(address);
  const bool addressFull = count != perAddress.end() && count->second >= options.maxPerAddress;
  if (full || addressFull) {
    Session* oldest = nullptr;
    for (Session* s : sessions)
      if (s->Waiting() && (full || s->address() == address) && (!oldest || s->since() < oldest->since())) oldest = s;
    if (!oldest) return;  // the socket closes here
    oldest->Close();
  }
  socket.set_option(tcp::no_delay(true), ec);
  std::make_shared<Session>(*this, std::move(socket), address)->Start();
}

// ---- the event stream ----

// Wakes the quiet streams for a ping, every pingMs.
void WebServer::Impl::Ping() {
  pingTimer.expires_after(std::chrono::milliseconds(options.pingMs));
  pingTimer.async_wait([this](const boost::system::error_code& ec) {
    if (ec || stopping) return;
    for (Session* s : std::vector<Session*>(sessions.begin(), sessions.end())) s->Kick();
    Ping();
  });
}

void WebServer::Impl::Publish(uint64_t state, uint64_t trace, bool moves) {
  ++generation;
  stateCount = state;
  traceCount = trace;
  moving = moves;
  for (Session* s : std::vector<Session*>(sessions.begin(), sessions.end())) s->Kick();
}

// Follows the hub and publishes its news on the event thread: at most one
// generation per interval, carrying the newest counts.
void WebServer::Impl::Dispatch() {
  const auto interval = std::chrono::microseconds(1'000'000 / std::max(1, options.eventsPerSecond));
  constexpr auto kTick = std::chrono::milliseconds(50);  // how soon a stop is seen
  Clock::time_point last = Clock::now() - interval;
  uint64_t done = 0;
  while (!stopping) {
    std::shared_ptr<const DomeSnapshot> newer;
    if (hub->Closed()) {
      std::unique_lock lock(dispatchMutex);
      dispatchWake.wait_for(lock, kTick, [&] { return stopping.load(); });
      continue;
    }
    newer = hub->WaitNewer(done, kTick);
    if (!newer || newer->generation == done) continue;
    {
      std::unique_lock lock(dispatchMutex);
      if (dispatchWake.wait_until(lock, last + interval, [&] { return stopping.load(); })) return;
    }
    const std::shared_ptr<const DomeSnapshot> latest = hub->Latest();
    done = latest->generation;
    last = Clock::now();
    asio::post(io, [this, state = latest->generation, trace = latest->traceTotal, moves = latest->moving] {
      Publish(state, trace, moves);
    });
  }
}

// ---- the picture ----

// The picture thread: one drawing at a time, the oldest asked size first;
// everyone waiting for that size gets the one drawing.
void WebServer::Impl::DrawPictures() {
  for (;;) {
    int size = 0;
    {
      std::unique_lock lock(pictureMutex);
      pictureWake.wait(lock, [&] { return stopping || !pictureJobs.empty(); });
      if (stopping) return;
      size = pictureJobs.front();
      pictureJobs.pop_front();
    }
    const std::shared_ptr<const DomeSnapshot> snapshot = Latest();
    auto png = std::make_shared<const std::string>(content.domePng(*snapshot, size));
    asio::post(io,
               [this, size, generation = snapshot->generation, png = std::move(png)] { Drawn(size, generation, png); });
  }
}

void WebServer::Impl::Drawn(int size, uint64_t drawnGeneration, Bytes png) {
  std::erase_if(pictures, [&](const Picture& p) { return p.size == size; });
  pictures.push_front({size, drawnGeneration, png});
  if (pictures.size() > options.cachedPictures) pictures.pop_back();
  const auto it = pictureWaits.find(size);
  if (it == pictureWaits.end()) return;
  const std::vector<std::shared_ptr<Session>> waiting = std::move(it->second);
  pictureWaits.erase(it);
  pictureWaiting -= waiting.size();
  for (const auto& s : waiting) s->Picture(png);
}

// ---- the server ----

WebServer::WebServer(WebOptions options, WebContent content, std::shared_ptr<const SnapshotHub> hub)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(content), std::move(hub))) {}

WebServer::~WebServer() { Stop(); }

bool WebServer::Start(std::string& error) {
  Impl& m = *impl_;
  std::string bound;
  const os::Socket listener = os::Listen(m.options.host, m.options.port, bound, m.port, error);
  if (listener == os::kNoSocket) {
    error = "HTTP: " + error;
    return false;
  }
  boost::system::error_code ec;
  m.acceptor.assign(bound.front() == '[' ? tcp::v6() : tcp::v4(), static_cast<int>(listener), ec);
  if (ec) {
    os::Close(listener);
    error = "HTTP: cannot serve on " + bound + ": " + ec.message();
    return false;
  }

  const bool wildcard = HostCheck::IsWildcard(m.options.host);
  std::vector<std::string> own;
  if (wildcard) {
    own = os::LocalAddresses();
    own.push_back(os::HostName());
  }
  m.hosts.emplace(m.options.host, m.port, own);
  const auto url = [&](const std::string& host) {
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(m.port) + "/";
  };
  if (wildcard) {
    // Loopback first, then the machine's other addresses a browser can use
    // (on "::" IPv6 ones too; link-local ones need a zone, so not those).
    const bool v6 = m.options.host.find(':') != std::string::npos;
    m.addresses.push_back(url(v6 ? "::1" : "127.0.0.1"));
    for (const std::string& a : own) {
      const bool aV6 = a.find(':') != std::string::npos;
      if (a.empty() || a == "::1" || a.rfind("127.", 0) == 0 || a.rfind("fe80", 0) == 0 || (aV6 && !v6)) continue;
      if (std::find(m.addresses.begin(), m.addresses.end(), url(a)) == m.addresses.end()) m.addresses.push_back(url(a));
    }
  } else {
    m.addresses.push_back(url(m.options.host));
  }

  m.Accept();
  m.Ping();
  m.ioThread = std::thread([&m] { m.io.run(); });
  m.dispatchThread = std::thread([&m] { m.Dispatch(); });
  if (m.content.domePng) m.pictureThread = std::thread([&m] { m.DrawPictures(); });
  return true;
}

uint16_t WebServer::port() const { return impl_->port; }

std::vector<std::string> WebServer::Addresses() const { return impl_->addresses; }

bool WebServer::OpenToNetwork() const { return HostCheck::IsWildcard(impl_->options.host); }

// Ends the dispatcher and the picture thread, then closes every
// connection on the event thread, which then has nothing left to do.
void WebServer::Stop() {
  Impl& m = *impl_;
  if (m.stopping.exchange(true)) return;
  // Each lock taken and left, so that a thread between its look at the
  // flag and its wait is woken.
  { std::lock_guard lock(m.dispatchMutex); }
  m.dispatchWake.notify_all();
  { std::lock_guard lock(m.pictureMutex); }
  m.pictureWake.notify_all();
  if (m.dispatchThread.joinable()) m.dispatchThread.join();
  if (m.pictureThread.joinable()) m.pictureThread.join();
  asio::post(m.io, [&m] {
    boost::system::error_code ignored;
    m.acceptor.close(ignored);
    m.pingTimer.cancel();
    m.acceptRetry.cancel();
    m.pictureWaits.clear();
    for (Impl::Session* s : std::vector<Impl::Session*>(m.sessions.begin(), m.sessions.end())) s->Close();
  });
  m.work.reset();
  if (m.ioThread.joinable()) m.ioThread.join();
}

}  // namespace cxsim::web

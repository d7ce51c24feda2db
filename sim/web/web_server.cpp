#include "web_server.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "assets.h"
#include "host_check.h"
#include "http_server.h"
#include "request_reader.h"

namespace cxsim::web {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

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

}  // namespace

struct WebServer::Impl {
  // What an event stream's reader has been sent.
  struct Stream {
    std::weak_ptr<HttpSession> session;
    uint64_t seen = 0;
    Clock::time_point lastPing = Clock::now();
  };

  Impl(WebOptions o, WebContent c, std::shared_ptr<const SnapshotHub> h)
      : options(std::move(o)), content(std::move(c)), hub(std::move(h)) {}

  WebOptions options;
  WebContent content;
  std::shared_ptr<const SnapshotHub> hub;
  std::atomic<bool> stopping{false};

  // Every connection lives on the event thread; so does everything up to
  // the picture queue.
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  asio::steady_timer pingTimer{io};
  std::unordered_map<Stream*, std::unique_ptr<Stream>> streams;
  uint64_t generation = 0;  // what the dispatcher published: the streams send it when it moves
  uint64_t stateCount = 0;
  uint64_t traceCount = 0;
  bool moving = false;                      // whether anything moved in the newest snapshot published
  uint64_t stateGeneration = ~uint64_t{0};  // the state document of one generation, built once
  Bytes stateDoc;
  struct Picture {
    int size;
    uint64_t generation;
    Bytes png;
  };
  std::list<Picture> pictures;  // most recently used first
  std::map<int, std::vector<std::shared_ptr<HttpSession>>> pictureWaits;
  std::size_t pictureWaiting = 0;
  HttpServer http{io,
                  static_cast<const HttpOptions&>(options),
                  [this](HttpSession& s, const Request& q) { Handle(s, q); }};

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
  void Handle(HttpSession& s, const Request& q);
  void AskPicture(HttpSession& s, int size);
  void OpenStream(HttpSession& s);
  void Kick(Stream& st);
  void KickAll();
  void Ping();
  void Publish(uint64_t state, uint64_t trace, bool moves);
  Bytes StateDocument();
  void Dispatch();
  void DrawPictures();
  void Drawn(int size, uint64_t generation, Bytes png);
};

void WebServer::Impl::Handle(HttpSession& s, const Request& q) {
  using T = Request::Target;
  switch (q.target) {
    case T::BadPath:
      return s.Plain(400, "bad path");
    case T::NotFound:
      return s.Plain(404, "not found");
    case T::BadSize:
      return s.Plain(400, "size: a whole number of pixels from " + std::to_string(kMinDomeSize) + " to " +
                              std::to_string(kMaxDomeSize));
    case T::Asset: {
      const Asset* a = FindAsset(q.path);
      return s.Answer(200, a->type, nullptr, std::string_view(reinterpret_cast<const char*>(a->data), a->size));
    }
    case T::State:
      return s.Answer(200, "application/json", StateDocument());
    case T::Picture:
      return AskPicture(s, q.size);
    case T::Events:
      return OpenStream(s);
  }
}

void WebServer::Impl::AskPicture(HttpSession& s, int size) {
  if (!content.domePng) return s.Plain(503, "this cxsim was built without the view: no picture");
  const uint64_t latest = Latest()->generation;
  for (auto it = pictures.begin(); it != pictures.end(); ++it) {
    if (it->size != size || it->generation != latest) continue;
    pictures.splice(pictures.begin(), pictures, it);
    return s.Answer(200, "image/png", it->png);
  }
  if (pictureWaiting >= options.maxPictureWaits)
    return s.Plain(503, "busy drawing: try again", std::pair{http::field::retry_after, "1"});
  // Waits, with nothing read meanwhile, for the picture thread.
  s.NoDeadline();
  auto& waiting = pictureWaits[size];
  waiting.push_back(s.shared_from_this());
  ++pictureWaiting;
  if (waiting.size() == 1) {
    {
      std::lock_guard lock(pictureMutex);
      pictureJobs.push_back(size);
    }
    pictureWake.notify_one();
  }
}

void WebServer::Impl::OpenStream(HttpSession& s) {
  if (s.head()) {
    s.CloseAfterAnswer();
    return s.Answer(200, "text/event-stream", nullptr, std::string_view());
  }
  if (streams.size() >= options.maxStreams)
    return s.Plain(503, "too many event streams", std::pair{http::field::retry_after, "5"});
  auto owned = std::make_unique<Stream>();
  Stream* st = owned.get();
  st->session = s.weak_from_this();
  st->seen = generation;
  streams.emplace(st, std::move(owned));
  s.OpenStream(
      "text/event-stream", "retry: 1000\n\n" + EventText(stateCount, traceCount, moving), [this, st] { Kick(*st); },
      [this, st] { streams.erase(st); });
}

// News or a ping for an event stream, unless it is busy writing.
void WebServer::Impl::Kick(Stream& st) {
  const std::shared_ptr<HttpSession> s = st.session.lock();
  if (!s || !s->StreamReady()) return;
  const Clock::time_point now = Clock::now();
  if (stopping) return s->Close();
  if (s->Behind(now, options.streamBehindMs)) return s->Close();
  std::string text;
  if (st.seen != generation) {
    st.seen = generation;
    text = EventText(stateCount, traceCount, moving);
  }
  if (now - st.lastPing >= std::chrono::milliseconds(options.pingMs) * 9 / 10) {
    st.lastPing = now;
    text += PingText();
  }
  if (!text.empty()) s->StreamWrite(std::move(text));
}

void WebServer::Impl::KickAll() {
  std::vector<Stream*> all;
  for (const auto& [st, owned] : streams) all.push_back(st);
  for (Stream* st : all)
    if (streams.count(st)) Kick(*st);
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

// ---- the event stream ----

// Wakes the quiet streams for a ping, every pingMs.
void WebServer::Impl::Ping() {
  pingTimer.expires_after(std::chrono::milliseconds(options.pingMs));
  pingTimer.async_wait([this](const boost::system::error_code& ec) {
    if (ec || stopping) return;
    KickAll();
    Ping();
  });
}

void WebServer::Impl::Publish(uint64_t state, uint64_t trace, bool moves) {
  ++generation;
  stateCount = state;
  traceCount = trace;
  moving = moves;
  KickAll();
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
  const std::vector<std::shared_ptr<HttpSession>> waiting = std::move(it->second);
  pictureWaits.erase(it);
  pictureWaiting -= waiting.size();
  for (const auto& s : waiting) s->Answer(200, "image/png", png);
}

// ---- the server ----

WebServer::WebServer(WebOptions options, WebContent content, std::shared_ptr<const SnapshotHub> hub)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(content), std::move(hub))) {}

WebServer::~WebServer() { Stop(); }

bool WebServer::Start(std::string& error) {
  Impl& m = *impl_;
  if (!m.http.Start(error)) return false;
  m.Ping();
  m.ioThread = std::thread([&m] { m.io.run(); });
  m.dispatchThread = std::thread([&m] { m.Dispatch(); });
  if (m.content.domePng) m.pictureThread = std::thread([&m] { m.DrawPictures(); });
  return true;
}

uint16_t WebServer::port() const { return impl_->http.port(); }

std::vector<std::string> WebServer::Addresses() const { return impl_->http.Addresses(); }

bool WebServer::OpenToNetwork() const { return HostCheck::IsWildcard(impl_->options.host); }

// Ends the dispatcher and the picture thread, then closes every
// connection on the event thread, which then has nothing left to do.
void WebServer::Stop() {
  Impl& m = *impl_;
  if (m.stopping.exchange(true)) return;
  m.http.BeginStop();
  // Each lock taken and left, so that a thread between its look at the
  // flag and its wait is woken.
  { std::lock_guard lock(m.dispatchMutex); }
  m.dispatchWake.notify_all();
  { std::lock_guard lock(m.pictureMutex); }
  m.pictureWake.notify_all();
  if (m.dispatchThread.joinable()) m.dispatchThread.join();
  if (m.pictureThread.joinable()) m.pictureThread.join();
  asio::post(m.io, [&m] {
    m.pingTimer.cancel();
    m.pictureWaits.clear();
    m.http.Shutdown();
  });
  m.work.reset();
  if (m.ioThread.joinable()) m.ioThread.join();
}

}  // namespace cxsim::web

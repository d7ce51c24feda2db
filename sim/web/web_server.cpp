#include "web_server.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "assets.h"
#include "platform/os.h"

namespace cxsim::web {
namespace {

using Clock = std::chrono::steady_clock;

// Bodies bigger than this are refused; no request of ours has one.
constexpr std::size_t kMaxBody = 4096;
// Header fields a request may carry (each line is bounded by cpp-httplib:
// 8192 bytes, as is the request line).
constexpr std::size_t kMaxHeaders = 64;

// The security headers every answer carries: nothing the page may load
// from elsewhere, no type sniffing.
const httplib::Headers& CommonHeaders() {
  static const httplib::Headers headers{
      {"Content-Security-Policy",
       "default-src 'self'; img-src 'self' blob:; "
       "connect-src 'self'; frame-ancestors 'none'"},
      {"X-Content-Type-Options", "nosniff"},
      {"Cache-Control", "no-store"},
  };
  return headers;
}

void Plain(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

// Size of /dome.png: the "size" parameter, all digits and in range.
std::optional<int> ParseSize(const httplib::Request& req) {
  if (!req.has_param("size")) return kDefaultDomeSize;
  const std::string text = req.get_param_value("size");
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < kMinDomeSize || value > kMaxDomeSize)
    return std::nullopt;
  return value;
}

// A path that tries to climb or that only a file system would read.
bool SuspiciousPath(const std::string& path) {
  return path.empty() || path[0] != '/' || path.find("..") != std::string::npos ||
         path.find('\\') != std::string::npos || path.find('\0') != std::string::npos;
}

}  // namespace

struct WebServer::Impl {
  Impl(WebOptions o, WebContent c, std::shared_ptr<const SnapshotHub> h)
      : options(std::move(o)), content(std::move(c)), hub(std::move(h)) {}

  WebOptions options;
  WebContent content;
  std::shared_ptr<const SnapshotHub> hub;
  httplib::Server http;
  uint16_t port = 0;
  std::thread listenThread;
  std::thread dispatchThread;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> streams{0};

  // What the dispatcher last published; streams wait for generation to move.
  std::mutex mutex;
  std::condition_variable published;
  uint64_t generation = 0;
  uint64_t stateCount = 0;
  uint64_t traceCount = 0;
  bool moving = false;

  void Routes();
  void Dispatch();
  std::shared_ptr<const DomeSnapshot> Latest() const;
  void ServeEvents(httplib::Response& res);
  bool StreamEvents(httplib::DataSink& sink);
  std::string EventText(uint64_t state, uint64_t trace, bool moves) const {
    return "event: change\ndata: {\"state\":" + std::to_string(state) + ",\"trace\":" + std::to_string(trace) +
           ",\"moving\":" + (moves ? "true" : "false") + "}\n\n";
  }
};

void WebServer::Impl::Routes() {
  http.new_task_queue = [n = options.threads] { return new httplib::ThreadPool(n); };
  http.set_payload_max_length(kMaxBody);
  http.set_keep_alive_timeout(options.keepAliveSeconds);
  http.set_read_timeout(std::chrono::milliseconds(options.readTimeoutMs));
  http.set_write_timeout(std::chrono::milliseconds(options.writeTimeoutMs));
  http.set_tcp_nodelay(true);
  http.set_default_headers(CommonHeaders());

  // Everything but GET and HEAD is refused before routing, and so is a path
  // that looks like a way out of the embedded files.
  http.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "GET" && req.method != "HEAD") {
      res.set_header("Allow", "GET, HEAD");
      Plain(res, 405, "read-only: only GET and HEAD");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.headers.size() > kMaxHeaders) {
      Plain(res, 431, "too many header fields");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (SuspiciousPath(req.path)) {
      Plain(res, 400, "bad path");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (res.body.empty()) Plain(res, res.status, "error " + std::to_string(res.status));
  });
  http.set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) { Plain(res, 500, "internal error"); });

  http.Get("/", [](const httplib::Request&, httplib::Response& res) {
    const Asset* page = FindAsset("/index.html");
    res.set_content(reinterpret_cast<const char*>(page->data), page->size, page->type);
  });
  for (const Asset& asset : Assets()) {
    http.Get(asset.path, [&asset](const httplib::Request&, httplib::Response& res) {
      res.set_content(reinterpret_cast<const char*>(asset.data), asset.size, asset.type);
    });
  }
  http.Get("/state.json", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(StateJson(*Latest(), content.place), "application/json");
  });
  http.Get("/dome.png", [this](const httplib::Request& req, httplib::Response& res) {
    const std::optional<int> size = ParseSize(req);
    if (!size) {
      Plain(res, 400,
            "size: a whole number of pixels from " + std::to_string(kMinDomeSize) + " to " +
                std::to_string(kMaxDomeSize));
      return;
    }
    if (!content.domePng) {
      Plain(res, 503, "this cxsim was built without the view: no picture");
      return;
    }
    res.set_content(content.domePng(*Latest(), *size), "image/png");
  });
  http.Get("/events", [this](const httplib::Request&, httplib::Response& res) { ServeEvents(res); });
}

void WebServer::Impl::ServeEvents(httplib::Response& res) {
  if (streams.fetch_add(1) >= options.maxStreams) {
    streams.fetch_sub(1);
    res.set_header("Retry-After", "5");
    Plain(res, 503, "too many event streams");
    return;
  }
  res.set_header("X-Accel-Buffering", "no");
  res.set_chunked_content_provider(
      "text/event-stream", [this](std::size_t, httplib::DataSink& sink) { return StreamEvents(sink); },
      [this](bool) { streams.fetch_sub(1); });
}

// Runs on the stream's own HTTP thread until the client goes, the write
// times out, or the server stops. Each wake-up sends only the latest
// counts, so nothing queues up for a slow reader.
bool WebServer::Impl::StreamEvents(httplib::DataSink& sink) {
  std::unique_lock lock(mutex);
  uint64_t seen = generation;
  std::string text = "retry: 1000\n\n" + EventText(stateCount, traceCount, moving);
  for (;;) {
    lock.unlock();
    if (!sink.write(text.data(), text.size())) return false;
    lock.lock();
    const bool moved = published.wait_for(lock, std::chrono::milliseconds(options.pingMs),
                                          [&] { return stopping || generation != seen; });
    if (stopping) {
      lock.unlock();
      sink.done();
      return true;
    }
    seen = generation;
    text = moved ? EventText(stateCount, traceCount, moving) : std::string(": ping\n\n");
  }
}

// Follows the hub and publishes its news to the streams: at most one
// generation per interval, carrying the newest snapshot's counts.
void WebServer::Impl::Dispatch() {
  const auto interval = std::chrono::microseconds(1'000'000 / std::max(1, options.eventsPerSecond));
  Clock::time_point last = Clock::now() - interval;
  uint64_t done = 0;
  while (!stopping) {
    const std::shared_ptr<const DomeSnapshot> newer = hub->WaitNewer(done, std::chrono::milliseconds(200));
    const bool news = newer && newer->generation != done;
    std::unique_lock lock(mutex);
    if (!news) {
      // Nothing new; a closed hub never has news again.
      if (hub->Closed()) published.wait(lock, [&] { return stopping.load(); });
      continue;
    }
    published.wait_until(lock, last + interval, [&] { return stopping.load(); });
    if (stopping) return;
    const std::shared_ptr<const DomeSnapshot> latest = hub->Latest();
    done = latest->generation;
    stateCount = latest->generation;
    traceCount = latest->traceTotal;
    moving = latest->moving;
    ++generation;
    lock.unlock();
    last = Clock::now();
    published.notify_all();
  }
}

// The newest snapshot; an empty one before the server's first.
std::shared_ptr<const DomeSnapshot> WebServer::Impl::Latest() const {
  static const auto kEmpty = std::make_shared<const DomeSnapshot>();
  std::shared_ptr<const DomeSnapshot> s = hub->Latest();
  return s ? s : kEmpty;
}

WebServer::WebServer(WebOptions options, WebContent content, std::shared_ptr<const SnapshotHub> hub)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(content), std::move(hub))) {}

WebServer::~WebServer() { Stop(); }

bool WebServer::Start(std::string& error) {
  Impl& m = *impl_;
  m.Routes();
  const int bound = m.options.port ? (m.http.bind_to_port(m.options.host, m.options.port) ? m.options.port : -1)
                                   : m.http.bind_to_any_port(m.options.host);
  if (bound <= 0) {
    error = "cannot listen for HTTP on " + m.options.host + ":" + std::to_string(m.options.port);
    return false;
  }
  m.port = static_cast<uint16_t>(bound);
  m.dispatchThread = std::thread([&m] { m.Dispatch(); });
  m.listenThread = std::thread([&m] { m.http.listen_after_bind(); });
  return true;
}

uint16_t WebServer::port() const { return impl_->port; }

std::string WebServer::Address() const {
  const std::string& host = impl_->options.host;
  const bool v6 = host.find(':') != std::string::npos;
  return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(impl_->port) + "/";
}

// cpp-httplib's stop closes the listener and ends each connection after
// its current request, but a thread waiting for a connection's next
// request waits out the keep-alive timeout. So the listener goes first,
// then the streams end (and see it gone), then every connection still open
// is shut down under its thread, which wakes to the end of it at once.
void WebServer::Stop() {
  Impl& m = *impl_;
  {
    std::lock_guard lock(m.mutex);
    if (m.stopping.exchange(true)) return;
  }
  m.http.stop();
  m.published.notify_all();
  if (m.port != 0) os::ShutDownAccepted(m.port);
  if (m.listenThread.joinable()) m.listenThread.join();
  if (m.dispatchThread.joinable()) m.dispatchThread.join();
}

}  // namespace cxsim::web

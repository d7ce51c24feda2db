// The HTTP serving shared by the project's servers (cxsim's page,
// cxosc's OSCQuery): listening, one session per connection on the
// caller's Asio event thread, requests read strictly (request_reader.h)
// into a bounded buffer and answered in order, the Host check, the
// deadlines, and the connections in all and per address bounded. What a
// request gets is the handler's: it answers at once, later (after
// NoDeadline) or turns the connection into a stream.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/span_body.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host_check.h"
#include "http_options.h"
#include "request_reader.h"

namespace cxsim::web {

using Bytes = std::shared_ptr<const std::string>;


class HttpServer;

// One client connection: requests read one at a time and answered in
// order; a stream once the handler opens one. Lives on the event thread.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  using Clock = std::chrono::steady_clock;
  using Field = std::optional<std::pair<boost::beast::http::field, const char*>>;

  HttpSession(HttpServer& server, boost::asio::ip::tcp::socket socket, std::string address);
  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  const std::string& address() const { return address_; }
  // Waiting for a request to arrive, since when.
  bool Waiting() const { return waiting_ && !closed_; }
  Clock::time_point since() const { return since_; }
  // The request being answered is a HEAD.
  bool head() const { return head_; }

  void Start() { ReadRequest(); }
  void Close();

  // Writes one answer; then the next request is read, or the connection
  // closes. `hold` keeps `body` alive while it is written.
  void Answer(unsigned status, const char* type, Bytes hold, std::string_view body, Field field = std::nullopt);
  void Answer(unsigned status, const char* type, Bytes bytes, Field field = std::nullopt);
  void Plain(unsigned status, const std::string& text, Field field = std::nullopt);
  // An answer comes later: no deadline meanwhile.
  void NoDeadline();
  // The connection closes after the answer to this request.
  void CloseAfterAnswer() { keepAlive_ = false; }

  // Turns the connection into a stream of `type`: the head and `first`,
  // then what StreamWrite sends until either side closes. `written` is
  // called after each write while the stream lasts, `closed` once at its
  // end.
  void OpenStream(const char* type, const std::string& first, std::function<void()> written,
                  std::function<void()> closed);
  // A stream that can take a write now.
  bool StreamReady() const { return stream_ && !streamWriting_ && !closed_; }
  void StreamWrite(std::string text);
  // Whether the reader has left untaken what was written `ms` ago or
  // longer (the socket tells how much it has not taken).
  bool Behind(Clock::time_point now, int ms);

 private:
  HttpServer& m_;
  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer timer_;
  std::string address_;
  RequestReader reader_;
  boost::beast::flat_buffer buffer_;
  std::list<HttpSession*>::iterator self_;
  bool registered_ = true;
  bool closed_ = false;
  bool waiting_ = true;
  Clock::time_point since_ = Clock::now();
  // The answer being written.
  bool head_ = false;
  bool keepAlive_ = true;
  std::unique_ptr<boost::beast::http::response<boost::beast::http::span_body<const char>>> response_;
  std::unique_ptr<boost::beast::http::response_serializer<boost::beast::http::span_body<const char>>> serializer_;
  Bytes hold_;
  // A stream.
  bool stream_ = false;
  bool streamWriting_ = false;
  std::string streamText_;
  std::function<void()> written_;
  std::function<void()> streamClosed_;
  uint64_t writtenBytes_ = 0;
  std::deque<std::pair<Clock::time_point, uint64_t>> writes_;  // when, and the total written after it
  uint32_t largestWindow_ = 0;
  std::array<char, 4096> scratch_{};

  void Unregister();
  void Deadline(Clock::time_point when);
  void ReadRequest();
  void Parse();
  void WriteSome();
  void Linger();
  void Drain(std::size_t budget);
};

class HttpServer {
 public:
  // Called on the event thread for each request that passed the reader.
  using Handler = std::function<void(HttpSession& session, const Request& request)>;

  HttpServer(boost::asio::io_context& io, HttpOptions options, Handler handler);
  // Closes what is left; on the event thread, or once it has stopped.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and starts accepting; false (with the reason in error) when it
  // cannot bind, e.g. when the port is taken.
  bool Start(std::string& error);
  uint16_t port() const { return port_; }
  // Addresses a browser can open it at, the first on this machine; for a
  // wildcard host, one per address of the machine.
  const std::vector<std::string>& Addresses() const { return addresses_; }
  // From any thread: answers from now on close their connections.
  void BeginStop() { stopping_ = true; }
  bool stopping() const { return stopping_; }
  // On the event thread: stops accepting and closes every connection.
  void Shutdown();

 private:
  friend class HttpSession;
  boost::asio::io_context& io_;
  HttpOptions options_;
  Handler handler_;
  uint16_t port_ = 0;
  std::optional<HostCheck> hosts_;
  std::vector<std::string> addresses_;
  std::atomic<bool> stopping_{false};
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer acceptRetry_;
  std::list<HttpSession*> sessions_;
  std::unordered_map<std::string, std::size_t> perAddress_;

  void Accept();
  void Admit(boost::asio::ip::tcp::socket socket);
};

}  // namespace cxsim::web

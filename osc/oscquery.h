// OSCQuery: the address space as JSON over HTTP, each method with its
// type tags, description (the header's text, units included) and ranges,
// and HOST_INFO naming where OSC is taken. Served by cxsim's HTTP serving
// (http_server.h): the same strict reader, Host check, deadlines and
// connection limits as its page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

namespace cxosc {

struct QueryInfo {
  std::string name = "cxosc";
  std::string oscHost;
  uint16_t oscPort = 0;
};

// The JSON answer for `path` (with `attribute`, one attribute of that
// node), or an empty string when no node is there.
std::string QueryJson(const QueryInfo& info, const std::string& path, const std::string& attribute);

class QueryServer {
 public:
  QueryServer(boost::asio::io_context& io, QueryInfo info);
  ~QueryServer();  // on the event thread, or once it has stopped
  // Binds host:port (0: any free port); false with the reason in error.
  bool Start(const std::string& host, uint16_t port, std::string& error);
  uint16_t port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cxosc

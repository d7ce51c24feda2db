#include "oscquery.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "host_check.h"
#include "methods.h"
#include "request_reader.h"

namespace cxosc {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using nlohmann::json;

constexpr std::size_t kMaxConnections = 64;
constexpr int kRequestSeconds = 5;

json MethodNode(const Method& m) {
  json node;
  node["FULL_PATH"] = m.address;
  node["TYPE"] = m.inputs;
  node["ACCESS"] = 2;  // takes messages; queries answer at /cx/reply/...
  std::string text = m.description;
  json range = json::array();
  bool anyRange = false;
  for (std::size_t k = 0; k < m.arguments.size(); ++k) {
    const Argument& a = m.arguments[k];
    text += std::string(k == 0 ? " Arguments: " : "; ") + a.name;
    if (a.unit[0] || static_cast<int>(k) >= m.required) {
      text += " (";
      if (a.unit[0]) text += a.unit;
      if (static_cast<int>(k) >= m.required) text += std::string(a.unit[0] ? ", " : "") + "optional, 0 by default";
      text += ")";
    }
    if (a.doc[0]) text += ": " + std::string(a.doc);
    json r = nullptr;
    if (a.hasLow) {
      r = json::object({{"MIN", a.low}});
      if (a.hasHigh) r["MAX"] = a.high;
      anyRange = true;
    }
    range.push_back(r);
  }
  if (m.outputs[0]) text += std::string(" Answers at /cx/reply/") + (m.address + 4) + ".";
  node["DESCRIPTION"] = text;
  if (anyRange) node["RANGE"] = range;
  return node;
}

// The tree of containers down to every method.
const json& Tree() {
  static const json tree = [] {
    json root = {{"FULL_PATH", "/"}, {"DESCRIPTION", "Caelix server commands and queries"}};
    for (const Method& m : Methods()) {
      json* node = &root;
      std::string path;
      const std::string address = m.address;
      for (std::size_t at = 1; at < address.size();) {
        const std::size_t slash = address.find('/', at);
        const std::string part = address.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        path += "/" + part;
        json& child = (*node)["CONTENTS"][part];
        if (slash == std::string::npos) {
          child = MethodNode(m);
          break;
        }
        if (!child.contains("FULL_PATH")) child["FULL_PATH"] = path;
        node = &child;
        at = slash + 1;
      }
    }
    return root;
  }();
  return tree;
}

}  // namespace

std::string QueryJson(const QueryInfo& info, const std::string& path, const std::string& attribute) {
  if (attribute == "HOST_INFO") {
    return json{{"NAME", info.name},
                {"OSC_IP", info.oscHost},
                {"OSC_PORT", info.oscPort},
                {"OSC_TRANSPORT", "UDP"},
                {"EXTENSIONS",
                 {{"ACCESS", true},
                  {"VALUE", false},
                  {"RANGE", true},
                  {"DESCRIPTION", true},
                  {"TAGS", false},
                  {"CLIPMODE", false},
                  {"UNIT", false},
                  {"CRITICAL", false},
                  {"LISTEN", false},
                  {"PATH_CHANGED", false}}}}
        .dump();
  }
  const json* node = &Tree();
  for (std::size_t at = 1; at < path.size();) {
    const std::size_t slash = path.find('/', at);
    const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (!part.empty()) {
      if (!node->contains("CONTENTS") || !(*node)["CONTENTS"].contains(part)) return "";
      node = &(*node)["CONTENTS"][part];
    }
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  if (attribute.empty()) return node->dump();
  if (!node->contains(attribute)) return "";
  return json{{attribute, (*node)[attribute]}}.dump();
}

struct QueryServer::Impl : std::enable_shared_from_this<QueryServer::Impl> {
  asio::io_context& io;
  QueryInfo info;
  tcp::acceptor acceptor{io};
  std::unique_ptr<cxsim::web::HostCheck> hosts;
  std::size_t open = 0;

  Impl(asio::io_context& context, QueryInfo i) : io(context), info(std::move(i)) {}

  struct Session : std::enable_shared_from_this<Session> {
    std::shared_ptr<Impl> server;
    tcp::socket socket;
    cxsim::web::RequestReader reader;
    asio::steady_timer deadline;
    std::string in;
    std::array<char, 4096> chunk{};
    std::string out;
    bool closing = false;

    Session(std::shared_ptr<Impl> s, tcp::socket sock)
        : server(std::move(s)), socket(std::move(sock)), reader(*server->hosts), deadline(server->io) {}
    ~Session() { --server->open; }

    void Start() {
      Arm();
      Read();
    }
    void Arm() {
      deadline.expires_after(std::chrono::seconds(kRequestSeconds));
      deadline.async_wait([self = shared_from_this()](boost::system::error_code e) {
        if (!e) self->Close();
      });
    }
    void Close() {
      boost::system::error_code ignored;
      deadline.cancel();
      socket.close(ignored);
    }
    void Read() {
      socket.async_read_some(asio::buffer(chunk),
                             [self = shared_from_this()](boost::system::error_code e, std::size_t n) {
                               if (e) return self->Close();
                               self->in.append(self->chunk.data(), n);
                               self->Take();
                             });
    }
    void Take() {
      for (;;) {
        cxsim::web::RequestReader::Result r = reader.Next(in);
        in.erase(0, r.used);
        if (r.kind == r.NeedMore) {
          if (!closing) Read();
          break;
        }
        if (r.kind == r.Refused) {
          Answer(r.refusal.status, r.refusal.text + "\n", "text/plain", false, false);
          closing = true;
          break;
        }
        const cxsim::web::Request& q = r.request;
        const std::string body = q.target == cxsim::web::Request::Target::BadPath
                                     ? std::string()
                                     : QueryJson(server->info, q.asked, q.query);
        if (body.empty())
          Answer(404, "no such node\n", "text/plain", q.head, q.keepAlive);
        else
          Answer(200, body, "application/json", q.head, q.keepAlive);
        if (!q.keepAlive) {
          closing = true;
          break;
        }
        Arm();
      }
      Flush();
    }
    void Answer(unsigned status, const std::string& body, const char* type, bool head, bool keepAlive) {
      const char* reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Refused";
      out += "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
             (keepAlive ? "" : "Connection: close\r\n") + "\r\n" + (head ? std::string() : body);
    }
    bool writing = false;
    void Flush() {
      if (writing || out.empty()) {
        if (!writing && closing) Close();
        return;
      }
      writing = true;
      auto data = std::make_shared<std::string>(std::move(out));
      out.clear();
      asio::async_write(socket, asio::buffer(*data),
                        [self = shared_from_this(), data](boost::system::error_code e, std::size_t) {
                          self->writing = false;
                          if (e) return self->Close();
                          self->Flush();
                        });
    }
  };

  void Accept() {
    acceptor.async_accept([self = shared_from_this()](boost::system::error_code e, tcp::socket socket) {
      if (e == asio::error::operation_aborted) return;
      if (!e) {
        if (self->open >= kMaxConnections) {
          boost::system::error_code ignored;
          socket.close(ignored);
        } else {
          ++self->open;
          std::make_shared<Session>(self, std::move(socket))->Start();
        }
      }
      self->Accept();
    });
  }
};

QueryServer::QueryServer(asio::io_context& io, QueryInfo info) : impl_(std::make_shared<Impl>(io, std::move(info))) {}
QueryServer::~QueryServer() {
  boost::system::error_code ignored;
  impl_->acceptor.close(ignored);
}

bool QueryServer::Start(const std::string& host, uint16_t port, std::string& error) {
  boost::system::error_code e;
  const auto address = asio::ip::make_address(host, e);
  if (e) {
    error = "not an address: " + host;
    return false;
  }
  const tcp::endpoint at(address, port);
  impl_->acceptor.open(at.protocol(), e);
  if (!e) impl_->acceptor.set_option(tcp::acceptor::reuse_address(true), e);
  if (!e) impl_->acceptor.bind(at, e);
  if (!e) impl_->acceptor.listen(asio::socket_base::max_listen_connections, e);
  if (e) {
    error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + e.message();
    return false;
  }
  impl_->hosts = std::make_unique<cxsim::web::HostCheck>(host, impl_->acceptor.local_endpoint().port(),
                                                         std::vector<std::string>{});
  impl_->Accept();
  return true;
}

uint16_t QueryServer::port() const { return impl_->acceptor.local_endpoint().port(); }

}  // namespace cxosc

#include "oscquery.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "http_server.h"
#include "methods.h"

namespace cxosc {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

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
                // One transport only can be named; TCP on the same port
                // (SLIP or length-prefixed) is left for clients to know.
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

struct QueryServer::Impl {
  Impl(asio::io_context& context, QueryInfo i) : io(context), info(std::move(i)) {}
  asio::io_context& io;
  QueryInfo info;
  std::optional<cxsim::web::HttpServer> http;
};

QueryServer::QueryServer(asio::io_context& io, QueryInfo info) : impl_(std::make_unique<Impl>(io, std::move(info))) {}
QueryServer::~QueryServer() = default;

bool QueryServer::Start(const std::string& host, uint16_t port, std::string& error) {
  Impl& m = *impl_;
  cxsim::web::HttpOptions options;
  options.host = host;
  options.port = port;
  m.http.emplace(m.io, options, [&m](cxsim::web::HttpSession& s, const cxsim::web::Request& q) {
    std::string body =
        q.target == cxsim::web::Request::Target::BadPath ? std::string() : QueryJson(m.info, q.asked, q.query);
    if (body.empty()) return s.Plain(404, "no such node");
    s.Answer(200, "application/json", std::make_shared<const std::string>(std::move(body)));
  });
  return m.http->Start(error);
}

uint16_t QueryServer::port() const { return impl_->http ? impl_->http->port() : 0; }

}  // namespace cxosc

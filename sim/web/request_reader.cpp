#include "request_reader.h"

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <charconv>

#include "assets.h"
#include "web_server.h"

namespace cxsim::web {
namespace {

namespace http = boost::beast::http;

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX decoded; nothing when a % is not followed by two hex digits.
std::optional<std::string> Decoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = Hex(s[i + 1]), lo = Hex(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// A path that tries to climb, or that only a file system would read.
bool SuspiciousPath(std::string_view path) {
  return path.empty() || path[0] != '/' || path.find("..") != std::string_view::npos ||
         path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos;
}

// The first "size" argument of a query, decoded.
std::optional<std::string> SizeArgument(std::string_view query) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == "size") return Decoded(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::optional<int> ParseSize(const std::optional<std::string>& text) {
  if (!text) return kDefaultDomeSize;
  int value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (text->empty() || ec != std::errc() || end != text->data() + text->size() || value < kMinDomeSize ||
      value > kMaxDomeSize)
    return std::nullopt;
  return value;
}

RequestReader::Result Refuse(unsigned status, std::string text) {
  RequestReader::Result r;
  r.kind = RequestReader::Result::Refused;
  r.refusal = {status, std::move(text)};
  return r;
}

Request::Target Route(std::string_view target, Request& request) {
  const std::size_t q = target.find('?');
  const std::optional<std::string> path = Decoded(target.substr(0, q));
  if (!path || SuspiciousPath(*path)) return Request::Target::BadPath;
  request.path = *path;
  request.asked = *path;
  if (q != std::string_view::npos) request.query = std::string(target.substr(q + 1));
  if (*path == "/state.json") return Request::Target::State;
  if (*path == "/events") return Request::Target::Events;
  if (*path == "/dome.png") {
    const std::optional<int> size =
        ParseSize(q == std::string_view::npos ? std::nullopt : SizeArgument(target.substr(q + 1)));
    if (!size) return Request::Target::BadSize;
    request.size = *size;
    return Request::Target::Picture;
  }
  if (*path == "/") request.path = "/index.html";
  return FindAsset(request.path) ? Request::Target::Asset : Request::Target::NotFound;
}

}  // namespace

struct RequestReader::Parser {
  http::request_parser<http::string_body> p;
};

RequestReader::RequestReader(const HostCheck& hosts) : hosts_(hosts) {}
RequestReader::~RequestReader() = default;

RequestReader::Result RequestReader::Next(std::string_view data) {
  Result result;
  if (!parser_) {
    // Empty lines before a request line are skipped, as the protocol asks.
    while (result.used + 1 < data.size() && data[result.used] == '\r' && data[result.used + 1] == '\n')
      result.used += 2;
    // Nothing, or a CR that may start one more empty line: wait.
    if (result.used >= data.size() || (result.used + 1 == data.size() && data[result.used] == '\r')) return result;
    parser_ = std::make_unique<Parser>();
    parser_->p.header_limit(kMaxHead);
    parser_->p.body_limit(kMaxBody);
    checked_ = false;
    headBytes_ = 0;
    before_ = 0;
    scanned_ = 0;
    headEnded_ = false;
  }
  auto& p = parser_->p;
  for (;;) {
    const std::string_view rest = data.substr(result.used);
    if (std::optional<Refusal> refused = ScanHead(rest)) {
      Result r;
      r.kind = Result::Refused;
      r.refusal = std::move(*refused);
      return r;
    }
    boost::beast::error_code ec;
    const std::size_t used = p.put(boost::asio::buffer(rest.data(), rest.size()), ec);
    if (ec == http::error::header_limit) {
      const bool lineDone = headBytes_ > 0 || rest.substr(0, kMaxLine).find('\n') != std::string_view::npos;
      return lineDone ? Refuse(431, "request head too big") : Refuse(414, "request line too long");
    }
    if (ec == http::error::body_limit) return Refuse(413, "no request here takes a body");
    if (ec && ec != http::error::need_more) return Refuse(400, "malformed request: " + ec.message());
    if (!checked_) {
      headBytes_ += used;
      for (std::size_t i = used > 3 ? used - 3 : 0; i < used; ++i)
        before_ = (before_ << 8) | static_cast<unsigned char>(rest[i]);
      scanned_ = scanned_ > used ? scanned_ - used : 0;
    }
    if (p.is_header_done() && !checked_) {
      checked_ = true;
      if (std::optional<Refusal> refused = Check()) {
        Result r;
        r.kind = Result::Refused;
        r.refusal = std::move(*refused);
        return r;
      }
    }
    result.used += used;
    if (p.is_done()) break;
    if (used == 0) return result;  // a body follows, read (and dropped) as it comes
  }
  const auto& m = p.get();
  result.kind = Result::Done;
  result.request.head = m.method() == http::verb::head;
  result.request.keepAlive = p.keep_alive();
  result.request.target = Route(std::string_view(m.target().data(), m.target().size()), result.request);
  parser_.reset();
  return result;
}

// Line ends in the head, from its raw bytes, which the parser takes only a
// line at a time: a CR must be followed by LF and a LF follow a CR, and no
// line may start with a space or a tab (a folded line, which the parser
// would join to the one before). The head ends at its empty line; what
// follows is a body or the next request.
std::optional<Refusal> RequestReader::ScanHead(std::string_view rest) {
  if (checked_ || headEnded_) return std::nullopt;
  uint32_t last = before_;  // the bytes before rest[i], the latest lowest
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const auto c = static_cast<unsigned char>(rest[i]);
    const auto prev = static_cast<unsigned char>(last & 0xFF);
    if (i >= scanned_) {
      if (c == '\n' && prev != '\r') return Refusal{400, "malformed request: LF without CR"};
      if (prev == '\r' && c != '\n') return Refusal{400, "malformed request: CR without LF"};
      if (prev == '\n' && (c == ' ' || c == '\t')) return Refusal{400, "malformed request: folded header line"};
    }
    last = (last << 8) | c;
    if (last == 0x0D0A0D0A) {
      headEnded_ = true;
      break;
    }
  }
  scanned_ = rest.size();
  return std::nullopt;
}

// The head just parsed.
std::optional<Refusal> RequestReader::Check() const {
  const auto& p = parser_->p;
  const auto& m = p.get();
  if (m.target().size() > kMaxLine) return Refusal{414, "request line too long"};
  std::size_t fields = 0, hosts = 0;
  std::string_view host;
  for (const auto& f : m) {
    ++fields;
    if (f.name() == http::field::host) {
      ++hosts;
      host = std::string_view(f.value().data(), f.value().size());
    }
  }
  if (fields > kMaxFields) return Refusal{431, "too many header fields"};
  if (hosts > 1 || (hosts == 0 && m.version() >= 11)) return Refusal{400, "one Host field, please"};
  if (hosts == 1 && !hosts_.Allows(host))
    return Refusal{421, "not served under this name: open the page by the address cxsim printed"};
  if (m.method() != http::verb::get && m.method() != http::verb::head)
    return Refusal{405, "read-only: only GET and HEAD", true};
  if (m.count(http::field::transfer_encoding) && !p.chunked())
    return Refusal{400, "malformed request: a body coding other than chunked"};
  const std::string_view target(m.target().data(), m.target().size());
  if (target.empty() || target[0] != '/') return Refusal{400, "bad path: only a path on this server"};
  return std::nullopt;
}

}  // namespace cxsim::web

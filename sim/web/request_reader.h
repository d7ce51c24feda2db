// Reads HTTP/1.x requests from a connection's bytes, strictly, and says
// what each one asks for or why it is refused. No sockets: the server
// feeds it what arrived, the fuzz target feeds it anything.
//
// Refused (and the connection then closed): a malformed head (400: NUL or
// another control byte, CR without LF, a folded line, a line without a
// colon, a bad version or target), a head over kMaxHead bytes (431, 414
// when the request line alone is over kMaxLine), more than kMaxFields
// fields (431), no Host or two (400), a Host this server is not (421), a
// method other than GET and HEAD (405), a body over kMaxBody (413) or in
// a coding other than chunked (400). A body up to kMaxBody is read and
// ignored, so that pipelined requests after it are read as requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host_check.h"

namespace cxsim::web {

constexpr std::size_t kMaxHead = 16 * 1024;
constexpr std::size_t kMaxLine = 8 * 1024;
constexpr std::size_t kMaxFields = 64;
constexpr std::size_t kMaxBody = 4096;

// What a request that passed asks for.
struct Request {
  bool head = false;  // HEAD: the answer's head only
  bool keepAlive = true;
  enum class Target { Asset, State, Picture, Events, NotFound, BadPath, BadSize } target = Target::NotFound;
  std::string path;  // decoded; for Asset the embedded file's path
  int size = 0;      // for Picture
  std::string asked;  // the decoded path as asked, for servers with other targets
  std::string query;  // what follows '?', as sent
};

struct Refusal {
  unsigned status = 400;
  std::string text;
  bool allowGetHead = false;  // send Allow: GET, HEAD
};

class RequestReader {
 public:
  explicit RequestReader(const HostCheck& hosts);
  ~RequestReader();
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

  struct Result {
    enum Kind { NeedMore, Done, Refused } kind = NeedMore;
    std::size_t used = 0;  // bytes taken from the front of the data
    Request request;       // when Done
    Refusal refusal;       // when Refused: answer it, then close
  };
  // Takes what it can from `data` (everything received and not yet used).
  // NeedMore: call again with more. After Done, the next call starts the
  // next request; after Refused, nothing more is read.
  Result Next(std::string_view data);

 private:
  struct Parser;
  std::optional<Refusal> ScanHead(std::string_view rest);
  std::optional<Refusal> Check() const;
  const HostCheck& hosts_;
  std::unique_ptr<Parser> parser_;
  bool checked_ = false;       // the head has been checked
  std::size_t headBytes_ = 0;  // of the head, taken by the parser
  uint32_t before_ = 0;        // the last bytes it took, the latest lowest
  std::size_t scanned_ = 0;    // bytes of what it has not taken yet, scanned
  bool headEnded_ = false;     // the scan saw the head's empty line
};

}  // namespace cxsim::web

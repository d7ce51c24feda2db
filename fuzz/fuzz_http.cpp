// cxsim's HTTP request path: bytes as a client sends them, read by the
// request reader as a connection reads them (pieces into a bounded buffer,
// each request taken from its front), with the Host check and the routing.
// The first byte is the piece size less one. Besides the sanitizers, the
// outcomes (statuses, what was asked) must not depend on how the bytes
// were cut: the same bytes in one piece are read again and compared. The
// one difference allowed: where the bytes end, what the parser refuses
// from a whole head it may still wait on when the head came in pieces
// (a connection's deadline ends that wait).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "assets.h"
#include "request_reader.h"
#include "web_server.h"

namespace {

using cxsim::web::Request;
using cxsim::web::RequestReader;

struct Outcomes {
  std::vector<std::string> answers;  // one per request answered, a refusal last
  bool waiting = false;              // for more when the input ended
};

// What a connection makes of `input` read `piece` bytes at a time.
Outcomes Read(std::string_view input, std::size_t piece) {
  static const cxsim::web::HostCheck hosts("127.0.0.1", 8080, {});
  constexpr std::size_t kBufferLimit = cxsim::web::kMaxHead + 8 * 1024;  // as a connection's
  RequestReader reader(hosts);
  std::string buffer;
  Outcomes out;
  std::vector<std::string>& outcomes = out.answers;
  for (;;) {
    const RequestReader::Result r = reader.Next(buffer);
    if (r.used > buffer.size()) __builtin_trap();
    buffer.erase(0, r.used);
    if (r.kind == RequestReader::Result::Refused) {
      const unsigned s = r.refusal.status;
      if (s != 400 && s != 405 && s != 413 && s != 414 && s != 421 && s != 431) __builtin_trap();
      outcomes.push_back("refused " + std::to_string(s));
      return out;
    }
    if (r.kind == RequestReader::Result::Done) {
      const Request& q = r.request;
      if (q.target == Request::Target::Asset && !cxsim::web::FindAsset(q.path)) __builtin_trap();
      if (q.target == Request::Target::Picture &&
          (q.size < cxsim::web::kMinDomeSize || q.size > cxsim::web::kMaxDomeSize))
        __builtin_trap();
      outcomes.push_back(std::to_string(static_cast<int>(q.target)) + " " + q.path + " " + std::to_string(q.size) +
                         (q.head ? " head" : "") + (q.keepAlive ? "" : " close"));
      if (!q.keepAlive) return out;
      continue;
    }
    // More is needed: what arrives next, as far as the buffer has room.
    const std::size_t room = std::min(piece, kBufferLimit - buffer.size());
    if (input.empty() || room == 0) {
      out.waiting = true;
      return out;
    }
    buffer.append(input.substr(0, room));
    input.remove_prefix(std::min(room, input.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const Outcomes cut = Read(input, piece);
  const Outcomes whole = Read(input, input.size() + 1);
  if (cut.answers == whole.answers) return 0;
  const bool stillWaiting = cut.waiting && whole.answers.size() == cut.answers.size() + 1 &&
                            std::equal(cut.answers.begin(), cut.answers.end(), whole.answers.begin()) &&
                            whole.answers.back().rfind("refused ", 0) == 0;
  if (!stillWaiting) __builtin_trap();
  return 0;
}

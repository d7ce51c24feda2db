#include "bridge.h"

#include <lo/lo.h>

#include <cstring>
#include <limits>

#include "cxplugin.h"
#include "cxplugin.hpp"

namespace cxosc {
namespace {

constexpr int kMaxDepth = 8;  // bundles within bundles
constexpr uint64_t kNtpToUnix = 2208988800u;

uint32_t Be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A liblo message, freed when it goes.
struct Message {
  lo_message m = nullptr;
  explicit Message(lo_message message) : m(message) {}
  ~Message() {
    if (m) lo_message_free(m);
  }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
};

std::vector<char> Serialise(lo_message m, const std::string& path) {
  std::size_t size = 0;
  void* bytes = lo_message_serialise(m, path.c_str(), nullptr, &size);
  std::vector<char> out;
  if (bytes) {
    out.assign(static_cast<char*>(bytes), static_cast<char*>(bytes) + size);
    std::free(bytes);
  }
  return out;
}

// One OSC argument as the C type `kind`; false when it may not stand for it.
bool Convert(char kind, char type, const lo_arg* a, Value& v) {
  auto integer = [&](int64_t& n) {
    if (type == 'i')
      n = a->i;
    else if (type == 'h')
      n = a->h;
    else
      return false;
    return true;
  };
  int64_t n = 0;
  switch (kind) {
    case 'i':
      if (!integer(n) || n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max())
        return false;
      v.i = static_cast<int32_t>(n);
      return true;
    case 'h':
      if (!integer(n) || n < std::numeric_limits<int16_t>::min() || n > std::numeric_limits<int16_t>::max())
        return false;
      v.h = static_cast<int16_t>(n);
      return true;
    case 'd':
      if (type == 'd')
        v.d = a->d;
      else if (type == 'f')
        v.d = a->f;
      else if (integer(n))
        v.d = static_cast<double>(n);
      else
        return false;
      return true;
    case 'f':
      if (type == 'f')
        v.f = a->f;
      else if (integer(n))
        v.f = static_cast<float>(n);
      else
        return false;
      return true;
    case 's':
      if (type != 's' && type != 'S') return false;
      {
        const cx::detail::Text text = cx::detail::to_cx(&a->s);
        v.s.assign(reinterpret_cast<const char16_t*>(text.data()), text.size());
      }
      return true;
    default:
      return false;
  }
}

std::string LibraryText(int32_t code) { return cx::detail::to_utf8(CxGetErrorString(code)); }

}  // namespace

Bridge::Clock::time_point FromTimeTag(uint32_t seconds, uint32_t fraction) {
  const auto since = std::chrono::seconds(int64_t{seconds} - static_cast<int64_t>(kNtpToUnix));
  const auto part = std::chrono::nanoseconds((uint64_t{fraction} * 1000000000u) >> 32);
  return Bridge::Clock::time_point(std::chrono::duration_cast<Bridge::Clock::duration>(since + part));
}

void ToTimeTag(Bridge::Clock::time_point t, uint32_t& seconds, uint32_t& fraction) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  seconds = static_cast<uint32_t>(ns / 1000000000 + static_cast<int64_t>(kNtpToUnix));
  fraction = static_cast<uint32_t>((static_cast<uint64_t>(ns % 1000000000) << 32) / 1000000000u);
}

Bridge::Bridge(BridgeOptions options, Log log) : options_(options), log_(std::move(log)) {}
Bridge::~Bridge() = default;

void Bridge::Error(const PeerPtr& to, std::string_view address, int32_t code, std::string_view text) {
  ++stats.errors;
  if (log_)
    log_("error " + std::to_string(code) + " for '" + std::string(address) + "' from " +
         (to ? to->Name() : std::string("?")) + ": " + std::string(text));
  if (!to) return;
  Message m(lo_message_new());
  lo_message_add_string(m.m, std::string(address).c_str());
  lo_message_add_int32(m.m, code);
  lo_message_add_string(m.m, std::string(text).c_str());
  to->Send(Serialise(m.m, "/cx/error"));
}

bool Bridge::Prepare(const PeerPtr& replyTo, const unsigned char* data, std::size_t size, Call& call) {
  std::vector<unsigned char> copy(data, data + size);
  int result = 0;
  Message m(lo_message_deserialise(copy.data(), copy.size(), &result));
  const char* path = lo_get_path(copy.data(), static_cast<ssize_t>(copy.size()));
  const std::string address = path && std::memchr(copy.data(), 0, copy.size()) ? std::string(path) : std::string();
  if (!m.m) {
    Error(replyTo, address, kBadPacket, "not an OSC message (liblo error " + std::to_string(result) + ")");
    return false;
  }
  ++stats.messages;
  call.address = address;
  const std::string types = lo_message_get_types(m.m);
  lo_arg** argv = lo_message_get_argv(m.m);
  const Method* method = FindMethod(address);
  if (!method) {
    static const char* const own[] = {"/cx/subscribe", "/cx/unsubscribe", "/cx/command", "/cx/bridge/stats"};
    for (const char* name : own)
      if (address == name) {
        for (std::size_t k = 0; k < types.size(); ++k) {
          if (types[k] != 's') {
            Error(replyTo, address, kWrongTypes, "takes texts only");
            return false;
          }
          call.words.emplace_back(&argv[k]->s);
        }
        if (address == "/cx/command" && call.words.size() != 1) {
          Error(replyTo, address, kWrongTypes, "takes one text, the command");
          return false;
        }
        return true;
      }
    Error(replyTo, address, kUnknownAddress, "no such method");
    return false;
  }
  const std::size_t inputs = std::strlen(method->inputs);
  if (types.size() > inputs || types.size() < static_cast<std::size_t>(method->required)) {
    Error(replyTo, address, kWrongTypes,
          "takes ," + std::string(method->inputs, method->required) +
              (inputs > static_cast<std::size_t>(method->required)
                   ? "[" + std::string(method->inputs + method->required) + "]"
                   : std::string()) +
              ", not ," + types);
    return false;
  }
  for (std::size_t k = 0; k < types.size(); ++k)
    if (!Convert(method->inputs[k], types[k], argv[k], call.frame.in[k])) {
      Error(replyTo, address, kWrongTypes,
            "argument " + std::to_string(k + 1) + " (" + method->arguments[k].name + ") is '" + types[k] +
                "'; takes '" + method->inputs[k] + "'");
      return false;
    }
  call.method = method;
  call.frame.record.resize(method->record);
  return true;
}

bool Bridge::Element(const PeerPtr& replyTo, const unsigned char* data, std::size_t size, int depth,
                     std::vector<Bundle>& out, Bundle* into, bool& fine) {
  if (size >= 8 && std::memcmp(data, "#bundle", 8) == 0) {
    if (depth >= kMaxDepth || size < 16) {
      Error(replyTo, "#bundle", kBadPacket, depth >= kMaxDepth ? "bundles nested too deep" : "bundle without time tag");
      return false;
    }
    ++stats.bundles;
    const uint32_t seconds = Be32(data + 8), fraction = Be32(data + 12);
    const std::size_t index = out.size();
    out.emplace_back();
    Bundle bundle;
    bundle.replyTo = replyTo;
    bundle.bytes = size;
    // 0.000...1 stands for "immediately".
    bundle.due = seconds == 0 && fraction == 1 ? Clock::time_point::min() : FromTimeTag(seconds, fraction);
    bool bundleFine = true;
    for (std::size_t at = 16; at < size;) {
      if (size - at < 4) {
        Error(replyTo, "#bundle", kBadPacket, "truncated bundle element");
        return false;
      }
      const uint32_t n = Be32(data + at);
      if (n == 0 || n % 4 != 0 || n > size - at - 4) {
        Error(replyTo, "#bundle", kBadPacket, "bundle element of " + std::to_string(n) + " bytes");
        return false;
      }
      if (!Element(replyTo, data + at + 4, n, depth + 1, out, &bundle, bundleFine)) return false;
      at += 4 + n;
    }
    if (!bundleFine) bundle.calls.clear();
    out[index] = std::move(bundle);
    return true;
  }
  Call call;
  if (!Prepare(replyTo, data, size, call)) {
    fine = false;
    return true;
  }
  if (into) {
    into->calls.push_back(std::move(call));
  } else {
    Bundle single;
    single.replyTo = replyTo;
    single.due = Clock::time_point::min();
    single.calls.push_back(std::move(call));
    out.push_back(std::move(single));
  }
  return true;
}

void Bridge::Packet(const PeerPtr& replyTo, const unsigned char* data, std::size_t size) {
  ++stats.packets;
  if (size > options_.maxPacket) {
    Error(replyTo, "", kTooLarge,
          "packet of " + std::to_string(size) + " bytes, over " + std::to_string(options_.maxPacket));
    return;
  }
  if (size == 0 || size % 4 != 0) {
    Error(replyTo, "", kBadPacket, "packet of " + std::to_string(size) + " bytes, not a multiple of 4");
    return;
  }
  std::vector<Bundle> bundles;
  bool fine = true;
  if (!Element(replyTo, data, size, 0, bundles, nullptr, fine)) return;
  const Clock::time_point now = Clock::now();
  for (Bundle& bundle : bundles) {
    if (bundle.calls.empty()) continue;
    if (bundle.due <= now) {
      if (bundle.due != Clock::time_point::min()) ++stats.late;
      Run(bundle);
    } else if (waiting_.size() >= options_.maxScheduled || waitingBytes_ + bundle.bytes > options_.maxScheduledBytes) {
      ++stats.refused;
      Error(replyTo, "#bundle", kSchedulerFull,
            "the scheduler holds " + std::to_string(waiting_.size()) + " bundles (" + std::to_string(waitingBytes_) +
                " bytes) already");
    } else {
      ++stats.scheduled;
      waitingBytes_ += bundle.bytes;
      waiting_.emplace(bundle.due, std::move(bundle));
    }
  }
}

std::optional<Bridge::Clock::time_point> Bridge::NextDue() const {
  if (waiting_.empty()) return std::nullopt;
  return waiting_.begin()->first;
}

std::optional<Bridge::Clock::time_point> Bridge::RunDue() {
  while (!waiting_.empty() && waiting_.begin()->first <= Clock::now()) {
    auto node = waiting_.extract(waiting_.begin());
    waitingBytes_ -= node.mapped().bytes;
    Run(node.mapped());
    if (ranBundle) ranBundle(node.key());
  }
  return NextDue();
}

void Bridge::Run(Bundle& bundle) {
  for (Call& call : bundle.calls) {
    if (!call.method) {
      Own(bundle.replyTo, call);
      continue;
    }
    ++stats.calls;
    const int32_t result = call.method->call(call.frame);
    if (result != CX_OK)
      Error(bundle.replyTo, call.address, result, LibraryText(result));
    else if (call.method->outputs[0])
      Reply(bundle.replyTo, call);
  }
}

void Bridge::Reply(const PeerPtr& to, const Call& call) {
  if (!to) return;
  Message m(lo_message_new());
  lo_message_add_int32(m.m, CX_OK);
  if (!call.method->arguments.empty() && std::strcmp(call.method->arguments[0].name, "object") == 0)
    lo_message_add_int32(m.m, call.frame.in[0].i);
  std::size_t d = 0, i = 0;
  for (const char* k = call.method->outputs; *k; ++k) {
    if (*k == 'd')
      lo_message_add_double(m.m, call.frame.d[d++]);
    else if (*k == 'i')
      lo_message_add_int32(m.m, call.frame.i[i++]);
    else if (*k == 's')
      lo_message_add_string(m.m, call.frame.text.c_str());
    else if (*k == 'b') {
      lo_blob blob = lo_blob_new(static_cast<int32_t>(call.frame.record.size()), call.frame.record.data());
      lo_message_add_blob(m.m, blob);
      lo_blob_free(blob);
    }
  }
  to->Send(Serialise(m.m, "/cx/reply/" + call.address.substr(4)));
}

void Bridge::Own(const PeerPtr& to, Call& call) {
  if (call.address == "/cx/command") {
    ++stats.calls;
    const cx::detail::Text text = cx::detail::to_cx(call.words[0]);
    const int32_t result = CxSendCommand(text.c_str());
    if (result != CX_OK) Error(to, call.address, result, LibraryText(result));
    return;
  }
  if (!to) return;
  Message m(lo_message_new());
  if (call.address == "/cx/subscribe") {
    subscribers_[to->Key()] = to;
    lo_message_add_int32(m.m, CX_OK);
  } else if (call.address == "/cx/unsubscribe") {
    subscribers_.erase(to->Key());
    lo_message_add_int32(m.m, CX_OK);
  } else {
    lo_message_add_int32(m.m, CX_OK);
    for (const uint64_t n : {stats.packets, stats.messages, stats.calls, stats.errors, stats.bundles, stats.scheduled,
                             stats.late, stats.refused, stats.outside})
      lo_message_add_int64(m.m, static_cast<int64_t>(n));
  }
  to->Send(Serialise(m.m, "/cx/reply/" + call.address.substr(4)));
}

void Bridge::Publish(std::string_view kind, std::string_view text) {
  Message m(lo_message_new());
  lo_message_add_string(m.m, std::string(text).c_str());
  const std::vector<char> packet = Serialise(m.m, "/cx/" + std::string(kind));
  for (auto it = subscribers_.begin(); it != subscribers_.end();) {
    if (it->second->Gone()) {
      it = subscribers_.erase(it);
    } else {
      it->second->Send(packet);
      ++it;
    }
  }
}

void Bridge::Forget(const Peer& peer) { subscribers_.erase(peer.Key()); }

}  // namespace cxosc

// The bridge's packet path, without sockets: an OSC packet in (a message
// or a bundle), library calls through the generated table, and replies,
// errors and pushed texts out to peers. The transports (UDP, TCP, the
// fuzz target) hand it packets and carry what it sends; every call is made
// on the one thread that calls it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "methods.h"

namespace cxosc {

// Where replies go: a UDP address or a TCP stream.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual void Send(const std::vector<char>& packet) = 0;
  virtual std::string Name() const = 0;
  // Peers with the same key are one subscriber.
  virtual std::string Key() const { return Name(); }
  virtual bool Gone() const { return false; }
};
using PeerPtr = std::shared_ptr<Peer>;

// The bridge's own codes on /cx/error; the library's are 0 and above.
enum BridgeCode : int32_t {
  kUnknownAddress = -1,
  kWrongTypes = -2,
  kBadPacket = -3,
  kSchedulerFull = -4,
  kTooLarge = -5,
  kBadFraming = -6,
};

struct BridgeOptions {
  std::size_t maxPacket = 32768;            // bytes of one packet
  std::size_t maxScheduled = 1024;          // bundles waiting for their time
  std::size_t maxScheduledBytes = 4 << 20;  // their packet bytes in all
};

struct BridgeStats {
  uint64_t packets = 0, messages = 0, calls = 0, errors = 0;
  uint64_t bundles = 0, scheduled = 0, late = 0, refused = 0;
  uint64_t outside = 0;  // senders outside --allow (counted by the transports)
};

class Bridge {
 public:
  using Clock = std::chrono::system_clock;
  using Log = std::function<void(const std::string&)>;

  Bridge(BridgeOptions options, Log log);
  ~Bridge();

  // One packet from `from`; replies and errors go to `replyTo`.
  void Packet(const PeerPtr& replyTo, const unsigned char* data, std::size_t size);
  // Answers /cx/error ,sis address code text, and logs it.
  void Error(const PeerPtr& to, std::string_view address, int32_t code, std::string_view text);
  // Runs the bundles whose time has come; the time the next one is due.
  std::optional<Clock::time_point> RunDue();
  std::optional<Clock::time_point> NextDue() const;
  // A server message ("message") or command text ("command") to subscribers.
  void Publish(std::string_view kind, std::string_view text);
  void Forget(const Peer& peer);

  BridgeStats stats;
  std::function<void(Clock::time_point due)> ranBundle;  // for the benchmark: a scheduled bundle ran

 private:
  struct Call {
    const Method* method = nullptr;  // null: one of the bridge's own
    std::string address;
    Frame frame;
    std::vector<std::string> words;  // the bridge's own arguments
  };
  struct Bundle {
    PeerPtr replyTo;
    std::vector<Call> calls;
    std::size_t bytes = 0;
    Clock::time_point due;
  };

  bool Element(const PeerPtr& replyTo, const unsigned char* data, std::size_t size, int depth, std::vector<Bundle>& out,
               Bundle* into, bool& fine);
  bool Prepare(const PeerPtr& replyTo, const unsigned char* data, std::size_t size, Call& call);
  void Run(Bundle& bundle);
  void Reply(const PeerPtr& to, const Call& call);
  void Own(const PeerPtr& to, Call& call);

  BridgeOptions options_;
  Log log_;
  std::multimap<Clock::time_point, Bundle> waiting_;
  std::size_t waitingBytes_ = 0;
  std::map<std::string, PeerPtr> subscribers_;
};

// OSC time tag (NTP seconds and fraction) to the machine's clock and back.
Bridge::Clock::time_point FromTimeTag(uint32_t seconds, uint32_t fraction);
void ToTimeTag(Bridge::Clock::time_point t, uint32_t& seconds, uint32_t& fraction);

}  // namespace cxosc

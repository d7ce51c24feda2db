// The one connection to the server: request/reply, the inbound dispatcher
// and the module-wide link values every command reads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "cxplugin.h"
#include "link/frame.h"
#include "link/wire.h"
#include "platform/platform.h"

namespace cx {

constexpr uint32_t kReplyTimeoutMs = 5000;

// A copy of one reply frame as received. Reads past its length give zero.
class ReplyRecord {
 public:
  ByteReader read() const { return ByteReader(bytes_, length_); }
  uint32_t length() const { return length_; }

 private:
  friend class ReplySlot;
  uint8_t bytes_[kMaxFrameBytes];
  uint32_t length_ = 0;
};

// Where the reply to the request in flight is delivered: armed with the
// waiting caller's record before the request leaves, filled by the first
// reply that arrives, aborted when its connection ends.
class ReplySlot {
 public:
  enum class Outcome { Filled, Aborted, TimedOut };

  void Arm(ReplyRecord* target);
  void Disarm();
  void Deliver(const uint8_t* frame, std::size_t length);
  void Abort();
  // Whether a request waits for its reply here.
  bool Awaited();
  // Whether the slot may have been filled or aborted: a hint to stop
  // waiting for it, which Wait confirms.
  bool Settled() const { return settled_.load(std::memory_order_acquire); }
  // Waits up to timeoutMs (0: only looks) for the reply, then disarms. It
  // spins a few microseconds before it sleeps: a reply the receive thread
  // is dispatching then needs no wake-up.
  Outcome Wait(uint32_t timeoutMs);

 private:
  platform::Mutex lock_;
  platform::Event arrived_;
  // Set after filled_ or aborted_, outside the lock, so a waiter can poll it
  // without the lock and then finds the lock free. One left over from the
  // previous request only ends a spin early: filled_ and aborted_, read
  // under the lock, decide.
  std::atomic<bool> settled_{false};
  ReplyRecord* target_ = nullptr;
  bool filled_ = false;
  bool aborted_ = false;
};

class PostBatch;

// Sorts one inbound frame: texts to their queues, process ticks, the
// plug-in information request, and everything else as a reply into slot.
// Window posts go into posts when given. Frames shorter than 16 or longer
// than 8192 bytes are refused with 0.
int32_t Dispatch(const uint8_t* frame, std::size_t length, ReplySlot& slot, PostBatch* posts = nullptr);
// Whether Dispatch takes a frame with this code for a reply (the server
// did not send it on its own).
bool IsReplyCode(int32_t code);
// The slot for replies a host delivers in-process.
ReplySlot& HostReplies();

// Stamps the sender, sends a request and waits up to 5000 ms for the reply
// with its sequence number, which is then in reply. One request is in
// flight at a time; other callers wait their turn. A time-out reconnects
// with the saved values unless reconnectOnTimeout is false (the connect
// exchange itself); requests waiting their turn meanwhile go out once the
// reconnect has succeeded, on the new connection, and fail unsent if it
// failed. Reports nothing.
bool SendAndWait(uint8_t* payload, int32_t length, ReplyRecord& reply, bool reconnectOnTimeout = true);
// For tests: when set, every request calls it on its own thread just before
// it waits for its turn, so a test can hold a request there. Null otherwise.
using TurnHook = void (*)();
void SetTurnHook(TurnHook hook);
// The same for a payload built by a builder.
template <std::size_t N>
bool Request(Payload<N>& p, ReplyRecord& reply) {
  return SendAndWait(p.data(), static_cast<int32_t>(N), reply);
}

// The query rule for a record copied whole: on success copies `bytes` of
// the reply's data (zeros past a short reply) into out and returns 0;
// otherwise reports 28 and returns it, out untouched.
int32_t CopyReplyData(bool answered, const ReplyRecord& reply, void* out, std::size_t bytes);
template <std::size_t N>
int32_t RequestRecord(Payload<N>& p, void* out, std::size_t bytes) {
  ReplyRecord reply;
  const bool answered = Request(p, reply);
  return CopyReplyData(answered, reply, out, bytes);
}

// The object-by-name request (code 244) with its query form and the name;
// false when the name does not fit 51 characters or no reply came.
bool ExchangeObjectName(int32_t form, const CxChar* name, ReplyRecord& reply);

// The number of the object with this name (form 1 request), or 28 after
// reporting it when the exchange failed. Names over 51 characters are
// refused the same way without sending. answered, when given, tells that
// failure apart from an object numbered 28.
int32_t ObjectNumberByName(const CxChar* name, bool* answered = nullptr);

int32_t PluginNumber();
void SetPluginNumberValue(int32_t number);

// Answers the server's plug-in information request.
void AnswerPluginInfo();

}  // namespace cx

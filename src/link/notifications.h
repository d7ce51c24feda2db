// What the application registered to hear about inbound events, and the
// queues their texts wait in.
#pragma once

#include <atomic>
#include <cstdint>

#include "cxplugin.h"
#include "link/text_queue.h"
#include "platform/platform.h"

namespace cx {

enum class Event { Message, Command, Process, Disconnect };

// Window plus message identifier, and a callback. Process ticks use the
// value callback; the other events the plain one. The disconnect entry here
// is the in-process one: a connection keeps its own in its socket object.
struct EventRegistration {
  std::atomic<CxWindow> window{0};
  std::atomic<uint32_t> message{0};
  std::atomic<CxEventCallback> onEvent{nullptr};
  std::atomic<CxCodeCallback> onValue{nullptr};
};

EventRegistration& Registration(Event e);

// Posts gathered while the receive thread dispatches what one receive
// brought, sent together (platform::PostWindowMessages, one system call per
// window where the platform allows) when the batch ends, when it is full,
// and before anything else that may be seen: a callback, a reply handed
// over, the plug-in information answer.
class PostBatch {
 public:
  PostBatch() = default;
  ~PostBatch() { Send(); }
  PostBatch(const PostBatch&) = delete;
  PostBatch& operator=(const PostBatch&) = delete;

  void Add(CxWindow window, uint32_t message, int64_t lParam);
  void Send();

 private:
  static constexpr std::size_t kPosts = 64;
  std::size_t count_ = 0;
  platform::WindowPost posts_[kPosts];
};

// Posts the event's message (parameters 0 and value) if a window is
// registered, into batch when given, then calls its callback if one is.
void Announce(Event e, int32_t value = 0, PostBatch* batch = nullptr);

TextQueue& MessageQueue();
TextQueue& CommandQueue();

// A process tick as the application sees it: tick × 100000 truncated toward
// zero, saturated to the int32 range, NaN giving 0.
int32_t ProcessValue(double tick);

}  // namespace cx

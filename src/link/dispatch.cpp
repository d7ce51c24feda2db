// The inbound dispatcher: every frame from the server, over the socket or
// handed in by an in-process host, is sorted here by its code.
#include "link/errors.h"
#include "link/link.h"
#include "link/notifications.h"
#include "link/wire.h"
#include "link/wire_trace.h"

namespace cx {

namespace {
constexpr int32_t kMessageCode = 134;
constexpr int32_t kCommandCode = 156;
constexpr int32_t kProcessCode = 242;
constexpr int32_t kPluginInfoCode = 243;

// Queues the text at the data offset (up to the frame's end, terminated or
// not) and announces the event even when the queue was full. One unit more
// than a queue slot holds is looked at, so the queue sees where it cuts.
int32_t QueueText(TextQueue& queue, Event e, const ByteReader& frame, PostBatch* posts) {
  const std::size_t n = frame.TextUnits(kInboundDataOffset, TextQueue::kUnits);
  const bool stored = queue.Put(n ? frame.data() + kInboundDataOffset : frame.data(), n);
  Announce(e, 0, posts);
  return stored ? 1 : 0;
}
}  // namespace

bool IsReplyCode(int32_t code) {
  return code != kMessageCode && code != kCommandCode && code != kProcessCode && code != kPluginInfoCode;
}

int32_t Dispatch(const uint8_t* frame, std::size_t length, ReplySlot& slot, PostBatch* posts) {
  if (!frame || length < kFrameHeaderBytes || length > kMaxFrameBytes) return 0;
  TraceReceived(frame, length);
  const ByteReader r(frame, length);
  switch (static_cast<int32_t>(GetU32(frame + kInboundCodeOffset))) {  // within the 16 bytes checked
    case kMessageCode:
      return QueueText(MessageQueue(), Event::Message, r, posts);
    case kCommandCode:
      return QueueText(CommandQueue(), Event::Command, r, posts);
    case kProcessCode:
      Announce(Event::Process, ProcessValue(r.F64(kInboundDataOffset)), posts);
      return 1;
    case kPluginInfoCode:
      if (posts) posts->Send();  // before the build-date callback and the answer
      AnswerPluginInfo();
      return 1;
    default:
      if (posts) posts->Send();  // before the reply is handed over
      slot.Deliver(frame, length);
      return 1;
  }
}

}  // namespace cx

int32_t CXCALLBACK ReceiveFromServer(const void* frame, int32_t length) {
  if (length < 0) return 0;
  return cx::Dispatch(static_cast<const uint8_t*>(frame), static_cast<std::size_t>(length), cx::HostReplies());
}

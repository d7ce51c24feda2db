// cxsim's inbound handling and the frame decoder, both directions: bytes are
// cut into frames, each frame is decoded as sent to the server and as sent
// by it (one conversation, so replies meet requests), and cxsim records and
// answers it as its receive path does.
#include <cstddef>
#include <cstdint>

#include "decode/trace.h"
#include "frames.h"
#include "link/frame_assembler.h"
#include "replies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Fresh per input, so what one input stores cannot pile up over a run.
  cxsim::SimState state;
  cx::decode::Conversation conversation;
  static cx::FrameAssembler assembler;
  assembler.Restart();
  assembler.Feed(data, size, [&](const uint8_t* frame, uint32_t length) {
    conversation.ToServer(frame, length);
    conversation.FromServer(frame, length);
    const cx::ByteReader request(frame, length);
    const int32_t code = request.I32(cx::decode::kFromClientCode);
    if (length < cx::decode::kFromClientMinBytes || length < cx::decode::RequiredLength(code)) return true;
    cxsim::RecordCommand(request, state);
    if (const auto* row = cxsim::FindReply(code)) cxsim::BuildReply(*row, 0, {request, state, 0});
    return true;
  });
  return 0;
}

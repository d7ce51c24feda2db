// Bytes as the receive thread gets them: cut into pieces, fed to a frame
// assembler, every whole frame dispatched. The first input byte is the piece
// size less one, so frames straddle feeds as they straddle receives.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "link/frame_assembler.h"
#include "link/link.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = std::size_t{data[0]} + 1;
  const auto dispatch = [](const uint8_t* frame, uint32_t length) {
    cx::Dispatch(frame, length, cx::HostReplies());
    return true;
  };
  cx::FrameAssembler assembler;
  for (std::size_t at = 1; at < size; at += piece) assembler.Feed(data + at, std::min(piece, size - at), dispatch);
  return 0;
}

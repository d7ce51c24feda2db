// Collects whole frames out of a byte stream cut at arbitrary points.
//
// It behaves as a byte-wise state machine: states 0..3 wait for the sync bytes
// A5 A5 55 AA (a wrong byte is skipped, the state kept), 4..7 take the four
// length bytes, 8 collects the rest until the frame is whole. Runs of bytes
// are handled in bulk (memchr while hunting for sync, memcpy for the body),
// and a whole frame that starts where a frame is due is handed on where it
// lies, without a copy; the result is the same as one byte at a time.
//
// A length below 16 or above 8192 cannot be a frame: it is dropped and the
// hunt for the next sync starts with the byte after the length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "link/wire.h"

namespace cx {

class FrameAssembler {
 public:
  static constexpr uint32_t kMinFrameBytes = 16;

  // Feeds n bytes. For every whole frame calls sink(frame, length) before the
  // next byte is looked at; a sink returning false stops this feed, the rest
  // of the bytes being discarded. The frame may lie in data or in the
  // assembler: it is valid only during the call.
  template <typename Sink>
  void Feed(const uint8_t* data, std::size_t n, Sink&& sink) {
    static constexpr uint8_t kSync[4] = {0xA5, 0xA5, 0x55, 0xAA};
    const uint8_t* p = data;
    const uint8_t* const end = data + n;
    while (p < end) {
      if (state_ == 0 && static_cast<std::size_t>(end - p) >= kMinFrameBytes && GetU32(p) == kSyncWord) {
        const uint32_t length = GetU32(p + 4);
        if (length >= kMinFrameBytes && length <= kMaxFrameBytes && length <= static_cast<std::size_t>(end - p)) {
          const uint8_t* const frame = p;
          p += length;
          if (!sink(frame, length)) return;
          continue;
        }
      }
      if (state_ < 4) {
        const void* hit = std::memchr(p, kSync[state_], static_cast<std::size_t>(end - p));
        if (!hit) return;
        p = static_cast<const uint8_t*>(hit);
        frame_[index_++] = *p++;
        ++state_;
      } else if (state_ < 8) {
        frame_[index_++] = *p++;
        if (++state_ == 8) {
          length_ = GetU32(frame_ + 4);
          if (length_ < kMinFrameBytes || length_ > kMaxFrameBytes) {
            ++badLengths_;
            Restart();
          }
        }
      } else {
        std::size_t take = length_ - index_;
        if (take > static_cast<std::size_t>(end - p)) take = static_cast<std::size_t>(end - p);
        std::memcpy(frame_ + index_, p, take);
        index_ += static_cast<uint32_t>(take);
        p += take;
        if (index_ == length_) {
          const uint32_t len = length_;
          Restart();
          if (!sink(static_cast<const uint8_t*>(frame_), len)) return;
        }
      }
    }
  }

  // Forgets a partly collected frame; the next byte starts a sync hunt.
  void Restart() {
    state_ = 0;
    index_ = 0;
    length_ = 0;
  }

  // True while bytes of a frame have been taken but the frame is not whole.
  bool InFrame() const { return state_ != 0; }
  // Number of length fields seen outside 16..8192.
  uint64_t badLengths() const { return badLengths_; }

 private:
  uint32_t state_ = 0;
  uint32_t index_ = 0;
  uint32_t length_ = 0;
  uint64_t badLengths_ = 0;
  uint8_t frame_[kMaxFrameBytes];
};

}  // namespace cx

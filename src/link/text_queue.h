// A fixed ring of texts handed from the receive thread to the application.
//
// Putting and getting exclude each other through the indexes alone: a text
// is copied into a free slot and then published by the write index, taken
// out and then released by the read index. Two puts, or two gets, exclude
// each other with a lock of their side, so the receive thread putting and
// the application getting never wait for each other.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "cxplugin.h"
#include "platform/platform.h"

namespace cx {

class TextQueue {
 public:
  static constexpr int32_t kSlots = 100;  // one stays free: at most 99 queued
  static constexpr std::size_t kUnits = 256;  // per text, terminator included

  // Stores a copy of the text of length UTF-16 units that units points to,
  // little-endian as on the link (cut to 255, or to 254 when unit 255 is the
  // first half of a surrogate pair); false when 99 texts are already
  // queued, the text being dropped.
  bool Put(const uint8_t* units, std::size_t length);
  // Moves the oldest text into this queue's fetch buffer and returns it, or
  // null when none is queued. The text stays valid until the next Get.
  const CxChar* Get();

 private:
  platform::SpinLock putLock_;
  platform::SpinLock getLock_;
  // Each written under its side's lock, read by the other side.
  std::atomic<int32_t> writeIndex_{0};
  std::atomic<int32_t> readIndex_{0};
  CxChar slots_[kSlots][kUnits] = {};
  uint16_t lengths_[kSlots] = {};
  CxChar fetch_[kUnits] = {};
};

}  // namespace cx

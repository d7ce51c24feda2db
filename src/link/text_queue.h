// A fixed ring of texts handed from the receive thread to the application.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cxplugin.h"
#include "platform/platform.h"

namespace cx {

class TextQueue {
 public:
  static constexpr int32_t kSlots = 100;  // one stays free: at most 99 queued
  static constexpr std::size_t kUnits = 256;  // per text, terminator included

  // Stores a copy of text (length units, cut to 255, or to 254 when unit 255
  // is the first half of a surrogate pair); false when 99 texts are already
  // queued, the text being dropped.
  bool Put(const CxChar* text, std::size_t length);
  // Moves the oldest text into this queue's fetch buffer and returns it, or
  // null when none is queued. The text stays valid until the next Get.
  const CxChar* Get();

 private:
  platform::Mutex lock_;
  int32_t writeIndex_ = 0;
  int32_t readIndex_ = 0;
  CxChar slots_[kSlots][kUnits] = {};
  CxChar fetch_[kUnits] = {};
};

}  // namespace cx

#include "link/text_queue.h"

#include "link/text.h"

namespace cx {

bool TextQueue::Put(const CxChar* text, std::size_t length) {
  platform::LockGuard g(lock_);
  if ((writeIndex_ - readIndex_ + kSlots) % kSlots == kSlots - 1) return false;
  if (length > kUnits - 1) {
    length = kUnits - 1;
    if (IsHighSurrogate(text[length - 1])) --length;  // never half a character
  }
  CxChar* slot = slots_[writeIndex_];
  for (std::size_t i = 0; i < length; ++i) slot[i] = text[i];
  slot[length] = 0;
  writeIndex_ = (writeIndex_ + 1) % kSlots;
  return true;
}

const CxChar* TextQueue::Get() {
  platform::LockGuard g(lock_);
  if (writeIndex_ == readIndex_) return nullptr;
  CxChar* slot = slots_[readIndex_];
  std::size_t i = 0;
  for (; slot[i]; ++i) fetch_[i] = slot[i];
  fetch_[i] = 0;
  slot[0] = 0;
  readIndex_ = (readIndex_ + 1) % kSlots;
  return fetch_;
}

}  // namespace cx

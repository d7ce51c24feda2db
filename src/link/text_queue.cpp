#include "link/text_queue.h"

#include <bit>
#include <cstring>

#include "link/text.h"
#include "link/wire.h"

namespace cx {

namespace {
// Little-endian units into the interface's type: a copy on a little-endian
// machine.
void FromWire(CxChar* out, const uint8_t* units, std::size_t length) {
  if constexpr (std::endian::native == std::endian::little) {
    if (length) std::memcpy(out, units, length * sizeof(CxChar));
  } else {
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<CxChar>(GetU16(units + 2 * i));
  }
}
}  // namespace

bool TextQueue::Put(const uint8_t* units, std::size_t length) {
  platform::SpinLockGuard g(putLock_);
  const int32_t w = writeIndex_.load(std::memory_order_relaxed);
  const int32_t next = w + 1 == kSlots ? 0 : w + 1;
  // The slots a get has released are free for this put; the one before the
  // read index stays free.
  if (next == readIndex_.load(std::memory_order_acquire)) return false;
  if (length > kUnits - 1) {
    length = kUnits - 1;
    if (IsHighSurrogate(static_cast<CxChar>(GetU16(units + 2 * (length - 1))))) --length;  // never half a character
  }
  CxChar* slot = slots_[w];
  FromWire(slot, units, length);
  slot[length] = 0;
  lengths_[w] = static_cast<uint16_t>(length);
  writeIndex_.store(next, std::memory_order_release);
  return true;
}

const CxChar* TextQueue::Get() {
  // An empty queue is seen without the lock; a text being put meanwhile is
  // announced after the put, and the next get finds it.
  if (writeIndex_.load(std::memory_order_acquire) == readIndex_.load(std::memory_order_relaxed)) return nullptr;
  platform::SpinLockGuard g(getLock_);
  const int32_t r = readIndex_.load(std::memory_order_relaxed);
  if (writeIndex_.load(std::memory_order_acquire) == r) return nullptr;
  const std::size_t length = lengths_[r];
  if (length) std::memcpy(fetch_, slots_[r], length * sizeof(CxChar));
  fetch_[length] = 0;
  slots_[r][0] = 0;
  readIndex_.store(r + 1 == kSlots ? 0 : r + 1, std::memory_order_release);
  return fetch_;
}

}  // namespace cx

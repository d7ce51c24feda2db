#include "show_player.h"

#include <algorithm>

#include "frames.h"
#include "link/wire.h"

namespace cxsim::render {
namespace {

constexpr std::size_t kConnectNameBytes = 104;

}  // namespace

ShowPlayer::ShowPlayer(std::vector<CapturedFrame> frames) : frames_(std::move(frames)) {
  std::stable_sort(frames_.begin(), frames_.end(),
                   [](const CapturedFrame& a, const CapturedFrame& b) { return a.t < b.t; });
  state_.model.clock = clock_;
  // The end is known once everything has been played; a copy plays it.
  ShowPlayer whole(*this, Unplayed{});
  const double last = frames_.empty() ? 0.0 : std::max(0.0, frames_.back().t);
  whole.AdvanceTo(last);
  end_ = std::max(last, SettleTime(whole.state_.model, last));
}

ShowPlayer::ShowPlayer(const ShowPlayer& other, Unplayed) : frames_(other.frames_) { state_.model.clock = clock_; }

void ShowPlayer::AdvanceTo(double seconds) {
  for (; next_ < frames_.size() && frames_[next_].t <= seconds; ++next_) {
    clock_->Set(std::max(Now(), frames_[next_].t));
    Take(frames_[next_]);
  }
  clock_->Set(std::max(Now(), seconds));
}

void ShowPlayer::Take(const CapturedFrame& frame) {
  const uint8_t* bytes = frame.bytes.data();
  const std::size_t length = frame.bytes.size();
  if (!frame.fromClient) {
    // The connect reply carries the number the server gave the client.
    if (length < kFromServerMinBytes + 4) return;
    const cx::ByteReader reply(bytes, length);
    if (reply.I32(kFromServerCode) != code::kConnect) return;
    const uint32_t number = reply.U32(kFromServerData);
    if (number < kPluginSlots) state_.plugins.Connected(number, names_[frame.client]);
    return;
  }
  if (!FrameFault(bytes, length).empty()) return;
  const cx::ByteReader request(bytes, length);
  if (request.I32(kFromClientCode) == code::kConnect)
    names_[frame.client] = ReadName(request, kFromClientData, kConnectNameBytes);
  RecordCommand(request, state_);
}

DomeSnapshot ShowPlayer::Snapshot() const { return TakeSnapshot(state_); }

}  // namespace cxsim::render

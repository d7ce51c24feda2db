// A recording played into cxsim's state model on a clock of its own: each
// client frame goes in at its recorded time, as a serving cxsim would have
// taken it, so that moves and fades play out as they did. The server's
// frames only tell which plug-in number each client got.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture_file.h"
#include "clock.h"
#include "replies.h"
#include "snapshot.h"

namespace cxsim::render {

class ShowPlayer {
 public:
  // Frames in any order; they are played in the order of their times.
  explicit ShowPlayer(std::vector<CapturedFrame> frames);

  // Takes every frame recorded up to and including `seconds`, each at its
  // own time, and leaves the clock at `seconds`. Times only go forward.
  void AdvanceTo(double seconds);
  // The dome at the clock's time.
  DomeSnapshot Snapshot() const;
  double Now() const { return clock_->Seconds(); }

  // When the recording is over: its last frame, or the end of the last
  // move it started, whichever is later.
  double End() const { return end_; }

 private:
  struct Unplayed {};
  // The other's frames, none of them played yet.
  ShowPlayer(const ShowPlayer& other, Unplayed);
  void Take(const CapturedFrame& frame);

  std::vector<CapturedFrame> frames_;
  std::size_t next_ = 0;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  SimState state_;
  std::map<uint32_t, std::u16string> names_;  // connect names by recorded client
  double end_ = 0.0;
};

}  // namespace cxsim::render

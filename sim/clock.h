// The time cxsim's state model plays moves and fades out on. A serving
// cxsim reads the machine's clocks; a render, and tests, use a clock that
// moves only when told, so that what they see depends on the recording
// alone.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace cxsim {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a line that never runs backwards; only differences count.
  virtual double Seconds() const = 0;
  // The calendar's now as a Julian date: what the sky date "now" takes.
  virtual double JulianDate() const = 0;
};

// The steady clock (seconds since the clock was made) and the system clock.
class WallClock final : public Clock {
 public:
  double Seconds() const override;
  double JulianDate() const override;

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Seconds set by hand, from any thread; its Julian date is the epoch plus
// those seconds.
class ManualClock final : public Clock {
 public:
  static constexpr double kJ2000 = 2451545.0;  // 1 January 2000, 12:00 UT

  explicit ManualClock(double epochJulianDate = kJ2000) : epoch_(epochJulianDate) {}
  void Set(double seconds) { seconds_.store(seconds); }
  double Seconds() const override { return seconds_.load(); }
  double JulianDate() const override { return epoch_ + Seconds() / 86400.0; }

 private:
  std::atomic<double> seconds_{0.0};
  double epoch_;
};

// One wall clock for the whole process.
std::shared_ptr<const Clock> SharedWallClock();

}  // namespace cxsim

#include "clock.h"

namespace cxsim {

double WallClock::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double WallClock::JulianDate() const {
  constexpr double kUnixEpochJd = 2440587.5;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return kUnixEpochJd + std::chrono::duration<double>(since).count() / 86400.0;
}

std::shared_ptr<const Clock> SharedWallClock() {
  static const std::shared_ptr<const Clock> clock = std::make_shared<WallClock>();
  return clock;
}

}  // namespace cxsim

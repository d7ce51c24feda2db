// The state document of /state.json, from the snapshot the views draw:
// stable field names (the README lists them).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "snapshot.h"

namespace cxsim::web {

// Where an object is seen and drawn: its direction in degrees and its
// place on the dome master, 0..1 from the picture's top left.
struct Placement {
  double azimuth = 0.0;
  double elevation = 0.0;
  double x = 0.0;
  double y = 0.0;
};
// Frames the document lists at most.
constexpr std::size_t kTraceRows = 200;

// Nothing when this build has no projection (no view).
using PlaceFn = std::function<std::optional<Placement>(const Triple& world)>;

std::string StateJson(const DomeSnapshot& snapshot, const PlaceFn& place);

}  // namespace cxsim::web

// Numbers that stand for the scene where an object command carries an
// object number.
#pragma once

#include <cstdint>

namespace cx {

constexpr int32_t kSceneNumber = -3;  // the scene itself
constexpr int32_t kScenePlayers = 0;  // the scene's audio, video and slide-set players

// The scene's bodies an object can be attached to.
constexpr int32_t kNearBody = -17;
constexpr int32_t kFixedBody = -18;
constexpr int32_t kSceneBody = -19;
constexpr int32_t kStellarBody = -20;
constexpr int32_t kPrecessBody = -21;
constexpr int32_t kDistantBody = -22;

}  // namespace cx

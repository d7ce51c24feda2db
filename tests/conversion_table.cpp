// Prints, for a table of calls, the frames the library sends and the values
// it gives back, as hexadecimal bits, so the output of one platform's build
// can be compared with another's byte for byte. The calls are the ones whose
// results go through sine, cosine, arc sine or arc tangent: spherical and
// astronomical velocities (angles not reduced by whole turns, so huge ones
// reach the argument reduction) and positions, and the state queries read
// back in those forms, in both angle units and both handednesses.
//
// The program is its own host: it exports ReceiveFromClient, where every
// frame arrives, and answers each state query there through
// ReceiveFromServer with the vector of the row being read.
#include <cxplugin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(_WIN32)
#define CX_HOST_EXPORT __declspec(dllexport)
#else
#define CX_HOST_EXPORT __attribute__((visibility("default")))
#endif

namespace {

constexpr uint32_t kSync = 0xAA55A5A5;
constexpr int32_t kStateQueryCode = 231;
constexpr std::size_t kOutCodeOffset = 16;
constexpr std::size_t kOutSequenceOffset = 12;
constexpr std::size_t kReplyBytes = 60;  // head, command header, state word, three doubles
constexpr int32_t kObject = 12;

std::vector<uint8_t> lastFrame;
double replyValues[3];

uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void PutU64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

std::string Hex(const uint8_t* p, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}
std::string Hex(double v) {
  uint8_t b[8];
  PutU64(b, std::bit_cast<uint64_t>(v));
  return Hex(b, 8);
}

}  // namespace

extern "C" CX_HOST_EXPORT int32_t CXCALLBACK ReceiveFromClient(const void* frame, int32_t length) {
  const auto* p = static_cast<const uint8_t*>(frame);
  lastFrame.assign(p, p + length);
  if (length >= 20 && static_cast<int32_t>(GetU32(p + kOutCodeOffset)) == kStateQueryCode) {
    uint8_t reply[kReplyBytes] = {};
    const uint32_t head[] = {kSync, kReplyBytes, GetU32(p + kOutSequenceOffset), kStateQueryCode};
    for (std::size_t i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k) reply[4 * i + k] = static_cast<uint8_t>(head[i] >> (8 * k));
    for (std::size_t i = 0; i < 3; ++i) PutU64(reply + 36 + 8 * i, std::bit_cast<uint64_t>(replyValues[i]));
    ReceiveFromServer(reply, static_cast<int32_t>(kReplyBytes));
  }
  return 1;
}

namespace {

struct Mode {
  const char* name;
  bool degrees;
  bool rightHanded;
};
constexpr Mode kModes[] = {{"deg-right", true, true}, {"rad-right", false, true}, {"rad-left", false, false}};

void Apply(const Mode& m) {
  if (m.degrees)
    CxSetAnglesDegrees();
  else
    CxSetAnglesRadians();
  if (m.rightHanded)
    CxSetCoordinatesRightHanded();
  else
    CxSetCoordinatesLeftHanded();
}

// A double of random sign and mantissa with a binary exponent in the range,
// made from the generator's bits alone (the same on every platform).
double RandomDouble(std::mt19937_64& random, int lowExponent, int highExponent) {
  const uint64_t span = static_cast<uint64_t>(highExponent - lowExponent + 1);
  const uint64_t exponent = static_cast<uint64_t>(lowExponent + 1023) + random() % span;
  return std::bit_cast<double>((random() & 1) << 63 | exponent << 52 | (random() & ((uint64_t{1} << 52) - 1)));
}

std::vector<double> Angles(std::mt19937_64& random) {
  const double max = std::numeric_limits<double>::max();
  const double kHalfPi = 1.5707963267948966;
  const double closestToAQuarterTurn = std::ldexp(6381956970095103.0, 797);  // of all doubles, to a multiple of π/2
  std::vector<double> a = {0.0, -0.0,    1.0,  -1.0, 90.0,  180.0, 1e3,   1.6e6, 1.7e6, -2e6,
                           1e7, 1.234e8, 3e15, 1e22, -1e22, 1e100, 1e300, max,   -max,  4.9e-324};
  // 2^1023, and the edges of the fast reduction in radians.
  a.insert(a.end(), {std::ldexp(1.0, 1023), closestToAQuarterTurn, std::ldexp(kHalfPi, 20), std::ldexp(kHalfPi, 52)});
  for (int i = 0; i < 200; ++i) a.push_back(RandomDouble(random, 20, 1023));  // reduced by the bits of 2/π
  for (int i = 0; i < 100; ++i) a.push_back(RandomDouble(random, -20, 24));
  return a;
}

std::vector<double> ReplyComponents(std::mt19937_64& random) {
  std::vector<double> c = {0.0, -0.0, 1.0, -1.0, 2.0, 3.0, -4.0, 0.1, 1e-300, 1e300, 6.02e23};
  for (int i = 0; i < 300; ++i) c.push_back(RandomDouble(random, -40, 40));
  return c;
}

void Print(const std::string& call, int32_t rc, const std::string& result) {
  std::printf("%s -> %d %s\n", call.c_str(), static_cast<int>(rc), result.c_str());
}

using Command = int32_t(CXAPI*)(int32_t, double, double, double, float);
using Query = int32_t(CXAPI*)(int32_t, double*, double*, double*);

int32_t CXAPI PositionSpherical(int32_t o, double a, double e, double d, float t) {
  return CxObjectPositionSpherical(o, a, e, d, 0, t, 0.0f, 0.0f);
}
int32_t CXAPI PositionAstro(int32_t o, double a, double e, double d, float t) {
  return CxObjectPositionAstro(o, a, e, d, 0, t, 0.0f, 0.0f);
}
int32_t CXAPI Attitude(int32_t o, double* a1, double* a2, double* a3) {
  return CxObjectGetAttitude(o, a1, a2, a3, nullptr);
}

}  // namespace

int main() {
  std::mt19937_64 random(20261218);
  const std::vector<double> angles = Angles(random);
  const std::vector<double> components = ReplyComponents(random);

  const struct {
    const char* name;
    Command call;
  } commands[] = {
      {"CxObjectVelocitySpherical", CxObjectVelocitySpherical},
      {"CxObjectVelocityAstro", CxObjectVelocityAstro},
      {"CxObjectPositionSpherical", PositionSpherical},
      {"CxObjectPositionAstro", PositionAstro},
  };
  const struct {
    const char* name;
    Query call;
  } queries[] = {
      {"CxObjectGetPositionSpherical", CxObjectGetPositionSpherical},
      {"CxObjectGetPositionAstro", CxObjectGetPositionAstro},
      {"CxObjectGetAttitude", Attitude},
  };

  for (const Mode& mode : kModes) {
    Apply(mode);
    for (const auto& c : commands) {
      for (std::size_t i = 0; i < angles.size(); ++i) {
        const double azimuth = angles[i];
        const double elevation = angles[(i * 7 + 3) % angles.size()];
        lastFrame.clear();
        const int32_t rc = c.call(kObject, azimuth, elevation, 2.5, 0.5f);
        Print(std::string(c.name) + " " + mode.name + " " + Hex(azimuth) + " " + Hex(elevation), rc,
              Hex(lastFrame.data(), lastFrame.size()));
      }
    }
    for (const auto& q : queries) {
      for (std::size_t i = 0; i < components.size(); ++i) {
        for (std::size_t k = 0; k < 3; ++k) replyValues[k] = components[(i + k * 37) % components.size()];
        double out[3] = {0.0, 0.0, 0.0};
        const int32_t rc = q.call(kObject, &out[0], &out[1], &out[2]);
        Print(std::string(q.name) + " " + mode.name + " " + Hex(replyValues[0]) + " " + Hex(replyValues[1]) + " " +
                  Hex(replyValues[2]),
              rc, Hex(out[0]) + " " + Hex(out[1]) + " " + Hex(out[2]));
      }
    }
  }
  return 0;
}

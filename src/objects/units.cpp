#include "objects/units.h"

#include <atomic>
#include <cmath>

#include "cxplugin.h"
#include "objects/trig.h"

namespace cx {

namespace {
std::atomic<int32_t> handedness{1};
std::atomic<int32_t> angleUnit{1};
constexpr double kOutputThreshold = -0.00001;
}  // namespace

bool RightHanded() { return handedness.load(std::memory_order_relaxed) != 0; }
bool AnglesInDegrees() { return angleUnit.load(std::memory_order_relaxed) != 0; }

double RadiansIn(double x) { return AnglesInDegrees() ? x * kPi / 180.0 : x; }

double WrapAngle(double x) {
  const double turns = std::trunc(x / kTwoPi);
  return turns == 0.0 ? x : x - turns * kTwoPi;
}

Vec3 AngleTriple(double a1, double a2, double a3) { return {a2, a1, a3}; }

Vec3 HandedXyz(double x, double y, double z) { return RightHanded() ? Vec3{x, z, y} : Vec3{x, y, z}; }

Vec3 SphericalToXyz(double a, double e, double r) {
  const SineCosine az = SinCos(a);
  const SineCosine el = SinCos(e);
  return {r * az.sin * el.cos, r * el.sin, r * az.cos * el.cos};
}

Vec3 AstroToXyz(double a, double e, double r) {
  const SineCosine az = SinCos(a);
  const SineCosine el = SinCos(e);
  return {-r * az.sin * el.cos, r * az.cos * el.cos, -r * el.sin};
}

namespace {
double Length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
// asin(s / r), with +0.0 when r is 0 rather than the NaN of 0/0.
double ElevationOf(double s, double r) { return r != 0.0 ? Asin(s / r) : 0.0; }
}  // namespace

Direction XyzToSpherical(const Vec3& v) {
  const double r = Length(v);
  return {Atan2(v.x, v.z), ElevationOf(v.y, r), r};
}

Direction XyzToAstro(const Vec3& v) {
  const double r = Length(v);
  return {Atan2(-v.x, v.y), ElevationOf(-v.z, r), r};
}

double DegreesOut(double v) {
  if (kOutputThreshold < v && v < 0) return 0.0;
  return v * 180.0 / kPi;
}

namespace {
double AngleIn(double x, bool wrap) {
  const double r = RadiansIn(x);
  return wrap ? WrapAngle(r) : r;
}
}  // namespace

Vec3 SphericalIn(double azimuth, double elevation, double distance, bool wrap) {
  return SphericalToXyz(AngleIn(azimuth, wrap), AngleIn(elevation, wrap), distance);
}

Vec3 AstroIn(double azimuth, double elevation, double distance, bool wrap) {
  return AstroToXyz(AngleIn(azimuth, wrap), AngleIn(elevation, wrap), distance);
}

Vec3 AnglesIn(double a1, double a2, double a3, bool wrap) {
  return AngleTriple(AngleIn(a1, wrap), AngleIn(a2, wrap), AngleIn(a3, wrap));
}

}  // namespace cx

using namespace cx;

void CXAPI CxSetCoordinatesRightHanded(void) { handedness = 1; }
void CXAPI CxSetCoordinatesLeftHanded(void) { handedness = 0; }
int32_t CXAPI CxAreCoordinatesRightHanded(void) { return handedness.load(); }
void CXAPI CxSetAnglesDegrees(void) { angleUnit = 1; }
void CXAPI CxSetAnglesRadians(void) { angleUnit = 0; }
int32_t CXAPI CxAreAnglesDegrees(void) { return angleUnit.load(); }

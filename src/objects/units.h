// The caller's unit settings and the conversions between the caller's
// conventions and the server's (radians, the server's own axis order).
#pragma once

#include <cstdint>

namespace cx {

struct Vec3 {
  double x;
  double y;
  double z;
};

// A direction in radians and a distance, as the Spherical and Astro frames
// give it.
struct Direction {
  double azimuth;
  double elevation;
  double distance;
};

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;

bool RightHanded();
bool AnglesInDegrees();

// A caller angle in radians: x·π/180 in degree mode (product first).
double RadiansIn(double x);
// Removes whole turns: x − n·2π with n = x/2π truncated toward zero, held
// as a floating value. Keeps the sign; 190° stays 190°.
double WrapAngle(double x);
// Attitude-type values go out as (a2, a1, a3).
Vec3 AngleTriple(double a1, double a2, double a3);
// Right-handed caller coordinates go out as (x, z, y); left-handed as given.
Vec3 HandedXyz(double x, double y, double z);
// Server coordinates from azimuth and elevation in radians and a distance.
Vec3 SphericalToXyz(double azimuth, double elevation, double distance);
Vec3 AstroToXyz(double azimuth, double elevation, double distance);
// Their inverses for server vectors read back: azimuth by atan2, elevation
// by asin (+0.0 for the zero vector), distance as the vector's length. The
// azimuth is not wrapped.
Direction XyzToSpherical(const Vec3& server);
Direction XyzToAstro(const Vec3& server);
// A server angle for the caller in degree mode; −0.00001 < v < 0 gives 0.
double DegreesOut(double radians);

// The steps the commands apply, composed once: angles through RadiansIn
// (and WrapAngle when wrap), then the frame's conversion.
Vec3 SphericalIn(double azimuth, double elevation, double distance, bool wrap);
Vec3 AstroIn(double azimuth, double elevation, double distance, bool wrap);
Vec3 AnglesIn(double a1, double a2, double a3, bool wrap);

}  // namespace cx

// Arc sine and arc tangent in plain double arithmetic, the classic freely
// distributable rational and polynomial approximations: the same bits on
// every platform for the conversions of values read back. The division in
// atan2 is carried with its exact remainder, so the quotient's rounding does
// not add to the error.
#include <bit>
#include <cmath>
#include <cstdint>

#include "objects/trig.h"

namespace cx {

namespace {

constexpr double kPiHi = 3.14159265358979311600e+00;
constexpr double kPiLo = 1.22464679914735317720e-16;
constexpr double kHalfPiHi = 1.57079632679489655800e+00;
constexpr double kHalfPiLo = 6.12323399573676603587e-17;
constexpr double kQuarterPiHi = 7.85398163397448278999e-01;
constexpr double kThreeQuarterPi = 2.35619449019234492885e+00;

// asin x = x + x·R(x²) on [0, 0.5], R a rational function.
constexpr double kAsinP[] = {1.66666666666666657415e-01,  -3.25565818622400915405e-01, 2.01212532134862925881e-01,
                             -4.00555345006794114027e-02, 7.91534994289814532176e-04,  3.47933107596021167570e-05};
constexpr double kAsinQ[] = {-2.40339491173441421878e+00, 2.02094576023350569471e+00, -6.88283971605453293030e-01,
                             7.70381505559019352791e-02};

// atan of 0.5, 1, 1.5 and ∞ in two parts, and the odd polynomial on
// [−7/16, 7/16].
constexpr double kAtanHi[] = {4.63647609000806093515e-01, 7.85398163397448278999e-01, 9.82793723247329054082e-01,
                              1.57079632679489655800e+00};
constexpr double kAtanLo[] = {2.26987774529616870924e-17, 3.06161699786838301793e-17, 1.39033110312309984516e-17,
                              6.12323399573676603587e-17};
constexpr double kAtanT[] = {3.33333333333329318027e-01,  -1.99999999998764832476e-01, 1.42857142725034663711e-01,
                             -1.11111104054623557880e-01, 9.09088713343650656196e-02,  -7.69187620504482999495e-02,
                             6.66107313738753120669e-02,  -5.83357013379057348645e-02, 4.97687799461593236017e-02,
                             -3.65315727442169155270e-02, 1.62858201153657823623e-02};

uint32_t HighWord(double x) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(x) >> 32); }
double WithLowWordCleared(double x) {
  return std::bit_cast<double>(std::bit_cast<uint64_t>(x) & ~uint64_t{0xffffffff});
}

// R(t) of the arc sine, t = x².
double AsinRatio(double t) {
  const double p =
      t * (kAsinP[0] + t * (kAsinP[1] + t * (kAsinP[2] + t * (kAsinP[3] + t * (kAsinP[4] + t * kAsinP[5])))));
  const double q = 1.0 + t * (kAsinQ[0] + t * (kAsinQ[1] + t * (kAsinQ[2] + t * kAsinQ[3])));
  return p / q;
}

// atan(q + dq) for q ≥ 0 finite, dq a correction below q's last bit, as
// high + low: arguments over 7/16 are moved next to 0.5, 1, 1.5 or ∞ first,
// whose arc tangent is the high part. The caller adds the parts.
struct TwoPart {
  double high;
  double low;
};
TwoPart AtanPositive(double q, double dq) {
  const uint32_t high = HighWord(q);
  if (high >= 0x44100000) return {kAtanHi[3], kAtanLo[3]};  // 2^66 and over
  int id = -1;
  double t = q;
  if (high < 0x3fdc0000) {                        // below 7/16
    if (high < 0x3e400000) return {0.0, q + dq};  // below 2^−27: atan q rounds to q
  } else if (high < 0x3fe60000) {                 // below 11/16
    id = 0;
    t = (2.0 * q - 1.0) / (2.0 + q);
  } else if (high < 0x3ff30000) {  // below 19/16
    id = 1;
    t = (q - 1.0) / (q + 1.0);
  } else if (high < 0x40038000) {  // below 39/16
    id = 2;
    t = (q - 1.5) / (1.0 + 1.5 * q);
  } else {
    id = 3;
    t = -1.0 / q;
  }
  const double z = t * t;
  const double w = z * z;
  const double odd =
      z * (kAtanT[0] + w * (kAtanT[2] + w * (kAtanT[4] + w * (kAtanT[6] + w * (kAtanT[8] + w * kAtanT[10])))));
  const double even = w * (kAtanT[1] + w * (kAtanT[3] + w * (kAtanT[5] + w * (kAtanT[7] + w * kAtanT[9]))));
  const double correction = dq / (1.0 + q * q);  // atan′(q)·dq
  if (id < 0) return {0.0, t - (t * (odd + even) - correction)};
  return {kAtanHi[id], t - ((t * (odd + even) - kAtanLo[id]) - correction)};
}

// a·b = product + error exactly, by halves of 26 bits (no fused multiply).
struct Product {
  double product;
  double error;
};
Product ExactProduct(double a, double b) {
  constexpr double kSplitter = 134217729.0;  // 2^27 + 1
  const double ca = kSplitter * a;
  const double aHigh = ca - (ca - a);
  const double aLow = a - aHigh;
  const double cb = kSplitter * b;
  const double bHigh = cb - (cb - b);
  const double bLow = b - bHigh;
  const double p = a * b;
  return {p, ((aHigh * bHigh - p) + aHigh * bLow + aLow * bHigh) + aLow * bLow};
}

}  // namespace

double Asin(double x) {
  const uint32_t high = HighWord(x) & 0x7fffffff;
  if (high >= 0x3ff00000) {
    if (std::fabs(x) == 1.0) return x * kHalfPiHi + x * kHalfPiLo;
    return (x - x) / (x - x);  // NaN, or outside [−1, 1]
  }
  if (high < 0x3fe00000) {            // below 0.5
    if (high < 0x3e400000) return x;  // below 2^−27: asin x rounds to x
    return x + x * AsinRatio(x * x);
  }
  // asin|x| = π/2 − 2·asin√t with t = (1 − |x|)/2, and √t below 0.5.
  const double t = (1.0 - std::fabs(x)) * 0.5;
  const double r = AsinRatio(t);
  const double s = std::sqrt(t);
  double a;
  if (high >= 0x3fef3333) {  // over 0.975
    a = kHalfPiHi - (2.0 * (s + s * r) - kHalfPiLo);
  } else {
    // √t as f + c, f its leading 21 bits, so 2f leaves π/4 exactly.
    const double f = WithLowWordCleared(s);
    const double c = (t - f * f) / (s + f);
    const double p = 2.0 * s * r - (kHalfPiLo - 2.0 * c);
    const double q = kQuarterPiHi - 2.0 * f;
    a = kQuarterPiHi - (p - q);
  }
  return x < 0 ? -a : a;
}

double Atan2(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return x + y;
  const bool yNegative = std::signbit(y);
  const bool xNegative = std::signbit(x);
  const double ay = std::fabs(y);
  const double ax = std::fabs(x);
  const auto withSignOfY = [yNegative](double a) { return yNegative ? -a : a; };

  if (ay == 0.0) return xNegative ? withSignOfY(kPiHi) : y;
  if (ax == 0.0) return withSignOfY(kHalfPiHi);
  if (std::isinf(ax)) {
    if (std::isinf(ay)) return withSignOfY(xNegative ? kThreeQuarterPi : kQuarterPiHi);
    return xNegative ? withSignOfY(kPiHi) : withSignOfY(0.0);
  }
  if (std::isinf(ay)) return withSignOfY(kHalfPiHi);

  // Beyond 2^60 either way the angle rounds to π/2, or to 0 or π.
  int ey = 0;
  int ex = 0;
  std::frexp(ay, &ey);
  std::frexp(ax, &ex);
  if (ey - ex > 60) return withSignOfY(kHalfPiHi);
  if (ey - ex < -60) return withSignOfY(xNegative ? kPiHi : ay / ax);

  // Scaled so x lies in [0.5, 1): the quotient's remainder is then exact.
  const double sy = std::ldexp(ay, -ex);
  const double sx = std::ldexp(ax, -ex);
  const double q = sy / sx;
  const Product p = ExactProduct(q, sx);
  const TwoPart z = AtanPositive(q, ((sy - p.product) - p.error) / sx);
  if (!xNegative) return withSignOfY(z.high + z.low);
  // π − z, the difference of the high parts kept exactly.
  const double d = kPiHi - z.high;
  const double dError = ((kPiHi - d) - z.high);
  return withSignOfY(d + ((dError + kPiLo) - z.low));
}

}  // namespace cx

// Sine and cosine in plain double arithmetic: argument reduction by π/2 in
// three parts (Cody–Waite) and minimax polynomials on [−π/4, π/4], the
// classic freely distributable kernels. Every platform computes the same
// bits with them, whatever its C library does (some compute with the x87
// unit's 66-bit π and differ in the last bits of results near a zero).
#include "objects/trig.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace cx {

namespace {

constexpr double kInvHalfPi = 6.36619772367581382433e-01;
constexpr double kHalfPi1 = 1.57079632673412561417e+00;   // first 33 bits of π/2
constexpr double kHalfPi1Tail = 6.07710050650619224932e-11;  // π/2 − kHalfPi1
constexpr double kHalfPi2 = 6.07710050630396597660e-11;   // next 33 bits
constexpr double kHalfPi2Tail = 2.02226624879595063154e-21;
constexpr double kHalfPi3 = 2.02226624871116645580e-21;   // next 33 bits
constexpr double kHalfPi3Tail = 8.47842766036889956997e-32;

constexpr double kS1 = -1.66666666666666324348e-01;
constexpr double kS2 = 8.33333333332248946124e-03;
constexpr double kS3 = -1.98412698298579493134e-04;
constexpr double kS4 = 2.75573137070700676789e-06;
constexpr double kS5 = -2.50507602534068634195e-08;
constexpr double kS6 = 1.58969099521155010221e-10;

constexpr double kC1 = 4.16666666666666019037e-02;
constexpr double kC2 = -1.38888888888741095749e-03;
constexpr double kC3 = 2.48015872894767294178e-05;
constexpr double kC4 = -2.75573143513906633035e-07;
constexpr double kC5 = 2.08757232129817482790e-09;
constexpr double kC6 = -1.13596475577881948265e-11;

// Below this the argument needs no reduction (the high word of π/4).
constexpr uint32_t kQuarterPiHigh = 0x3fe921fb;
// Below these sin x rounds to x (2^-26) and cos x to 1 (about 2^-27); the
// early answer also keeps the sign of −0.0.
constexpr uint32_t kSinIsArgumentHigh = 0x3e500000;
constexpr uint32_t kCosIsOneHigh = 0x3e46a09e;
// Up to about 2^20·π/2 the three-part reduction is exact enough; beyond,
// the C library's reduction takes over.
constexpr uint32_t kReducibleHigh = 0x413921fb;

uint32_t HighWord(double x) { return static_cast<uint32_t>(std::bit_cast<uint64_t>(x) >> 32); }
int Exponent(uint32_t high) { return static_cast<int>((high >> 20) & 0x7ff); }

// sin(x + y) for |x| ≤ π/4, y the tail of x (used when hasTail).
double KernelSin(double x, double y, bool hasTail) {
  const double z = x * x;
  const double w = z * z;
  const double r = kS2 + z * (kS3 + z * kS4) + z * w * (kS5 + z * kS6);
  const double v = z * x;
  if (!hasTail) return x + v * (kS1 + z * r);
  return x - ((z * (0.5 * y - v * r) - y) - v * kS1);
}

// cos(x + y) for |x| ≤ π/4.
double KernelCos(double x, double y) {
  const double z = x * x;
  const double w = z * z;
  const double r = z * (kC1 + z * (kC2 + z * kC3)) + w * w * (kC4 + z * (kC5 + z * kC6));
  const double hz = 0.5 * z;
  const double u = 1.0 - hz;
  return u + (((1.0 - u) - hz) + (z * r - x * y));
}

struct Reduced {
  int quadrant;
  double head;
  double tail;
};

// x − n·π/2 as head + tail, with n the nearest integer to x·2/π.
Reduced Reduce(double x, uint32_t high) {
  // Rounds to the nearest integer by adding and removing 1.5·2^52.
  const double fn = (x * kInvHalfPi + 0x1.8p52) - 0x1.8p52;
  const int n = static_cast<int>(fn);
  double r = x - fn * kHalfPi1;
  double w = fn * kHalfPi1Tail;
  double y0 = r - w;
  const int e = Exponent(high);
  // Cancellation lost more than 16 bits: take the next part of π/2.
  if (e - Exponent(HighWord(y0)) > 16) {
    double t = r;
    w = fn * kHalfPi2;
    r = t - w;
    w = fn * kHalfPi2Tail - ((t - r) - w);
    y0 = r - w;
    if (e - Exponent(HighWord(y0)) > 49) {
      t = r;
      w = fn * kHalfPi3;
      r = t - w;
      w = fn * kHalfPi3Tail - ((t - r) - w);
      y0 = r - w;
    }
  }
  return {n & 3, y0, (r - y0) - w};
}

}  // namespace

double Sin(double x) {
  const uint32_t high = HighWord(x) & 0x7fffffff;
  if (high < kSinIsArgumentHigh) return x;
  if (high <= kQuarterPiHigh) return KernelSin(x, 0.0, false);
  if (high >= kReducibleHigh) return std::sin(x);  // huge, infinite or NaN
  const Reduced r = Reduce(x, high);
  switch (r.quadrant) {
    case 0: return KernelSin(r.head, r.tail, true);
    case 1: return KernelCos(r.head, r.tail);
    case 2: return -KernelSin(r.head, r.tail, true);
    default: return -KernelCos(r.head, r.tail);
  }
}

double Cos(double x) {
  const uint32_t high = HighWord(x) & 0x7fffffff;
  if (high < kCosIsOneHigh) return 1.0;
  if (high <= kQuarterPiHigh) return KernelCos(x, 0.0);
  if (high >= kReducibleHigh) return std::cos(x);  // huge, infinite or NaN
  const Reduced r = Reduce(x, high);
  switch (r.quadrant) {
    case 0: return KernelCos(r.head, r.tail);
    case 1: return -KernelSin(r.head, r.tail, true);
    case 2: return -KernelCos(r.head, r.tail);
    default: return KernelSin(r.head, r.tail, true);
  }
}

}  // namespace cx

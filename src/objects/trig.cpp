// Sine and cosine in plain double arithmetic: argument reduction by π/2 in
// three parts (Cody–Waite) up to about 2^20·π/2, by the bits of 2/π beyond
// (Payne–Hanek), and minimax polynomials on [−π/4, π/4], the classic freely
// distributable kernels. Every platform computes the same bits with them,
// whatever its C library does (some compute with the x87 unit's 66-bit π
// and differ in the last bits of results near a zero; some lose most bits
// of huge arguments).
#include "objects/trig.h"

#include <bit>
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
// the reduction by the bits of 2/π takes over.
constexpr uint32_t kReducibleHigh = 0x413921fb;
constexpr uint32_t kInfiniteHigh = 0x7ff00000;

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

// 2/π to 1312 bits after the point, most significant first. The largest
// doubles read up to bit 1225.
constexpr uint32_t kTwoOverPi[] = {
    0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599, 0x3C439041, 0xFE5163AB, 0xDEBBC561, 0xB7246E3A,
    0x424DD2E0, 0x06492EEA, 0x09D1921C, 0xFE1DEB1C, 0xB129A73E, 0xE88235F5, 0x2EBB4484, 0xE99C7026, 0xB45F7E41,
    0x3991D639, 0x835339F4, 0x9C845F8B, 0xBDF9283B, 0x1FF897FF, 0xDE05980F, 0xEF2F118B, 0x5A0A6D1F, 0x6D367ECF,
    0x27CB09B7, 0x4F463F66, 0x9E5FEA2D, 0x7527BAC7, 0xEBE5F17B, 0x3D0739F7, 0x8A5292EA, 0x6BFB5FB1, 0x1F8D5D08,
    0x56033046, 0xFC7B6BAB, 0xF0CFBC20, 0x9AF4361D, 0xA9E39161,
};
constexpr int kTwoOverPiWords = static_cast<int>(sizeof kTwoOverPi / sizeof kTwoOverPi[0]);
// π/2·2^127 to 128 bits, least significant word first.
constexpr uint32_t kHalfPiBits[4] = {0x80DC1CD1, 0xC4C6628B, 0x2168C234, 0xC90FDAA2};

// Multi-word numbers below are arrays of 32-bit words, least significant
// first.
constexpr int kWindowWords = 8;

uint32_t TwoOverPiWord(int i) { return i >= 0 && i < kTwoOverPiWords ? kTwoOverPi[i] : 0; }

// The 32 bits of 2/π from bit `first` on (bit 0 is the first after the
// point; the bits before it are zero), as one word.
uint32_t TwoOverPiBits(int first) {
  const int i = first >= 0 ? first / 32 : -((31 - first) / 32);
  const int shift = first - 32 * i;
  if (shift == 0) return TwoOverPiWord(i);
  return (TwoOverPiWord(i) << shift) | (TwoOverPiWord(i + 1) >> (32 - shift));
}

// The 32 bits of v (words of it) from bit `low` up; bits outside are zero.
uint32_t BitsAt(const uint32_t* v, int words, int low) {
  const int i = low >= 0 ? low / 32 : -((31 - low) / 32);
  const int shift = low - 32 * i;
  const auto word = [&](int k) -> uint64_t { return k >= 0 && k < words ? v[k] : 0; };
  return static_cast<uint32_t>(((word(i + 1) << 32 | word(i)) >> shift));
}
uint64_t Bits64At(const uint32_t* v, int words, int low) {
  return static_cast<uint64_t>(BitsAt(v, words, low + 32)) << 32 | BitsAt(v, words, low);
}

int LeadingBit(const uint32_t* v, int words) {
  for (int i = words - 1; i >= 0; --i)
    if (v[i]) return 32 * i + 31 - std::countl_zero(v[i]);
  return -1;
}

// 2^e for the normal range, exactly.
double PowerOfTwo(int e) { return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52); }

// x − n·π/2 as head + tail for any finite |x| ≥ 2^20, n the nearest integer
// to x·2/π. With x = m·2^e (m of 53 bits), x·2/π modulo 4 needs only the
// bits of 2/π from bit e − 2 on: the earlier ones give multiples of 4. A
// window of 256 of them leaves 254 bits of fraction, enough for the
// closest a double comes to a multiple of π/2 (about 2^−61) with more than
// 128 bits to spare. The fraction times π/2 is formed in integers too, so
// every step is exact or truncated, never rounded by the platform.
[[gnu::noinline]] Reduced ReduceLarge(double x) {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int e = static_cast<int>((bits >> 52) & 0x7ff) - 1075;

  uint32_t window[kWindowWords];
  for (int k = 0; k < kWindowWords; ++k) window[k] = TwoOverPiBits(e - 2 + 32 * (kWindowWords - 1 - k));

  // product = m·window modulo 2^256: the quadrant in its top two bits, the
  // fraction of a quarter turn in the 254 below.
  uint32_t product[kWindowWords];
  const uint64_t mLow = m & 0xffffffff;
  const uint64_t mHigh = m >> 32;
  uint64_t carry = 0;
  for (int k = 0; k < kWindowWords; ++k) {
    const uint64_t t = window[k] * mLow + carry;
    product[k] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  carry = 0;
  for (int k = 0; k + 1 < kWindowWords; ++k) {
    const uint64_t t = window[k] * mHigh + product[k + 1] + carry;
    product[k + 1] = static_cast<uint32_t>(t);
    carry = t >> 32;
  }
  int n = static_cast<int>(product[kWindowWords - 1] >> 30);
  product[kWindowWords - 1] &= 0x3fffffff;

  // A fraction of one half or more rounds n up and leaves 1 − fraction,
  // negated.
  const bool roundsUp = (product[kWindowWords - 1] & 0x20000000) != 0;
  if (roundsUp) {
    ++n;
    uint64_t borrow = 0;
    for (int k = 0; k < kWindowWords; ++k) {
      const uint64_t t = uint64_t{0} - product[k] - borrow;
      product[k] = static_cast<uint32_t>(t);
      borrow = (t >> 32) & 1;
    }
    product[kWindowWords - 1] &= 0x3fffffff;
  }

  double head = 0.0;
  double tail = 0.0;
  const int lead = LeadingBit(product, kWindowWords);
  if (lead >= 0) {
    // The top 128 bits of the fraction times π/2·2^127.
    const int shift = lead - 127;
    uint32_t fraction[4];
    for (int k = 0; k < 4; ++k) fraction[k] = BitsAt(product, kWindowWords, shift + 32 * k);
    uint32_t scaled[8] = {};
    for (int i = 0; i < 4; ++i) {
      uint64_t c = 0;
      for (int j = 0; j < 4; ++j) {
        const uint64_t t = static_cast<uint64_t>(fraction[i]) * kHalfPiBits[j] + scaled[i + j] + c;
        scaled[i + j] = static_cast<uint32_t>(t);
        c = t >> 32;
      }
      scaled[i + 4] = static_cast<uint32_t>(c);
    }
    // scaled·2^(shift − 381) is the reduced argument: its top 53 bits and
    // the 53 below as doubles (exact), then summed into head and tail.
    constexpr uint64_t kMantissa = (uint64_t{1} << 53) - 1;
    const int top = LeadingBit(scaled, 8);
    const double upper =
        static_cast<double>(Bits64At(scaled, 8, top - 52) & kMantissa) * PowerOfTwo(top - 52 + shift - 381);
    const double lower =
        static_cast<double>(Bits64At(scaled, 8, top - 105) & kMantissa) * PowerOfTwo(top - 105 + shift - 381);
    head = upper + lower;
    tail = lower - (head - upper);
  }
  if (roundsUp) {
    head = -head;
    tail = -tail;
  }
  if (x < 0) {
    head = -head;
    tail = -tail;
    n = -n;
  }
  return {n & 3, head, tail};
}

// Either reduction by the size of x; false for infinities and NaN.
bool ReduceAny(double x, uint32_t high, Reduced& r) {
  if (high < kReducibleHigh) {
    r = Reduce(x, high);
    return true;
  }
  if (high >= kInfiniteHigh) return false;
  r = ReduceLarge(x);
  return true;
}

}  // namespace

double Sin(double x) {
  const uint32_t high = HighWord(x) & 0x7fffffff;
  if (high < kSinIsArgumentHigh) return x;
  if (high <= kQuarterPiHigh) return KernelSin(x, 0.0, false);
  Reduced r;
  if (!ReduceAny(x, high, r)) return x - x;  // NaN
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
  Reduced r;
  if (!ReduceAny(x, high, r)) return x - x;  // NaN
  switch (r.quadrant) {
    case 0: return KernelCos(r.head, r.tail);
    case 1: return -KernelSin(r.head, r.tail, true);
    case 2: return -KernelCos(r.head, r.tail);
    default: return KernelSin(r.head, r.tail, true);
  }
}

SineCosine SinCos(double x) {
  const uint32_t high = HighWord(x) & 0x7fffffff;
  if (high <= kQuarterPiHigh) return {Sin(x), Cos(x)};
  Reduced r;
  if (!ReduceAny(x, high, r)) return {x - x, x - x};  // NaN
  const double s = KernelSin(r.head, r.tail, true);
  const double c = KernelCos(r.head, r.tail);
  switch (r.quadrant) {
    case 0: return {s, c};
    case 1: return {c, -s};
    case 2: return {-s, -c};
    default: return {-c, s};
  }
}

}  // namespace cx

// The library's sine, cosine, arc sine and arc tangent against the same
// functions in quadruple precision (113 bits): within one unit in the last
// place of the exact value, for arguments of every size. Each test prints
// the largest error it saw and how many results were not the correctly
// rounded ones.
#include <gtest/gtest.h>
#include <quadmath.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "objects/trig.h"

namespace {

__extension__ typedef __float128 Quad;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();

// |computed − exact| in units of the last place of the double nearest the
// exact value.
double UlpError(double computed, Quad exact) {
  int e = 0;
  std::frexp(static_cast<double>(exact), &e);
  const Quad ulp = ldexpq(1, std::max(e - 53, -1074));
  return static_cast<double>(fabsq(static_cast<Quad>(computed) - exact) / ulp);
}

// The largest error of one function over everything it was given.
class Tally {
 public:
  explicit Tally(std::string name) : name_(std::move(name)) {}
  ~Tally() {
    std::printf("%s: %zu arguments, largest error %.3f ulp (at %a, %a), %zu not correctly rounded\n", name_.c_str(),
                count_, worst_, at_[0], at_[1], misrounded_);
  }
  void Add(double computed, Quad exact, double a, double b = 0.0) {
    ++count_;
    const double error = UlpError(computed, exact);
    if (computed != static_cast<double>(exact)) ++misrounded_;
    if (error > worst_) {
      worst_ = error;
      at_[0] = a;
      at_[1] = b;
    }
  }
  double worst() const { return worst_; }

 private:
  std::string name_;
  std::size_t count_ = 0;
  std::size_t misrounded_ = 0;
  double worst_ = 0.0;
  double at_[2] = {};
};

std::mt19937_64 random(20261218);

// A double of random mantissa and sign with a binary exponent from the
// range (−1075 gives the subnormals).
double RandomDouble(int lowExponent, int highExponent, bool bothSigns = true) {
  std::uniform_int_distribution<int> exponent(lowExponent, highExponent);
  const uint64_t biased = static_cast<uint64_t>(std::max(exponent(random) + 1023, 0));
  const uint64_t sign = bothSigns ? (random() & 1) << 63 : 0;
  return std::bit_cast<double>(sign | biased << 52 | (random() & ((uint64_t{1} << 52) - 1)));
}

std::vector<double> Uniform(double low, double high, int count) {
  std::uniform_real_distribution<double> x(low, high);
  std::vector<double> v(count);
  for (double& d : v) d = x(random);
  return v;
}

std::vector<double> Random(int lowExponent, int highExponent, int count) {
  std::vector<double> v(count);
  for (double& d : v) d = RandomDouble(lowExponent, highExponent);
  return v;
}

TEST(TrigAccuracy, SineAndCosineWithinOneUlpForArgumentsOfEverySize) {
  // Doubles next to k·π/2, where the reduction cancels the most, and the
  // double closest to a multiple of π/2 of all.
  std::vector<double> nearMultiples;
  const Quad halfPi = acosq(0);
  std::uniform_int_distribution<int64_t> k(1, int64_t{1} << 50);
  for (int i = 0; i < 50000; ++i) nearMultiples.push_back(static_cast<double>(k(random) * halfPi));
  const std::vector<double> chosen = {std::ldexp(6381956970095103.0, 797),
                                      kMax,
                                      std::ldexp(1.0, 1023),
                                      1e22,
                                      1e300,
                                      1.6e6,
                                      1.7e6,
                                      std::ldexp(1.0, 20) * M_PI_2,
                                      std::nextafter(std::ldexp(1.0, 20) * M_PI_2, 0.0),
                                      0x1.921fb54442d18p+20,
                                      std::ldexp(1.0, 52),
                                      std::ldexp(1.0, 53) - 1,
                                      3.0e15,
                                      -1e22};
  const struct {
    const char* name;
    std::vector<double> arguments;
  } sets[] = {
      {"below 2^20·π/2", Uniform(-1.6e6, 1.6e6, 100000)},
      {"2^20 and over, every exponent", Random(20, 1023, 200000)},
      {"next to multiples of π/2", nearMultiples},
      {"chosen", chosen},
  };
  for (const auto& set : sets) {
    SCOPED_TRACE(set.name);
    Tally sine(std::string("sin, ") + set.name);
    Tally cosine(std::string("cos, ") + set.name);
    for (const double x : set.arguments) {
      sine.Add(cx::Sin(x), sinq(x), x);
      cosine.Add(cx::Cos(x), cosq(x), x);
      const cx::SineCosine both = cx::SinCos(x);
      ASSERT_EQ(std::bit_cast<uint64_t>(both.sin), std::bit_cast<uint64_t>(cx::Sin(x))) << x;
      ASSERT_EQ(std::bit_cast<uint64_t>(both.cos), std::bit_cast<uint64_t>(cx::Cos(x))) << x;
    }
    EXPECT_LT(sine.worst(), 1.0);
    EXPECT_LT(cosine.worst(), 1.0);
  }
}

TEST(TrigAccuracy, ArcSineWithinOneUlp) {
  std::vector<double> nearOne;
  for (int i = 0; i < 50000; ++i) nearOne.push_back((random() & 1 ? 1.0 : -1.0) * (1.0 - RandomDouble(-60, -1, false)));
  const struct {
    const char* name;
    std::vector<double> arguments;
  } sets[] = {
      {"uniform on [−1, 1]", Uniform(-1.0, 1.0, 200000)},
      {"every exponent below 1", Random(-1075, -1, 100000)},
      {"next to ±1", nearOne},
      {"chosen",
       {0.5, std::nextafter(0.5, 0.0), 0.975, std::nextafter(0.975, 1.0), std::nextafter(1.0, 0.0), 0x1p-27, 0x1p-28,
        -0.7}},
  };
  for (const auto& set : sets) {
    SCOPED_TRACE(set.name);
    Tally asin(std::string("asin, ") + set.name);
    for (const double x : set.arguments) asin.Add(cx::Asin(x), asinq(x), x);
    EXPECT_LT(asin.worst(), 1.0);
  }
}

TEST(TrigAccuracy, ArcTangentOfTwoArgumentsWithinOneUlp) {
  const auto pairs = [](const std::function<double()>& y, const std::function<double()>& x, int count) {
    std::vector<std::pair<double, double>> v(count);
    for (auto& p : v) p = {y(), x()};
    return v;
  };
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const struct {
    const char* name;
    std::vector<std::pair<double, double>> arguments;
  } sets[] = {
      {"a cube around the origin", pairs([&] { return unit(random); }, [&] { return unit(random); }, 200000)},
      {"every exponent",
       pairs([] { return RandomDouble(-1075, 1023); }, [] { return RandomDouble(-1075, 1023); }, 100000)},
      {"quotients up to 2^70",
       pairs([] { return RandomDouble(-30, 40); }, [] { return RandomDouble(-30, 30); }, 200000)},
      {"chosen",
       {{1.0, 1.0},
        {-1.0, -1.0},
        {1e-300, 1e300},
        {1e-300, -1e300},
        {1e300, 1e-300},
        {4.9e-324, 1.0},
        {4.9e-324, -1.0},
        {1.0, std::ldexp(1.0, -61)},
        {7.0, 16.0},
        {11.0, 16.0},
        {19.0, 16.0},
        {39.0, 16.0},
        {kMax, kMax},
        {-kMax, 4.9e-324}}},
  };
  for (const auto& set : sets) {
    SCOPED_TRACE(set.name);
    Tally atan2(std::string("atan2, ") + set.name);
    for (const auto& [y, x] : set.arguments) atan2.Add(cx::Atan2(y, x), atan2q(y, x), y, x);
    EXPECT_LT(atan2.worst(), 1.0);
  }
}

// Zeros, infinities and NaN give what the C functions give, bit for bit.
TEST(TrigAccuracy, SpecialArgumentsAsInTheCLibrary) {
  const double specials[] = {0.0, -0.0, 1.0, -1.0, kInf, -kInf, 4.9e-324, -kMax};
  for (const double y : specials) {
    for (const double x : specials) {
      SCOPED_TRACE(std::to_string(y) + ", " + std::to_string(x));
      EXPECT_EQ(std::bit_cast<uint64_t>(cx::Atan2(y, x)), std::bit_cast<uint64_t>(std::atan2(y, x)));
    }
  }
  for (const double x : {0.0, -0.0, 1.0, -1.0, 4.9e-324}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(std::bit_cast<uint64_t>(cx::Asin(x)), std::bit_cast<uint64_t>(std::asin(x)));
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const double x : {nan, 1.5, -kInf}) EXPECT_TRUE(std::isnan(cx::Asin(x))) << x;
  EXPECT_TRUE(std::isnan(cx::Atan2(nan, 1.0)));
  EXPECT_TRUE(std::isnan(cx::Atan2(1.0, nan)));
  for (const double x : {nan, kInf, -kInf}) {
    EXPECT_TRUE(std::isnan(cx::Sin(x))) << x;
    EXPECT_TRUE(std::isnan(cx::Cos(x))) << x;
  }
}

}  // namespace

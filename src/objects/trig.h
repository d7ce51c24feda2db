// Sine, cosine and their inverses that give the same bits on every
// platform, for the conversions whose results go on the wire or back to the
// caller.
#pragma once

namespace cx {

// Within 1 ulp of the exact value for every finite argument; NaN for
// infinities and NaN.
double Sin(double x);
double Cos(double x);
// Both at once, one reduction for the two: the same bits as Sin and Cos.
struct SineCosine {
  double sin;
  double cos;
};
SineCosine SinCos(double x);
// Within 1 ulp of the exact value; NaN outside [−1, 1].
double Asin(double x);
// The angle of (x, y) in (−π, π], within 1 ulp of the exact value, with the
// signed zeros and infinities of the C function.
double Atan2(double y, double x);

}  // namespace cx

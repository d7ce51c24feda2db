// Sine and cosine that give the same bits on every platform, for the
// conversions whose results go on the wire.
#pragma once

namespace cx {

// Within 1 ulp of the exact value; identical results everywhere for
// |x| below about 1.6e6 (beyond that the C library's functions answer).
double Sin(double x);
double Cos(double x);

}  // namespace cx

// The sky's simulated date: the calendar-to-Julian conversion, the range of
// Julian dates the server accepts, and the one payload the date commands
// share.
#pragma once

#include <cstdint>

#include "objects/shapes.h"

namespace cx {

// One million Julian years either side of J2000, both ends included.
constexpr double kJ2000 = 2451545.0;
constexpr double kJulianHalfWidth = 365250000.0;
constexpr double kLowestJulianDate = kJ2000 - kJulianHalfWidth;
constexpr double kHighestJulianDate = kJ2000 + kJulianHalfWidth;

// The Julian date of a calendar date; day carries the fraction of the day.
// Dates before 15 October 1582 are read in the Julian calendar.
double CalendarToJulianDate(int32_t year, int32_t month, double day);

// The mode word the set-date and now commands carry.
constexpr int32_t kDateMode = 4;

// The flag a date command raises; at most one is set.
enum class DateFlag { None, Local, Sunrise, Sunset, Julian };

struct DateFields {
  double value = 0.0;   // Julian date, rate or step
  double second = 0.0;  // the sunrise and sunset commands' value
  int32_t mode = kDateMode;
  DateFlag flag = DateFlag::None;
  Durations t{};  // t1 is clamped; t2 and t3 travel as given
};

// Fills and sends the 96-byte date payload by the command rule.
int32_t DatePayload(int32_t code, const DateFields& fields);

}  // namespace cx

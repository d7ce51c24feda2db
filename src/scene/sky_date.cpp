// Sky date and time: set the simulated clock to a calendar date (universal
// or local time), a Julian date, a day's sunrise or sunset, or the present,
// and set its rate or step it. Calendar dates are checked and converted to
// Julian dates here; sunrise, sunset, local time and "now" are the server's.
#include "scene/sky_date.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "cxplugin.h"
#include "link/errors.h"
#include "link/frame.h"

namespace cx {

namespace {
constexpr int32_t kSetDateCode = 109;
constexpr int32_t kDateNowCode = 111;
constexpr int32_t kDateRateCode = 112;
constexpr int32_t kDateStepCode = 113;

constexpr int32_t kJulianDateNotValid = 37;
constexpr int32_t kYearNotValid = 38;
constexpr int32_t kMonthNotValid = 39;
constexpr int32_t kDayNotValid = 40;
constexpr int32_t kTimeNotValid = 41;

// Both excluded.
constexpr double kLowestYear = -4712.0;
constexpr double kHighestYear = 1002000.0;

constexpr double kSecondsPerDay = 86400.0;
constexpr double kSecondsPerHour = 3600.0;
constexpr double kSecondsPerMinute = 60.0;

// The first day of the Gregorian calendar.
constexpr int32_t kReformYear = 1582;
constexpr int32_t kReformMonth = 10;
constexpr double kReformDay = 15.0;

constexpr std::size_t kDatePayloadBytes = 96;
// Flag words by DateFlag, None writing nothing.
constexpr std::size_t kFlagOffset[] = {0, 40, 44, 48, 52};

bool IsLeapYear(int32_t year) { return year % 100 != 0 ? year % 4 == 0 : year % 400 == 0; }

bool IsDayOfMonth(int32_t year, int32_t month, int32_t day) {
  if (day < 1 || day > 31) return false;
  if (month == 2) return day < 29 || (day == 29 && IsLeapYear(year));
  return day < 31 || !(month == 4 || month == 6 || month == 9 || month == 11);
}

// Year, month, then day; the first failure is reported.
int32_t CheckCalendarDay(int32_t year, int32_t month, int32_t day) {
  const double y = year;
  if (!(y > kLowestYear && y < kHighestYear)) return ReportError(kYearNotValid);
  if (month < 1 || month > 12) return ReportError(kMonthNotValid);
  if (!IsDayOfMonth(year, month, day)) return ReportError(kDayNotValid);
  return kOk;
}

// Compared unsigned, so negative values fail too.
bool IsTimeOfDay(int32_t hour, int32_t minute, int32_t second) {
  return static_cast<uint32_t>(hour) <= 23 && static_cast<uint32_t>(minute) <= 59 &&
         static_cast<uint32_t>(second) <= 59;
}

// Unchecked times move the day: hour 24 is the start of the next one.
double DayValue(int32_t day, int32_t hour, int32_t minute, int32_t second) {
  return day + ((hour * kSecondsPerHour + minute * kSecondsPerMinute) + second) / kSecondsPerDay;
}

// The server finds the event; the day's start tells it which day.
int32_t DayEvent(DateFlag flag, int32_t year, int32_t month, int32_t day, float value, Durations t) {
  if (const int32_t e = CheckCalendarDay(year, month, day)) return e;
  return DatePayload(kSetDateCode,
                     {.value = CalendarToJulianDate(year, month, day), .second = value, .flag = flag, .t = t});
}

}  // namespace

double CalendarToJulianDate(int32_t year, int32_t month, double day) {
  const bool gregorian = year > kReformYear || (year == kReformYear && month > kReformMonth) ||
                         (year == kReformYear && month == kReformMonth && day >= kReformDay);
  double y = year;
  double m = month;
  if (month <= 2) {
    y -= 1.0;
    m += 12.0;
  }
  double b = 0.0;
  if (gregorian) {
    const double a = std::floor(y / 100.0);
    b = 2.0 - a + std::floor(a * 0.25);
  }
  return std::floor(365.25 * (y + 4716.0)) + std::floor(30.6001 * (m + 1.0)) + day + b - 1524.5;
}

int32_t DatePayload(int32_t code, const DateFields& f) {
  Payload<kDatePayloadBytes> p(code);
  p.put.F64(16, f.value);
  p.put.F64(24, f.second);
  p.put.I32(32, f.mode);
  if (f.flag != DateFlag::None) p.put.I32(kFlagOffset[static_cast<std::size_t>(f.flag)], 1);
  p.put.F64(64, ClampDuration(f.t.t1));
  p.put.F64(72, f.t.t2);
  p.put.F64(80, f.t.t3);
  return SendCommand(p);
}

}  // namespace cx

using namespace cx;

int32_t CXAPI CxSceneDate(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                          float duration1, float duration2, float duration3) {
  if (const int32_t e = CheckCalendarDay(year, month, day)) return e;
  if (!IsTimeOfDay(hour, minute, second)) return ReportError(kTimeNotValid);
  return DatePayload(kSetDateCode, {.value = CalendarToJulianDate(year, month, DayValue(day, hour, minute, second)),
                                    .t = {duration1, duration2, duration3}});
}

int32_t CXAPI CxSceneDateLocal(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                               int32_t second, float duration1, float duration2, float duration3) {
  if (const int32_t e = CheckCalendarDay(year, month, day)) return e;
  return DatePayload(kSetDateCode, {.value = CalendarToJulianDate(year, month, DayValue(day, hour, minute, second)),
                                    .flag = DateFlag::Local,
                                    .t = {duration1, duration2, duration3}});
}

// NaN passes: only a date outside the range is refused.
int32_t CXAPI CxSceneDateJulian(double julianDate, float duration1, float duration2, float duration3) {
  if (julianDate < kLowestJulianDate || julianDate > kHighestJulianDate) return ReportError(kJulianDateNotValid);
  return DatePayload(kSetDateCode,
                     {.value = julianDate, .flag = DateFlag::Julian, .t = {duration1, duration2, duration3}});
}

int32_t CXAPI CxSceneDateSunrise(int32_t year, int32_t month, int32_t day, float value, float duration1,
                                 float duration2, float duration3) {
  return DayEvent(DateFlag::Sunrise, year, month, day, value, {duration1, duration2, duration3});
}

int32_t CXAPI CxSceneDateSunset(int32_t year, int32_t month, int32_t day, float value, float duration1,
                                float duration2, float duration3) {
  return DayEvent(DateFlag::Sunset, year, month, day, value, {duration1, duration2, duration3});
}

// The server reads its own clock.
int32_t CXAPI CxSceneDateNow(float duration) { return DatePayload(kDateNowCode, {.t = {duration, 0.0f, 0.0f}}); }

// The second integer is not sent.
int32_t CXAPI CxSceneDateRate(double rate, int32_t mode, int32_t /*unused*/, float duration) {
  return DatePayload(kDateRateCode, {.value = rate, .mode = mode, .t = {duration, 0.0f, 0.0f}});
}

// The float is not sent, and a step has no durations.
int32_t CXAPI CxSceneDateStep(double step, int32_t mode, float /*unused*/) {
  return DatePayload(kDateStepCode, {.value = step, .mode = mode});
}

// Sky date commands through the capture transport: the 96-byte date payload
// by frame offset (payload offset + 16), the Julian dates the calendar
// functions compute, and the failures they report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "cxplugin.h"
#include "support/command_test.h"

namespace cxtest {
namespace {

// Feeds calendar dates, Julian dates and rates to the sky date functions and checks the one
// payload layout they share. The helper Date turns an Expected value into a sending case, so a
// test states only what differs from the defaults: a day value, perhaps a flag, a second value, a
// mode or durations. The calendar functions reduce their arguments to a Julian date, and the way
// the caller meant it is carried by which flag is raised. Refusals are listed separately, with
// codes that show which field was examined first.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Counts the payload alone, so the frame offsets below run from 16 up to 112. The last named
// field, at 96, ends at 104.
constexpr std::size_t kPayloadBytes = 96;

// Shared by universal, local, sunrise, sunset and Julian dates; the receiver can tell these apart
// only by the flag fields. Now, rate and step have codes of their own and raise no flag.
constexpr int32_t kSetDate = 109;
constexpr int32_t kNow = 111;
constexpr int32_t kRate = 112;
constexpr int32_t kStep = 113;

// Frame offsets of the date payload's fields.
constexpr std::size_t kValueAt = 32;
// Carries the sunrise or sunset argument, widened from float to double; the other commands are
// expected to leave it 0.0.
constexpr std::size_t kSecondAt = 40;
// An integer in an eight-byte slot: the next field starts at 56, so the four bytes from 52 are
// unnamed.
constexpr std::size_t kModeAt = 48;
// First of four adjacent integer flags, at 56, 60, 64 and 68. A case expects at most one of them
// to be 1, and a universal date raises none.
constexpr std::size_t kLocalAt = 56;
constexpr std::size_t kSunriseAt = 60;
constexpr std::size_t kSunsetAt = 64;
constexpr std::size_t kJulianAt = 68;
// First of three doubles in a row. It is the only duration with a lower limit: a negative value
// here becomes 0.0, while those at 88 and 96 keep their sign.
constexpr std::size_t kT1At = 80;
constexpr std::size_t kT2At = 88;
constexpr std::size_t kT3At = 96;

// What one date frame carries; flagAt 0 means no flag raised. Every other
// byte must be zero.
struct Expected {
  // Day value, rate or step, depending on the command. It has to stay the first member, because
  // short cases such as {2451545.0, kLocalAt} fill the members by position, and the designated
  // initialisers must follow declaration order as well.
  double value;
  // Zero can stand for no flag because the payload begins at frame offset 16, so no real field
  // lies at 0.
  std::size_t flagAt = 0;
  double second = 0.0;
  // The mode expected from date commands and from now, which take no mode argument. Rate and step
  // cases override it with the number they pass.
  int32_t mode = 4;
  double t1 = 0.0;
  double t2 = 0.0;
  double t3 = 0.0;
};

// A call that sends one date frame carrying e.
Sent Date(const char* name, Call call, int32_t code, const Expected& e) {
  // Lists the default fields too, so a stray second value or duration fails the case instead of
  // going unnoticed.
  std::vector<Field> f{F64Field(kValueAt, e.value), F64Field(kSecondAt, e.second), I32Field(kModeAt, e.mode),
                       F64Field(kT1At, e.t1),       F64Field(kT2At, e.t2),         F64Field(kT3At, e.t3)};
  // Only the raised flag is listed; the other three are covered by the rule that unlisted bytes
  // are zero.
  if (e.flagAt) f.push_back(I32Field(e.flagAt, 1));
  return {name, std::move(call), code, kPayloadBytes, std::move(f)};
}

using SkyDate = CommandTest;

// Expected dates are the algorithm's results worked separately; the whole
// half-days are exact in a double, so every comparison is exact.
TEST_F(SkyDate, UniversalDateTravelsAsItsJulianDate) {
  // Julian days begin at noon, so midnight ends in .5 and 12:00 on 1 January 2000 is the whole
  // number 2451545. The calendar changes on 15 October 1582: the 4th gives 2299159.5 and the 15th
  // 2299160.5, one day apart. The 14th is still counted the old way, ten days after the 4th, and
  // with 23:59:59 added gives 2299170.499988426. Years are numbered with a year 0, and 29 February
  // of year -4 lies 1461 days before that of year 0.
  ExpectSent({
      Date("J2000", [] { return CxSceneDate(2000, 1, 1, 12, 0, 0, 0, 0, 0); }, kSetDate, {2451545.0}),
      Date("first Gregorian day", [] { return CxSceneDate(1582, 10, 15, 0, 0, 0, 0, 0, 0); }, kSetDate, {2299160.5}),
      Date("last Julian-calendar day is the day before", [] { return CxSceneDate(1582, 10, 4, 0, 0, 0, 0, 0, 0); },
           kSetDate, {2299159.5}),
      Date("noon of the first Gregorian day", [] { return CxSceneDate(1582, 10, 15, 12, 0, 0, 0, 0, 0); }, kSetDate,
           {2299161.0}),
      Date("14 October 1582 is still read in the Julian calendar",
           [] { return CxSceneDate(1582, 10, 14, 23, 59, 59, 0, 0, 0); }, kSetDate, {2299170.499988426}),
      Date("last second of 1999", [] { return CxSceneDate(1999, 12, 31, 23, 59, 59, 0, 0, 0); }, kSetDate,
           {2451544.499988426}),
      Date("lowest year", [] { return CxSceneDate(-4711, 1, 1, 0, 0, 0, 0, 0, 0); }, kSetDate, {365.5}),
      Date("highest year", [] { return CxSceneDate(1001999, 12, 31, 23, 59, 59, 0, 0, 0); }, kSetDate,
           {367694044.49998844}),
      Date("31 December", [] { return CxSceneDate(2000, 12, 31, 0, 0, 0, 0, 0, 0); }, kSetDate, {2451909.5}),
      Date("29 February 2000", [] { return CxSceneDate(2000, 2, 29, 0, 0, 0, 0, 0, 0); }, kSetDate, {2451603.5}),
      Date("29 February of year 0", [] { return CxSceneDate(0, 2, 29, 0, 0, 0, 0, 0, 0); }, kSetDate, {1721116.5}),
      Date("29 February of year -4", [] { return CxSceneDate(-4, 2, 29, 0, 0, 0, 0, 0, 0); }, kSetDate, {1719655.5}),
      Date("only the first duration is clamped", [] { return CxSceneDate(2000, 1, 1, 12, 0, 0, -1, -1, -1); }, kSetDate,
           {.value = 2451545.0, .t1 = 0.0, .t2 = -1.0, .t3 = -1.0}),
      Date("durations widened", [] { return CxSceneDate(2000, 1, 1, 12, 0, 0, 2.5f, 0.25f, 1.5f); }, kSetDate,
           {.value = 2451545.0, .t1 = 2.5, .t2 = 0.25, .t3 = 1.5}),
      Date("NaN first duration passes", [] { return CxSceneDate(2000, 1, 1, 12, 0, 0, std::nanf(""), 0, 0); }, kSetDate,
           {.value = 2451545.0, .t1 = kNaN}),
  });
}

// Local time is not checked: out-of-range times move the day value.
TEST_F(SkyDate, LocalDateRaisesTheLocalFlagAndLetsTimesRollOver) {
  // The day start is computed first and the time added as a fraction, whatever its sign or size.
  // From 2451544.5, hour 24 adds 1 and gives 2451545.5, hour -12 takes off 0.5, and minute 60 adds
  // 1/24. Second -1 gives 2451544.499988426, the same value as the last second of 1999 in the
  // universal test. The year, month and day are still checked.
  ExpectSent({
      Date("J2000 local", [] { return CxSceneDateLocal(2000, 1, 1, 12, 0, 0, 0, 0, 0); }, kSetDate,
           {2451545.0, kLocalAt}),
      Date("hour 24 is the next day's start", [] { return CxSceneDateLocal(2000, 1, 1, 24, 0, 0, 0, 0, 0); }, kSetDate,
           {2451545.5, kLocalAt}),
      Date("the next day's start", [] { return CxSceneDateLocal(2000, 1, 2, 0, 0, 0, 0, 0, 0); }, kSetDate,
           {2451545.5, kLocalAt}),
      Date("hour -12 is noon of the day before", [] { return CxSceneDateLocal(2000, 1, 1, -12, 0, 0, 0, 0, 0); },
           kSetDate, {2451544.0, kLocalAt}),
      Date("minute 60", [] { return CxSceneDateLocal(2000, 1, 1, 0, 60, 0, 0, 0, 0); }, kSetDate,
           {2451544.5416666665, kLocalAt}),
      Date("second -1 is the last second of 1999", [] { return CxSceneDateLocal(2000, 1, 1, 0, 0, -1, 0, 0, 0); },
           kSetDate, {2451544.499988426, kLocalAt}),
      Date("31 December", [] { return CxSceneDateLocal(2024, 12, 31, 0, 0, 0, 0, 0, 0); }, kSetDate,
           {2460675.5, kLocalAt}),
      Date("durations", [] { return CxSceneDateLocal(2024, 1, 1, 0, 0, 0, -1, -2, 3); }, kSetDate,
           {.value = 2460310.5, .flagAt = kLocalAt, .t1 = 0.0, .t2 = -2.0, .t3 = 3.0}),
  });
}

TEST_F(SkyDate, SunriseAndSunsetSendTheDaysStartAndTheirValue) {
  // No time of day is passed, so the day value ends in .5: 20 March 2024 is 79 days after 1
  // January, 2460310.5 + 79 = 2460389.5. The fourth argument goes to the second value without a
  // range check, as -3.0 shows. The two functions differ only in the flag they raise.
  ExpectSent({
      Date("sunrise", [] { return CxSceneDateSunrise(2024, 3, 20, 2.5f, 0, 0, 0); }, kSetDate,
           {2460389.5, kSunriseAt, 2.5}),
      Date("sunset", [] { return CxSceneDateSunset(2024, 3, 20, 2.5f, 0, 0, 0); }, kSetDate,
           {2460389.5, kSunsetAt, 2.5}),
      Date("sunrise on 1 January, negative value passes", [] { return CxSceneDateSunrise(2024, 1, 1, -3.0f, 0, 0, 0); },
           kSetDate, {2460310.5, kSunriseAt, -3.0}),
      Date("sunset on 31 December", [] { return CxSceneDateSunset(2024, 12, 31, 0.0f, 0, 0, 0); }, kSetDate,
           {2460675.5, kSunsetAt}),
      Date("sunrise on 29 February 2000", [] { return CxSceneDateSunrise(2000, 2, 29, 0.0f, 0, 0, 0); }, kSetDate,
           {2451603.5, kSunriseAt}),
      Date("sunrise durations", [] { return CxSceneDateSunrise(2024, 3, 20, 1.0f, -1, -1, 0.5f); }, kSetDate,
           {.value = 2460389.5, .flagAt = kSunriseAt, .second = 1.0, .t1 = 0.0, .t2 = -1.0, .t3 = 0.5}),
      Date("sunset durations", [] { return CxSceneDateSunset(2024, 3, 20, 1.0f, 4, -1, -1); }, kSetDate,
           {.value = 2460389.5, .flagAt = kSunsetAt, .second = 1.0, .t1 = 4.0, .t2 = -1.0, .t3 = -1.0}),
  });
}

TEST_F(SkyDate, JulianDateIsSentWithinItsBoundsWithTheJulianFlag) {
  // Both bounds are inclusive, and half a day beyond either is refused in the error test. The
  // number is sent as given, without rounding to a day or a second. NaN passes because it is
  // neither below the lower bound nor above the upper one.
  ExpectSent({
      Date("lowest bound", [] { return CxSceneDateJulian(-362798455.0, 0, 0, 0); }, kSetDate,
           {-362798455.0, kJulianAt}),
      Date("highest bound", [] { return CxSceneDateJulian(367701545.0, 0, 0, 0); }, kSetDate, {367701545.0, kJulianAt}),
      Date("a fraction is kept", [] { return CxSceneDateJulian(2451545.123, 0, 0, 0); }, kSetDate,
           {2451545.123, kJulianAt}),
      Date("NaN passes", [] { return CxSceneDateJulian(kNaN, 0, 0, 0); }, kSetDate, {kNaN, kJulianAt}),
      Date("durations", [] { return CxSceneDateJulian(0.0, -1, -1, -1); }, kSetDate,
           {.value = 0.0, .flagAt = kJulianAt, .t1 = 0.0, .t2 = -1.0, .t3 = -1.0}),
  });
}

// Rate and step carry the caller's mode word; their extra arguments reach no
// field.
TEST_F(SkyDate, NowRateAndStepFillTheirFields) {
  // In the rate case, 7 arrives as the mode and 99 appears nowhere in the expected fields. In the
  // step case, 9.5 is likewise absent and the first duration stays 0.0. Rate and step values may
  // be negative, since only the duration is clamped. Now has no value to send, so 0.0 is expected
  // at offset 32.
  ExpectSent({
      Date("now", [] { return CxSceneDateNow(3.0f); }, kNow, {.value = 0.0, .t1 = 3.0}),
      Date("now clamps its duration", [] { return CxSceneDateNow(-1.0f); }, kNow, {.value = 0.0, .t1 = 0.0}),
      Date("rate", [] { return CxSceneDateRate(2.5, 7, 99, 1.5f); }, kRate, {.value = 2.5, .mode = 7, .t1 = 1.5}),
      Date("negative rate, negative duration", [] { return CxSceneDateRate(-60.0, -1, -1, -2.0f); }, kRate,
           {.value = -60.0, .mode = -1, .t1 = 0.0}),
      Date("step", [] { return CxSceneDateStep(-1.5, 3, 9.5f); }, kStep, {.value = -1.5, .mode = 3}),
      Date("step NaN", [] { return CxSceneDateStep(kNaN, 0, -1.0f); }, kStep, {.value = kNaN, .mode = 0}),
  });
}

TEST_F(SkyDate, CalendarFieldsAreCheckedInOrderAndReported) {
  // The codes are 38 for the year, 39 for the month, 40 for the day and 41 for the time. Rows with
  // several bad fields fix the order: year -4712 with month 13, day 32 and hour 24 gives 38. The
  // day limit follows the month and the leap year, and a century counts as leap only if divisible
  // by 400, so 2000 and 0 accept 29 February while 1900, 1500 and -100 refuse it. Local dates have
  // no row for 41, because their times are allowed to roll over.
  ExpectRefused({
      {"year -4712", [] { return CxSceneDate(-4712, 1, 1, 12, 0, 0, 0, 0, 0); }, 38},
      {"year 1002000", [] { return CxSceneDate(1002000, 1, 1, 12, 0, 0, 0, 0, 0); }, 38},
      {"month 0", [] { return CxSceneDate(2000, 0, 1, 0, 0, 0, 0, 0, 0); }, 39},
      {"month 13", [] { return CxSceneDate(2000, 13, 1, 0, 0, 0, 0, 0, 0); }, 39},
      {"day 0", [] { return CxSceneDate(2000, 1, 0, 0, 0, 0, 0, 0, 0); }, 40},
      {"day 32", [] { return CxSceneDate(2000, 1, 32, 0, 0, 0, 0, 0, 0); }, 40},
      {"day -1", [] { return CxSceneDate(2000, 1, -1, 0, 0, 0, 0, 0, 0); }, 40},
      {"31 April", [] { return CxSceneDate(2000, 4, 31, 0, 0, 0, 0, 0, 0); }, 40},
      {"31 June", [] { return CxSceneDate(2000, 6, 31, 0, 0, 0, 0, 0, 0); }, 40},
      {"31 September", [] { return CxSceneDate(2000, 9, 31, 0, 0, 0, 0, 0, 0); }, 40},
      {"31 November", [] { return CxSceneDate(2000, 11, 31, 0, 0, 0, 0, 0, 0); }, 40},
      {"30 February 2000", [] { return CxSceneDate(2000, 2, 30, 0, 0, 0, 0, 0, 0); }, 40},
      {"29 February 1900", [] { return CxSceneDate(1900, 2, 29, 0, 0, 0, 0, 0, 0); }, 40},
      {"29 February 1500, before the reform too", [] { return CxSceneDate(1500, 2, 29, 0, 0, 0, 0, 0, 0); }, 40},
      {"29 February 2023", [] { return CxSceneDate(2023, 2, 29, 0, 0, 0, 0, 0, 0); }, 40},
      {"29 February of year -1", [] { return CxSceneDate(-1, 2, 29, 0, 0, 0, 0, 0, 0); }, 40},
      {"29 February of year -100", [] { return CxSceneDate(-100, 2, 29, 0, 0, 0, 0, 0, 0); }, 40},
      {"hour 24", [] { return CxSceneDate(2000, 1, 1, 24, 0, 0, 0, 0, 0); }, 41},
      {"hour -1", [] { return CxSceneDate(2000, 1, 1, -1, 0, 0, 0, 0, 0); }, 41},
      {"minute 60", [] { return CxSceneDate(2000, 1, 1, 0, 60, 0, 0, 0, 0); }, 41},
      {"second 60", [] { return CxSceneDate(2000, 1, 1, 0, 0, 60, 0, 0, 0); }, 41},
      {"second -1", [] { return CxSceneDate(2000, 1, 1, 0, 0, -1, 0, 0, 0); }, 41},
      {"year before month", [] { return CxSceneDate(-4712, 13, 32, 24, 60, 60, 0, 0, 0); }, 38},
      {"month before day", [] { return CxSceneDate(2000, 0, 32, 24, 0, 0, 0, 0, 0); }, 39},
      {"day before time", [] { return CxSceneDate(2000, 2, 30, -1, 0, 0, 0, 0, 0); }, 40},
      {"local: year", [] { return CxSceneDateLocal(1002000, 1, 1, 0, 0, 0, 0, 0, 0); }, 38},
      {"local: month", [] { return CxSceneDateLocal(2000, 13, 1, 0, 0, 0, 0, 0, 0); }, 39},
      {"local: day", [] { return CxSceneDateLocal(1900, 2, 29, 0, 0, 0, 0, 0, 0); }, 40},
      {"sunrise: year", [] { return CxSceneDateSunrise(-4712, 1, 1, 0, 0, 0, 0); }, 38},
      {"sunrise: month", [] { return CxSceneDateSunrise(2000, 0, 1, 0, 0, 0, 0); }, 39},
      {"sunrise: day", [] { return CxSceneDateSunrise(2000, 4, 31, 0, 0, 0, 0); }, 40},
      {"sunset: year", [] { return CxSceneDateSunset(1002000, 1, 1, 0, 0, 0, 0); }, 38},
      {"sunset: month", [] { return CxSceneDateSunset(2000, 13, 1, 0, 0, 0, 0); }, 39},
      {"sunset: day", [] { return CxSceneDateSunset(2000, 1, 0, 0, 0, 0, 0); }, 40},
      {"Julian date above the range", [] { return CxSceneDateJulian(367701545.5, 0, 0, 0); }, 37},
      {"Julian date below the range", [] { return CxSceneDateJulian(-362798455.5, 0, 0, 0); }, 37},
      {"Julian date -infinity",
       [] { return CxSceneDateJulian(-std::numeric_limits<double>::infinity(), 0, 0, 0); }, 37},
  });
}

TEST_F(SkyDate, RefusedFrameIsReportedAs28Once) {
  // Each date function appears once with arguments that pass its checks, so the error can come
  // only from the send. A new date function needs a row here, because the sending tests do not
  // show what happens when the frame is refused.
  ExpectSendFailureReported({
      {"date", [] { return CxSceneDate(2000, 1, 1, 12, 0, 0, 0, 0, 0); }},
      {"local", [] { return CxSceneDateLocal(2000, 1, 1, 12, 0, 0, 0, 0, 0); }},
      {"Julian", [] { return CxSceneDateJulian(2451545.0, 0, 0, 0); }},
      {"sunrise", [] { return CxSceneDateSunrise(2024, 3, 20, 0, 0, 0, 0); }},
      {"sunset", [] { return CxSceneDateSunset(2024, 3, 20, 0, 0, 0, 0); }},
      {"now", [] { return CxSceneDateNow(0); }},
      {"rate", [] { return CxSceneDateRate(1.0, 0, 0, 0); }},
      {"step", [] { return CxSceneDateStep(1.0, 0, 0); }},
  });
}

}  // namespace
}  // namespace cxtest

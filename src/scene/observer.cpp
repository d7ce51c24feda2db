// The observer: placing the eye on the server's Earth object, putting it back
// at the server's own place, reading its place back, and the eye's switches
// for the sky's daily turning and for precession.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "cxplugin.h"
#include "link/errors.h"
#include "link/frame.h"
#include "link/link.h"
#include "link/text.h"
#include "objects/shapes.h"
#include "objects/units.h"
#include "queries/state.h"

namespace cx {

namespace {
constexpr int32_t kEyeLocationCode = 37;
constexpr int32_t kDailyCode = 44;
constexpr int32_t kPrecessionCode = 45;

constexpr int32_t kLatitudeNotValid = 42;
constexpr int32_t kTimeZoneNotValid = 43;
constexpr int32_t kEyeNotOnEarth = 44;

// The eye's state is asked for under object 0.
constexpr int32_t kEyeObject = 0;
constexpr int32_t kLocationSelector = 8;
constexpr int32_t kDailySelector = 37;

// Both ends included.
constexpr double kHighestTimeZone = 12.0;

constexpr std::size_t kEyeLocationBytes = 112;

// Reply frame offsets.
constexpr std::size_t kDailyStateAt = 28;
constexpr std::size_t kOnEarthAt = 76;

// The five read-back values in argument order, and which are angles.
struct ReplyValue {
  std::size_t offset;
  bool angle;
};
constexpr ReplyValue kLocationValues[] = {{36, true}, {44, true}, {52, false}, {60, true}, {68, false}};

// The Earth's object number, negative until the server has given one. A
// failed look-up leaves it negative, so the next location command asks
// again. No lock: two first location commands at once may both ask.
std::atomic<int32_t> earthNumber{-1};

// False after the failed look-up was reported.
bool EarthNumberOf(int32_t& number) {
  number = earthNumber.load(std::memory_order_relaxed);
  if (number >= 0) return true;
  bool answered = false;
  number = ObjectNumberByName(CX_TEXT("Earth"), &answered);
  if (!answered) return false;
  earthNumber.store(number, std::memory_order_relaxed);
  return true;
}

// Latitude, longitude and fourth angle in radians.
struct EyePlace {
  double latitude = 0.0;
  double longitude = 0.0;
  double third = 0.0;
  double fourth = 0.0;
  double timeZone = 0.0;
};

int32_t EyeLocationPayload(const EyePlace& e, bool here, float t1) {
  int32_t earth = 0;
  if (!EarthNumberOf(earth)) return kCannotProcess;
  Payload<kEyeLocationBytes> p(kEyeLocationCode);
  p.put.I32(16, earth);
  p.put.F64(24, e.latitude);
  p.put.F64(32, e.longitude);
  p.put.F64(40, e.third);
  p.put.F64(48, e.fourth);
  p.put.F64(56, e.timeZone);
  p.put.I32(64, here ? 1 : 0);
  // NaN counts as a time zone.
  p.put.I32(72, e.timeZone != 0.0 ? 1 : 0);
  p.put.F64(80, ClampDuration(t1));
  return SendCommand(p);
}

// NaN passes both checks.
bool IsLatitude(double radians) { return !(radians > kHalfPi || radians < -kHalfPi); }
bool IsTimeZone(double hours) { return !(hours > kHighestTimeZone || hours < -kHighestTimeZone); }

// 0 with the reply in reply, or 28 reported.
int32_t EyeQuery(int32_t selector, ReplyRecord& reply) {
  return AskState(kEyeObject, selector, reply) ? kOk : ReportError(kCannotProcess);
}

int32_t EyeSwitch(int32_t code, bool on) { return IdPayload(code, on ? 1 : 0); }
}  // namespace

}  // namespace cx

using namespace cx;

int32_t CXAPI CxEyeLocation(double latitude, double longitude, double thirdValue, double fourthAngle,
                            double timeZone, float duration) {
  const double lat = RadiansIn(latitude);
  if (!IsLatitude(lat)) return ReportError(kLatitudeNotValid);
  if (!IsTimeZone(timeZone)) return ReportError(kTimeZoneNotValid);
  return EyeLocationPayload(
      {lat, WrapAngle(RadiansIn(longitude)), thirdValue, WrapAngle(RadiansIn(fourthAngle)), timeZone}, false,
      duration);
}

int32_t CXAPI CxEyeLocationHere(float duration) { return EyeLocationPayload({}, true, duration); }

int32_t CXAPI CxEyeGetLocation(double* latitude, double* longitude, double* thirdValue, double* fourthAngle,
                               double* timeZone) {
  ReplyRecord reply;
  if (const int32_t e = EyeQuery(kLocationSelector, reply)) return e;
  const ByteReader r = reply.read();
  if (r.I32(kOnEarthAt) == 0) return ReportError(kEyeNotOnEarth);
  double* const outs[] = {latitude, longitude, thirdValue, fourthAngle, timeZone};
  for (std::size_t i = 0; i < std::size(outs); ++i) {
    const double v = r.F64(kLocationValues[i].offset);
    if (outs[i]) *outs[i] = kLocationValues[i].angle ? AngleOut(v) : v;
  }
  return kOk;
}

int32_t CXAPI CxEyeGetDaily(int32_t* state) {
  ReplyRecord reply;
  if (const int32_t e = EyeQuery(kDailySelector, reply)) return e;
  if (state) *state = reply.read().I32(kDailyStateAt);
  return kOk;
}

int32_t CXAPI CxEyeDailyOn() { return EyeSwitch(kDailyCode, true); }
int32_t CXAPI CxEyeDailyOff() { return EyeSwitch(kDailyCode, false); }
int32_t CXAPI CxEyePrecessionOn() { return EyeSwitch(kPrecessionCode, true); }
int32_t CXAPI CxEyePrecessionOff() { return EyeSwitch(kPrecessionCode, false); }
